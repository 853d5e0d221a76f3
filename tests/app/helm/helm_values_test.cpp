// The Release tab's values: user-supplied, merged over the chart's defaults
// (key order kept, nulls removing keys) and their YAML text.
#include <gtest/gtest.h>

#include "app/kc/helm/helm_values.h"

namespace kelmo::app {
namespace {

using Json = nlohmann::ordered_json;

// Throws on malformed text, so a mistyped table entry fails the test.
Json parse(const char* text) { return Json::parse(text); }

TEST(HelmValues, MergeTable) {
    struct Case {
        const char* config;
        const char* chart;
        const char* merged;
    };
    // Nested maps merge key by key, while lists and plain values are replaced whole: [80] over
    // [80,443] gives [80]. A null removes a key the chart has, but stays as null where the chart
    // has none. When either side is not a map, the config is taken as it is.
    for (const Case& c : std::vector<Case>{
             {R"({"image":{"tag":"2.0"},"extra":true})", R"({"replicas":1,"image":{"tag":"1.0","pullPolicy":"IfNotPresent"}})",
              R"({"replicas":1,"image":{"tag":"2.0","pullPolicy":"IfNotPresent"},"extra":true})"},
             {R"({"image":null})", R"({"image":{"tag":"1.0"},"replicas":1})", R"({"replicas":1})"},
             {R"({"other":null})", R"({"image":{"tag":"1.0"},"replicas":1})",
              R"({"image":{"tag":"1.0"},"replicas":1,"other":null})"},
             {R"({"ports":[80]})", R"({"ports":[80,443]})", R"({"ports":[80]})"},
             {R"({"image":"nginx"})", R"({"image":{"tag":"1.0"}})", R"({"image":"nginx"})"},
             {R"({"image":{"tag":"2.0"}})", R"({"image":"nginx"})", R"({"image":{"tag":"2.0"}})"},
             {R"("x")", R"({"a":1})", R"("x")"},
             {R"({"a":1})", R"([1,2])", R"({"a":1})"}}) {
        const Json record = {{"config", parse(c.config)}, {"chart", {{"values", parse(c.chart)}}}};
        const Json merged = helm_merged_values(record);
        // Comparing the dumps checks key order too: the chart's keys come first, then those found
        // in the config alone, as with replicas, image, extra.
        EXPECT_EQ(merged.dump(), parse(c.merged).dump()) << c.config << " over " << c.chart;
        EXPECT_EQ(helm_user_values(record), parse(c.config));
    }
}

TEST(HelmValues, AbsentValuesAndYaml) {
    for (const Json& record : {Json::object(), Json{{"config", nullptr}}, Json("not a record")}) {
        EXPECT_EQ(values_to_yaml(helm_user_values(record)), "{}\n") << record.dump();
        EXPECT_EQ(values_to_yaml(helm_merged_values(record)), "{}\n") << record.dump();
    }
    EXPECT_EQ(values_to_yaml(nullptr), "{}\n");
    // The tag is a string, so it is quoted; a bare 2.0 would be read back as a number.
    EXPECT_EQ(values_to_yaml(parse(R"({"replicas":1,"image":{"tag":"2.0"}})")), "replicas: 1\nimage:\n  tag: '2.0'\n");
}

}  // namespace
}  // namespace kelmo::app
