/*
 * Parses port texts strictly and builds JSON port objects from the numbers. A text is first cut at
 * its slash or stripped of its suffix, then split at the first colon, and each part must be a
 * whole decimal number, or the caller gets nullopt instead of a partial result. Two number parsers
 * set the accepted range: 16-bit unsigned for spec pieces, 64-bit signed for container ports and
 * row texts.
 */
#include "kube/demo/demo_ports.h"

#include <charconv>
#include <string>

#include "core/whitespace.h"

namespace kelmo::kube::demo {
namespace {

bool starts_with_digit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// An optional "+" or "-" and at least one digit, nothing else.
std::optional<std::int64_t> signed_decimal(std::string_view s) {
    // from_chars takes a leading "-" but not a "+", so the plus is removed by hand. The digit
    // check then keeps "+-5" from passing as -5.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!starts_with_digit(s)) return std::nullopt;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Leftover characters fail just as overflow does: "443:8443" stops at the colon and gives
    // nullopt.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::uint16_t> port_decimal(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (!starts_with_digit(s)) return std::nullopt;
    // The 16-bit type is the range check: 65535 parses, while 65536 makes from_chars report out of
    // range. 0 is accepted.
    std::uint16_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// With no slash, find returns npos and substr keeps the whole text.
std::string_view before_slash(std::string_view s) { return s.substr(0, s.find('/')); }

nlohmann::ordered_json port_object(std::int64_t port, std::int64_t target) {
    return {{"port", port}, {"targetPort", target}, {"protocol", "TCP"}};
}

}  // namespace

std::optional<std::int64_t> container_port_number(std::string_view entry) { return signed_decimal(before_slash(entry)); }

nlohmann::ordered_json demo_port_entries(const std::vector<std::string>& ports) {
    // Starts as an array so that a list without usable ports gives [] and not null.
    auto entries = nlohmann::ordered_json::array();
    for (const auto& p : ports)
        if (auto n = container_port_number(p)) entries.push_back({{"containerPort", *n}, {"protocol", "TCP"}});
    return entries;
}

std::optional<nlohmann::ordered_json> service_port_from_spec(std::string_view piece) {
    piece = core::trim_whitespace(piece);
    // Every trailing "/TCP", as the port converter is defined; the demo's own
    // texts carry at most one.
    while (piece.size() >= 4 && piece.substr(piece.size() - 4) == "/TCP") piece.remove_suffix(4);
    auto colon = piece.find(':');
    std::string_view port = colon == std::string_view::npos ? piece : piece.substr(0, colon);
    // Without a colon one number serves as both: "8443/TCP" gives port and targetPort 8443,
    // "443:8443/TCP" gives 443 and 8443.
    std::string_view target = colon == std::string_view::npos ? piece : piece.substr(colon + 1);
    auto p = port_decimal(port), t = port_decimal(target);
    if (!p || !t) return std::nullopt;
    return port_object(*p, *t);
}

std::optional<nlohmann::ordered_json> service_port_from_row_text(std::string_view entry) {
    // Unlike the spec parser, this drops whatever follows the first slash and trims no blanks, so
    // " 80" gives nullopt.
    std::string_view s = before_slash(entry);
    auto colon = s.find(':');
    std::string_view port = colon == std::string_view::npos ? s : s.substr(0, colon);
    std::string_view target = colon == std::string_view::npos ? s : s.substr(colon + 1);
    auto p = signed_decimal(port), t = signed_decimal(target);
    if (!p || !t) return std::nullopt;
    return port_object(*p, *t);
}

}  // namespace kelmo::kube::demo
