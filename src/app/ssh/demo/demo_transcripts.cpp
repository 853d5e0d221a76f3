#include "app/ssh/demo/demo_transcripts.h"

#include <string_view>

#include <fmt/format.h>

#include "app/ssh/org/demo_org_members.h"

namespace kelmo::app {

namespace {

// Clock texts as the server prints them: UTC and English, whatever the desktop's locale.
struct ServerClock {
    std::chrono::sys_seconds t;
    std::chrono::year_month_day day() const { return std::chrono::floor<std::chrono::days>(t); }
    std::string_view weekday() const {
        static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        return kDays[std::chrono::weekday(std::chrono::floor<std::chrono::days>(t)).c_encoding()];
    }
    std::string_view month() const {
        static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return kMonths[static_cast<unsigned>(day().month()) - 1];
    }
    unsigned mday() const { return static_cast<unsigned>(day().day()); }
    unsigned month_number() const { return static_cast<unsigned>(day().month()); }
    int year() const { return static_cast<int>(day().year()); }
    std::string clock() const {
        const std::chrono::hh_mm_ss hms(t - std::chrono::floor<std::chrono::days>(t));
        return fmt::format("{:02}:{:02}:{:02}", hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    }
};

}  // namespace

// The recording's own times (a login at 21:14:08, the service up since 18:02:11, requests 10, 6 and 3 seconds
// before the login) move with the login, so the session and the host list's "connected" time tell one story; on
// a fixed day the same screen would date api-1's last connection twice. Every field keeps its width, so the
// transcript keeps its length.
std::string demo_transcript_a(std::chrono::sys_seconds login) {
    using namespace std::chrono_literals;
    const std::string_view company = demo_company_name();
    const std::string company_word(company.substr(0, company.find(' ')));
    const ServerClock at{login}, since{login - 3h - 11min - 57s};
    const auto journal = [](std::chrono::sys_seconds t) {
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
           fmt::format("Last login: {} {} {:2} {} {} from 10.0.0.4\n", at.weekday(), at.month(), at.mday(), at.clock(),
                       at.year()) +
           p + "systemctl status api --no-pager\n" +
           "\x1b[1;32m\u25cf\x1b[0m api.service - " + company_word + " API\n" +
           "     Loaded: loaded (/etc/systemd/system/api.service; enabled)\n" +
           fmt::format("     Active: \x1b[1;32mactive (running)\x1b[0m since {} {:04}-{:02}-{:02} {} UTC; 3h 12min ago\n",
                       since.weekday(), since.year(), since.month_number(), since.mday(), since.clock()) +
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
