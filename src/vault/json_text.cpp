#include "vault/json_text.h"

#include <fmt/format.h>

#include <charconv>

#include "core/rfc3339.h"

namespace kelmo::vault {

JsonOut& JsonOut::key(std::string_view k) {
    string(k);
    o_ += ':';
    need_comma_ = false;
    return *this;
}

JsonOut& JsonOut::string(std::string_view s) {
    sep();
    o_ += '"';
    // Runs that need no escape (base64 bodies and ciphertexts are all one run)
    // are appended whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        o_.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': o_ += "\\\""; break;
            case '\\': o_ += "\\\\"; break;
            case '\b': o_ += "\\b"; break;
            case '\f': o_ += "\\f"; break;
            case '\n': o_ += "\\n"; break;
            case '\r': o_ += "\\r"; break;
            case '\t': o_ += "\\t"; break;
            default: o_ += fmt::format("\\u{:04x}", c);
        }
    }
    o_.append(s.data() + run, s.size() - run);
    o_ += '"';
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::number(std::uint64_t v) {
    sep();
    o_ += std::to_string(v);
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::boolean(bool v) {
    sep();
    o_ += v ? "true" : "false";
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::null() {
    sep();
    o_ += "null";
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::time(const Timestamp& t) { return string(format_timestamp(t)); }

std::string format_timestamp(const Timestamp& t) { return core::format_rfc3339(t); }

// The core reader's: an instant that nanoseconds since 1970 cannot hold
// (before about 1678 or after 2261) is refused, never wrapped round.
std::optional<Timestamp> parse_timestamp(std::string_view text) {
    auto t = core::parse_rfc3339(text);
    if (!t) return std::nullopt;
    return *t;
}

}  // namespace kelmo::vault

namespace kelmo::core {

void JsonRead<vault::Uuid>::read(JsonReader& r, vault::Uuid& out) {
    if (r.peek_kind() != JsonTokenKind::String) r.invalid_type(expecting());
    auto parsed = vault::Uuid::parse(r.text_of(r.next()));
    if (!parsed) r.fail(parsed.error().message());
    out = *parsed;
}

void JsonRead<vault::Timestamp>::read(JsonReader& r, vault::Timestamp& out) {
    if (r.peek_kind() != JsonTokenKind::String) r.invalid_type(expecting());
    std::string_view text = r.text_of(r.peek());
    auto t = parse_rfc3339(text);
    if (!t) {
        // An instant the clock cannot hold says so; any other fault is the form's.
        const bool range = t.error().message() == "input is out of range";
        r.invalid_value("string \"" + std::string(text) + "\"",
                        expecting() + (range ? " (" + t.error().message() + ")" : std::string()));
    }
    r.next();
    out = *t;
}

}  // namespace kelmo::core
