#include "agent/proto.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include <array>

#include <openssl/sha.h>

#include "agent/data_check.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/value_depth.h"

namespace kelmo::core {
template <>
struct JsonEnumNames<agent::ErrorCode> {
    static constexpr std::array<std::string_view, 7> names = {"usage",     "disabled",    "denied", "locked",
                                                              "not_found", "unavailable", "failed"};
};
template <>
struct JsonEnumNames<agent::WaitReason> {
    static constexpr std::array<std::string_view, 2> names = {"approval", "unlock"};
};
template <>
struct JsonRecord<agent::Caller> {
    static constexpr std::string_view name = "Caller";
    static constexpr auto fields =
        std::make_tuple(json_field("id", &agent::Caller::id), json_field("name", &agent::Caller::name),
                        json_field("pid", &agent::Caller::pid), json_optional("cwd", &agent::Caller::cwd));
};
}  // namespace kelmo::core

namespace kelmo::agent {
namespace {

using core::JsonReader;
using core::JsonTokenKind;
using nlohmann::ordered_json;

constexpr std::array<std::string_view, 7> kFrameTags = {"wait", "out", "ready", "data", "result", "exit", "error"};

// Reads the members of an object whose '{' was consumed; `on_member` gets each
// key with the reader placed at its value and must consume the value.
template <class Fn>
void walk_members(JsonReader& r, Fn&& on_member) {
    while (!r.object_ends()) {
        std::string key(r.key());
        on_member(key);
    }
}

template <class M>
void read_once(JsonReader& r, const std::string& key, bool& seen, M& out) {
    if (seen) r.fail_at_next("duplicate field `" + key + "`");
    seen = true;
    core::json_read(r, out);
}

void need(JsonReader& r, bool seen, std::string_view key) {
    if (!seen) r.fail("missing field `" + std::string(key) + "`");
}

// A frame line nests at most this many containers, its own object the first;
// a member's value, a result's data or one the frame does not know, may then
// open one fewer. That is one level under what the strict reader allows other
// values.
constexpr int kFrameLevels = 127;
static_assert(kFrameLevels <= core::kMaxValueDepth);
constexpr int kMemberLevels = kFrameLevels - 1;

// Steps over a member's value as strictly as reading it would, the line's
// nesting limit included, without building it.
void skip_member_value(JsonReader& r) {
    int open = 0;
    do {
        const auto kind = r.peek_kind();
        const bool opens = kind == JsonTokenKind::BeginObject || kind == JsonTokenKind::BeginArray;
        if (opens && open >= kMemberLevels) r.fail_too_deep();
        switch (r.next().kind) {
        case JsonTokenKind::BeginObject:
        case JsonTokenKind::BeginArray: ++open; break;
        case JsonTokenKind::EndObject:
        case JsonTokenKind::EndArray: --open; break;
        default: break;
        }
    } while (open > 0);
}

Frame read_frame_value(JsonReader& r, ResultData data) {
    r.begin_object("internally tagged enum Frame");
    const std::size_t start = r.mark();
    // Locate the tag first; it may come after other members.
    std::optional<std::size_t> tag;
    walk_members(r, [&](const std::string& key) {
        if (key != "t") {
            skip_member_value(r);
            return;
        }
        if (tag) r.fail_at_next("duplicate field `t`");
        const auto& t = r.peek();
        if (t.kind != JsonTokenKind::String) r.invalid_type("string");
        std::string word(r.text_of(r.next()));
        for (std::size_t i = 0; i < kFrameTags.size(); ++i)
            if (kFrameTags[i] == word) tag = i;
        if (!tag) r.unknown_variant(word, std::vector<std::string_view>(kFrameTags.begin(), kFrameTags.end()));
    });
    if (!tag) r.fail("missing field `t`");
    const std::size_t end = r.mark();
    r.reset(start);
    Frame out;
    bool s1 = false, s2 = false;
    const auto members = [&](auto&& fn) {
        walk_members(r, [&](const std::string& key) {
            if (key == "t") {
                skip_member_value(r);
                return;
            }
            if (!fn(key)) skip_member_value(r);
        });
    };
    switch (*tag) {
    case 0: {
        frame::Wait f;
        members([&](const std::string& k) {
            if (k == "reason") return read_once(r, k, s1, f.reason), true;
            if (k == "message") return read_once(r, k, s2, f.message), true;
            return false;
        });
        need(r, s1, "reason");
        need(r, s2, "message");
        out = std::move(f);
        break;
    }
    case 1: {
        frame::Out f;
        members([&](const std::string& k) {
            if (k == "fd") return read_once(r, k, s1, f.fd), true;
            if (k == "b64") return read_once(r, k, s2, f.b64), true;
            return false;
        });
        need(r, s1, "fd");
        need(r, s2, "b64");
        out = std::move(f);
        break;
    }
    case 2:
        r.reset(end);
        out = frame::Ready{};
        break;
    case 3: {
        frame::Data f;
        members([&](const std::string& k) {
            if (k == "b64") return read_once(r, k, s1, f.b64), true;
            return false;
        });
        need(r, s1, "b64");
        out = std::move(f);
        break;
    }
    case 4: {
        frame::Result f;
        members([&](const std::string& k) {
            if (k == "data" && data == ResultData::Skip) {
                if (s1) r.fail_at_next("duplicate field `data`");
                s1 = true;
                skip_member_value(r);
                return true;
            }
            if (k == "data") {
                // The frame's own object is the first level, and the reader's
                // limit is brought down to the frame's.
                const int saved = r.depth();
                r.depth() = saved + 1 + (core::kMaxValueDepth - kFrameLevels);
                read_once(r, k, s1, f.data);
                r.depth() = saved;
                return true;
            }
            if (k == "text") return read_once(r, k, s2, f.text), true;
            return false;
        });
        need(r, s1, "data");
        out = std::move(f);
        break;
    }
    case 5: {
        frame::Exit f;
        members([&](const std::string& k) {
            if (k == "code") return read_once(r, k, s1, f.code), true;
            return false;
        });
        need(r, s1, "code");
        out = std::move(f);
        break;
    }
    default: {
        frame::Error f;
        members([&](const std::string& k) {
            if (k == "code") return read_once(r, k, s1, f.code), true;
            if (k == "message") return read_once(r, k, s2, f.message), true;
            return false;
        });
        need(r, s1, "code");
        need(r, s2, "message");
        out = std::move(f);
        break;
    }
    }
    return out;
}

template <class T, class Fn>
kelmo::Result<T> read_line(std::string_view line, Fn&& fn, std::size_t max_tokens = 0) {
    try {
        JsonReader r(line, max_tokens);
        T value = fn(r);
        r.finish();
        return value;
    } catch (const core::JsonReadFailure& e) {
        return Error(e.message());
    }
}

ordered_json caller_json(const Caller& c) {
    ordered_json o = ordered_json::object();
    o["id"] = c.id;
    o["name"] = c.name;
    o["pid"] = c.pid;
    if (c.cwd) o["cwd"] = *c.cwd;
    return o;
}

}  // namespace

std::string agent_pipe_name(const std::filesystem::path& data_dir) {
    const std::string text = data_dir.string();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out = "kelmo-agent-";
    for (int i = 0; i < 6; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string_view error_code_word(ErrorCode c) {
    return core::JsonEnumNames<ErrorCode>::names[static_cast<std::size_t>(c)];
}
std::string_view wait_reason_word(WaitReason r) {
    return core::JsonEnumNames<WaitReason>::names[static_cast<std::size_t>(r)];
}

namespace {

// A byte a JSON string holds as itself, written and read alike: printable
// ASCII but the quote and the backslash.
bool plain_json_byte(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Whether any of the eight bytes is below n (n at most 0x80); exact as a
// whole when no byte has its high bit set.
constexpr std::uint64_t some_below(std::uint64_t x, unsigned char n) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    return (x - ones * n) & ~x & high;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// 32 bytes a step: a transfer checks every frame of hundreds of megabytes, on
// both ends. Bytes below 0x20 or from 0x80 are below 0x20 as signed bytes.
__attribute__((target("avx2"))) std::size_t plain_json_prefix_avx2(std::string_view s) {
    const __m256i space = _mm256_set1_epi8(0x20), del = _mm256_set1_epi8(0x7F), quote = _mm256_set1_epi8('"'),
                  backslash = _mm256_set1_epi8('\\');
    std::size_t i = 0;
    for (; i + 32 <= s.size(); i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + i));
        const __m256i bad = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi8(space, v), _mm256_cmpeq_epi8(v, del)),
            _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)));
        if (_mm256_movemask_epi8(bad) != 0) break;
    }
    return i;
}
#endif

