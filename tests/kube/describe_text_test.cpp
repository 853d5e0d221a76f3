/*
 * Checks the text layout behind describe output. Fields, headings, tables and nested blocks are
 * pushed in order onto a DescribeLines list, and render_describe_lines turns the finished list
 * into one string, working out column widths from neighbouring lines. The later tests check the
 * helpers that feed such a list: values read from JSON by pointer, labels made from keys, generic
 * JSON walked into lines, and a metadata header that takes from the resource row what the JSON
 * lacks.
 */
#include "kube/describe/describe_text.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Values line up within a run of fields at one level, two spaces past the longest label. In the
// first run "Namespace:" has 10 characters, so values start at column 12. A heading or a change of
// level ends the run, which is why "X:" and "Longer:" don't share a width.
TEST(DescribeText, RunsAlignAndValuesWrap) {
    DescribeLines l;
    push_field(l, 0, "Name", "web-1");
    push_field(l, 0, "Namespace", "default");
    push_field(l, 0, "Labels", "app=web\ntier=front");
    push_field(l, 0, "Empty", "");
    // CRLF splits like LF, and the final newline adds no empty line.
    push_field(l, 0, "Crlf", "a\r\nb \n");
    push_text(l, 0, "Heading:");
    push_field(l, 0, "X", "1");
    push_field(l, 1, "Nested", "2");
    push_field(l, 0, "Longer", "3");
    // Width counts characters, not bytes: "Größe:" is 6 characters but 8 bytes in UTF-8, and gets
    // three spaces to match "Longer:" with two.
    push_field(l, 0, "Größe", "4");
    // The last line loses its trailing spaces and no-break space, while the "b " line further up
    // keeps its space.
    push_field(l, 0, "Trail", "v   \u00a0");
    EXPECT_EQ(render_describe_lines(l),
              "Name:       web-1\n"
              "Namespace:  default\n"
              "Labels:     app=web\n"
              "            tier=front\n"
              "Empty:\n"
              "Crlf:       a\n"
              "            b \n"
              "Heading:\n"
              "X:  1\n"
              "  Nested:  2\n"
              "Longer:  3\n"
              "Größe:   4\n"
              "Trail:   v\n");
    EXPECT_EQ(render_describe_lines({}), "");
}

// Each table sizes its own columns, three spaces past the widest cell: "Available" has 9
// characters, so Status starts 12 after Type. The underline follows the header's length, not the
// cells'. An empty last cell leaves no trailing spaces, and a table without rows still prints its
// header.
TEST(DescribeText, TablesAndNesting) {
    DescribeLines l;
    push_table(l, {"Type", "Status", "Reason"}, {{"Ready", "True", ""}, {"Available", "True", "MinimumReplicasAvailable"}});
    push_table(l, {"Age"}, {{"5m"}});
    push_table(l, {"Kind", "Name"}, {});
    DescribeLines inner;
    push_text(inner, 0, "web:");
    push_field(inner, 1, "Image", "nginx");
    // Nesting moves each inner line one level deeper, so level 0 is indented by two spaces and
    // level 1 by four.
    append_nested(l, std::move(inner));
    EXPECT_EQ(render_describe_lines(l),
              "  Type        Status   Reason\n"
              "  ----        ------   ------\n"
              "  Ready       True\n"
              "  Available   True     MinimumReplicasAvailable\n"
              "  Age\n"
              "  ---\n"
              "  5m\n"
              "  Kind   Name\n"
              "  ----   ----\n"
              "  web:\n"
              "    Image:  nginx\n");
}

