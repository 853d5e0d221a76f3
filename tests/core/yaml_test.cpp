/*
 * Checks the YAML reader and writer on ordinary input: which type a scalar gets, where errors
 * point, and that written text reads back as the same value. Reader tests compare parsed values,
 * or their dump where the order of keys counts. Writer tests compare exact text for the layout and
 * read the text back for the content, in one test through yaml-cpp as well, so that a mistake
 * shared by this reader and writer can't hide.
 */
#include "core/yaml.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>

namespace kelmo::core {
namespace {

using Json = nlohmann::ordered_json;

// Calls the scalar rule directly, without a document around it. Words such as yes, on and y stay
// strings, and near misses such as 1_000, 0b11 and 0x do too.
TEST(YamlRead, PlainScalarsFollowTheCoreSchema) {
    struct Case {
        const char* text;
        Json expected;
    };
    // 0o17 is octal, 1 * 8 + 7 = 15, but 012 is decimal 12: a leading zero alone doesn't change
    // the base. The last number is 2^64 - 1, which fits only an unsigned 64-bit integer.
    const Case cases[] = {
        {"~", nullptr},        {"null", nullptr},   {"NULL", nullptr},      {"", nullptr},
        {"true", true},        {"False", false},    {"TRUE", true},         {"yes", "yes"},
        {"on", "on"},          {"y", "y"},          {"123", 123},           {"-17", -17},
        {"+5", 5},             {"0o17", 15},        {"0x1F", 31},           {"012", 12},
        {"1.5", 1.5},          {"1e3", 1000.0},     {".5", 0.5},            {"-2.", -2.0},
        {"1_000", "1_000"},    {"0b11", "0b11"},    {"1.2.3", "1.2.3"},     {"e3", "e3"},
        {"nulls", "nulls"},    {"True1", "True1"},  {"0x", "0x"},           {"18446744073709551615", 18446744073709551615ull},
    };
    for (const auto& c : cases) EXPECT_EQ(core_schema_scalar(c.text), c.expected) << "text: " << c.text;
    EXPECT_TRUE(std::isinf(core_schema_scalar("-.inf").get<double>()));
    // NaN is unequal even to itself, so it can't stand in the table above.
    EXPECT_TRUE(std::isnan(core_schema_scalar(".NaN").get<double>()));
}

TEST(YamlRead, QuotedAndTaggedScalarsStayStrings) {
    // Application tags keep their text, as keys and as values.
    auto doc = parse_yaml("a: \"true\"\nb: '123'\nc: !!str 1.5\nd: 123\ne:\nf: ''\ng: !!int \"7\"\nh: !foo 8\n!bar i: x\n");
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    EXPECT_EQ((*doc)["a"], "true");
    EXPECT_EQ((*doc)["b"], "123");
    EXPECT_EQ((*doc)["c"], "1.5");
    EXPECT_EQ((*doc)["d"], 123);
    // An absent value is null, while the quoted empty string of f stays a string.
    EXPECT_TRUE((*doc)["e"].is_null());
    EXPECT_EQ((*doc)["f"], "");
    // The explicit !!int outweighs the quotes; the unknown tag on h does the reverse and keeps a
    // plain 8 as text.
    EXPECT_EQ((*doc)["g"], 7);
    EXPECT_EQ((*doc)["h"], "8");
    EXPECT_EQ((*doc)["i"], "x");
}

TEST(YamlRead, KeepsMappingOrderAndReadsAllDocuments) {
    auto docs = parse_yaml_documents("z: 1\na: 2\n---\n- x\n---\n");
    ASSERT_TRUE(docs.ok());
    ASSERT_EQ(docs->size(), 3u);
    // Compares the dump so that the order of keys is checked: z must stay ahead of a.
    EXPECT_EQ((*docs)[0].dump(), R"({"z":1,"a":2})");
    EXPECT_EQ((*docs)[1].dump(), R"(["x"])");
    // The last marker opens a document with nothing in it, which still counts and reads as null.
    EXPECT_TRUE((*docs)[2].is_null());
    EXPECT_TRUE(parse_yaml("# only a comment\n")->is_null());
}

TEST(YamlRead, ErrorsNameLineAndColumn) {
    auto r = parse_yaml("a: 1\nb: [1, 2\n");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message().find(" at line "), std::string::npos) << r.error().message();
    auto bad_indent = parse_yaml("a:\n  b: 1\n c: 2\n");
    ASSERT_FALSE(bad_indent.ok());
    EXPECT_NE(bad_indent.error().message().find("at line 3 column"), std::string::npos)
        << bad_indent.error().message();
}

// A quote left open to the end of the text is refused by both readers, at the
// quote, whatever follows it; quotes closed by their own rules still read.
TEST(YamlRead, AQuoteOpenToTheEndIsRefused) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Columns count from 1 and point at the opening quote: in key: "unclosed it is the sixth
    // character. An escaped \" or a doubled '' doesn't close the string, and a leading byte order
    // mark takes up no column.
    const Case open[] = {
        {"key: \"unclosed\n", "missing closing quote at line 1 column 6"},
        {"key: 'unclosed\nmore: 1\n", "missing closing quote at line 1 column 6"},
        {"a: 1\nb: \"x\\\"\n", "missing closing quote at line 2 column 4"},
        {"a: 'it''s\n", "missing closing quote at line 1 column 4"},
        {"a: !!str &x\n  # note\n  \"y\n", "missing closing quote at line 3 column 3"},
        {"? \"k\n: v\n", "missing closing quote at line 1 column 3"},
        {"\xEF\xBB\xBF" "a: 'x\n", "missing closing quote at line 1 column 4"},
    };
    for (const auto& c : open) {
        SCOPED_TRACE(c.text);
        auto one = parse_yaml(c.text);
        ASSERT_FALSE(one.ok());
        EXPECT_EQ(one.error().message(), c.message);
        auto all = parse_yaml_documents(c.text);
        ASSERT_FALSE(all.ok());
        EXPECT_EQ(all.error().message(), c.message);
    }
    // In a later document: the reader of one document does not read that far.
    auto later = parse_yaml_documents("a: 1\n---\nb: 'x\n");
    ASSERT_FALSE(later.ok());
    // Lines are counted across the whole stream, not from the start of each document.
    EXPECT_EQ(later.error().message(), "missing closing quote at line 3 column 4");
    // Near misses that must still read: in a the backslash is itself escaped, so the quote after
    // it closes; in e and g the quote stands inside a plain or block scalar and opens nothing.
    auto closed = parse_yaml("a: \"x\\\\\"\nb: 'it''s'\nc: !!str &q \"#\"\nd: [\"e\", 'f''']\ne: it's\n"
                             "f: \"multi\n  line\"\n\"g\": |\n  \"open\n");
    ASSERT_TRUE(closed.ok()) << closed.error().message();
    EXPECT_EQ(closed->dump(),
              R"({"a":"x\\","b":"it's","c":"#","d":["e","f'"],"e":"it's","f":"multi line","g":"\"open\n"})");
}

// Every string must read back as the same string through an independent reader.
TEST(YamlWrite, AmbiguousStringsRoundTripThroughYamlCpp) {
    // Strings that would change type or break the syntax if written without care: words, numbers,
    // dates and times that some reader may convert, indicator characters, and blanks or line
    // breaks at either end.
    const char* strings[] = {
        "true", "False", "yes", "No", "on", "OFF", "y", "n", "null", "Null", "~", "", "123", "-1", "+1", "0o7",
        "0x1f", "012", "1e3", "1.5", ".5", ".inf", "-.Inf", ".nan", "1_000", "0b101", "12:30", "1:20:30",
        " leading", "trailing ", "a: b", "a:b", "key:", "# not a comment", "a #b", "a#b", "-", "- x", "-x", "?",
        "? x", ":", "!tag", "&anchor", "*alias", "|", ">", "'quoted'", "\"dq\"", "%percent", "@at", "`tick",
        "[list]", "{map}", "a, b", "tab\there", "line1\nline2", "line1\nline2\n", "trailing\n\n", "\nleading nl",
        "ctrl\x01", "unicode ✓ é", "<<", "=", "2001-12-14", "1.0.0", "0", "-0", "0.0",
    };
    for (const char* s : strings) {
        // Tries each string both as a mapping value and as a list item.
        Json doc = {{"k", s}, {"list", Json::array({s})}};
        std::string text = to_yaml(doc);
        YAML::Node node = YAML::Load(text);
        EXPECT_EQ(node["k"].as<std::string>(), s) << "written as:\n" << text;
        EXPECT_EQ(node["list"][0].as<std::string>(), s) << "written as:\n" << text;
        // yaml-cpp hands out the text of a plain 123 too, so only this comparison shows that "123"
        // is still a string and not a number.
        auto back = parse_yaml(text);
        ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << text;
        EXPECT_EQ(*back, doc) << "written as:\n" << text;
    }
}

TEST(YamlWrite, BlockLayoutLikeKubectl) {
    Json obj = Json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web","labels":{"app":"web"},
        "annotations":{}},"spec":{"containers":[{"name":"c","image":"nginx:1.25","ports":[{"containerPort":80}],
        "args":[]}],"replicas":3,"ratio":0.5,"big":1.0,"none":null}})");
    // Lists start at the indent of their key, empty containers use the short form {} or [], and
    // 1.0 keeps its fraction so that it reads back as a float.
    EXPECT_EQ(to_yaml(obj),
              "apiVersion: v1\n"
              "kind: Pod\n"
              "metadata:\n"
              "  name: web\n"
              "  labels:\n"
              "    app: web\n"
              "  annotations: {}\n"
              "spec:\n"
              "  containers:\n"
              "  - name: c\n"
              "    image: nginx:1.25\n"
              "    ports:\n"
              "    - containerPort: 80\n"
              "    args: []\n"
              "  replicas: 3\n"
              "  ratio: 0.5\n"
              "  big: 1.0\n"
              "  none: null\n");
    // Text with line breaks becomes a literal block; a plain | stands for exactly one newline at
    // the end.
    EXPECT_EQ(to_yaml(Json::parse(R"({"script":"echo hi\nexit 1\n"})")), "script: |\n  echo hi\n  exit 1\n");
    // The inner list starts on its parent's dash line, and its later items line up below the
    // first.
    EXPECT_EQ(to_yaml(Json::parse(R"([[1,2],[]])")), "- - 1\n  - 2\n- []\n");
}

TEST(YamlWrite, NumbersAndNestedValuesRoundTrip) {
    // Mixes what is easily lost on the way: a negative number, a large exponent, an empty list
    // deep inside and an integer above the signed 64-bit range.
    Json doc = Json::parse(R"({"a":[1,-2,3.25,1e300,true,null,{"x":{"y":[]}}],"b":{"c":"d"},"e":18446744073709551615})");
    auto back = parse_yaml(to_yaml(doc));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, doc);
}

}  // namespace
}  // namespace kelmo::core
