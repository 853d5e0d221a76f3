/*
 * Reads JSON text straight into typed records, maps and generic values, and checks both results
 * and exact error texts with line and column. The records Inner and Outer are described to the
 * reader by template specialisations that list their fields, and Role by a table of names.
 * read_json covers a whole text and returns a result; JsonReader, used directly, moves through the
 * text step by step and reports faults by throwing. Reading and type checking go forward together,
 * so the first fault in text order is the one reported.
 */
#include "core/json_reader.h"

#include <vector>

#include "core/value_depth.h"

#include <array>

#include <gtest/gtest.h>

namespace kelmo::core {
namespace {

// Has one required and one optional field, and equality so that tests can compare it whole.
struct Inner {
    std::string name;
    std::optional<std::string> note;
    friend bool operator==(const Inner&, const Inner&) = default;
};

// The values run from 0 and match the positions in the name table further down.
enum class Role : std::uint8_t { Owner, Admin, Member };

// Mixes number, record, optional, enumeration, list and defaulted fields, so that one type can
// provoke most of the error texts below. The initial values of flag and ratio are what remains
// when the text leaves them out.
struct Outer {
    std::uint32_t id = 0;
    Inner inner;
    std::optional<std::uint64_t> size;
    Role role = Role::Member;
    std::vector<std::string> tags;
    bool flag = true;      // defaulted
    double ratio = 0.5;    // defaulted
};

}  // namespace

// The unnamed namespace is closed before this point because a specialisation has to stand in a
// namespace that encloses the template, which the unnamed one does not.
template <>
struct JsonRecord<Inner> {
    static constexpr std::string_view name = "Inner";
    // The order here is also the order of elements in the array form, so moving an entry changes
    // which texts are accepted.
    static constexpr auto fields = std::make_tuple(json_field("name", &Inner::name), json_optional("note", &Inner::note));
};

template <>
struct JsonEnumNames<Role> {
    // Position in the array is the enumerator's value: "admin" at 1 is Role::Admin. A new Role
    // needs its name at the matching place, and the "expected one of" message lists the names in
    // this order.
    static constexpr std::array<std::string_view, 3> names = {"owner", "admin", "member"};
};

template <>
struct JsonRecord<Outer> {
    static constexpr std::string_view name = "Outer";
    // The defaulted fields come last because the array form can drop only its tail. The optional
    // size stands in the middle, so there it must be given as null.
    static constexpr auto fields = std::make_tuple(
        json_field("id", &Outer::id), json_field("inner", &Outer::inner), json_optional("size", &Outer::size),
        json_field("role", &Outer::role), json_field("tags", &Outer::tags), json_default("flag", &Outer::flag),
        json_default("ratio", &Outer::ratio));
};

namespace {

TEST(JsonReader, ReadsObjectFormInAnyOrderSkippingUnknownKeys) {
    // "extra" is unknown and is skipped with all it contains. A null note and an absent size both
    // end as an empty optional.
    auto r = read_json<Outer>(R"({"tags":["a","b"],"extra":{"deep":[1,{"x":null}]},"role":"admin",
        "inner":{"note":null,"name":"n"},"id":7})");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->id, 7u);
    EXPECT_EQ(r->inner, (Inner{"n", std::nullopt}));
    EXPECT_FALSE(r->size.has_value());
    EXPECT_EQ(r->role, Role::Admin);
    EXPECT_EQ(r->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(r->flag);
    EXPECT_EQ(r->ratio, 0.5);
}

TEST(JsonReader, ReadsArrayFormWithDefaultedTail) {
    // Five of seven elements are enough, since the last two have defaults. The role is written as
    // an object whose single key is the variant and whose value is null, an accepted second form.
    auto r = read_json<Outer>(R"([1, ["n", "x"], 99, {"owner": null}, []])");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->inner, (Inner{"n", "x"}));
    EXPECT_EQ(r->size, 99u);
    EXPECT_EQ(r->role, Role::Owner);
    EXPECT_TRUE(r->flag);

