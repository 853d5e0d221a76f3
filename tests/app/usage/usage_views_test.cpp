// The pod usage views: amount formats, meter looks, history sampling by
// index, the container marks, and the cards on the inspector's Overview tab.
#include <gtest/gtest.h>

#include "app/views/usage/container_usage_card.h"
#include "app/views/usage/usage_meter.h"

namespace kelmo::app {
namespace {

using Json = nlohmann::ordered_json;
// Powers of two held as doubles, so products such as 256 * kMiB are exact and the tests below can
// compare them with EXPECT_EQ.
constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;

TEST(UsageFormats, CoresAndBytes) {
    // Below one core the amount is in millicores, with a decimal only for the tiny ones (0.0004
    // gives "0.4m", 0.25 gives "250m"); from 1.0 on it is in cores with two decimals.
    for (auto [cores, text] : {std::pair{0.0004, "0.4m"}, {0.0, "0.0m"}, {0.25, "250m"}, {0.75, "750m"},
                               {1.0, "1.00"}, {1.5, "1.50"}})
        EXPECT_EQ(format_cpu_cores(cores), text) << cores;
    // KiB amounts are whole numbers and an exact half goes to the even neighbour: 1536 bytes are
    // 1.5 KiB and read "2 KiB", 2560 are 2.5 KiB and also read "2 KiB", 64000 are 62.5 KiB and
    // read "62 KiB".
    for (auto [bytes, text] : {std::pair{12.0, "12 B"}, {1536.0, "2 KiB"}, {2560.0, "2 KiB"}, {64000.0, "62 KiB"},
                               {182000.0, "178 KiB"}, {256 * kMiB, "256 MiB"}, {kGiB, "1.00 GiB"},
                               {1.5 * kGiB, "1.50 GiB"}})
        EXPECT_EQ(format_bytes(bytes), text) << bytes;
}

TEST(UsageMeter, LooksFromValueRequestAndLimit) {
    struct Case {
        std::optional<double> value, request, limit;
        UsageFormat format;
        const char* amount;
        std::optional<std::string> percent;
        bool danger;
        float fill;
        std::optional<float> marker;
        bool bar;
    };
    // The limit is the base of percent and fill, and the request becomes a marker at request /
    // limit, dropped when the two are equal. Without a limit the request is the base and the
    // amount ends in "req": 100 of 256 MiB is 39%. With neither there is no bar. Fill stops at 1
    // even at 200%, and a tiny non-zero value still gets 0.02 while zero gets none. A missing
    // value shows a dash but keeps bar and marker.
    const Case cases[] = {
        {0.75, 0.5, 1.0, format_cpu_cores, "750m of 1.00", "75%", false, 0.75f, 0.5f, true},
        {950 * kMiB, std::nullopt, kGiB, format_bytes, "950 MiB of 1.00 GiB", "93%", true, 950.f / 1024, {}, true},
        {2 * kGiB, std::nullopt, kGiB, format_bytes, "2.00 GiB of 1.00 GiB", "200%", true, 1.f, {}, true},
        {0.0, std::nullopt, 1.0, format_cpu_cores, "0.0m of 1.00", "0%", false, 0.f, {}, true},
        {0.0001, std::nullopt, 1.0, format_cpu_cores, "0.1m of 1.00", "0%", false, 0.02f, {}, true},
        {std::nullopt, 0.25, 1.0, format_cpu_cores, "\u2014", std::nullopt, false, 0.f, 0.25f, true},
        {100 * kMiB, 256 * kMiB, std::nullopt, format_bytes, "100 MiB of 256 MiB req", "39%", false, 100.f / 256, {}, true},
        {0.3, std::nullopt, std::nullopt, format_cpu_cores, "300m", std::nullopt, false, 0.f, {}, false},
        {0.5, 1.0, 1.0, format_cpu_cores, "500m of 1.00", "50%", false, 0.5f, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        auto m = usage_meter_looks(c.value, c.request, c.limit, c.format);
        EXPECT_EQ(m.amount, c.amount);
        EXPECT_EQ(m.percent, c.percent);
        EXPECT_EQ(m.danger, c.danger);
        EXPECT_NEAR(m.fill, c.fill, 1e-6);
        EXPECT_EQ(m.marker.has_value(), c.marker.has_value());
        // A marker on one side only has already failed the line above; this guard just avoids
        // reading an empty optional.
        if (m.marker && c.marker) {
            EXPECT_FLOAT_EQ(*m.marker, *c.marker);
        }
        EXPECT_EQ(m.bar, c.bar);
    }
    // Just under 0.9 as a 32-bit real is already red.
    EXPECT_TRUE(usage_meter_looks(0.8999999463558197, std::nullopt, 1.0, format_cpu_cores).danger);
    // Still below 0.9 after narrowing to 32 bits, so the threshold is not simply loose.
    EXPECT_FALSE(usage_meter_looks(0.89999, std::nullopt, 1.0, format_cpu_cores).danger);
}

TEST(UsageMeter, HistoryBarsSampleByIndex) {
    EXPECT_TRUE(usage_history_indices(0).empty());
    // A single sample draws no bars; it takes two to make a history.
    EXPECT_TRUE(usage_history_indices(1).empty());
    EXPECT_EQ(usage_history_indices(2), (std::vector<std::size_t>{0, 1}));
    const auto long_history = usage_history_indices(240);
    ASSERT_EQ(long_history.size(), 60u);
    // 240 samples over 60 bars is a step of 4, so the last bar shows sample 236 and not the
    // newest, 239.
    for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(long_history[i], 4 * i);
    EXPECT_EQ(long_history.back(), 236u);
    EXPECT_EQ(usage_history_indices(61).size(), 60u);
}

TEST(ContainerUsage, LimitsFromTheRowAndTheSpec) {
    kube::ContainerInfo entry;
    entry.name = "app";
    entry.cpu_request = "250m";
    entry.cpu_limit = "\u2014";
    entry.memory_request = "256Mi";
    entry.memory_limit = "";
    // The other container comes first with a disk limit of its own, so a lookup that ignored the
    // name would show up in disk_limit. The limit of "app" is a bare number rather than a quantity
    // string, and counts as absent.
    auto pod = Json::parse(R"({"spec":{"containers":[
        {"name":"other","resources":{"limits":{"ephemeral-storage":"9Gi"}}},
        {"name":"app","resources":{"requests":{"ephemeral-storage":"1Gi"},"limits":{"ephemeral-storage":5}}}]}})");
    auto l = container_limits(entry, pod);
    // CPU and memory come from the row's entry, where a dash or an empty string means not set;
    // disk comes from the pod's spec, matched by container name.
    EXPECT_EQ(l.cpu_request, 0.25);
    EXPECT_FALSE(l.cpu_limit);
    EXPECT_EQ(l.memory_request, 256 * kMiB);
    EXPECT_FALSE(l.memory_limit);
    EXPECT_EQ(l.disk_request, kGiB);
    EXPECT_FALSE(l.disk_limit);
    entry.name = "missing";
    EXPECT_FALSE(container_limits(entry, pod).disk_request);
    // A document that is not even an object must yield no value rather than throw.
    EXPECT_FALSE(container_limits(entry, Json("odd")).disk_request);
}

