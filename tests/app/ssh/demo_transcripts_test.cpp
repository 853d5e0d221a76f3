// Demo mode's sample session on api-1 reads as the connection the host list
// dates: its login line, the service's start and its last requests follow
// the time of the login. And the demo listing keeps its own entries.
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

// The demo folder lists its nine entries as they stand, in this order; the sizes are the listing's own even for
// the files whose built-in text the viewer shows (those texts are shorter).
TEST(DemoFiles, TheListingKeepsItsOwnSizesBesideTheViewersTexts) {
    const sys_seconds now(seconds(1'000'000));
    SftpBrowser demo(3, "demo");
    demo_sftp_listing(demo, 3, now);
    const struct {
        const char* name;
        bool dir;
        std::uint64_t size;
        int age_minutes;
        const char* permissions;
    } rows[] = {
        {"app", true, 0, 12, "drwxr-xr-x"},
        {"backups", true, 0, 1560, "drwxr-x---"},
        {"logs", true, 0, 3, "drwxr-xr-x"},
        {".ssh", true, 0, 57600, "drwx------"},
        {"docker-compose.yml", false, 2184, 300, "-rw-r--r--"},
        {"deploy.sh", false, 4912, 1800, "-rwxr-xr-x"},
        {"release-2026.12.03.tar.gz", false, 48302112, 1200, "-rw-r--r--"},
        {"nginx.conf", false, 3301, 4320, "-rw-r--r--"},
        {".env", false, 611, 12960, "-rw-------"},
    };
    ASSERT_EQ(demo.entries.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& e = demo.entries[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(e.name, rows[i].name);
        EXPECT_EQ(e.is_dir, rows[i].dir);
        EXPECT_FALSE(e.is_symlink);
        EXPECT_EQ(e.size, rows[i].size);
        EXPECT_EQ(e.modified, now - minutes(rows[i].age_minutes));
        EXPECT_EQ(e.permissions, rows[i].permissions);
    }
    EXPECT_NE(demo_file_text("docker-compose.yml").size(), 2184u) << "the viewer's text is not the listed file";
}

}  // namespace
}  // namespace kelmo::app::test