// How far the text is plain, in whole steps the wide loop vouches for.
std::size_t plain_json_prefix(std::string_view s) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return plain_json_prefix_avx2(s);
#endif
    (void)s;
    return 0;
}

// Eight bytes at a time past the wide steps: bulk frames are checked hundreds
// of kilobytes at a time, and a byte-by-byte check was most of their cost.
bool plain_json_text(std::string_view s) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    std::size_t i = plain_json_prefix(s);
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + i, 8);
        const std::uint64_t bad = (x & high) | some_below(x, 0x20) | some_below(x ^ (ones * '"'), 1) |
                                  some_below(x ^ (ones * '\\'), 1) | some_below(x ^ (ones * 0x7F), 1);
        if (bad) return false;
    }
    for (; i < s.size(); ++i)
        if (!plain_json_byte(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Bulk frames carry hundreds of kilobytes of base64, which needs no escaping:
// written and read in their one compact form without a JSON tree or tokens.
// Anything else takes the general path, which gives the same result.
constexpr std::string_view kOutHead = R"({"t":"out","fd":)";
constexpr std::string_view kB64Key = R"(,"b64":")";
constexpr std::string_view kDataHead = R"({"t":"data","b64":")";
constexpr std::string_view kTail = "\"}\n";

std::optional<std::string> bulk_frame_line(const Frame& f) {
    auto pieces = bulk_frame_pieces(f);
    if (!pieces) return std::nullopt;
    std::string line;
    line.reserve(pieces->head.size() + pieces->body.size() + pieces->tail.size());
    line.append(pieces->head).append(pieces->body).append(pieces->tail);
    return line;
}

