#include "app/ssh/demo/demo_transcripts.h"

#include <fmt/format.h>

namespace kelmo::app {
namespace {

// Clock texts as the server prints them, in UTC and English whatever the
// desktop's locale.
struct ServerClock {
    std::chrono::sys_seconds t;
    std::chrono::year_month_day day() const { return std::chrono::floor<std::chrono::days>(t); }
    std::string weekday() const {
        static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        return kDays[std::chrono::weekday(std::chrono::floor<std::chrono::days>(t)).c_encoding()];
    }
    std::string month() const {
        static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return kMonths[static_cast<unsigned>(day().month()) - 1];
    }
    std::string clock() const {
        const std::chrono::hh_mm_ss hms(t - std::chrono::floor<std::chrono::days>(t));
        return fmt::format("{:02}:{:02}:{:02}", hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    }
    unsigned mday() const { return static_cast<unsigned>(day().day()); }
    int year() const { return static_cast<int>(day().year()); }
};

}  // namespace

// The session opened at `login`, the time the host list shows as api-1's last
// connection. Dated on a fixed day instead, the transcript and the host list
// on the same screen would give the host two different last logins. The
// service came up 3h 12min before, and its last requests were logged just before.
std::string demo_transcript_a(std::chrono::sys_seconds login) {
    using namespace std::chrono_literals;
    const ServerClock at{login}, since{login - 3h - 11min - 57s};
    auto journal = [](std::chrono::sys_seconds t) {
        const ServerClock c{t};
        return fmt::format("{} {:02} {}", c.month(), c.mday(), c.clock());
    };
    const std::string p = "\x1b[1;32mdeploy@api-1\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
    return "Welcome to Ubuntu 24.04.1 LTS (GNU/Linux 6.8.0-49-generic x86_64)\n"
           "\n"
           "  System load:  0.21              Processes:             184\n"
           "  Usage of /:   38.4% of 77.35GB   Users logged in:       1\n"
           "  Memory usage: 41%               IPv4 address for ens5: 10.0.1.12\n"
           "\n" +
           fmt::format("Last login: {} {} {:2} {} {} from 10.0.0.4\n", at.weekday(), at.month(), at.mday(), at.clock(), at.year()) +
           p + "systemctl status api --no-pager\n" +
           "\x1b[1;32m\u25cf\x1b[0m api.service - Northwind API\n"
           "     Loaded: loaded (/etc/systemd/system/api.service; enabled)\n" +
           fmt::format("     Active: \x1b[1;32mactive (running)\x1b[0m since {} {:04}-{:02}-{:02} {} UTC; 3h 12min ago\n",
                       since.weekday(), since.year(), static_cast<unsigned>(since.day().month()), since.mday(), since.clock()) +
           "   Main PID: 48211 (api)\n"
           "      Tasks: 23 (limit: 9387)\n"
           "     Memory: 412.6M\n"
           "        CPU: 18min 4.112s\n"
           "\n" +
           journal(login - 10s) + " api-1 api[48211]: GET /v1/robots 200 4.1ms\n" +
           journal(login - 6s) + " api-1 api[48211]: POST /v1/jobs 201 11.8ms\n" +
           journal(login - 3s) + " api-1 api[48211]: GET /healthz 200 0.3ms\n" +
           p + "df -h /\n" +
           "Filesystem      Size  Used Avail Use% Mounted on\n"
           "/dev/nvme0n1p1   78G   30G   48G  39% /\n" +
           p;
}

std::string demo_transcript_b() {
    return "postgres@db-primary:~$ psql -c 'select count(*) from jobs'\n count\n--------\n 184302\n(1 row)\n\n"
           "postgres@db-primary:~$ ";
}

}  // namespace kelmo::app
