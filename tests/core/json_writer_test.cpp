/*
 * Checks how JSON values are written, both indented and compact, and how members of an ordered
 * object are removed or set. Expected texts are compared exactly, so member order, number form and
 * escapes are all fixed here.
 */
#include "core/json_writer.h"
#include "core/value_depth.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/json_object.h"

namespace kelmo::core {
namespace {

using nlohmann::ordered_json;

TEST(JsonWriter, PrettyLayoutMatchesOurFiles) {
    ordered_json v = ordered_json::object();
    // Stored as a double, 1.1f shows its widened digits; json_f32 on the next line keeps the short
    // float form.
    v["zoom"] = static_cast<double>(1.1f);
    v["font"] = json_f32(13.1f);
    v["whole"] = json_f32(12.0f);
    v["n"] = -3;
    v["big"] = std::uint64_t{18446744073709551615u};
    v["s"] = "tab\t\"q\" \x01 \xC3\xA9/";
    v["none"] = nullptr;
    v["empty_obj"] = ordered_json::object();
    v["empty_arr"] = ordered_json::array();
    v["nested"] = ordered_json::object({{"list", {true, false}}});
    // JSON has no infinity, so null stands in its place.
    v["bad"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(write_json_pretty(v),
              "{\n"
              "  \"zoom\": 1.100000023841858,\n"
              "  \"font\": 13.1,\n"
              "  \"whole\": 12.0,\n"
              "  \"n\": -3,\n"
              "  \"big\": 18446744073709551615,\n"
              "  \"s\": \"tab\\t\\\"q\\\" \\u0001 \xC3\xA9/\",\n"
              "  \"none\": null,\n"
              "  \"empty_obj\": {},\n"
              "  \"empty_arr\": [],\n"
              "  \"nested\": {\n"
              "    \"list\": [\n"
              "      true,\n"
              "      false\n"
              "    ]\n"
              "  },\n"
              "  \"bad\": null\n"
              "}");
    EXPECT_EQ(write_json_compact(ordered_json::parse(R"({"b": [1, 2.5], "a": {}})")), R"({"b":[1,2.5],"a":{}})");
}

TEST(JsonWriter, StopsAtTheDepthLimit) {
    nlohmann::ordered_json deep = 1;
    // Moving the value into its new parent avoids copying the whole tree on each of the 100,000
    // passes.
    for (int i = 0; i < 100000; ++i) deep = nlohmann::ordered_json::array({std::move(deep)});
    const std::string compact = write_json_compact(deep);
    // The writer opens kMaxValueDepth arrays, puts null where the next one would begin, and still
    // closes each bracket, so the output remains valid JSON.
    EXPECT_EQ(compact, std::string(kMaxValueDepth, '[') + "null" + std::string(kMaxValueDepth, ']'));
    EXPECT_EQ(write_json_pretty(deep).find("[\n"), 0u);
    nlohmann::ordered_json limit = nlohmann::ordered_json::object();
    // Starts at 1 because the empty object is already a level. The result is exactly as deep as
    // allowed and must survive writing and parsing without loss.
    for (int i = 1; i < kMaxValueDepth; ++i) limit = nlohmann::ordered_json{{"k", std::move(limit)}};
    EXPECT_EQ(nlohmann::ordered_json::parse(write_json_compact(limit)), limit);
}

TEST(JsonObject, SwapRemoveMovesLastMemberIntoThePlace) {
    // Removing "b" from a, b, c, d puts d in its place and gives a, d, c. Removing the last member
    // moves nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"b", R"({"a":1,"d":4,"c":3})"},
        {"d", R"({"a":1,"b":2,"c":3})"},
        {"a", R"({"d":4,"b":2,"c":3})"},
    };
    for (const auto& [key, expected] : cases) {
        auto v = ordered_json::parse(R"({"a":1,"b":2,"c":3,"d":4})");
        EXPECT_TRUE(json_swap_remove(v, key));
        EXPECT_EQ(v.dump(), expected) << key;
    }
    auto v = ordered_json::parse(R"({"a":1})");
    // A missing key, like a value that is no object, gives false.
    EXPECT_FALSE(json_swap_remove(v, "zz"));
    ordered_json arr = ordered_json::array();
    EXPECT_FALSE(json_swap_remove(arr, "a"));
}

TEST(JsonObject, SetMemberReplacesInPlaceOrAppends) {
    auto v = ordered_json::parse(R"({"a":1,"b":2})");
    json_set_member(v, "a", "x");
    json_set_member(v, "c", 3);
    EXPECT_EQ(v.dump(), R"({"a":"x","b":2,"c":3})");
    ordered_json not_object = 5;
    // A value that is not an object is replaced by a new one holding just this member; the 5 is
    // lost.
    json_set_member(not_object, "k", true);
    EXPECT_EQ(not_object.dump(), R"({"k":true})");
}

}  // namespace
}  // namespace kelmo::core
