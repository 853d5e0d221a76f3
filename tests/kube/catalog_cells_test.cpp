/*
 * Checks how a JSON value becomes the text of a table cell, first for values passed directly, then
 * for values picked by a JSONPath. The path cases share one object and look at both the joined
 * text and the raw matches. A path that selects nothing yields a dash, not an error.
 */
#include <gtest/gtest.h>

#include "kube/catalog/cell_values.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
const std::string kDash = "\u2014";

TEST(CellValues, CellTexts) {
    struct Case {
        const char* json;
        std::string want;
    };
    // An empty array gives empty text, not a dash, since there is nothing to join. Elements follow
    // the same rules one by one, so a nested [1, 2] flattens into the list. Objects keep b before
    // a only because ordered_json preserves insertion order.
    const Case cases[] = {
        {"null", kDash},       {R"("")", kDash},          {R"("<none>")", kDash},
        {R"("web")", "web"},   {"true", "true"},          {"false", "false"},
        {"3", "3"},            {"-2.5", "-2.5"},          {"[80, 443]", "80, 443"},
        {"[]", ""},            {R"([null, "a", [1, 2]])", kDash + ", a, 1, 2"},
        {R"({"b": 1, "a": [true]})", R"({"b":1,"a":[true]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(table_cell_text(Json::parse(c.json)), c.want) << c.json;
}

TEST(CellValues, JsonPathForms) {
    const auto obj = Json::parse(R"({
        "metadata": {"name": "web", "a.b": "dotted"},
        "spec": {"replicas": 3, "name": "inner",
                 "limits": [{"type": "Container"}, {"type": "Pod"}],
                 "ports": [{"port": 80, "name": "http"}, {"port": 443, "name": "https", "tls": true}]},
        "status": {"conditions": [{"type": "Progressing", "status": "True"}, {"type": "Ready", "status": "False"}]},
        "endpoints": [{"addresses": ["10.0.0.1", "10.0.0.2"]}, {"ports": []}, {"addresses": ["10.0.0.9"]}],
        "items": [1, 2, 3]
    })");
    struct Case {
        const char* path;
        std::string want;
    };
    const Case cases[] = {
        {".spec.replicas", "3"},
        {".spec.missing", kDash},
        {".spec.limits[*].type", "Container, Pod"},
        {R"(.status.conditions[?(@.type=="Ready")].status)", "False"},
        {R"(.status.conditions[?(@.type == 'Ready')].status)", "False"},
        {R"(.status.conditions[?(@.type==Ready)].status)", "False"},
        {".endpoints[*].addresses[0]", "10.0.0.1, 10.0.0.9"},
        {".items[-1]", kDash},
        {".items[0:2]", kDash},
        {".items[0,1]", kDash},
        {".items[]", kDash},
        {".items[+]", kDash},
        {".items[+1]", "2"},
        {".items[3]", kDash},
        {".items[99999999999999999999999]", kDash},
        {".items[*]", "1, 2, 3"},
        {"{.metadata.name}", "web"},
        {"$.metadata.name", "web"},
        {"  {$.metadata.name}  ", "web"},
        {".spec..name", "inner"},
        {".spec.ports[?(@.port==443)].name", "https"},
        {".spec.ports[?(@.tls)].name", "https"},
        {".spec.ports[?(@.tls==true)].port", "443"},
        {".metadata.a.b", kDash},
        {".spec.ports[0", R"({"port":80,"name":"http"}, {"port":443,"name":"https","tls":true})"},
        {".spec.replicas.deeper", kDash},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonpath_cell_text(obj, c.path), c.want) << c.path;

    // A path that starts with neither "." nor "[" stops at once: the whole object.
    EXPECT_EQ(jsonpath_values(obj, "spec.replicas"), std::vector<Json>{obj});
    // The wildcard yields [1,2] and [3], then [0] applies to each one in turn, giving 1 and 3.
    EXPECT_EQ(jsonpath_values(Json::parse("[[1,2],[3]]"), "[*][0]"), (std::vector<Json>{1, 3}));
    const auto filtered = jsonpath_values(obj, ".status.conditions[?(@.type==\"Ready\")]");
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0]["status"], "False");
}

}  // namespace
}  // namespace kelmo::kube
