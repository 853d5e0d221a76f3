// Demo mode's sample session on api-1 reads as the connection the host list
// dates, and the demo listing keeps its own entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/ssh/demo/demo_files.h"
#include "app/ssh/demo/demo_switches.h"
#include "app/ssh/demo/demo_transcripts.h"
#include "app/ssh/org/demo_org_members.h"
#include "app/ssh/sftp/sftp_browser.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono;

// The api-1 session line by line, dated by its login: the login line, the service's start 3h 11min 57s before
// and its requests 10, 6 and 3 seconds before, in UTC and English. A login on another day, a one-digit day, and a
// service and requests of the day before keep every field's width, so the transcript keeps its length.
TEST(DemoTranscripts, TheApiSessionFollowsItsLogin) {
    const std::string p = "\x1b[1;32mdeploy@api-1\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
    const std::string_view company = demo_company_name();
    const std::string word(company.substr(0, company.find(' ')));
    const auto lines = [&](const char* login, const char* since, const char* day, const char* requests) {
        const std::string r = requests;
        return std::vector<std::string>{
            "Welcome to Ubuntu 24.04.1 LTS (GNU/Linux 6.8.0-49-generic x86_64)",
            "",
            "  System load:  0.21              Processes:             184",
            "  Usage of /:   38.4% of 77.35GB   Users logged in:       1",
            "  Memory usage: 41%               IPv4 address for ens5: 10.0.1.12",
            "",
            std::string("Last login: ") + login + " from 10.0.0.4",
            p + "systemctl status api --no-pager",
            "\x1b[1;32m\u25cf\x1b[0m api.service - " + word + " API",
            "     Loaded: loaded (/etc/systemd/system/api.service; enabled)",
            std::string("     Active: \x1b[1;32mactive (running)\x1b[0m since ") + since + " UTC; 3h 12min ago",
            "   Main PID: 48211 (api)",
            "      Tasks: 23 (limit: 9387)",
            "     Memory: 412.6M",
            "        CPU: 18min 4.112s",
            "",
            std::string(day) + " " + r.substr(0, 8) + " api-1 api[48211]: GET /v1/robots 200 4.1ms",
            std::string(day) + " " + r.substr(9, 8) + " api-1 api[48211]: POST /v1/jobs 201 11.8ms",
            std::string(day) + " " + r.substr(18, 8) + " api-1 api[48211]: GET /healthz 200 0.3ms",
            p + "df -h /",
            "Filesystem      Size  Used Avail Use% Mounted on",
            "/dev/nvme0n1p1   78G   30G   48G  39% /",
            p,
        };
    };
    const struct {
        sys_seconds login;
        std::vector<std::string> lines;
    } cases[] = {
        {sys_days(2026y / December / 3) + 21h + 14min + 8s,
         lines("Thu Dec  3 21:14:08 2026", "Thu 2026-12-03 18:02:11", "Dec 03", "21:13:58 21:14:02 21:14:05")},
        {sys_days(2026y / December / 31) + 8h + 31min + 40s,
         lines("Thu Dec 31 08:31:40 2026", "Thu 2026-12-31 05:19:43", "Dec 31", "08:31:30 08:31:34 08:31:37")},
        {sys_days(2027y / March / 1) + 2s,
         lines("Mon Mar  1 00:00:02 2027", "Sun 2027-02-28 20:48:05", "Feb 28", "23:59:52 23:59:56 23:59:59")},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (std::size_t i = 0; i < c.lines.size(); ++i) joined += c.lines[i] + (i + 1 < c.lines.size() ? "\n" : "");
        const std::string a = demo_transcript_a(c.login);
        EXPECT_EQ(a, joined);
        EXPECT_EQ(a.size(), 1013u + word.size()) << "1,017 bytes for a four-letter company word";
    }
    EXPECT_EQ(demo_transcript_b().size(), 115u);
}

// KELMO_SFTP_CLOSE_AT: milliseconds as written; a wait longer than the window's timers count is their longest.
TEST(DemoSwitches, TheCloseDelayFitsTheTimers) {
    const struct {
        const char* value;
        std::optional<milliseconds> delay;
    } cases[] = {
        {"200", milliseconds(200)},
        {"+200", milliseconds(200)},
        {"0", milliseconds(0)},
        {"2147483647", milliseconds(2147483647)},
        {"2147483648", milliseconds(2147483647)},
        {"18446744073709551615", milliseconds(2147483647)},
        {"18446744073709551616", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {"1e3", std::nullopt},
        {" 200", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sftp_close_delay(c.value), c.delay) << '"' << c.value << '"';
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
