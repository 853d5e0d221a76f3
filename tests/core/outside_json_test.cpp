// JSON from outside: the parse every reader of a server's (or a plugin's)
// answer goes through refuses what the parser beneath would take as
// something else, and nesting its values cannot follow.
#include "core/outside_json.h"

#include <gtest/gtest.h>

#include "core/value_depth.h"

namespace kelmo::core {
namespace {

using Json = nlohmann::ordered_json;

std::string nested(int levels, std::string_view inner = "0") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(OutsideJson, RefusesNulsMarksPastTheStartAndDeepNesting) {
    using std::string_literals::operator""s;
    struct Case {
        std::string text;
        JsonTextPlace place;
        JsonRefusal refusal;
    };
    const JsonTextPlace entry{2, false};
    const Case cases[] = {
        {R"({"a":[1,"x"]})", {}, JsonRefusal::None},
        {"\xEF\xBB\xBF{\"a\":1}", {}, JsonRefusal::None},
        {"\xEF\xBB\xBF{\"a\":1}", entry, JsonRefusal::Malformed},
        {" \xEF\xBB\xBF{\"a\":1}", {}, JsonRefusal::Malformed},
        {"[\xEF\xBB\xBF{\"a\":1}]", {}, JsonRefusal::Malformed},
        {"\"\xEF\xBB\xBF\"", entry, JsonRefusal::None},  // a mark inside a string is text
        {"5\0garbage\"{[x"s, entry, JsonRefusal::Malformed},
        {"{\"a\":1}\0trailing"s, {}, JsonRefusal::Malformed},
        {"\0"s, {}, JsonRefusal::Malformed},
        {"", {}, JsonRefusal::Malformed},
        {nested(kMaxValueDepth), {}, JsonRefusal::None},
        {nested(kMaxValueDepth + 1), {}, JsonRefusal::TooDeep},
        {nested(kMaxValueDepth - 2), entry, JsonRefusal::None},
        {nested(kMaxValueDepth - 1), entry, JsonRefusal::TooDeep},
        {nested(100000), {}, JsonRefusal::TooDeep},
        {"[\"" + std::string(1000, '[') + "\"]", {}, JsonRefusal::None},  // brackets in a string open nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Json(c.text).dump(-1, ' ', false, Json::error_handler_t::replace));
        const auto parsed = parse_outside_json(c.text, c.place);
        EXPECT_EQ(parsed.refusal, c.refusal);
        EXPECT_EQ(static_cast<bool>(parsed), c.refusal == JsonRefusal::None);
        if (!parsed) {
            EXPECT_TRUE(parsed.value.is_null());
        }
    }
    // What the parser beneath makes of two of them on its own.
    EXPECT_EQ(Json::parse("{\"a\":1}\0trailing"s, nullptr, false), Json::parse(R"({"a":1})"));
    EXPECT_EQ(Json::parse("5\0garbage"s, nullptr, false), Json(5));
}

TEST(OutsideJson, ResultsNameWhatWasRead) {
    auto ok = read_outside_json(R"({"kind":"Pod"})", "the answer");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ((*ok)["kind"], "Pod");
    auto deep = read_outside_json(nested(300), "the plugin's output");
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "the plugin's output nests too deeply");
    auto broken = read_outside_json("{\"a\":", "the plugin's output");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "the plugin's output is not valid JSON");
}

}  // namespace
}  // namespace kelmo::core
