#pragma once
// Strict typed reading of JSON text.
//
// The text is tokenised once (nlohmann's SAX parser validates it) and typed
// readers then pull tokens. A record is declared once as a field table
// (JsonRecord<T>); it reads from an object with keys in any order (unknown keys
// skipped, a repeated key refused, the first missing required field reported)
// or from an array of its values in declaration order. Failures carry the
// texts users already know from our files and replies, followed by
// " at line L column C":
//   missing field `x`          duplicate field `x`
//   invalid type: string "a", expected u32
//   invalid value: integer `-1`, expected u32
//   invalid length 2, expected struct Foo with 3 elements
//   unknown variant `x`, expected one of `a`, `b`, `c`
//   expected value             trailing characters
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kelmo::core {

enum class JsonTokenKind : std::uint8_t {
    Null,
    Bool,
    Unsigned,
    Signed,
    Float,
    String,
    Key,
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    End,      // after the top-level value; only white space followed
    Invalid,  // malformed text or trailing characters; `text` holds the message
};

struct JsonToken {
    JsonTokenKind kind = JsonTokenKind::End;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
    std::uint32_t text_at = 0;    // string, key or message text in the reader's arena
    std::uint32_t text_size = 0;
    std::uint32_t begin = 0;      // byte offset of the token's first character
    std::uint32_t end = 0;        // byte offset just past its last character
};

// What typed readers throw; read_json turns it into an Error with the message.
class JsonReadFailure : public std::exception {
public:
    explicit JsonReadFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// What a value nested deeper than kMaxValueDepth containers fails with.
inline constexpr std::string_view kTooDeep = "recursion limit exceeded";

class JsonReader {
public:
    // Tokenises the whole text; nothing fails here (a fault becomes an Invalid token).
    // With `max_tokens` (0: none) a text of more values and keys than that
    // fails at the first one past it ("more than N values and keys"): a
    // reader of outside lines then holds that many tokens at most, where a
    // line of a few bytes per value would cost many times its size.
    explicit JsonReader(std::string_view text, std::size_t max_tokens = 0);
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    const JsonToken& peek() const { return tokens_[at_]; }
    JsonTokenKind peek_kind() const { return tokens_[at_].kind; }
    // Consumes one token; an Invalid token fails with its message.
    const JsonToken& next();
    std::string_view text_of(const JsonToken& t) const {
        return std::string_view(arena_).substr(t.text_at, t.text_size);
    }

    // Structure helpers. Each fails with "invalid type: ..., expected {expected}"
    // when the next token is not what it wants.
    void begin_object(std::string_view expected);
    void begin_array(std::string_view expected);
    // Consumes the closing bracket and returns true when the container ends here.
    bool object_ends();
    bool array_ends();
    std::string_view key();  // the next member's key
    void skip_value();

    // Lookahead: position marks for going back, and a member search in the
    // object whose '{' was just consumed (the value's token index, or none).
    std::size_t mark() const { return at_; }
    void reset(std::size_t mark) { at_ = mark; }
    std::optional<std::size_t> find_member(std::string_view key) const;

    // Failures. `fail` places the error just after the last consumed token;
    // `fail_at_next` at the first character of the next token.
    [[noreturn]] void fail(std::string_view message) const;
    [[noreturn]] void fail_at_next(std::string_view message) const;
    // kTooDeep, placed at the container that opens one level too many.
    [[noreturn]] void fail_too_deep() const;
    // "invalid type: {the next value}, expected {expected}".
    [[noreturn]] void invalid_type(std::string_view expected);
    // "invalid value: {found}, expected {expected}" after the last consumed token.
    [[noreturn]] void invalid_value(std::string_view found, std::string_view expected) const;
    // "unknown variant `{word}`, expected {the names}".
    [[noreturn]] void unknown_variant(std::string_view word, const std::vector<std::string_view>& names) const;
    // How a value token is named in "invalid type" texts: null, boolean `true`,
    // integer `5`, floating point `1.5`, string "a", map, sequence.
    std::string describe(const JsonToken& t) const;

    // After the top-level value: fails unless only white space follows.
    void finish();

    // Line (1-based) and column (bytes of that line up to the offset).
    std::pair<std::uint32_t, std::uint32_t> place_of(std::uint32_t offset) const;

    // Nesting guard for readers of arbitrary values: the containers open
    // around the value being read, at most kMaxValueDepth.
    int& depth() { return depth_; }

private:
    friend class JsonTape;
    [[noreturn]] void fail_at_offset(std::string_view message, std::uint32_t offset) const;

    std::string_view text_;
    std::size_t max_tokens_ = 0;
    std::vector<JsonToken> tokens_;
    std::string arena_;
    std::size_t at_ = 0;
    std::uint32_t last_end_ = 0;
    int depth_ = 0;
};

// ---------------------------------------------------------------------------
// Typed readers. JsonRead<T> has `static void read(JsonReader&, T&)` and
// `static std::string expecting()` (how T is named in failure texts).
template <class T, class Enable = void>
struct JsonRead;

// Records: specialise with `static constexpr std::string_view name` and
// `static constexpr auto fields = std::make_tuple(json_field(...), ...)`.
template <class T>
struct JsonRecord;

// Unit-only enumerations read from their names: specialise with
// `static constexpr std::array<std::string_view, N> names` (index = value).
template <class T>
struct JsonEnumNames;

enum class JsonFieldMode : std::uint8_t {
    Required,  // must be present
    Optional,  // std::optional member: may be missing or null (array form: must be there)
    Default,   // may be missing (also at the end of the array form): keeps the record's default
};

template <class T, class M>
struct JsonField {
    std::string_view key;
    M T::*member;
    JsonFieldMode mode;
    void (*reader)(JsonReader&, M&) = nullptr;  // overrides JsonRead<M>
};

template <class T, class M>
constexpr JsonField<T, M> json_field(std::string_view key, M T::*member) {
    return {key, member, JsonFieldMode::Required};
}
template <class T, class M>
constexpr JsonField<T, M> json_optional(std::string_view key, M T::*member) {
    return {key, member, JsonFieldMode::Optional};
}
template <class T, class M>
constexpr JsonField<T, M> json_default(std::string_view key, M T::*member) {
    return {key, member, JsonFieldMode::Default};
}
// Same with a reader of its own for this field only.
template <class T, class M>
constexpr JsonField<T, M> json_field_with(std::string_view key, M T::*member, JsonFieldMode mode,
                                          void (*reader)(JsonReader&, M&)) {
    return {key, member, mode, reader};
}

template <class T>
void json_read(JsonReader& r, T& out) {
    JsonRead<T>::read(r, out);
}

// One value of the whole text, then only white space.
template <class T>
Result<T> read_json(std::string_view text);

// ---------------------------------------------------------------------------
// Scalars.

template <>
struct JsonRead<bool> {
    static std::string expecting() { return "a boolean"; }
    static void read(JsonReader& r, bool& out) {
        if (r.peek_kind() != JsonTokenKind::Bool) r.invalid_type(expecting());
        out = r.next().boolean;
    }
};

template <>
struct JsonRead<std::string> {
    static std::string expecting() { return "a string"; }
    static void read(JsonReader& r, std::string& out) {
        if (r.peek_kind() != JsonTokenKind::String) r.invalid_type(expecting());
        out = std::string(r.text_of(r.next()));
    }
};

namespace json_detail {
template <class I>
constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
    else return "i64";
}
}  // namespace json_detail

template <class I>
struct JsonRead<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static std::string expecting() { return std::string(json_detail::int_name<I>()); }
    static void read(JsonReader& r, I& out) {
        const auto kind = r.peek_kind();
        if (kind == JsonTokenKind::Unsigned) {
            const auto v = r.next().unsigned_value;
            if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                r.invalid_value("integer `" + std::to_string(v) + "`", expecting());
            out = static_cast<I>(v);
        } else if (kind == JsonTokenKind::Signed) {
            const auto v = r.next().signed_value;
            if constexpr (std::is_unsigned_v<I>) {
                r.invalid_value("integer `" + std::to_string(v) + "`", expecting());
            } else {
                if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
                    r.invalid_value("integer `" + std::to_string(v) + "`", expecting());
                out = static_cast<I>(v);
            }
        } else {
            r.invalid_type(expecting());
        }
    }
};