TEST(ContainerUsage, LastOomKillAndItsAge) {
    const auto now = std::chrono::sys_days{std::chrono::year{2026} / 1 / 10} + std::chrono::hours(12);
    // Takes the terminated object as JSON text and closes the brackets around it.
    auto pod = [](const char* last) {
        return Json::parse(std::string(R"({"status":{"containerStatuses":[{"name":"app","lastState":{"terminated":)") +
                           last + "}}]}}");
    };
    // From 10:30 to the fixed noon is 90 minutes, 5400 seconds.
    EXPECT_EQ(last_oom_kill_age(pod(R"({"reason":"OOMKilled","finishedAt":"2026-01-10T10:30:00Z"})"), "app", now), 5400);
    EXPECT_FALSE(last_oom_kill_age(pod(R"({"reason":"Error","finishedAt":"2026-01-10T10:30:00Z"})"), "app", now));
    EXPECT_FALSE(last_oom_kill_age(pod(R"({"reason":"OOMKilled"})"), "app", now));
    EXPECT_FALSE(last_oom_kill_age(pod(R"({"reason":"OOMKilled","finishedAt":"yesterday"})"), "app", now));
    EXPECT_FALSE(last_oom_kill_age(pod(R"({"reason":"OOMKilled","finishedAt":"2026-01-10T10:30:00Z"})"), "side", now));
    // A finish time ahead of the local clock, as with clock skew, gives age 0 and not a negative
    // one.
    EXPECT_EQ(last_oom_kill_age(pod(R"({"reason":"OOMKilled","finishedAt":"2026-01-11T10:30:00Z"})"), "app", now), 0);
    // Only the first status of the name counts.
    auto twice = Json::parse(R"({"status":{"containerStatuses":[{"name":"app"},
        {"name":"app","lastState":{"terminated":{"reason":"OOMKilled","finishedAt":"2026-01-10T10:30:00Z"}}}]}})");
    EXPECT_FALSE(last_oom_kill_age(twice, "app", now));
    // Ages are cut down to the largest whole unit, never rounded up: 5400 s is "1h ago" and 86399
    // s is still "23h ago".
    for (auto [s, text] : {std::pair<std::int64_t, const char*>{5400, "1h ago"}, {3599, "59m ago"}, {300, "5m ago"},
                           {59, "0m ago"}, {3 * 86400, "3d ago"}, {86399, "23h ago"}})
        EXPECT_EQ(kill_age_text(s), text) << s;
}

}  // namespace
}  // namespace kelmo::app
