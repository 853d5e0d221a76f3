// Texts that once hung, crashed or exhausted memory in the YAML reader and
// writer; each must now give a clear answer at once.
#include <gtest/gtest.h>

#include <string>

#include "core/yaml.h"

namespace kelmo::core {
namespace {

using Json = nlohmann::ordered_json;

// Nine anchors, each a list of ten of the one before: 10^9 values when expanded.
std::string billion_laughs() {
    std::string text = "a0: &a0 [lol]\n";
    for (int i = 1; i <= 9; ++i) {
        text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) text += (j ? ", *a" : "*a") + std::to_string(i - 1);
        text += "]\n";
    }
    return text;
}

std::string nested(int levels, std::string_view open, std::string_view close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += "x";
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

TEST(YamlHostile, RefusedWithAClearError) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {",", "unexpected ',' at line 1 column 1"},
        {"a: 1\n---\n,", "unexpected ',' at line 3 column 1"},
        {"- ,", "at line 1 column 3"},
        {"a: &x [1, *x]", "recursive alias at line 1 column 11"},
        {"a: &x {b: *x}", "recursive alias at line 1 column 11"},
        {"a: &x [[[*x]]]", "recursive alias"},
        {billion_laughs(), "too many aliases at line "},
        {nested(129, "[", "]"), "nested too deeply at line 1 column 129"},
        {nested(300, "{a: ", "}"), "nested too deeply"},
        {"a: &x " + nested(200, "[", "]") + "\nb: " + nested(100, "[", "]").replace(100, 1, "*x"), "nested too deeply"},
        {nested(100000, "[", "]"), "at line 1"},
        // Bytes that are no UTF-8, wherever they stand, even in a comment.
        {"\t\xFE\xFF", "invalid UTF-8 at line 1 column 2"},
        {"a: b\n# \xFF comment\n", "invalid UTF-8 at line 2 column 3"},
        {"name: \"caf\xC3\"\n", "invalid UTF-8 at line 1 column 11"},
        {"- \xC0\xAF\n", "invalid UTF-8 at line 1 column 3"},          // overlong
        {"- ok\n- \xED\xA0\x80\n", "invalid UTF-8 at line 2 column 3"},  // a surrogate
        {"k: \xF4\x90\x80\x80", "invalid UTF-8 at line 1 column 4"},     // past U+10FFFF
        {std::string("\x00\x00\xFE\xFF\x00\x11\x00\x00", 8), "invalid UTF-8 at line 1"},  // UTF-32 past U+10FFFF
    };
    for (const auto& c : cases) {
        auto docs = parse_yaml_documents(c.text);
        ASSERT_FALSE(docs.ok()) << c.text.substr(0, 80);
        EXPECT_NE(docs.error().message().find(c.error), std::string::npos) << docs.error().message();
        if (c.text.starts_with("a: 1\n---")) continue;  // the first document alone is fine
        auto one = parse_yaml(c.text);
        ASSERT_FALSE(one.ok()) << c.text.substr(0, 80);
        EXPECT_NE(one.error().message().find(c.error), std::string::npos) << one.error().message();
    }
}

// Text that is UTF-8, or UTF-16 led by its mark, reads; a string that is no
// UTF-8 is written as it is and then refused, never read back as another value.
// A long string aliased many times costs few values but much text: the text
// aliases expand to is counted, and a text's own size is bounded.
TEST(YamlHostile, TheTextOfAliasesAndOfTheDocumentIsBounded) {
    const std::string mib(std::size_t(1) << 20, 'x');
    std::string copies = "big: &big " + mib + "\ncopies: [";
    for (int i = 0; i < 3000; ++i) copies += i ? ", *big" : "*big";
    copies += "]\n";
    // Sixty-three copies and the anchor's own stay within 64 MiB; sixty-four more do not.
    std::string within = "big: &big " + mib + "\ncopies: [*big";
    for (int i = 1; i < 63; ++i) within += ", *big";
    within += "]\n";
    const std::string past = within.substr(0, within.size() - 2) + ", *big]\n---\nmore: &m " + mib + "\nc: [*m]\n";
    struct Case {
        std::string text;
        const char* error;  // none: reads
    };
    const Case cases[] = {
        {copies, "aliases expand to more than 64 MiB at line 2 column "},
        {within, nullptr},
        {past, "aliases expand to more than 64 MiB at line 5 column 5"},  // counted across the stream
        {"a: &a [" + mib + ", " + mib + "]\nb: [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, "
         "*a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n",
         "aliases expand to more than 64 MiB at line 2 column 129"},  // the anchor's own copy counts
    };
    for (const auto& c : cases) {
        auto docs = parse_yaml_documents(c.text);
        if (!c.error) {
            ASSERT_TRUE(docs.ok()) << docs.error().message();
            EXPECT_EQ((*docs)[0]["copies"].size(), 63u);
            continue;
        }
        ASSERT_FALSE(docs.ok()) << c.text.substr(0, 80);
        EXPECT_NE(docs.error().message().find(c.error), std::string::npos) << docs.error().message();
    }
    // A text past 128 MiB is refused before it is read: what a stream builds is its text and that expansion.
    const std::string large = "- " + std::string((std::size_t(128) << 20) - 2, 'x') + "\n";
    auto one = parse_yaml(large);
    auto all = parse_yaml_documents(large);
    ASSERT_FALSE(one.ok());
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(one.error().message(), "text larger than 128 MiB");
    EXPECT_EQ(all.error().message(), "text larger than 128 MiB");
}

