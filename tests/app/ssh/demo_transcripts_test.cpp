// Demo mode's sample session on api-1 reads as the connection the host list
// dates: its login line, the service's start and its last requests follow
// the time of the login. And the demo listing keeps its sizes, whatever the
// texts the viewer shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/ssh/demo/demo_files.h"
#include "app/ssh/demo/demo_transcripts.h"
#include "app/ssh/sftp/sftp_browser.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono;

std::chrono::sys_seconds utc(int y, unsigned m, unsigned d, int h, int min, int s) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DemoTranscripts, TheApiSessionFollowsItsLogin) {
    // At the sample's own moment it reads as it always did.
    const std::string sample = demo_transcript_a(utc(2026, 12, 3, 21, 14, 8));
    EXPECT_TRUE(has(sample, "Last login: Thu Dec  3 21:14:08 2026 from 10.0.0.4\n")) << sample;
    EXPECT_TRUE(has(sample, " since Thu 2026-12-03 18:02:11 UTC; 3h 12min ago\n")) << sample;
    EXPECT_TRUE(has(sample, "Dec 03 21:13:58 api-1 api[48211]: GET /v1/robots 200 4.1ms\n"));
    EXPECT_TRUE(has(sample, "Dec 03 21:14:05 api-1 api[48211]: GET /healthz 200 0.3ms\n"));

    // Logged in four minutes before a Monday noon: every time moves with it, across midnight too.
    const std::string now = demo_transcript_a(utc(2026, 12, 28, 11, 56, 0));
    EXPECT_EQ(now.size(), sample.size()) << "every time keeps its width";
    EXPECT_TRUE(has(now, "Last login: Mon Dec 28 11:56:00 2026 from 10.0.0.4\n")) << now;
    EXPECT_TRUE(has(now, " since Mon 2026-12-28 08:44:03 UTC; 3h 12min ago\n")) << now;
    EXPECT_TRUE(has(now, "Dec 28 11:55:50 api-1 api[48211]: GET /v1/robots 200 4.1ms\n"));
    const std::string early = demo_transcript_a(utc(2027, 1, 1, 1, 0, 5));
    EXPECT_TRUE(has(early, "Last login: Fri Jan  1 01:00:05 2027 from 10.0.0.4\n")) << early;
    EXPECT_TRUE(has(early, " since Thu 2026-12-31 21:48:08 UTC; 3h 12min ago\n")) << early;
    EXPECT_TRUE(has(early, "Jan 01 00:59:55 api-1 api[48211]: GET /v1/robots 200 4.1ms\n")) << early;
    EXPECT_FALSE(has(now + early, "Dec  3"));
    EXPECT_EQ(demo_transcript_b().size(), 115u);
}

TEST(DemoFiles, TheListingKeepsItsOwnSizes) {
    SftpBrowser demo(3, "demo");
    demo_sftp_listing(demo, 3, sys_seconds(seconds(1'000'000)));
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    for (const auto& e : demo.entries) sizes.emplace_back(e.name, e.size);
    EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {"app", 0}, {"backups", 0}, {"logs", 0}, {".ssh", 0}, {"docker-compose.yml", 2184},
                         {"deploy.sh", 4912}, {"release-2026.12.03.tar.gz", 48'302'112}, {"nginx.conf", 3301},
                         {".env", 611}}));
    // The texts the viewer shows are the demo's own, of other lengths.
    for (const char* name : {"docker-compose.yml", "deploy.sh", "nginx.conf", ".env"}) {
        const auto e = std::find_if(demo.entries.begin(), demo.entries.end(), [&](const auto& x) { return x.name == name; });
        ASSERT_NE(e, demo.entries.end());
        EXPECT_FALSE(demo_file_text(name).empty()) << name;
        EXPECT_NE(demo_file_text(name).size(), e->size) << name;
    }
}

}  // namespace
}  // namespace kelmo::app::test
