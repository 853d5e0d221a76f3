/*
 * Prints objects with resource_yaml and reads the text back with core::parse_yaml, so the checks
 * rest on the values and not on the layout of the YAML. row_of wraps a bare JSON value as the row
 * the printer takes, and keys lists member names in their stored order. The first test covers
 * values that are hard to quote, the second what is removed and where the remaining members end
 * up.
 */
#include "kube/describe/object_yaml.h"

#include <gtest/gtest.h>

#include "core/yaml.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

ResourceRow row_of(Json object) {
    ResourceRow r;
    r.object = std::move(object);
    return r;
}

std::vector<std::string> keys(const Json& o) {
    std::vector<std::string> out;
    for (const auto& [k, v] : o.items()) out.push_back(k);
    return out;
}

TEST(ObjectYaml, ReadsBackAsTheSameObject) {
    // Left unquoted, many of these would read back as something else: true as a boolean, "- a" as
    // a list, #x as a comment. Each must return as the same string.
    const char* texts[] = {"true", "0123", "1e3", "yes", "~", "", "null", "- a", "a: b", "key: value", "#x",
                           "line one\nline two\n", "  lead", "trail ", "tab\there", "émoji ✓ 日本", "'q'", "\"dq\"",
                           "0x1F", ".inf", "-", "@at", "%p", "`b", "{x}", "[y]", "a,b", "!tag", "*ref", "&anchor"};
    Json data = Json::object();
    for (std::size_t i = 0; i < std::size(texts); ++i) data["k" + std::to_string(i)] = texts[i];
    data["a key: with colon"] = "v";
    data["numbers"] = Json::array({0, -1, 2.5, 1e300, true, nullptr});
    data["nested"] = Json::parse(R"({"empty":{},"list":[],"deep":[{"x":[1,{"y":"z"}]}]})");
    const Json object{{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "c"}}}, {"data", data}};
    const auto text = resource_yaml(row_of(object), true);
    auto back = core::parse_yaml(text);
    ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << text;
    EXPECT_EQ(*back, object) << text;
    EXPECT_EQ(keys((*back)["data"]), keys(data));
}

TEST(ObjectYaml, RemovalsMoveTheLastMemberIntoThePlace) {
    const auto object = Json::parse(R"({"apiVersion":"v1","kind":"Pod","kelmo.slim":true,"metadata":{"name":"p",
        "managedFields":[{"manager":"kubectl"}],"namespace":"ns","uid":"u"},"spec":{}})");
    auto read = [&](bool clean) { return *core::parse_yaml(resource_yaml(row_of(object), clean)); };
    const auto full = read(false);
    // kelmo.slim goes even without clean. It stood third, so spec, the last member, takes its
    // place ahead of metadata.
    EXPECT_EQ(keys(full), (std::vector<std::string>{"apiVersion", "kind", "spec", "metadata"}));
    EXPECT_EQ(keys(full["metadata"]), (std::vector<std::string>{"name", "managedFields", "namespace", "uid"}));
    const auto clean = read(true);
    // With clean, managedFields goes too, and uid moves from the end into second place.
    EXPECT_EQ(keys(clean["metadata"]), (std::vector<std::string>{"name", "uid", "namespace"}));

    const auto odd = Json::parse(R"({"metadata":"text","kelmo.slim":1})");
    EXPECT_EQ(*core::parse_yaml(resource_yaml(row_of(odd), true)), Json::parse(R"({"metadata":"text"})"));
    // managedFields is removed only under metadata; under another member it stays.
    const auto plain = Json::parse(R"({"b":1,"a":{"managedFields":2}})");
    EXPECT_EQ(*core::parse_yaml(resource_yaml(row_of(plain), true)), plain);
    // Values that are no object have no member to remove, even when their text is kelmo.slim.
    for (const char* other : {"null", R"(["kelmo.slim"])", R"("kelmo.slim")"})
        EXPECT_EQ(*core::parse_yaml(resource_yaml(row_of(Json::parse(other)), true)), Json::parse(other)) << other;
}

}  // namespace
}  // namespace kelmo::kube
