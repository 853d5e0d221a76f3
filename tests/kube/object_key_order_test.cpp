// A listed entry parsed straight into kubectl's key order gives what parsing
// it whole, typing it and ordering its keys afterwards give, byte for byte,
// and refuses what the checked parse refuses.
#include "kube/object_key_order.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::string_literals;

// The two passes the one-pass parse stands for.
core::OutsideJson parsed_then_ordered(std::string_view text, const ListedType& type) {
    // The arguments must match the parse that parse_listed_entry stands for, since both tests take
    // this result as the expected one.
    auto parsed = core::parse_outside_json(text, {2, false});
    // A refusal, or a value that is no object, goes back untouched, so the refusal itself can be
    // compared and arrays and plain text get neither type nor order.
    if (!parsed || !parsed.value.is_object()) return parsed;
    Json& item = parsed.value;
    // One missing field replaces both: {"apiVersion":"x/v9","z":1} becomes v1 and Pod, losing
    // x/v9. A field that is present but null counts as present. Typing has to come before
    // ordering, because a new key is appended at the end and a dropped null would look like a
    // missing field.
    if (!item.contains("apiVersion") || !item.contains("kind")) {
        item["apiVersion"] = std::string(type.api_version);
        item["kind"] = std::string(type.kind);
    }
    order_object_keys(item, type.drop_nulls);
    return parsed;
}

TEST(ObjectKeyOrder, OnePassParseGivesWhatParsingAndOrderingGive) {
    // Forty members share the 17 names k0 to k16, so each name repeats: k6 comes first with 40,
    // then with 23 and 6. Both ways must settle such repeats alike in an object with many members.
    const std::string many_members = [] {
        std::string text = "{";
        for (int i = 40; i > 0; --i) text += (i < 40 ? "," : "") + ("\"k"s + std::to_string(i % 17) + "\":" + std::to_string(i));
        return text + "}";
    }();
    const std::string entries[] = {
        R"({"metadata":{"name":"a","namespace":"n"},"spec":{"z":1,"a":null,"m":[{"y":2,"b":null},null,3]},"status":{}})",
        R"({"kind":"Pod","apiVersion":"v1","metadata":{"name":"typed"}})",
        R"({"kind":"Other","metadata":{}})",
        R"({"apiVersion":"x/v9","z":1})",
        R"({"apiVersion":null,"kind":"Pod"})",
        R"({"apiVersion":"v1","apiVersion":"v2","kind":"K","kind":null})",
        R"({"a":{"x":1},"b":2,"a":[3],"a":null})",
        R"({"spec":{"kind":"nested","apiVersion":"nested","b":1}})",
        R"({"n":-12,"u":18446744073709551615,"f":1.5e300,"e":1E-5,"i":9223372036854775807,"t":true,"s":"\u00e9\ud83d\ude00\n"})",
        R"({"":1,"\u0000x":2,"A":3,"a":4,"_":5,"\t":6})",
        R"({"deep":[[[[{"b":{"d":1,"c":null}}]]]],"empty":{},"list":[]})",
        many_members,
        R"([{"b":1,"a":null},2])",
        R"("text")",
        "  {\"b\" : 1 ,\n\"a\":2}\t",
    };
    // Nulls are kept in one round and dropped in the other, since dropping them changes which
    // members are left to order.
    for (const bool drop_nulls : {false, true}) {
        const ListedType type{"v1", "Pod", drop_nulls};
        for (const auto& text : entries) {
            const auto want = parsed_then_ordered(text, type);
            const auto got = parse_listed_entry(text, type);
            ASSERT_TRUE(want) << text;
            ASSERT_TRUE(got) << text;
            // The lists leave out entries that are no object.
            ASSERT_EQ(got.value.is_object(), want.value.is_object()) << text;
            if (want.value.is_object()) {
                EXPECT_EQ(got.value.dump(), want.value.dump()) << text << " drop_nulls " << drop_nulls;
            }
        }
    }
}

TEST(ObjectKeyOrder, OnePassParseRefusesWhatTheCheckedParseRefuses) {
    const ListedType type{"v1", "Pod", true};
    // Nothing here pins which depth is refused. The two parses only have to agree at 126 levels,
    // at 127, and at 128 with an object around them.
    const std::string deep_ok = std::string(126, '[') + std::string(126, ']');
    const std::string too_deep = std::string(127, '[') + std::string(127, ']');
    // The s suffix on the text with \0 keeps the bytes after the zero; built from a plain literal,
    // the string would end there and test a cut-off object instead.
    const std::string cases[] = {
        "{\"a\":1,}",  "{\"a\":1}}", "{\"a\":1} x", "", "{\"a\":tru}", "\xEF\xBB\xBF{\"a\":1}", "{\"a\":\"x\0y\"}"s,
        "{\"a\":1e999}", "{\"a\":\"\\ud800\"}", "[1,2", deep_ok, too_deep, "{\"a\":" + too_deep + "}",
    };
    for (const auto& text : cases) {
        const auto want = parsed_then_ordered(text, type);
        const auto got = parse_listed_entry(text, type);
        // Compared for accepted texts too, so a text only one of the two refuses fails here.
        EXPECT_EQ(got.refusal, want.refusal) << text.substr(0, 40);
        if (want) {
            EXPECT_EQ(got.value.dump(), want.value.dump());
        }
    }
}

}  // namespace
}  // namespace kelmo::kube