constexpr std::string_view kLineTail = kTail.substr(0, 2);  // the line feed is gone

// The text of a data line in its compact form (the console's uploads too), unread.
std::optional<std::string_view> plain_data_text(std::string_view line) {
    if (!line.starts_with(kDataHead) || !line.ends_with(kLineTail) || line.size() < kDataHead.size() + kLineTail.size())
        return std::nullopt;
    const auto b64 = line.substr(kDataHead.size(), line.size() - kDataHead.size() - kLineTail.size());
    if (!plain_json_text(b64)) return std::nullopt;
    return b64;
}

std::optional<Frame> bulk_frame_of(std::string_view line) {
    if (!line.ends_with(kLineTail)) return std::nullopt;
    if (auto b64 = plain_data_text(line)) return frame::Data{std::string(*b64)};
    if (!line.starts_with(kOutHead)) return std::nullopt;
    std::string_view rest = line.substr(kOutHead.size());
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || (digits > 1 && rest[0] == '0')) return std::nullopt;
    unsigned fd = 0;
    for (std::size_t i = 0; i < digits; ++i) fd = fd * 10 + static_cast<unsigned>(rest[i] - '0');
    if (fd > 255) return std::nullopt;
    rest.remove_prefix(digits);
    if (!rest.starts_with(kB64Key)) return std::nullopt;
    if (rest.size() < kB64Key.size() + kLineTail.size()) return std::nullopt;
    const auto b64 = rest.substr(kB64Key.size(), rest.size() - kB64Key.size() - kLineTail.size());
    if (!plain_json_text(b64)) return std::nullopt;
    return frame::Out{static_cast<std::uint8_t>(fd), std::string(b64)};
}

}  // namespace