    auto full = read_json<Outer>(R"([1, ["n", null], null, "member", [], false, 2])");
    ASSERT_TRUE(full.ok()) << full.error().message();
    EXPECT_FALSE(full->flag);
    // The text holds the integer 2; a floating-point field takes it, whereas an integer field
    // refuses 1e3 below.
    EXPECT_EQ(full->ratio, 2.0);
}

TEST(JsonReader, AcceptsSurroundingWhiteSpaceOnly) {
    EXPECT_TRUE(read_json<std::uint32_t>(" \t\r\n 5 \n").ok());
    EXPECT_EQ(*read_json<std::string>(R"("a\"\u00e9\n")"), "a\"\xC3\xA9\n");
    EXPECT_EQ(*read_json<float>("1.1"), 1.1f);
    // The extreme integers must come through exactly; a detour through double would round the
    // largest unsigned one.
    EXPECT_EQ(*read_json<std::int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(*read_json<std::uint64_t>("18446744073709551615"), UINT64_MAX);
}

struct BadCase {
    const char* text;
    const char* message;
};

TEST(JsonReader, ErrorTextsAndPlaces) {
    // Columns count from 1 and start again after a line feed. A scalar of the wrong type is
    // reported at its last character: in {"id":-1} the value ends at column 8. A wrong container
    // is reported before its opening bracket is taken: in {"id": [7]} that is column 7, the space.
    // A missing field is found only at the closing brace. An optional field may be absent from an
    // object but not from an array, so ["n"] is too short for Inner.
    const BadCase cases[] = {
        // Structure of records.
        {R"({"id":1,"inner":{"name":"a"},"role":"owner"})", "missing field `tags` at line 1 column 44"},
        {R"({"inner":{"name":"a"}})", "missing field `id` at line 1 column 22"},
        {R"({"id":1,"id":2})", "duplicate field `id` at line 1 column 12"},
        {"{\"id\":1,\n  \"inner\":{\"name\":\"a\",\"name\":\"b\"}}", "duplicate field `name` at line 2 column 28"},
        {R"("text")", "invalid type: string \"text\", expected struct Outer at line 1 column 6"},
        {"null", "invalid type: null, expected struct Outer at line 1 column 4"},
        {"[1]", "invalid length 1, expected struct Outer with 7 elements at line 1 column 3"},
        {R"([1,["n",null],null,"owner",[],true,1,  8])", "trailing characters at line 1 column 40"},
        {R"([1,["n"]])", "invalid length 1, expected struct Inner with 2 elements at line 1 column 8"},
        // Field values.
        {R"({"id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
        {R"({"id":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
        {R"({"id":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 9"},
        {R"({"id":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 9"},
        {R"({"id":"7"})", "invalid type: string \"7\", expected u32 at line 1 column 9"},
        {R"({"id": [7]})", "invalid type: sequence, expected u32 at line 1 column 7"},
        {R"({"id":1,"inner":{"name":null}})", "invalid type: null, expected a string at line 1 column 28"},
        {R"({"id":1,"tags":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 18"},
        {R"({"id":1,"tags":[true]})", "invalid type: boolean `true`, expected a string at line 1 column 20"},
        {R"({"id":1,"flag":null})", "invalid type: null, expected a boolean at line 1 column 19"},
        {R"({"id":1,"ratio":{}})", "invalid type: map, expected f64 at line 1 column 16"},
        // Enumerations.
        {R"({"id":1,"role":"pods"})", "unknown variant `pods`, expected one of `owner`, `admin`, `member` at line 1 column 21"},
        {R"({"id":1,"role":3})", "expected value at line 1 column 16"},
        {R"({"id":1,"role":null})", "expected value at line 1 column 16"},
        // Text that is no JSON, or more than one value.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"id\":1", "EOF while parsing an object at line 1 column 7"},
        {"[1,[\"n\",null],null", "EOF while parsing a list at line 1 column 18"},
        {"{\"id\":tru}", "expected ident at line 1 column 10"},
        {"{\"id\" 1}", "expected `:` at line 1 column 7"},
        {"{\"id\":1 2}", "expected `,` or `}` at line 1 column 9"},
        {"{\"id\":1,\n\"inner\":{\"name\":\"a\"},\"role\":\"owner\",\"tags\":[]} x", "trailing characters at line 2 column 48"},
        {"{\"id\":1,\"inner\":{\"name\":\"a\"},\"role\":\"owner\",\"tags\":[]}}", "trailing characters at line 1 column 55"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"id\":1,}", "trailing comma at line 1 column 9"},
        {"{\"id\":1e999}", "number out of range at line 1 column 11"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto r = read_json<Outer>(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        // Compares text and place together, so a change in how far the reader has moved when it
        // fails shows up here.
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
}

// A date or a version is no number followed by nothing.
TEST(JsonReader, TextGluedToANumberIsRefused) {
    // The number ends where its grammar ends, and the rest is what gets refused: 2001 is complete,
    // so the fault is the '-' at column 5. After a leading 0 no further digit belongs to the
    // number. Inside a container the same fault is worded as a missing comma or closing bracket.
    const BadCase cases[] = {
        {"2001-12-14", "trailing characters at line 1 column 5"},
        {"1.5.5", "trailing characters at line 1 column 4"},
        {"01", "trailing characters at line 1 column 2"},
        {"-0e5x", "trailing characters at line 1 column 5"},
        {"[2001-12-14]", "expected `,` or `]` at line 1 column 6"},
        {"{\"a\":2001-12-14}", "expected `,` or `}` at line 1 column 10"},
    };
    for (const auto& c : cases) {
        // A generic value accepts any type, so only faults of form can appear.
        auto r = read_json<nlohmann::ordered_json>(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
    for (std::string_view good : {"-0.5e+3", "1E5", "0", "[1,2.5,-3]", "{\"a\":1e-2}"})
        EXPECT_TRUE(read_json<nlohmann::ordered_json>(good).ok()) << good;
}

TEST(JsonReader, FirstFaultInTextOrderWins) {
    // A type fault early in the text is reported before malformed text later on.
    auto r = read_json<Outer>(R"({"id":"x", oops)");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "invalid type: string \"x\", expected u32 at line 1 column 9");
    // Skipped values must still be well formed.
    auto skipped = read_json<Outer>(R"({"unknown":[1,}, "id":1})");
    ASSERT_FALSE(skipped.ok());
    // rfind with start 0 matches only at the front, so this is a prefix test that leaves the place
    // open.
    EXPECT_EQ(skipped.error().message().rfind("expected value", 0), 0u) << skipped.error().message();
}

TEST(JsonReader, MapsKeepLastOfRepeatedKeysAndAnyValueKeepsOrder) {
    // A map lets the later "b" replace the earlier one, while a record refuses a repeated field as
    // a duplicate.
    auto m = read_json<std::map<std::string, bool>>(R"({"b":true,"a":false,"b":false})");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(*m, (std::map<std::string, bool>{{"a", false}, {"b", false}}));

    auto any = read_json<nlohmann::ordered_json>(R"({"z":1,"a":[true,null,-2,1.5,"s"]})");
    ASSERT_TRUE(any.ok());
    EXPECT_EQ(any->dump(), R"({"z":1,"a":[true,null,-2,1.5,"s"]})");

    // kMaxValueDepth containers are read, with or without a scalar at the
    // bottom (not a level); one more is refused, as the outside parse does.
    const auto arrays = [](std::size_t levels, std::string_view inner) {
        return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
    };
    const auto objects = [](std::size_t levels, std::string_view inner) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) text += "{\"k\":";
        return text + std::string(inner) + std::string(levels, '}');
    };
    const std::size_t limit = kMaxValueDepth;
    // Each text has exactly limit containers. The brackets inside the last one's string are text
    // and must not count as levels.
    const std::vector<std::string> at_limit = {arrays(limit, ""), arrays(limit, "1"), arrays(limit - 1, "{}"),
                                               objects(limit, "null"), objects(limit, "\"[[[\"")};
    // The texts of 100,000 levels check that depth is refused by counting, before recursion can
    // use up the stack.
    const std::vector<std::string> deeper = {arrays(limit + 1, ""), arrays(limit, "{}"), objects(limit + 1, "1"),
                                             objects(limit, "[]"), arrays(100'000, "1"), objects(100'000, "1")};
    for (const auto& text : at_limit) {
        EXPECT_TRUE(read_json<nlohmann::ordered_json>(text).ok()) << text;
        // The separate depth scan has to agree with the reader on both sides of the limit.
        EXPECT_FALSE(json_text_too_deep(text)) << text;
    }
    for (const auto& text : deeper) {
        EXPECT_TRUE(json_text_too_deep(text)) << text.substr(0, 20);
        auto too_deep = read_json<nlohmann::ordered_json>(text);
        ASSERT_FALSE(too_deep.ok());
        EXPECT_TRUE(too_deep.error().message().starts_with("recursion limit exceeded at line 1 column ")) << too_deep.error().message();
    }
}

// A reader with a token limit takes a text of that many values and keys and
// fails at the first one past it, wherever it stands.
TEST(JsonReader, TokenLimit) {
    struct Case {
        std::string text;
        std::string error;  // empty: reads
    };
    // In {"a":[1,2,3]} the object, key, array, 1 and 2 make five, so the 3 at column 11 is
    // refused. In the third case the sixth token is the key "c", which shows that keys count and
    // that an empty object counts once.
    const std::vector<Case> cases = {
        {R"({"a":[1,2]})", ""},  // five: the object, its key, the array and its two values
        {R"({"a":[1,2,3]})", "more than 5 values and keys at line 1 column 11"},
        {R"({"a":"x","b":{},"c":1})", "more than 5 values and keys at line 1 column 17"},
        {R"([[[[[[]]]]]])", "more than 5 values and keys at line 1 column 6"},
        {"[1,\n2,3,4,\n  5]", "more than 5 values and keys at line 3 column 3"},
    };
    for (const auto& c : cases) {
        // Called on the spot, to turn the exception that a directly used reader throws into the
        // same kind of result that read_json gives.
        auto read = [&]() -> Result<nlohmann::ordered_json> {
            try {
                JsonReader r(c.text, 5);
                nlohmann::ordered_json v;
                json_read(r, v);
                // Without this call, text after the value would go unnoticed.
                r.finish();
                return v;
            } catch (const JsonReadFailure& e) {
                return Error(e.message());
            }
        }();
        if (c.error.empty()) EXPECT_TRUE(read.ok()) << c.text << ": " << read.error().message();
        else EXPECT_EQ(read.ok() ? "" : read.error().message(), c.error) << c.text;
    }
}

TEST(JsonReader, LookaheadFindsMemberAndResets) {
    JsonReader r(R"({"a":{"type":"x"},"type":"host","b":1})");
    r.begin_object("struct Item");
    // Saved before the search, so that the members can still be read from the first one on once
    // the tag is known.
    const auto start = r.mark();
    // The search has to pass over the "type" nested inside "a" and find the one at this object's
    // own level. It yields the position of the member's value, which is why the reader can read a
    // string right after reset.
    auto at = r.find_member("type");
    ASSERT_TRUE(at.has_value());
    r.reset(*at);
    std::string tag;
    json_read(r, tag);
    EXPECT_EQ(tag, "host");
    r.reset(start);
    EXPECT_EQ(r.key(), "a");
    // A name that is not there gives an empty optional, not an error.
    EXPECT_FALSE(r.find_member("missing").has_value());
}

}  // namespace
}  // namespace kelmo::core
