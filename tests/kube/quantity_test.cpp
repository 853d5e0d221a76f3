/*
 * Checks how Kubernetes quantity texts become doubles: which ones parse_kube_quantity accepts,
 * which it refuses with no value, and that the process locale plays no part. parse_cpu_cores and
 * parse_memory_gib are checked for turning a refused text into 0.
 */
#include "kube/quantity.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "kube/resource_row.h"

namespace kelmo::kube {
namespace {

TEST(KubeQuantity, EverySuffixOfTheGrammarGivesItsValue) {
    struct Case {
        const char* text;
        double value;
    };
    // A lone E is the suffix for 1e18, but E followed by digits is an exponent, so 1E3 is 1000.
    // 129003667456m is scaled by a thousandth to 129003667.456, outer blanks are ignored, and
    // 1e-400 underflows to 0.
    const Case cases[] = {
        {"1", 1},          {"1.5", 1.5},        {"1.", 1},           {".5", 0.5},         {"+2", 2},
        {"-0", 0},         {"1n", 1e-9},        {"1u", 1e-6},        {"1m", 1e-3},        {"1k", 1e3},
        {"1M", 1e6},       {"1G", 1e9},         {"1T", 1e12},        {"1P", 1e15},        {"1E", 1e18},
        {"1Ki", 1024.0},   {"1Mi", 1048576.0},  {"1Gi", 1073741824.0}, {"1Ti", 1099511627776.0},
        {"1Pi", 1125899906842624.0}, {"1Ei", 1152921504606846976.0},  {"1e3", 1e3}, {"1E3", 1e3},
        {"1e+3", 1e3},     {"15e-1", 1.5},      {"2.5E-3", 0.0025},  {"129003667456m", 129003667.456},
        {"1.5Gi", 1610612736.0}, {" 100m ", 0.1}, {"1e-400", 0},     {"0.1", 0.1},
    };
    for (const auto& c : cases) {
        const auto v = parse_kube_quantity(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
    }
}

TEST(KubeQuantity, WhatTheGrammarRefusesGivesNoValue) {
    // Negative amounts are refused although -0 reads as 0, and 1e400 is refused because it exceeds
    // the largest double.
    for (const char* text : {"", "m", "i", "Gi", "1K", "1KI", "1ki", "1Gib", "1.2.3", "1e", "1e+", "1e1.5",
                             "1ee3", "1e+-3", "1e99999999999999999999", "1Zi", "1Y", "--1", "+-1", "1 Gi", "0x10", "1,5", "-1Gi", "-1", "1e400",
                             "1E308k", "inf", "nan", "1Ei5"}) {
        EXPECT_FALSE(parse_kube_quantity(text).has_value()) << text;
    }
    // What the readers of cores and GiB make of them: no wrong value, 0.
    EXPECT_EQ(parse_memory_gib("-1Gi"), 0);
    EXPECT_EQ(parse_memory_gib("1e400"), 0);
    EXPECT_EQ(parse_cpu_cores("1e400"), 0);
}

// The Qt application takes its locale from the environment; a comma-decimal
// one must not change how quantities read.
TEST(KubeQuantity, ReadsTheSameUnderACommaDecimalLocale) {
    // Copied into a string, because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // A failed call leaves the locale as it was, so skipping here has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup)";
    const double cores = parse_cpu_cores("1.5"), gib = parse_memory_gib("0.5Gi");
    // The locale belongs to the whole process, so it is put back before any check and later tests
    // run under the old one.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(cores, 1.5);
    EXPECT_EQ(gib, 0.5);
}

}  // namespace
}  // namespace kelmo::kube
