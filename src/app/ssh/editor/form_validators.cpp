/*
 * Checks form texts, reads them into values and matches list rows against a search query. Field
 * checks trim their text first and return a message, or nothing when the text passes. The number
 * checks share one bounded decimal reader, and the list fields share one splitter, so a check and
 * the matching conversion agree on what a piece is. Row filters join a row's columns into one text
 * and look for each query word in it. No state is kept between calls.
 */
#include "app/ssh/editor/form_validators.h"

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::app {
namespace {

std::string_view trim(std::string_view s) { return core::trim_whitespace(s); }

// Spelled out as ranges so the locale plays no part; bytes of 0x80 and above fail, so accented
// letters are refused.
bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Empty text passes, so a caller that needs a value must test for blank itself.
bool all_of(std::string_view s, std::string_view extra) {
    for (char c : s)
        if (!ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
    return true;
}

// Pieces of a list field: split at commas and line breaks, trimmed, blanks skipped.
std::vector<std::string_view> list_pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the end closes the final piece: "a,
    // b" gives "a" at i = 1 and "b" at i = 4.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') continue;
        std::string_view piece = trim(text.substr(start, i - start));
        if (!piece.empty()) out.push_back(piece);
        start = i + 1;
    }
    return out;
}

// One code point at `s[i]`; invalid bytes count as one non-space unit.
std::size_t next_code_point(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length, and the mask below keeps its payload: C2 A0 has n
    // = 2, leaves 2, then (2 << 6) | 0x20 = U+00A0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is read as one byte, which keeps the loop below
    // inside the view.
    if (i + n > s.size()) n = 1;
    cp = n == 1 ? b : b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    return n;
}

// The words are views into `query`, which must outlive them.
std::vector<std::string_view> query_words(std::string_view query) {
    std::vector<std::string_view> words;
    std::size_t i = 0, start = 0;
    bool in_word = false;
    while (i < query.size()) {
        std::uint32_t cp = 0;
        const std::size_t n = next_code_point(query, i, cp);
        // A lone byte of 0x80 or above is not looked up: a stray 0xA0 would otherwise pass for
        // U+00A0 and split a word.
        const bool space = n > 1 || cp < 0x80 ? core::is_unicode_whitespace(cp) : false;
        if (space && in_word) words.push_back(query.substr(start, i - start));
        if (!space && !in_word) start = i;
        in_word = !space;
        i += n;
    }
    if (in_word) words.push_back(query.substr(start));
    return words;
}

// A query without words matches every row, so an empty search box filters nothing out.
bool matches_words(std::string_view query, const std::string& text) {
    const std::string haystack = core::ascii_lower(text);
    for (std::string_view w : query_words(query))
        if (haystack.find(w) == std::string::npos) return false;
    return true;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    std::string_view s = trim(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // The largest 64-bit value has 20 digits. Leading zeros count towards that limit too.
    if (s.empty() || s.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so `v` can neither wrap nor pass `max`. With max 65535 and v
        // = 6553, digit 5 is accepted and digit 6 is not, as (65535 - 6) / 10 is 6552. The first
        // test keeps `max - d` from wrapping.
        if (d > max || v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

FieldMessage validate_host_address(std::string_view text) {
    const std::string_view s = trim(text);
    if (s.empty()) return "Enter an address.";
    // The extra characters admit IPv6 forms such as [fe80::1%eth0]. Only the character set is
    // checked, not the structure.
    if (!all_of(s, "%-.:[]_")) return "Use a hostname or IP address.";
    return std::nullopt;
}

FieldMessage validate_port(std::string_view text, bool allow_blank) {
    const std::string_view s = trim(text);
    if (s.empty()) return allow_blank ? FieldMessage() : FieldMessage("Enter a port.");
    const auto v = parse_unsigned(s, 65535);
    // Zero parses as a number within range, so it needs its own test.
    if (!v || *v == 0) return "Use a port from 1 to 65535.";
    return std::nullopt;
}

// A blank name passes, since the character test has nothing to refuse.
FieldMessage validate_identifier(std::string_view text) {
    if (!all_of(trim(text), "$-.@_")) return "Use letters, numbers, dots, dashes or underscores.";
    return std::nullopt;
}

FieldMessage validate_keepalive(std::string_view text) {
    const std::string_view s = trim(text);
    if (s.empty()) return std::nullopt;
    if (!parse_unsigned(s, 3600)) return "Use 0 to 3600 seconds.";
    return std::nullopt;
}

FieldMessage validate_server_address(std::string_view text) {
    const std::string_view s = trim(text);
    if (s.empty()) return "Enter your server's URL.";
    std::string_view rest;
    if (s.starts_with("https://")) rest = s.substr(8);
    else if (s.starts_with("http://")) rest = s.substr(7);
    else return "Start with https://";
    if (rest.empty() || rest.front() == '/' || rest.find(' ') != std::string_view::npos)
        return "Use a URL like https://vault.example.com.";
    return std::nullopt;
}

EnvListParse parse_env_list(std::string_view text) {
    EnvListParse out;
    for (std::string_view piece : list_pieces(text)) {
        // Only the first "=" separates, so "B=x=y" gives the name B and the value x=y. A value
        // cannot hold a comma, because the list was split there already.
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            out.error = fmt::format("Write {} as NAME=value.", piece);
            // Pairs read before the failing piece are dropped too, so an error comes with an empty
            // list.
            out.pairs.clear();
            return out;
        }
        const std::string_view name = trim(piece.substr(0, eq));
        if (name.empty() || !all_of(name, "_")) {
            out.error = "Names use letters, numbers and underscores.";
            out.pairs.clear();
            return out;
        }
        out.pairs.emplace_back(std::string(name), std::string(trim(piece.substr(eq + 1))));
    }
    return out;
}

FieldMessage validate_env_list(std::string_view text) { return parse_env_list(text).error; }

std::vector<std::string> split_list_field(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view piece : list_pieces(text)) out.emplace_back(piece);
    return out;
}

std::string filter_digits(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        out.push_back(c);
        // Stops at the sixth digit: "12a34 5678" gives "123456".
        if (out.size() == 6) break;
    }
    return out;
}

std::string_view forward_kind_name(vault::ForwardKind kind) {
    switch (kind) {
        case vault::ForwardKind::Local: return "Local";
        case vault::ForwardKind::Remote: return "Remote";
        case vault::ForwardKind::Dynamic: return "SOCKS";
    }
    return "Local";
}

std::string tunnel_route(const vault::PortForward& row) {
    const std::string bind = row.bind_address.empty() ? "127.0.0.1" : row.bind_address;
    // A dynamic forward has no fixed destination, so its remote host and port are left out.
    if (row.kind == vault::ForwardKind::Dynamic) return fmt::format("{}:{} \u2192 SOCKS", bind, row.bind_port);
    return fmt::format("{}:{} \u2192 {}:{}", bind, row.bind_port, row.remote_host, row.remote_port);
}

bool snippet_matches_query(std::string_view query, const vault::Snippet& row) {
    std::string tags;
    for (const auto& t : row.tags) tags += (tags.empty() ? "" : " ") + t;
    // The spaces between columns keep a query word from matching across the end of one and the
    // start of the next.
    return matches_words(query, row.label + " " + row.script + " " + tags);
}

bool known_host_matches_query(std::string_view query, const vault::KnownHost& row) {
    return matches_words(query, row.host + " " + row.key_type + " " + row.fingerprint);
}

bool tunnel_matches_query(std::string_view query, const vault::PortForward& row) {
    return matches_words(query, row.label + " " + tunnel_route(row) + " " + std::string(forward_kind_name(row.kind)));
}

}  // namespace kelmo::app