std::optional<FramePieces> bulk_frame_pieces(const Frame& f) {
    if (const auto* out = std::get_if<frame::Out>(&f)) {
        if (!plain_json_text(out->b64)) return std::nullopt;
        std::string head;
        head.append(kOutHead).append(std::to_string(out->fd)).append(kB64Key);
        return FramePieces{std::move(head), out->b64, std::string(kTail)};
    }
    if (const auto* data = std::get_if<frame::Data>(&f)) {
        if (!data->encoded && !plain_json_text(data->b64)) return std::nullopt;
        return FramePieces{std::string(kDataHead), data->b64, std::string(kTail)};
    }
    if (const auto* result = std::get_if<frame::Result>(&f); result && !result->data_json.empty()) {
        std::string tail;
        if (result->text) tail.append(",\"text\":").append(core::write_json_compact(ordered_json(*result->text)));
        return FramePieces{std::string(kResultHead), result->data_json, tail + "}\n"};
    }
    return std::nullopt;
}

std::string encode_frame(const Frame& value) {
    if (auto line = bulk_frame_line(value)) return std::move(*line);
    if (const auto* result = std::get_if<frame::Result>(&value)) {
        // Written in place: a listing's data is not copied into a second tree first.
        std::string line = "{\"t\":\"result\",\"data\":" + core::write_json_compact(result->data);
        if (result->text) line.append(",\"text\":").append(core::write_json_compact(ordered_json(*result->text)));
        return line + "}\n";
    }
    ordered_json o = ordered_json::object();
    o["t"] = std::string(kFrameTags[value.index()]);
    std::visit(
        [&o](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, frame::Wait>) {
                o["reason"] = std::string(wait_reason_word(f.reason));
                o["message"] = f.message;
            } else if constexpr (std::is_same_v<T, frame::Out>) {
                o["fd"] = f.fd;
                o["b64"] = f.b64;
            } else if constexpr (std::is_same_v<T, frame::Data>) {
                o["b64"] = f.b64;
            } else if constexpr (std::is_same_v<T, frame::Result>) {
                o["data"] = f.data;
                if (f.text) o["text"] = *f.text;
            } else if constexpr (std::is_same_v<T, frame::Exit>) {
                o["code"] = f.code;
            } else if constexpr (std::is_same_v<T, frame::Error>) {
                o["code"] = std::string(error_code_word(f.code));
                o["message"] = f.message;
            }
        },
        value);
    return core::write_json_compact(o) + "\n";
}

std::string encode_request_line(const Request& r) {
    ordered_json o = ordered_json::object();
    o["v"] = r.v;
    o["caller"] = caller_json(r.caller);
    write_op(r.op, o);
    return core::write_json_compact(o) + "\n";
}

FramePieces client_data_frame_pieces(std::string_view b64) {
    return FramePieces{std::string(kDataHead), b64, std::string(kTail)};
}

std::optional<std::string_view> data_frame_text(std::string_view line) { return plain_data_text(line); }

std::string encode_client_frame_line(const ClientFrame& f) {
    ordered_json o = ordered_json::object();
    if (const auto* d = std::get_if<client_frame::Data>(&f)) {
        // The compact form, which the reader takes without a JSON tree.
        if (plain_json_text(d->b64)) return std::string(kDataHead).append(d->b64).append(kTail);
        o["t"] = "data";
        o["b64"] = d->b64;
    } else {
        o["t"] = "eof";
    }
    return core::write_json_compact(o) + "\n";
}

kelmo::Result<Request> read_request(std::string_view line) {
    return read_line<Request>(line, [](JsonReader& r) {
        r.begin_object("struct Request");
        Request out;
        bool have_v = false, have_caller = false;
        std::vector<OpEntry> rest;
        walk_members(r, [&](const std::string& key) {
            if (key == "v") return read_once(r, key, have_v, out.v);
            if (key == "caller") return read_once(r, key, have_caller, out.caller);
            rest.push_back({key, r.mark()});
            r.skip_value();
        });
        need(r, have_v, "v");
        need(r, have_caller, "caller");
        out.op = read_op(r, rest);
        return out;
    }, kMaxRequestTokens);
}