template <class F>
struct JsonRead<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static std::string expecting() { return sizeof(F) == 4 ? "f32" : "f64"; }
    static void read(JsonReader& r, F& out) {
        const auto& t = r.peek();
        switch (t.kind) {
        case JsonTokenKind::Unsigned: out = static_cast<F>(r.next().unsigned_value); break;
        case JsonTokenKind::Signed: out = static_cast<F>(r.next().signed_value); break;
        case JsonTokenKind::Float: out = static_cast<F>(r.next().float_value); break;
        default: r.invalid_type(expecting());
        }
    }
};

// Any value, member order kept.
template <>
struct JsonRead<nlohmann::ordered_json> {
    static std::string expecting() { return "any valid JSON value"; }
    static void read(JsonReader& r, nlohmann::ordered_json& out);
};

// ---------------------------------------------------------------------------
// Containers.

template <class T>
struct JsonRead<std::optional<T>> {
    static std::string expecting() { return "option"; }
    static void read(JsonReader& r, std::optional<T>& out) {
        if (r.peek_kind() == JsonTokenKind::Null) {
            r.next();
            out.reset();
            return;
        }
        T v{};
        JsonRead<T>::read(r, v);
        out = std::move(v);
    }
};

template <class T>
struct JsonRead<std::vector<T>> {
    static std::string expecting() { return "a sequence"; }
    static void read(JsonReader& r, std::vector<T>& out) {
        r.begin_array(expecting());
        out.clear();
        while (!r.array_ends()) {
            T v{};
            JsonRead<T>::read(r, v);
            out.push_back(std::move(v));
        }
    }
};

// String-keyed maps; of two members with one key the later wins.
template <class T>
struct JsonRead<std::map<std::string, T>> {
    static std::string expecting() { return "a map"; }
    static void read(JsonReader& r, std::map<std::string, T>& out) {
        r.begin_object(expecting());
        out.clear();
        while (!r.object_ends()) {
            std::string k(r.key());
            T v{};
            JsonRead<T>::read(r, v);
            out.insert_or_assign(std::move(k), std::move(v));
        }
    }
};

