#pragma once
// Compact JSON writing into a caller's string (which may hold secrets and is
// wiped by the caller), and the vault's value readers for the strict reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.h"
#include "vault/account_records.h"
#include "vault/uuid.h"

namespace kelmo::vault {

class JsonOut {
public:
    explicit JsonOut(std::string& out) : o_(out) {}
    JsonOut& begin_object() { return sep().raw('{', true); }
    JsonOut& end_object() { return raw('}', false); }
    JsonOut& begin_array() { return sep().raw('[', true); }
    JsonOut& end_array() { return raw(']', false); }
    JsonOut& key(std::string_view k);
    JsonOut& string(std::string_view s);
    JsonOut& number(std::uint64_t v);
    JsonOut& boolean(bool v);
    JsonOut& null();
    JsonOut& uuid(const Uuid& u) { return string(u.text()); }
    JsonOut& time(const Timestamp& t);
    template <class T, class F>
    JsonOut& optional(const std::optional<T>& v, F&& write) {
        if (v) write(*v);
        else null();
        return *this;
    }

private:
    JsonOut& sep() {
        if (need_comma_) o_ += ',';
        return *this;
    }
    JsonOut& raw(char c, bool opening) {
        o_ += c;
        need_comma_ = !opening;
        return *this;
    }
    std::string& o_;
    bool need_comma_ = false;
};

// RFC 3339 in UTC with "Z"; a fraction of 3, 6 or 9 digits only when there is one.
std::string format_timestamp(const Timestamp& t);
// Any RFC 3339 date-time with an offset, converted to UTC; none for an
// instant the clock cannot hold (about the years 1678 to 2261).
std::optional<Timestamp> parse_timestamp(std::string_view text);

}  // namespace kelmo::vault

namespace kelmo::core {

template <>
struct JsonRead<vault::Uuid> {
    static std::string expecting() { return "UUID"; }
    static void read(JsonReader& r, vault::Uuid& out);
};

template <>
struct JsonRead<vault::Timestamp> {
    static std::string expecting() { return "an RFC 3339 date-time"; }
    static void read(JsonReader& r, vault::Timestamp& out);
};

}  // namespace kelmo::core
