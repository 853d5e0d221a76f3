// Numbers read and written the same under any process locale (the Qt
// application takes its locale from the environment).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "core/json_number.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/yaml.h"

namespace kelmo::core {
namespace {

using Json = nlohmann::ordered_json;

// Each value is compared exactly, with no tolerance. Overflow and underflow are results here, not
// refusals: 1e400 gives infinity and 1e-400 gives 0, while a zero mantissa stays 0 however large
// its exponent, as in 0.000e999.
TEST(DecimalText, ReadsAsStrtodDoesInTheCLocale) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    };
    for (const auto& c : {Case{"1.5", 1.5}, {"+1.5", 1.5}, {"-2", -2}, {".5", 0.5}, {"5.", 5}, {"1e3", 1000},
                          {"1E-2", 0.01}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0}, {"0.000e999", 0},
                          {"123456789012345678901234567890", 1.2345678901234568e29}, {"1e99999999999999999999", inf}}) {
        const auto v = read_decimal_double(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // The whole text must be one plain decimal number. strtod would skip the leading space, accept
    // 0x10, inf and nan, and stop early in 1.5x; here each of them gives no value.
    for (const char* bad : {"", "+", "-", "e3", "1,5", "0x10", "1.5x", " 1", "inf", "nan", "--1"})
        EXPECT_FALSE(read_decimal_double(bad).has_value()) << bad;
}

class CommaDecimalLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept as a string because a later setlocale call may overwrite the text it points to.
        // Saving before the switch lets TearDown restore the locale even when the test is skipped.
        before_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup)";
    }
    void TearDown() override { std::setlocale(LC_ALL, before_.c_str()); }
    std::string before_;
};

TEST_F(CommaDecimalLocale, ReadersAndWritersKeepThePoint) {
    // Without a comma in force the checks below would pass and prove nothing.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    auto yaml = parse_yaml("a: 1.5\nb: 2.5e-1\nc: 123456789012345678901234567890\n");
    ASSERT_TRUE(yaml.ok()) << yaml.error().message();
    EXPECT_EQ((*yaml)["a"], 1.5);
    EXPECT_EQ((*yaml)["b"], 0.25);
    EXPECT_EQ((*yaml)["c"], 1.2345678901234568e29);
    EXPECT_EQ(to_yaml(Json{{"a", 1.5}}), "a: 1.5\n");
    auto json = read_json<Json>(R"({"a":1.5,"b":[2.25]})");
    ASSERT_TRUE(json.ok()) << json.error().message();
    EXPECT_EQ((*json)["a"], 1.5);
    EXPECT_EQ((*json)["b"][0], 2.25);
    // Widening 1.1f directly gives about 1.10000002, which is not equal to the double 1.1.
    EXPECT_EQ(json_f32(1.1f), 1.1);
    EXPECT_EQ(write_json_compact(Json{{"zoom", json_f32(1.25f)}}), R"({"zoom":1.25})");
    EXPECT_EQ(read_decimal_double("1.5"), 1.5);
}

}  // namespace
}  // namespace kelmo::core