// ---------------------------------------------------------------------------
// Enumerations by name: "name" or {"name": null}.

template <class E>
concept JsonNamedEnum = std::is_enum_v<E> && requires { JsonEnumNames<E>::names; };

template <JsonNamedEnum E>
struct JsonRead<E> {
    static std::string expecting() { return "enum"; }
    static void read(JsonReader& r, E& out) {
        const auto& names = JsonEnumNames<E>::names;
        const auto pick = [&](std::string_view word) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == word) return static_cast<E>(i);
            r.unknown_variant(word, std::vector<std::string_view>(names.begin(), names.end()));
        };
        if (r.peek_kind() == JsonTokenKind::String) {
            out = pick(r.text_of(r.next()));
            return;
        }
        if (r.peek_kind() != JsonTokenKind::BeginObject) r.fail_at_next("expected value");
        r.next();
        if (r.peek_kind() != JsonTokenKind::Key) r.fail_at_next("expected value");
        out = pick(r.key());
        if (r.peek_kind() != JsonTokenKind::Null) r.invalid_type("unit");
        r.next();
        if (!r.object_ends()) r.fail("expected value");
    }
};

// ---------------------------------------------------------------------------
// Records.

namespace json_detail {

template <class T>
std::string record_expecting() {
    return "struct " + std::string(JsonRecord<T>::name);
}

template <class T, class M>
void read_field(JsonReader& r, T& rec, const JsonField<T, M>& f) {
    if constexpr (requires(M& m) { JsonRead<M>::read(r, m); }) {
        if (f.reader) f.reader(r, rec.*f.member);
        else JsonRead<M>::read(r, rec.*f.member);
    } else {
        f.reader(r, rec.*f.member);  // a field of a type without JsonRead names its reader
    }
}

template <class T, class Fn, std::size_t... I>
void field_at(std::size_t index, Fn&& fn, std::index_sequence<I...>) {
    constexpr auto& fields = JsonRecord<T>::fields;
    ((index == I ? (fn(std::get<I>(fields)), 0) : 0), ...);
}

template <class T>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::decay_t<decltype(JsonRecord<T>::fields)>>;
}

template <class T>
std::optional<std::size_t> field_index(std::string_view key) {
    constexpr auto& fields = JsonRecord<T>::fields;
    std::optional<std::size_t> found;
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((f.key == key && !found ? (found = i, ++i) : ++i), ...); }, fields);
    return found;
}

}  // namespace json_detail

template <class T>
concept JsonRecordType = requires {
    JsonRecord<T>::name;
    JsonRecord<T>::fields;
};

template <JsonRecordType T>
struct JsonRead<T> {
    static std::string expecting() { return json_detail::record_expecting<T>(); }

    static void read(JsonReader& r, T& out) {
        constexpr std::size_t n = json_detail::field_count<T>();
        using Seq = std::make_index_sequence<n>;
        out = T{};
        if (r.peek_kind() == JsonTokenKind::BeginObject) {
            r.next();
            std::vector<bool> seen(n, false);
            while (!r.object_ends()) {
                const std::string_view k = r.key();
                const auto idx = json_detail::field_index<T>(k);
                if (!idx) {
                    r.skip_value();
                    continue;
                }
                if (seen[*idx]) r.fail("duplicate field `" + std::string(k) + "`");
                seen[*idx] = true;
                json_detail::field_at<T>(*idx, [&](const auto& f) { json_detail::read_field(r, out, f); }, Seq{});
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (seen[i]) continue;
                json_detail::field_at<T>(i, [&](const auto& f) {
                    if (f.mode == JsonFieldMode::Required) r.fail("missing field `" + std::string(f.key) + "`");
                }, Seq{});
            }
            return;
        }
        if (r.peek_kind() == JsonTokenKind::BeginArray) {
            r.next();
            for (std::size_t i = 0; i < n; ++i) {
                if (r.peek_kind() == JsonTokenKind::EndArray) {
                    bool defaulted = false;
                    json_detail::field_at<T>(i, [&](const auto& f) { defaulted = f.mode == JsonFieldMode::Default; }, Seq{});
                    if (defaulted) continue;
                    r.next();
                    r.fail("invalid length " + std::to_string(i) + ", expected " + expecting() + " with " +
                           std::to_string(n) + (n == 1 ? " element" : " elements"));
                }
                json_detail::field_at<T>(i, [&](const auto& f) { json_detail::read_field(r, out, f); }, Seq{});
            }
            if (!r.array_ends()) r.fail_at_next("trailing characters");
            return;
        }
        r.invalid_type(expecting());
    }
};

template <class T>
Result<T> read_json(std::string_view text) {
    try {
        JsonReader r(text);
        T value{};
        JsonRead<T>::read(r, value);
        r.finish();
        return value;
    } catch (const JsonReadFailure& e) {
        return Error(e.message());
    }
}

}  // namespace kelmo::core
