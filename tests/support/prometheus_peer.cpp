/*
 * Finds the Prometheus programs, turns straight-line series into OpenMetrics text, loads them with
 * promtool and runs the server on the result. start() works in a fixed order: temporary folder,
 * input files, promtool to its end, then the server, polled until its log names a port and its
 * readiness path answers 200. The peer owns the folder and the server process from the moment each
 * exists, so an early error return cleans up through the destructor. Child output goes to log
 * files, which feed both the port search and the error messages.
 */
#include "support/prometheus_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <string_view>
#include <thread>

namespace kelmo::test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_program(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs(path ? path : "");
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        // On the last entry colon is npos, and substr then takes the whole rest.
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (!dir.starts_with('/')) continue;  // relative entries would depend on the working folder
        const std::string candidate = std::string(dir) + "/" + name;
        if (is_program(candidate)) return candidate;
    }
    if (is_program("/usr/bin/" + name)) return "/usr/bin/" + name;
    return std::nullopt;
}

std::string tail_of(const std::string& text) {
    constexpr std::size_t kTail = 2000;
    return text.size() <= kTail ? text : text.substr(text.size() - kTail);
}

// Forks the program with its output in `log`. It gets SIGTERM when the test
// process dies, so a crashed test leaves no server behind.
pid_t spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& log) {
    // The child gets this environment alone, nothing from the test's own.
    std::vector<std::string> env{"HOME=" + dir, "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
        return -1;
    }
    // Taken before the fork: if the test dies before prctl takes effect, no signal comes, but
    // getppid() then differs from this value and the child exits.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    return pid;
}

// The exit code, or -1 for a signal.
int wait_exit(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait; without the retry, status would be read before the child
    // has ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The HTTP status of a GET on 127.0.0.1:port, 0 when none came.
int http_status(std::uint16_t port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{2, 0};  // a server that accepts and never answers is not ready
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            std::string reply;
            char buf[4096];
            // Connection: close makes the server end the stream, which ends this loop; a receive
            // timeout ends it too, with whatever came so far.
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, std::size_t(n));
            // "HTTP/1.1 " is 9 characters long, so from "HTTP/1.1 200 OK" atoi reads "200" and
            // stops at the space.
            if (reply.starts_with("HTTP/1.") && reply.size() > 12) status = std::atoi(reply.c_str() + 9);
        }
    }
    ::close(fd);
    return status;
}

// Escapes backslash, quote and line break as the OpenMetrics text format requires; a raw one would
// end the value or the line early.
std::string label_value(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::string openmetrics_text(const std::vector<BackfillSeries>& series, const BackfillWindow& window) {
    std::string text;
    for (const auto& s : series) {
        std::string labels;
        for (const auto& [k, v] : s.labels) labels += fmt::format("{}{}=\"{}\"", labels.empty() ? "" : ",", k, label_value(v));
        // From 0 to 150 with spacing 60 this writes samples at 0, 60 and 120. Spacing must be
        // above zero, or t never passes the end.
        for (std::int64_t t = window.from; t <= window.to; t += window.spacing)
            text += fmt::format("{}{{{}}} {} {}\n", s.name, labels, backfilled_value(s, window, t), t);
    }
    // promtool rejects input without this end marker.
    text += "# EOF\n";
    return text;
}

}  // namespace

std::optional<PrometheusPrograms> find_test_prometheus() {
    auto server = find_program("prometheus");
    auto tool = find_program("promtool");
    if (!server || !tool) return std::nullopt;
    return PrometheusPrograms{*server, *tool};
}

double backfilled_value(const BackfillSeries& series, const BackfillWindow& window, std::int64_t t) {
    // Integer division drops the part of a step: with from 1000, spacing 60 and t 1150, at is
    // 1120, and a series with start 5 and per_second 2 gives 245. Expects t no earlier than from
    // and a spacing above zero.
    const std::int64_t at = window.from + (t - window.from) / window.spacing * window.spacing;
    return series.start + series.per_second * double(at - window.from);
}

Result<std::unique_ptr<PrometheusPeer>> PrometheusPeer::start(const PrometheusPrograms& programs,
                                                              const std::vector<BackfillSeries>& series,
                                                              const BackfillWindow& window) {
    auto peer = std::make_unique<PrometheusPeer>(Started{});
    // mkdtemp writes the chosen name over the X's in this string, hence a mutable copy.
    std::string pattern = (fs::temp_directory_path() / "kelmo-prometheus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return make_error("could not make a folder for prometheus");
    peer->dir_ = pattern;
    const std::string& dir = peer->dir_;
    // The temporary stream closes at the end of the statement, so the file is complete before
    // promtool opens it.
    std::ofstream(dir + "/series.om") << openmetrics_text(series, window);
    // No scrape targets and no remote anything: the backfill is all it serves.
    std::ofstream(dir + "/prometheus.yml") << "global: {}\n";

    const pid_t tool = spawn({programs.promtool, "tsdb", "create-blocks-from", "openmetrics", "--quiet",
                              dir + "/series.om", dir + "/data"},
                             dir, dir + "/promtool.log");
    if (tool < 0) return make_error("could not start " + programs.promtool);
    if (wait_exit(tool) != 0)
        return make_error("promtool could not backfill the series: " + tail_of(read_whole(dir + "/promtool.log")));

    peer->pid_ = spawn({programs.prometheus, "--config.file=" + dir + "/prometheus.yml",
                        "--storage.tsdb.path=" + dir + "/data", "--web.listen-address=127.0.0.1:0"},
                       dir, dir + "/prometheus.log");
    if (peer->pid_ < 0) return make_error("could not start " + programs.prometheus);
    // Port 0 lets the server take a free port; its log names the one it got.
    static const std::regex listening(R"re(msg="Listening on" address=127\.0\.0\.1:(\d+))re");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        int status = 0;
        // This also reaps a server that has exited; its pid is then free for reuse, so pid_ is
        // reset to keep the destructor from signalling a stranger.
        if (::waitpid(peer->pid_, &status, WNOHANG) == peer->pid_) {
            peer->pid_ = -1;
            return make_error("prometheus exited while starting: " + tail_of(peer->log()));
        }
        // The log is searched until the port is found, then left alone.
        if (peer->port_ == 0) {
            std::smatch m;
            const std::string log = peer->log();
            if (std::regex_search(log, m, listening)) peer->port_ = std::uint16_t(std::stoi(m[1].str()));
        }
        if (peer->port_ != 0 && http_status(peer->port_, "/-/ready") == 200) return peer;
        if (std::chrono::steady_clock::now() >= deadline)
            return make_error("prometheus was not ready within 60 s: " + tail_of(peer->log()));
        std::this_thread::sleep_for(20ms);
    }
}

PrometheusPeer::~PrometheusPeer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Zero means still running. The wait polls, since waitpid has no timeout of its own.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                wait_exit(pid_);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // Runs after the server is gone, so it no longer writes into the folder being removed; the
    // error code takes failures that would otherwise throw out of a destructor.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string PrometheusPeer::log() const { return read_whole(dir_ + "/prometheus.log"); }

}  // namespace kelmo::test