TEST(DescribeText, ValueTexts) {
    const auto o = Json::parse(R"({"s":"x","b":false,"n":2.5,"i":-3,"z":null,"a":[1,2],"o":{"k":[1,2]},
        "status":{"ready":3},"list":[{"name":"a"},{"name":1},"b",{"name":"c"}],"x/y":{"~":7}})");
    EXPECT_EQ(json_scalar_text(o, "/s"), "x");
    EXPECT_EQ(json_scalar_text(o, "/b"), "false");
    EXPECT_EQ(json_scalar_text(o, "/n"), "2.5");
    EXPECT_EQ(json_scalar_text(o, "/z"), std::nullopt);
    EXPECT_EQ(json_scalar_text(o, "/a"), std::nullopt);
    EXPECT_EQ(json_scalar_text(o, "/missing/deeper"), std::nullopt);
    EXPECT_EQ(json_scalar_text(o, "/a/1"), "2");
    // A JSON pointer forbids leading zeros in an array index; the malformed pointer gives no value
    // instead of an exception.
    EXPECT_EQ(json_scalar_text(o, "/a/01"), std::nullopt);
    // In a pointer ~1 stands for a slash and ~0 for a tilde, so this reads key "x/y" and then key
    // "~".
    EXPECT_EQ(json_scalar_text(o, "/x~1y/~0"), "7");
    EXPECT_EQ(json_display_text(o["o"]), R"({"k":[1,2]})");
    EXPECT_EQ(json_display_text(o["z"]), "<nil>");
    EXPECT_EQ(json_display_text(o["s"]), "x");
    EXPECT_EQ(json_integer_at(o, "/i"), -3);
    EXPECT_EQ(json_integer_at(o, "/n"), std::nullopt);
    // Floats count as integers only when they are whole and fit: 3.0 and -0.0 pass, 1e300 doesn't.
    // 18446744073709551615 is 2^64-1, too large for a signed 64-bit result, and a string isn't
    // converted even if it holds digits.
    const auto numbers = Json::parse(R"([3.0, 18446744073709551615, 1e300, -0.0, "4"])");
    EXPECT_EQ(json_integer_at(numbers, "/0"), 3);
    EXPECT_EQ(json_integer_at(numbers, "/1"), std::nullopt);
    EXPECT_EQ(json_integer_at(numbers, "/2"), std::nullopt);
    EXPECT_EQ(json_integer_at(numbers, "/3"), 0);
    EXPECT_EQ(json_integer_at(numbers, "/4"), std::nullopt);
    EXPECT_EQ(status_count_text(o, "ready"), "3");
    // A count missing from status reads as zero, not as unknown.
    EXPECT_EQ(status_count_text(o, "available"), "0");
    // Entries without a string name are skipped: {"name":1} and "b" drop out, leaving a and c.
    EXPECT_EQ(name_list_text(o, "/list"), "a\nc");
    EXPECT_EQ(name_list_text(o, "/a"), "<none>");
    EXPECT_EQ(name_list_text(o, "/s"), "<none>");

    const TextPairs row{{"z", "1"}, {"a", "2"}};
    const auto labels = Json::parse(R"({"b":"2","a":"1","a2":true})");
    // Output is sorted by key whatever the input order, and the row's pairs are used only when the
    // object has no entries.
    EXPECT_EQ(map_text(&labels, row), "a=1\na2=true\nb=2");
    const Json empty = Json::object();
    EXPECT_EQ(map_text(&empty, row), "a=2\nz=1");
    EXPECT_EQ(map_text(nullptr), "<none>");
}

TEST(DescribeText, PrettifyKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"restartPolicy", "Restart Policy"}, {"podIP", "Pod IP"}, {"dnsPolicy", "Dns Policy"},
        {"hostIPs", "Host I Ps"}, {"apiVersion", "Api Version"}, {"URLPath", "URL Path"},
        {"", ""}, {"x", "X"}, {"ßeta", "SSeta"}, {"éclairÉtat", "Éclair État"}, {"a1B", "A1B"},
        // Case by property: Roman numeral two is upper case, the feminine ordinal lower case.
        {"partⅡ", "Part Ⅱ"}, {"xªB", "Xª B"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(prettify_key(key), label) << key;
}

// The first field of an array element carries the "- " marker. Later headings get two spaces in
// their text instead, so "Ports:" lines up under "Name" while its level stays 1, and the elements
// below it go to level 3.
TEST(DescribeText, GenericJson) {
    DescribeLines l;
    describe_json_value(l, 1, Json::parse(R"([{"name":"web","ports":[{"port":80}]}])"));
    ASSERT_EQ(l.size(), 3u);
    EXPECT_TRUE(l[0].field);
    EXPECT_EQ(l[0].label, "- Name");
    EXPECT_EQ(l[0].level, 1u);
    EXPECT_FALSE(l[1].field);
    EXPECT_EQ(l[1].value, "  Ports:");
    EXPECT_EQ(l[1].level, 1u);
    EXPECT_EQ(l[2].label, "- Port");
    EXPECT_EQ(l[2].level, 3u);

    DescribeLines g;
    // An array of scalars becomes one value with several lines, but a single object among them
    // turns it into a block with one entry per element. Empty arrays, empty objects and null each
    // have their own text.
    describe_json_entry(g, 0, "spec", Json::parse(R"({"hosts":["a","b"],"none":[],"empty":{},"n":null,
        "deep":{"x":1},"mixed":[1,{"k":"v"}]})"));
    EXPECT_EQ(render_describe_lines(g),
              "Spec:\n"
              "  Hosts:  a\n"
              "          b\n"
              "  None:\n"
              "  Empty:  {}\n"
              "  N:      <nil>\n"
              "  Deep:\n"
              "    X:  1\n"
              "  Mixed:\n"
              "    1\n"
              "    - K:  v\n");
}

// The JSON has neither name nor labels, so both come from the row, with labels sorted. The row has
// no namespace set, and no Namespace line appears.
TEST(DescribeText, MetadataHeaderFallsBackToTheRow) {
    ResourceRow row;
    row.name = "web";
    row.labels = {{"b", "2"}, {"a", "1"}};
    DescribeLines l;
    describe_metadata_header(l, row, Json::parse(R"({"metadata":{"annotations":{"x":"y"},"creationTimestamp":"2024-05-01T10:00:00Z"}})"));
    EXPECT_EQ(render_describe_lines(l),
              "Name:               web\n"
              "Labels:             a=1\n"
              "                    b=2\n"
              "Annotations:        x=y\n"
              "CreationTimestamp:  2024-05-01T10:00:00Z\n");
}

}  // namespace
}  // namespace kelmo::kube
