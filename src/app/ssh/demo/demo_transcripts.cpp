#include "app/ssh/demo/demo_transcripts.h"

#include <string_view>

#include "app/ssh/org/demo_org_members.h"

namespace kelmo::app {

std::string demo_transcript_a() {
    const std::string_view company = demo_company_name();
    const std::string company_word(company.substr(0, company.find(' ')));
    const std::string p = "\x1b[1;32mdeploy@api-1\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
    return "Welcome to Ubuntu 24.04.1 LTS (GNU/Linux 6.8.0-49-generic x86_64)\n"
           "\n"
           "  System load:  0.21              Processes:             184\n"
           "  Usage of /:   38.4% of 77.35GB   Users logged in:       1\n"
           "  Memory usage: 41%               IPv4 address for ens5: 10.0.1.12\n"
           "\n"
           "Last login: Thu Dec  3 21:14:08 2026 from 10.0.0.4\n" +
           p + "systemctl status api --no-pager\n" +
           "\x1b[1;32m\u25cf\x1b[0m api.service - " + company_word + " API\n" +
           "     Loaded: loaded (/etc/systemd/system/api.service; enabled)\n"
           "     Active: \x1b[1;32mactive (running)\x1b[0m since Thu 2026-12-03 18:02:11 UTC; 3h 12min ago\n"
           "   Main PID: 48211 (api)\n"
           "      Tasks: 23 (limit: 9387)\n"
           "     Memory: 412.6M\n"
           "        CPU: 18min 4.112s\n"
           "\n"
           "Dec 03 21:13:58 api-1 api[48211]: GET /v1/robots 200 4.1ms\n"
           "Dec 03 21:14:02 api-1 api[48211]: POST /v1/jobs 201 11.8ms\n"
           "Dec 03 21:14:05 api-1 api[48211]: GET /healthz 200 0.3ms\n" +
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