TEST(YamlHostile, TextReadsBackOrIsRefused) {
    auto utf8 = parse_yaml("name: caf\xC3\xA9 \xF0\x9F\x90\xB3\n");
    ASSERT_TRUE(utf8.ok()) << utf8.error().message();
    EXPECT_EQ((*utf8)["name"], "caf\xC3\xA9 \xF0\x9F\x90\xB3");
    EXPECT_EQ(parse_yaml(to_yaml(*utf8)).value(), *utf8);

    const std::string utf16le("\xFF\xFE" "a\0:\0 \0\xE9\0\n\0", 12);
    auto wide = parse_yaml(utf16le);
    ASSERT_TRUE(wide.ok()) << wide.error().message();
    EXPECT_EQ(*wide, Json({{"a", "\xC3\xA9"}}));

    for (const Json& raw : {Json("\xFE\xFF"), Json{{"k\xFF", 1}}, Json::array({"ok", "\xC3"})}) {
        auto back = parse_yaml(to_yaml(raw));
        ASSERT_FALSE(back.ok()) << to_yaml(raw);
        EXPECT_NE(back.error().message().find("invalid UTF-8 at line "), std::string::npos) << back.error().message();
    }
}

TEST(YamlHostile, AliasesWithinBoundsStillExpand) {
    auto doc = parse_yaml("base: &b {x: 1, list: [a, b]}\ncopy: *b\nkey: &k name\n*k : again\n");
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    EXPECT_EQ((*doc)["copy"], (*doc)["base"]);
    EXPECT_EQ((*doc)["name"], "again");
    // 128 levels is the most a document may nest.
    auto deep = parse_yaml(nested(128, "[", "]"));
    ASSERT_TRUE(deep.ok()) << deep.error().message();
    // Only the first document's end is looked at by the one-document reader.
    auto first = parse_yaml("a: 1\n--- [unclosed\n");
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(*first, Json({{"a", 1}}));
}

TEST(YamlHostile, WriterKeepsLongKeysAndByteOrderMarks) {
    const std::string bom = "\xEF\xBB\xBF";
    const Json values[] = {
        Json{{std::string(1025, 'k'), "v"}, {"short", 1}},
        Json{{std::string(3000, 'k'), Json{{"nested", Json::array({1, 2})}}}},
        Json{{std::string(2000, 'k'), Json::array({"a", Json{{"b", 1}}})}},
        Json{{"a\n" + std::string(1100, 'k'), "multi-line key"}},
        Json(bom + "text"),
        Json{{bom + "key", bom + "value"}},
        Json::array({bom}),
        Json("... not the end"),
        Json{{"... key", "... value"}},
    };
    for (const auto& v : values) {
        const std::string text = to_yaml(v);
        auto back = parse_yaml(text);
        ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << text.substr(0, 200);
        EXPECT_EQ(*back, v) << text.substr(0, 200);
    }
}

TEST(YamlHostile, WriterStopsAtTheDepthLimit) {
    Json deep = "x";
    for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
    const std::string text = to_yaml(deep);
    auto back = parse_yaml(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    int depth = 0;
    for (const Json* at = &*back; at->is_array(); at = &(*at)[0]) ++depth;
    EXPECT_EQ(depth, kMaxValueDepth);
    // The deepest level the reader takes is written whole.
    Json limit = Json::array();
    for (int i = 1; i < kMaxValueDepth; ++i) limit = Json{{"k", std::move(limit)}};
    auto same = parse_yaml(to_yaml(limit));
    ASSERT_TRUE(same.ok()) << same.error().message();
    EXPECT_EQ(*same, limit);
}

}  // namespace
}  // namespace kelmo::core