kelmo::Result<Frame> decode_frame(std::string_view line, ResultData data) {
    if (auto bulk = bulk_frame_of(line)) return std::move(*bulk);
    // A result as we write it: its data is checked in one pass that builds
    // neither a tree nor tokens (a listing's data is most of a long line);
    // whatever the check is not sure of is read whole, for the reader's own
    // verdict and error.
    if (data == ResultData::Skip && line.starts_with(kResultHead)) {
        const auto end = checked_value_end(line, kResultHead.size(), kMemberLevels);
        if (!end) return decode_frame(line);
        std::string rest(kResultHead);
        rest.append("null").append(line.substr(*end));
        auto f = decode_frame(rest);
        if (!f) return decode_frame(line);  // the error as the whole line gives it
        if (const auto* result = std::get_if<frame::Result>(&*f); result && !result->text) return decode_frame(line);
        return f;
    }
    auto f = read_line<Frame>(line, [data](JsonReader& r) { return read_frame_value(r, data); });
    if (data == ResultData::Skip && !f) return decode_frame(line);  // the error as reading the data gives it
    if (data == ResultData::Skip && f)
        if (const auto* result = std::get_if<frame::Result>(&*f); result && !result->text) return decode_frame(line);
    return f;
}

kelmo::Result<ClientFrame> read_client_frame(std::string_view line) {
    // An upload's frames carry hundreds of kilobytes of base64: read without tokens when in the compact form.
    if (auto b64 = plain_data_text(line)) return ClientFrame(client_frame::Data{std::string(*b64)});
    return read_line<ClientFrame>(line, [](JsonReader& r) -> ClientFrame {
        r.begin_object("internally tagged enum ClientFrame");
        const std::size_t start = r.mark();
        std::optional<bool> is_data;
        walk_members(r, [&](const std::string& key) {
            if (key != "t") return r.skip_value();
            if (is_data) r.fail_at_next("duplicate field `t`");
            if (r.peek_kind() != JsonTokenKind::String) r.invalid_type("string");
            std::string word(r.text_of(r.next()));
            if (word == "data") is_data = true;
            else if (word == "eof") is_data = false;
            else r.unknown_variant(word, {"data", "eof"});
        });
        if (!is_data) r.fail("missing field `t`");
        if (!*is_data) return client_frame::Eof{};
        const std::size_t end = r.mark();
        r.reset(start);
        client_frame::Data d;
        bool seen = false;
        walk_members(r, [&](const std::string& key) {
            if (key == "b64") return read_once(r, key, seen, d.b64);
            r.skip_value();
        });
        r.reset(end);
        need(r, seen, "b64");
        return d;
    }, kMaxRequestTokens);
}

kelmo::Result<ClientFrame> take_client_frame(std::string& line) {
    const auto b64 = plain_data_text(line);
    if (!b64) return read_client_frame(line);
    // Shifted within the block the reader just filled: a fresh block of the
    // frame's size, written cold, cost several times more than the shift.
    const std::size_t at = std::size_t(b64->data() - line.data()), size = b64->size();
    line.erase(0, at);
    line.resize(size);
    return ClientFrame(client_frame::Data{std::move(line)});
}

kelmo::Result<ClientFrame> take_client_data_rest(std::string& rest) {
    static_assert(kDataLineHead == kDataHead);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    if (rest.ends_with(kLineTail) && plain_json_text(std::string_view(rest).substr(0, rest.size() - kLineTail.size()))) {
        rest.resize(rest.size() - kLineTail.size());
        return ClientFrame(client_frame::Data{std::move(rest)});
    }
    // Any other line: read whole, for its own frame or verdict.
    return read_client_frame(std::string(kDataHead) + rest);
}

std::string not_understood_message(std::string_view reader_error) {
    return "Kelmo didn't understand the request: " + std::string(reader_error);
}

std::string version_message(std::uint32_t version) {
    return "This kelmo command speaks protocol " + std::to_string(version) + ", the app " +
           std::to_string(kProtocolVersion) + ". Use the kelmo inside the app.";
}

}  // namespace kelmo::agent
