// deps: kelmo_app kelmo_console kelmo_agent kelmo_kube kelmo_ssh kelmo_platform kelmo_core kelmo_test_support OpenSSL::Crypto
// Ours beside the program a user would pick instead, path by path, on one
// machine: a warm-up pair, then pairs that alternate which side goes first;
// every transfer's SHA-256, the kube listings and exec output byte for byte
// checked. Prints one table (path, ours, peer, ratio, spread). Driven by
// scripts/bench-peers.
//
//   bench_peers [--pairs N] [--cores LIST] [--only WORD]...
//     WORD: get, probe, forward, download, upload, connections, ssh (ssh-app, ssh-library), exec, helm
//     LIST: the cores both sides run on ("0-7"), as taskset -c would pin them
//
// Whole processes on both sides where the peer is a process run per use
// (kube get and exec through the console program, served by the desktop
// program started offscreen beside it; ssh, sftp and helm through
// the small programs beside this one, bench_peers_ssh_child and
// bench_peers_helm_child, which hold only their module); after connecting on
// both sides for forwards (kubectl port-forward stays up, as ours does).
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ssh/sshd_fixture.cpp"  // the test fixture's sshd, shared with the bench
#include "agent/policy.h"
#include "app/records/app_settings.h"
#include "app/updates/update_version.h"
#include "core/task.h"
#include "kube/helm_release.h"
#include "ssh/records.h"
#include "vault/vault.h"
#include "helm_release_cluster.h"
#include "support/helm_peer.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"

extern char** environ;

namespace {

using namespace kelmo;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kBulk = 256u << 20;
constexpr std::size_t kExecBytes = 64u << 20;
constexpr int kConnections = 200;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
    return s;
}

// SHA-256 fed piece by piece.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    void add(const void* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
    std::string hex_digest() {
        unsigned char out[32];
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx_, out, &len);
        return hex(out, len);
    }

private:
    EVP_MD_CTX* ctx_;
};

std::string sha256_of(const std::string& bytes) {
    Sha256 h;
    h.add(bytes.data(), bytes.size());
    return h.hex_digest();
}

std::string sha256_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    Sha256 h;
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        h.add(buf.data(), std::size_t(in.gcount()));
    }
    return h.hex_digest();
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string out(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const auto v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// ---- processes ----------------------------------------------------------

struct Exit {
    int status = -1;
    double seconds = 0;
    long max_rss_kib = 0;
    double cpu_seconds = 0;  // user and system time of the process and the children it waited for
};

// Runs argv with `env` added, stdout into `out` (or /dev/null), stderr into `err`.
Exit run(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra, const std::string& out,
         const std::string& err = "/dev/null") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        bool replaced = false;
        for (const auto& x : env_extra)
            if (s.substr(0, s.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
        if (!replaced) env.push_back(s);
    }
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> a, e;
    auto args = argv;
    for (auto& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Exit x;
    pid_t pid = -1;
    const auto t = Clock::now();
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return x;
    }
    // The child's own peak (VmHWM) is read while it runs: the rusage figure
    // after a spawn from this large process counts this process's pages too.
    int status = 0;
    const std::string proc = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        std::ifstream st(proc);
        for (std::string line; std::getline(st, line);)
            if (line.rfind("VmHWM:", 0) == 0) x.max_rss_kib = std::max(x.max_rss_kib, std::atol(line.c_str() + 6));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    x.seconds = since(t);
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    x.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    posix_spawn_file_actions_destroy(&fa);
    x.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return x;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// A program built beside this one, by its file name.
std::string beside_self(const char* name) { return (fs::path(self_path()).parent_path() / name).string(); }

// kubectl picked by its version, never by PATH alone: the first candidate
// whose `version --client` is a plain release build (a "dispatcher" build
// hands the work to another binary of its choice).
struct Kubectl {
    std::string path, version;
};
std::optional<Kubectl> find_real_kubectl(const fs::path& scratch) {
    std::vector<std::string> candidates;
    if (const char* k = std::getenv("KELMO_PEER_KUBECTL")) candidates.push_back(k);
    for (const char* v : {"1.32", "1.33", "1.31", "1.30"})
        candidates.push_back(std::string("/usr/lib/google-cloud-sdk/bin/kubectl.") + v);
    if (auto k = kelmo::test::find_kubectl()) candidates.push_back(*k);
    for (const auto& c : candidates) {
        if (::access(c.c_str(), X_OK) != 0) continue;
        const auto out = (scratch / "kubectl-version").string();
        if (run({c, "version", "--client", "-o", "json"}, {}, out).status != 0) continue;
        const auto j = Json::parse(read_all(out), nullptr, false);
        if (!j.is_object() || !j.contains("clientVersion")) continue;
        const std::string v = j["clientVersion"].value("gitVersion", "");
        if (v.empty() || v.find("dispatcher") != std::string::npos) continue;
        return Kubectl{c, v};
    }
    return std::nullopt;
}

// ---- the table ----------------------------------------------------------

enum class Unit { Seconds, MiBps, PerSecond };

struct Row {
    Row(std::string p, Unit u, std::string peer_program) : path(std::move(p)), unit(u), peer_name(std::move(peer_program)) {}
    std::string path;
    Unit unit = Unit::Seconds;
    std::string peer_name;
    std::vector<double> ours, peer;
    // CPU seconds of each side per run, where the row measures them, and of
    // our programs one by one when ours is more than one.
    std::vector<double> ours_cpu, peer_cpu;
    std::map<std::string, std::vector<double>> ours_cpu_parts;
    // The one-minute load when the row's pairs began and ended.
    std::string load;
    bool checked = true;
    std::string note;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pair ratios, > 1 when ours is ahead (less time, more throughput).
std::vector<double> ratios(const Row& r) {
    std::vector<double> out;
    for (std::size_t i = 0; i < std::min(r.ours.size(), r.peer.size()); ++i) {
        if (r.ours[i] <= 0 || r.peer[i] <= 0) continue;
        out.push_back(r.unit == Unit::Seconds ? r.peer[i] / r.ours[i] : r.ours[i] / r.peer[i]);
    }
    return out;
}

std::string figure(Unit u, double v) {
    char b[64];
    if (u == Unit::Seconds) std::snprintf(b, sizeof b, "%.3f s", v);
    else if (u == Unit::MiBps) std::snprintf(b, sizeof b, "%.0f MiB/s", v);
    else std::snprintf(b, sizeof b, "%.0f /s", v);
    return b;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string load_now() {
    std::ifstream in("/proc/loadavg");
    std::string a;
    in >> a;
    return a;
}

// The cores this process (and so every program it starts) may run on.
std::string allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return "?";
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        if (!out.empty()) out += ",";
        out += last == c ? std::to_string(c) : std::to_string(c) + "-" + std::to_string(last);
        c = last;
    }
    return out + " (" + std::to_string(CPU_COUNT(&set)) + ")";
}

// "0-7" or "0,2,4-6": both sides of every row run there.
bool pin_to_cores(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::istringstream in(list);
    for (std::string part; std::getline(in, part, ',');) {
        const auto dash = part.find('-');
        const int from = std::atoi(part.c_str());
        const int to = dash == std::string::npos ? from : std::atoi(part.c_str() + dash + 1);
        if (from < 0 || to < from || to >= CPU_SETSIZE) return false;
        for (int c = from; c <= to; ++c) CPU_SET(c, &set);
    }
    return CPU_COUNT(&set) > 0 && ::sched_setaffinity(0, sizeof set, &set) == 0;
}

std::string cpu_text(const Row& r) {
    if (r.ours_cpu.empty() || r.peer_cpu.empty()) return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%.2f / %.2f", median(r.ours_cpu), median(r.peer_cpu));
    return b;
}

void print_table(const std::vector<Row>& rows, int pairs, const std::string& load_before) {
    std::printf("\n%d pairs after a warm-up pair, alternating which side goes first; load before %s, after %s; %u cores, "
                "both sides on cores %s\n",
                pairs, load_before.c_str(), load_average().c_str(), std::thread::hardware_concurrency(),
                allowed_cores().c_str());
    std::printf("ratio: the median of the pairs' ratios, above 1 when ours is ahead; spread: the pairs' lowest-highest; "
                "CPU: the median CPU seconds of one run, ours / the peer's (the console program with the desktop "
                "program's share of the run, a forward's process, sftp or ssh with the programs it waited for); load: "
                "the one-minute load as the row began and ended\n\n");
    std::printf("| path | ours | peer | ratio | spread | CPU s | load | sums |\n|---|---|---|---|---|---|---|---|\n");
    for (const auto& r : rows) {
        const auto q = ratios(r);
        std::string spread = "-";
        if (!q.empty()) {
            char b[64];
            std::snprintf(b, sizeof b, "%.2f-%.2f", *std::min_element(q.begin(), q.end()),
                          *std::max_element(q.begin(), q.end()));
            spread = b;
        }
        std::printf("| %s | %s | %s %s | %.2f | %s | %s | %s | %s |\n", r.path.c_str(), figure(r.unit, median(r.ours)).c_str(),
                    r.peer_name.c_str(), figure(r.unit, median(r.peer)).c_str(), q.empty() ? 0.0 : median(q),
                    spread.c_str(), cpu_text(r).c_str(), r.load.empty() ? "-" : r.load.c_str(),
                    r.checked ? "checked" : ("FAILED " + r.note).c_str());
    }
    for (const auto& r : rows) {
        std::string parts;
        for (const auto& [program, seconds] : r.ours_cpu_parts) {
            char b[128];
            std::snprintf(b, sizeof b, "%s%s %.2f s", parts.empty() ? "" : ", ", program.c_str(), median(seconds));
            parts += b;
        }
        if (!parts.empty()) std::printf("- %s: CPU of ours, median per run: %s\n", r.path.c_str(), parts.c_str());
        if (r.checked && !r.note.empty()) std::printf("- %s: %s\n", r.path.c_str(), r.note.c_str());
    }
    std::fflush(stdout);
}

// Warm-up pair, then `pairs` pairs; even pairs run ours first.
void alternate(int pairs, Row& row, const std::function<double()>& ours, const std::function<double()>& peer) {
    (void)ours();
    (void)peer();
    // The warm-up's CPU figures are not the row's.
    row.ours_cpu.clear();
    row.peer_cpu.clear();
    row.ours_cpu_parts.clear();
    const std::string load_start = load_now();
    for (int i = 0; i < pairs; ++i) {
        double a = 0, b = 0;
        if (i % 2 == 0) {
            a = ours();
            b = peer();
        } else {
            b = peer();
            a = ours();
        }
        row.ours.push_back(a);
        row.peer.push_back(b);
    }
    row.load = load_start + " -> " + load_now();
}

void fail(Row& row, const std::string& why) {
    if (row.checked) row.note = why;
    row.checked = false;
}

// Says which child program was ours in a row, and its highest peak.
void note_child(Row& row, const std::string& program, long peak_kib) {
    char b[256];
    std::snprintf(b, sizeof b, "ours: %s, its peak %.0f MB", fs::path(program).filename().c_str(),
                  double(peak_kib) / 1000 * 1.024);
    row.note = row.checked ? std::string(b) : row.note + "; " + b;
}

// ---- the desktop side of the console program -----------------------------

constexpr const char* kFixedCreation = "2025-01-01T00:00:00Z";

// The cluster of the kube rows: a namespace and `pods` pods spread over 40 more,
// all created at `created`.
void fill_cluster(kelmo::test::KubeApiServer& api, int pods, const std::string& created) {
    api.add({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "shop"}}}});
    for (int i = 0; i < pods; ++i) {
        const std::string ns = i == 0 ? "shop" : "ns-" + std::to_string(i % 40);
        api.add({{"apiVersion", "v1"},
                 {"kind", "Pod"},
                 {"metadata",
                  {{"name", i == 0 ? std::string("web-0") : "app-" + std::to_string(i / 10) + "-7d9f-" + std::to_string(i)},
                   {"namespace", ns},
                   {"labels", {{"app", "app-" + std::to_string(i / 10)}}},
                   {"creationTimestamp", created}}},
                 {"spec", {{"nodeName", "node-" + std::to_string(i % 100)},
                           {"containers", Json::array({{{"name", "c"}, {"image", "img:1"}}})}}},
                 {"status", {{"phase", "Running"},
                             {"podIP", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                             {"containerStatuses", Json::array({{{"name", "c"}, {"ready", true},
                                                                 {"restartCount", i % 5},
                                                                 {"state", {{"running", Json::object()}}}}})}}}});
    }
}

kelmo::test::KubeconfigOptions desk_kubeconfig_options(const std::string& name) {
    kelmo::test::KubeconfigOptions options;
    options.ns = "shop";
    options.context = name;
    return options;
}

// The test API server in a process of its own (`--apart api-server`), as a
// cluster is: what it spends making its answers is not counted as the app's.
// It writes the kubeconfig when it listens and ends when its stdin closes.
class ApartApiServer {
public:
    ApartApiServer(const fs::path& root, const std::string& name, int pods, const std::string& created = kFixedCreation)
        : ApartApiServer(root, {"api-server", root.string(), std::to_string(pods), name, created}) {}
    // `self --apart <what...>`, ready once it has written root/kubeconfig.
    ApartApiServer(const fs::path& root, std::vector<std::string> what) {
        // A kubeconfig left by an earlier server here would pass for this one's.
        const fs::path ready = root / "kubeconfig";
        std::error_code gone;
        fs::remove(ready, gone);
        int fds[2], replies[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        if (::pipe2(replies, O_CLOEXEC) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        std::vector<std::string> args{self_path(), "--apart"};
        args.insert(args.end(), what.begin(), what.end());
        std::vector<char*> a;
        for (auto& x : args) a.push_back(x.data());
        a.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        posix_spawn_file_actions_adddup2(&fa, replies[1], 1);
        const bool spawned = posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[0]);
        ::close(replies[1]);
        if (!spawned) {
            ::close(fds[1]);
            ::close(replies[0]);
            pid_ = -1;
            return;
        }
        stdin_ = fds[1];
        replies_ = replies[0];
        for (int i = 0; i < 120'000 && !fs::exists(ready); ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fs::exists(ready)) kubeconfig = ready.string();
    }
    ~ApartApiServer() {
        if (stdin_ >= 0) ::close(stdin_);
        if (replies_ >= 0) ::close(replies_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    ApartApiServer(const ApartApiServer&) = delete;
    ApartApiServer& operator=(const ApartApiServer&) = delete;
    std::string kubeconfig;  // empty when the server did not start

    pid_t pid() const { return pid_; }
    // The TCP connections the server has accepted so far (none when it does not answer).
    std::optional<long> connections() {
        if (stdin_ < 0 || replies_ < 0 || ::write(stdin_, "count\n", 6) != 6) return std::nullopt;
        std::string line;
        char c;
        while (::read(replies_, &c, 1) == 1 && c != '\n') line += c;
        if (line.empty()) return std::nullopt;
        return std::atol(line.c_str());
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, replies_ = -1;
};

// The child side's stdin: every line asks for the count of connections the
// server accepted, written as a line to stdout; its end ends the child.
void answer_counts(const std::function<std::size_t()>& count) {
    char c;
    while (::read(0, &c, 1) > 0) {
        if (c != '\n') continue;
        const std::string line = std::to_string(count()) + "\n";
        if (::write(1, line.data(), line.size()) < 0) return;
    }
}

// The child side: serves until its stdin ends.
int serve_api_apart(const fs::path& root, int pods, const std::string& name, const std::string& created) {
    kelmo::test::KubeApiServer api;
    fill_cluster(api, pods, created);
    const auto tmp = (root / "kubeconfig.tmp").string();
    api.write_kubeconfig(tmp, desk_kubeconfig_options(name));
    fs::rename(tmp, root / "kubeconfig");
    answer_counts([&] { return api.http().connections(); });
    return 0;
}

// A cluster in a process of its own (`--apart api-server`) and its
// kubeconfig, with the home, runtime and data folders of the programs that
// use it.
struct Desk {
    fs::path root;
    std::unique_ptr<ApartApiServer> api;
    std::string kubeconfig;  // empty when the server did not start

    Desk(const fs::path& base, const std::string& name, int pods, const std::string& created = kFixedCreation)
        : root(base / name) {
        fs::create_directories(root / "data");
        api = std::make_unique<ApartApiServer>(root, name, pods, created);
        kubeconfig = api->kubeconfig;
    }
    // What the console program needs to find the desktop program and this
    // cluster; it never starts a desktop program of its own.
    std::vector<std::string> env() const {
        return {"HOME=" + root.string(), "KUBECONFIG=" + kubeconfig, "XDG_RUNTIME_DIR=" + root.string(),
                "KELMO_DATA_DIR=" + (root / "data").string(), "KELMO_APP=/nonexistent", "CLAUDECODE=1"};
    }
};

// A process's resident sizes from /proc/PID/status, in KiB.
struct Resident {
    long rss_kib = 0;   // VmRSS
    long peak_kib = 0;  // VmHWM
};

Resident resident_of(pid_t pid) {
    Resident r;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) r.rss_kib = std::atol(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0) r.peak_kib = std::atol(line.c_str() + 6);
    }
    return r;
}

// The user and system CPU time a process has used so far, in clock ticks.
long cpu_ticks_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::atol(field.c_str());
    return ticks;
}

double mb(long kib) { return double(kib) / 1000 * 1.024; }

// What the desktop program of a row is given: agents.json letting agents read
// and change every context (exec is a change) and reach every host, and
// app-prefs.json with the tour done, no update checks and the refresh Off, so
// that between the rows' requests it does not reload its window's lists and
// what it spends is spent serving them.
std::string write_desktop_files(const fs::path& data) {
    agent::Policy policy;
    policy.default_kube.write = agent::AccessMode::Allow;
    policy.default_host = agent::AccessMode::Allow;
    if (auto saved = agent::save_agent_policy(policy, data); !saved) return "agents.json: " + saved.error().chain();
    app::AppSettings settings;
    settings.refresh_secs = 0;
    settings.auto_update = false;
    Json prefs = Json::object();
    prefs["settings"] = settings.to_json();
    prefs["onboarded"] = app::current_version();
    if (!(std::ofstream(data / "app-prefs.json") << prefs.dump(2))) return "app-prefs.json could not be written";
    return {};
}

// The desktop program started with exactly `env`, its log in `log`; ends with
// this process, even when it is killed: a window left running would keep
// serving agents from a folder that is gone. -1 when it could not start.
pid_t start_desktop(const std::string& app, std::vector<std::string> env, const fs::path& log) {
    std::vector<char*> e;
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    std::string program = app;
    char* argv[] = {program.data(), nullptr};
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC), out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    const pid_t pid = in < 0 || out < 0 || err < 0 ? -1 : ::fork();
    if (pid == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        ::execve(argv[0], argv, e.data());
        ::_exit(127);
    }
    for (const int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
    return pid;
}

// Settled: under 20 ms of CPU in half a second. Empty when it settled; `pid`
// becomes -1 when the program ended meanwhile.
std::string wait_settled(pid_t& pid, Clock::time_point deadline) {
    const long settled = std::max(1L, ::sysconf(_SC_CLK_TCK) / 50);
    for (long before = cpu_ticks_of(pid);;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return "the desktop program ended";
        }
        const long after = cpu_ticks_of(pid);
        if (after - before < settled) return {};
        if (Clock::now() > deadline) return "the desktop program did not settle after its start";
        before = after;
    }
}

// The program keeps no state a rough end would lose here; SIGTERM ends it,
// SIGKILL only when it has not ended after ten seconds.
void stop_desktop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The CPU seconds a process has used so far.
double cpu_seconds_of(pid_t pid) { return double(cpu_ticks_of(pid)) / double(::sysconf(_SC_CLK_TCK)); }

// The desktop program as a user's agent meets it: the real program, started
// offscreen with the desk's folders as its home, runtime and data folders,
// its window open on the desk's cluster (write_desktop_files says what it is
// given). Stopped when this ends.
class DesktopDesk {
public:
    DesktopDesk(const fs::path& base, const std::string& name, int pods, const std::string& app, const std::string& cli,
                const std::string& created = kFixedCreation)
        : desk_(base, name, pods, created) {
        problem_ = start(name, app, cli);
    }
    ~DesktopDesk() { stop_desktop(pid_); }
    DesktopDesk(const DesktopDesk&) = delete;
    DesktopDesk& operator=(const DesktopDesk&) = delete;

    const Desk& desk() const { return desk_; }
    // Empty once the program serves agents.
    const std::string& problem() const { return problem_; }
    // Its sizes now, with its peak reset to them: what its start-up and its
    // window's first load took does not count as serving.
    Resident begin_serving() {
        std::ofstream clear("/proc/" + std::to_string(pid_) + "/clear_refs");
        clear << "5";
        clear.close();
        peak_reset_ = !clear.fail();
        return resident_of(pid_);
    }
    Resident now() const { return resident_of(pid_); }
    // False when the kernel would not reset the peak: it is then the peak since the start.
    bool peak_reset() const { return peak_reset_; }
    pid_t pid() const { return pid_; }

private:
    std::string start(const std::string& name, const std::string& app, const std::string& cli) {
        if (desk_.kubeconfig.empty()) return "the API server did not start";
        if (app.empty()) return "no desktop program was built";
        // Its runtime folder too, which must be the owner's alone.
        fs::permissions(desk_.root, fs::perms::owner_all, fs::perm_options::replace);
        const fs::path data = desk_.root / "data";
        if (auto problem = write_desktop_files(data); !problem.empty()) return problem;
        const fs::path log = desk_.root / "app.log";
        pid_ = start_desktop(app,
                             {"HOME=" + desk_.root.string(), "XDG_RUNTIME_DIR=" + desk_.root.string(),
                              "KELMO_DATA_DIR=" + data.string(), "KUBECONFIG=" + desk_.kubeconfig, "PATH=/usr/bin:/bin",
                              "QT_QPA_PLATFORM=offscreen", "KELMO_LOG=info"},
                             log);
        if (pid_ < 0) return "the desktop program could not be started: " + app;

        // Serving once `kelmo status` is answered, its window's first load shown and settled.
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        const std::string shown = "snapshot of " + name + " shown:";
        const auto ended = [&]() -> std::optional<std::string> {
            if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return std::nullopt;
            pid_ = -1;
            return "the desktop program ended: " + read_all(log);
        };
        for (bool answers = false, loaded = false; !(answers && loaded);) {
            if (auto gone = ended()) return *gone;
            if (Clock::now() > deadline)
                return answers ? "the desktop program's window did not show its cluster"
                               : "the desktop program's agent socket did not answer";
            loaded = loaded || read_all(log).find(shown) != std::string::npos;
            answers = answers || run({cli, "status"}, desk_.env(), "").status == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return wait_settled(pid_, deadline);
    }

    Desk desk_;
    pid_t pid_ = -1;
    bool peak_reset_ = false;
    std::string problem_;
};

// The desktop program's sizes over a row's requests, and the console program's peak.
std::string serving_note(const Resident& before, const Resident& after, bool peak_reset, long cli_kib) {
    char b[320];
    std::snprintf(b, sizeof b,
                  "the app %.0f MB before serving, its peak %s %.0f MB (+%.0f), %.0f MB after; the console program's "
                  "peak %.0f MB",
                  mb(before.rss_kib), peak_reset ? "while serving" : "since its start", mb(after.peak_kib),
                  mb(after.peak_kib - before.rss_kib), mb(after.rss_kib), mb(cli_kib));
    return b;
}

void add_note(Row& row, const std::string& note) { row.note = row.checked ? note : row.note + "; " + note; }

// Ten and a half days ago, to the second: both programs print that age as
// "10d" from ten to eleven days, so two listings made a moment apart show
// the same age unless one of them gets it wrong.
std::string creation_for_stable_age() {
    const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(252));
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return b;
}

// Where two outputs first differ: the line's number and both lines.
std::string first_difference(const std::string& ours, const std::string& theirs) {
    std::istringstream a(ours), b(theirs);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool more_a = bool(std::getline(a, la)), more_b = bool(std::getline(b, lb));
        if (!more_a && !more_b) return "the end of the last line";
        if (more_a && more_b && la == lb) continue;
        return "line " + std::to_string(line) + ": \"" + (more_a ? la : "(none)") + "\" for \"" + (more_b ? lb : "(none)") +
               "\"";
    }
}

Row kube_get(const fs::path& base, const std::string& app, const std::string& cli, const Kubectl& kubectl, int pods,
             int pairs) {
    Row row{"`kube get pods -A`, " + std::to_string(pods) + " pods", Unit::Seconds, "kubectl"};
    DesktopDesk desktop(base, "get-" + std::to_string(pods), pods, app, cli, creation_for_stable_age());
    if (!desktop.problem().empty()) {
        fail(row, desktop.problem());
        return row;
    }
    const Desk& desk = desktop.desk();
    const auto out_ours = (desk.root / "ours.txt").string(), out_peer = (desk.root / "peer.txt").string();
    const auto err = (desk.root / "err.txt").string();
    const auto kubectl_get = [&] {
        auto x = run({kubectl.path, "--kubeconfig=" + desk.kubeconfig, "--cache-dir=" + (desk.root / "cache").string(),
                      "get", "pods", "-A"},
                     {"HOME=" + desk.root.string()}, out_peer, err);
        row.peer_cpu.push_back(x.cpu_seconds);
        return x;
    };
    // kubectl's listing, a header and a line a pod, is what every listing of
    // the row must be, byte for byte: kubectl's own too.
    if (kubectl_get().status != 0) {
        fail(row, "kubectl get: " + read_all(err));
        return row;
    }
    const std::string reference = read_all(out_peer);
    if (std::count(reference.begin(), reference.end(), '\n') != pods + 1)
        fail(row, "kubectl listed other than " + std::to_string(pods) + " pods");
    const auto check = [&](const std::string& file, const char* who) {
        const auto listed = read_all(file);
        if (listed != reference)
            fail(row, std::string(who) + ": the listing differs from kubectl's first at " + first_difference(listed, reference));
    };
    long cli_kib = 0;
    const auto before = desktop.begin_serving();
    alternate(
        pairs, row,
        [&] {
            const double app_before = cpu_seconds_of(desktop.pid());
            auto x = run({cli, "kube", "get", "pods", "-A"}, desk.env(), out_ours, err);
            const double app_cpu = cpu_seconds_of(desktop.pid()) - app_before;
            row.ours_cpu.push_back(x.cpu_seconds + app_cpu);
            row.ours_cpu_parts["the console program"].push_back(x.cpu_seconds);
            row.ours_cpu_parts["the desktop program"].push_back(app_cpu);
            cli_kib = std::max(cli_kib, x.max_rss_kib);
            if (x.status != 0) fail(row, "kelmo kube get: " + read_all(err));
            else check(out_ours, "ours");
            return x.seconds;
        },
        [&] {
            auto x = kubectl_get();
            if (x.status != 0) fail(row, "kubectl get: " + read_all(err));
            else check(out_peer, "kubectl");
            return x.seconds;
        });
    const auto served = desktop.now();
    // Once more with --json (not timed): the data comes too, and holds every pod.
    const auto json_before = desktop.begin_serving();
    auto x = run({cli, "kube", "get", "pods", "-A", "--json"}, desk.env(), out_ours, err);
    const auto json_served = desktop.now();
    const auto listed = Json::parse(read_all(out_ours), nullptr, false);
    if (x.status != 0 || !listed.is_object() || !listed.contains("items") || listed["items"].size() != std::size_t(pods))
        fail(row, "kelmo kube get --json did not list every pod");
    add_note(row, serving_note(before, served, desktop.peak_reset(), cli_kib) + "; with --json " +
                      serving_note(json_before, json_served, desktop.peak_reset(), x.max_rss_kib));
    return row;
}

// The probe: the desktop program's `--probe <context>` connects, reads the
// cluster's version and the lists of its first look and prints one line. The
// peer is one kubectl process reading the same lists (`get` of those types,
// -A, -o name: each object's kind and name a line); it skips the version and
// the metrics and Argo CD lists that the probe also asks for.
#ifndef KELMO_APP_PATH
#define KELMO_APP_PATH ""
#endif
constexpr const char* kProbeLists =
    "nodes,namespaces,pods,deployments,services,events,daemonsets,statefulsets,replicasets,jobs,cronjobs,ingresses,"
    "endpoints,networkpolicies,configmaps,secrets,horizontalpodautoscalers,persistentvolumeclaims,persistentvolumes,"
    "storageclasses,serviceaccounts,roles,clusterroles,rolebindings,clusterrolebindings,customresourcedefinitions";

Row probe(const fs::path& base, const std::string& app, const Kubectl& kubectl, int pods, int pairs) {
    // Both read the same 26 lists and print little: the probe one line (it also reads the version and
    // tries the metrics and Argo CD lists), kubectl each object's kind and name.
    Row row{"the probe, " + std::to_string(pods) + " pods (one line; kubectl: the same lists, -o name)", Unit::Seconds,
            "kubectl"};
    Desk desk(base, "probe", pods);
    if (desk.kubeconfig.empty()) {
        fail(row, "the API server did not start");
        return row;
    }
    const auto out_ours = (desk.root / "ours.txt").string(), out_peer = (desk.root / "peer.txt").string();
    const auto err = (desk.root / "err.txt").string();
    const std::string pods_word = "pods=" + std::to_string(pods) + "/" + std::to_string(pods) + " ";
    alternate(
        pairs, row,
        [&] {
            auto x = run({app, "--probe", "probe"}, desk.env(), out_ours, err);
            row.ours_cpu.push_back(x.cpu_seconds);
            const auto line = read_all(out_ours);
            if (x.status != 0) fail(row, "kelmo --probe: " + read_all(err));
            else if (!line.starts_with("OK context=probe ") || line.find(pods_word) == std::string::npos)
                fail(row, "kelmo --probe said: " + line);
            return x.seconds;
        },
        [&] {
            auto x = run({kubectl.path, "--kubeconfig=" + desk.kubeconfig, "--cache-dir=" + (desk.root / "cache").string(),
                          "get", kProbeLists, "-A", "-o", "name"},
                         {"HOME=" + desk.root.string()}, out_peer, err);
            row.peer_cpu.push_back(x.cpu_seconds);
            if (x.status != 0) {
                fail(row, "kubectl get: " + read_all(err));
                return x.seconds;
            }
            std::istringstream listed(read_all(out_peer));
            std::size_t listed_pods = 0;
            for (std::string line; std::getline(listed, line);) listed_pods += line.starts_with("pod/");
            if (listed_pods != std::size_t(pods)) fail(row, "kubectl listed " + std::to_string(listed_pods) + " pods");
            return x.seconds;
        });
    return row;
}

std::vector<Row> kube_exec(const fs::path& base, const std::string& app, const std::string& cli, const Kubectl& kubectl,
                           int pairs) {
    DesktopDesk desktop(base, "exec", 1, app, cli);
    const Desk& desk = desktop.desk();
    std::vector<Row> rows;
    // Random bytes, so that a piece lost, doubled or out of place shows in the byte compare.
    const auto payload_file = desk.root / "payload.bin";
    const std::string payload = random_bytes(kExecBytes, 11);
    std::ofstream(payload_file, std::ios::binary).write(payload.data(), std::streamsize(payload.size()));
    const auto out = (desk.root / "out.bin").string(), err = (desk.root / "err.txt").string();
    for (const bool bulk : {true, false}) {
        Row row{bulk ? "exec, 64 MiB of output" : "exec, a short command", Unit::Seconds, "kubectl"};
        if (!desktop.problem().empty()) {
            fail(row, desktop.problem());
            rows.push_back(std::move(row));
            continue;
        }
        const std::vector<std::string> cmd = bulk ? std::vector<std::string>{"cat", payload_file.string()}
                                                  : std::vector<std::string>{"true"};
        const std::string expected = bulk ? payload : std::string();
        const auto check = [&](const Exit& x, const char* who) {
            if (x.status != 0) {
                fail(row, std::string(who) + ": " + read_all(err));
                return;
            }
            const auto got = read_all(out);
            if (got == expected) return;
            const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
            fail(row, std::string(who) + ": the output differs from the command's from byte " + std::to_string(at) + " (" +
                          std::to_string(got.size()) + " bytes for " + std::to_string(expected.size()) + ")");
        };
        long cli_kib = 0;
        const auto before = desktop.begin_serving();
        alternate(
            pairs, row,
            [&] {
                std::vector<std::string> a{cli, "kube", "exec", "web-0", "--"};
                a.insert(a.end(), cmd.begin(), cmd.end());
                const double app_before = cpu_seconds_of(desktop.pid());
                auto x = run(a, desk.env(), out, err);
                const double app_cpu = cpu_seconds_of(desktop.pid()) - app_before;
                row.ours_cpu.push_back(x.cpu_seconds + app_cpu);
                row.ours_cpu_parts["the console program"].push_back(x.cpu_seconds);
                row.ours_cpu_parts["the desktop program"].push_back(app_cpu);
                cli_kib = std::max(cli_kib, x.max_rss_kib);
                check(x, "kelmo kube exec");
                return x.seconds;
            },
            [&] {
                std::vector<std::string> a{kubectl.path, "--kubeconfig=" + desk.kubeconfig,
                                           "--cache-dir=" + (desk.root / "cache").string(), "exec", "web-0", "--"};
                a.insert(a.end(), cmd.begin(), cmd.end());
                auto x = run(a, {"HOME=" + desk.root.string()}, out, err);
                row.peer_cpu.push_back(x.cpu_seconds);
                check(x, "kubectl exec");
                return x.seconds;
            });
        add_note(row, serving_note(before, desktop.now(), desktop.peak_reset(), cli_kib));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- forwards -----------------------------------------------------------

int listen_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 512);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const auto k = ::send(fd, p, std::min<std::size_t>(n, 1 << 20), MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

// A loopback "pod": per connection, `serve` runs on its own thread.
class Target {
public:
    explicit Target(std::function<void(int)> serve) : serve_(std::move(serve)) {
        fd_ = listen_loopback(port_);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::thread([this, c] {
                    serve_(c);
                    ::close(c);
                }).detach();
            }
        });
    }
    ~Target() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    std::function<void(int)> serve_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// What receive_hashed took in.
struct HashedReceive {
    std::size_t got = 0;  // every byte, those past the limit too
    std::string sum;      // of the first `limit` bytes
};

// Receives into `buf` until the peer ends (or, with `stop_at_limit`, once
// `limit` bytes are in) while a second thread hashes what has come, so the
// sum never holds the reader back: both sides of a row are measured by the
// forward alone. `at_end` runs on the reader as soon as the last byte is in.
HashedReceive receive_hashed(int fd, std::size_t limit, bool stop_at_limit, std::string& buf,
                             const std::function<void()>& at_end) {
    constexpr std::size_t kStep = 4u << 20;
    if (buf.size() < limit) buf.assign(limit, '\0');
    std::mutex mu;
    std::condition_variable cv;
    std::size_t in = 0;
    bool ended = false;
    Sha256 h;
    std::thread hasher([&] {
        std::size_t done = 0;
        for (;;) {
            std::size_t upto = 0;
            bool last = false;
            {
                std::unique_lock lock(mu);
                cv.wait(lock, [&] { return ended || in - done >= kStep; });
                upto = in;
                last = ended;
            }
            if (upto > done) h.add(buf.data() + done, upto - done);
            done = upto;
            if (last) return;
        }
    });
    HashedReceive r;
    std::vector<char> beyond(1 << 16);
    for (;;) {
        ssize_t n = 0;
        if (r.got < limit) n = ::recv(fd, buf.data() + r.got, std::min<std::size_t>(limit - r.got, 1 << 20), 0);
        else if (stop_at_limit) break;
        else n = ::recv(fd, beyond.data(), beyond.size(), 0);
        if (n <= 0) break;
        const std::size_t before = r.got;
        r.got += std::size_t(n);
        if (before < limit && (r.got / kStep != before / kStep || r.got >= limit)) {
            std::lock_guard lock(mu);
            in = std::min(r.got, limit);
            cv.notify_one();
        }
    }
    at_end();
    {
        std::lock_guard lock(mu);
        in = std::min(r.got, limit);
        ended = true;
        cv.notify_one();
    }
    hasher.join();
    r.sum = h.hex_digest();
    return r;
}

// The connections row's exchange, as a client's small request and its answer.
constexpr char kSmallRequest[] = "GET /ping\n";
constexpr char kSmallAnswer[] = "pong\n";

// The forward rows' pods and the test API server that reaches them.
// Download: the pod sends the payload and closes. Upload: the pod reads the
// payload's size and answers with the SHA-256 of what it read. Connections:
// the pod reads a small request and answers it, then closes.
struct ForwardPods {
    explicit ForwardPods(const std::string& payload)
        : down([&payload](int c) { send_all(c, payload.data(), payload.size()); }),
          up([this](int c) {
              // One upload at a time: the buffer is kept from one to the next.
              const auto r = receive_hashed(c, kBulk, true, up_buffer, [] {});
              const auto sum = r.got == kBulk ? r.sum : std::string("short");
              send_all(c, sum.data(), sum.size());
          }),
          small([](int c) {
              char request[sizeof kSmallRequest - 1];
              std::size_t got = 0;
              while (got < sizeof request) {
                  const auto n = ::recv(c, request + got, sizeof request - got, 0);
                  if (n <= 0) return;
                  got += std::size_t(n);
              }
              if (std::memcmp(request, kSmallRequest, sizeof request) == 0) send_all(c, kSmallAnswer, sizeof kSmallAnswer - 1);
          }) {
        server.load("apiVersion: v1\nkind: Pod\nmetadata: {name: web-0, namespace: shop}\n"
                    "status: {phase: Running, conditions: [{type: Ready, status: \"True\"}]}\n");
        server.set_port_target("shop", "web-0", 8080, down.port());
        server.set_port_target("shop", "web-0", 8081, small.port());
        server.set_port_target("shop", "web-0", 8082, up.port());
    }
    std::string write_kubeconfig(const fs::path& path) const {
        kelmo::test::KubeconfigOptions options;
        options.context = "forward-peers";
        options.ns = "shop";  // the desktop program's window lists the pod there
        return server.write_kubeconfig(path.string(), options);
    }
    std::string up_buffer;
    Target down, up, small;
    kelmo::test::KubeApiServer server;
};

constexpr unsigned kPayloadSeed = 11;

// The child side (`--apart forward-server`): serves until its stdin ends.
int serve_forward_apart(const fs::path& root) {
    const std::string payload = random_bytes(kBulk, kPayloadSeed);
    ForwardPods pods(payload);
    pods.write_kubeconfig(root / "kubeconfig.tmp");
    fs::rename(root / "kubeconfig.tmp", root / "kubeconfig");
    answer_counts([&] { return pods.server.http().connections(); });
    return 0;
}

// Whether something listens on 127.0.0.1:port (read from /proc/net/tcp, so no
// connection is made to learn it).
bool listening_on(std::uint16_t port) {
    std::ifstream in("/proc/net/tcp");
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == want && state == "0A") return true;
    }
    return false;
}

// A free loopback port now (the listener that found it is closed again).
std::uint16_t free_port() {
    std::uint16_t port = 0;
    const int fd = listen_loopback(port);
    ::close(fd);
    return port;
}

// The desktop program with a forward of each of the pod's three ports, opened
// as a user opens one: its window on the forward server's cluster, the pod's
// row, its Port Forward action, the remote and local ports typed into the
// dialog and submitted (a KELMO_KA script). Stopped when this ends.
class ForwardDesk {
public:
    ForwardDesk(const fs::path& root, const std::string& kubeconfig, const std::string& app,
                const std::map<int, std::uint16_t>& ports)
        : root_(root) {
        problem_ = start(kubeconfig, app, ports);
    }
    ~ForwardDesk() { stop_desktop(pid_); }
    ForwardDesk(const ForwardDesk&) = delete;
    ForwardDesk& operator=(const ForwardDesk&) = delete;
    const std::string& problem() const { return problem_; }
    pid_t pid() const { return pid_; }

private:
    std::string start(const std::string& kubeconfig, const std::string& app, const std::map<int, std::uint16_t>& ports) {
        if (app.empty()) return "no desktop program was built";
        fs::create_directories(root_ / "data");
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
        if (auto problem = write_desktop_files(root_ / "data"); !problem.empty()) return problem;
        std::string script;
        for (const auto& [remote, local] : ports)
            script += "find:web-0;action:pf;type:remote=" + std::to_string(remote) + ";type:local=" + std::to_string(local) +
                      ";submit;wait:1000;";
        const fs::path log = root_ / "app.log";
        pid_ = start_desktop(app,
                             {"HOME=" + root_.string(), "XDG_RUNTIME_DIR=" + root_.string(),
                              "KELMO_DATA_DIR=" + (root_ / "data").string(), "KUBECONFIG=" + kubeconfig,
                              "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen", "KELMO_LOG=info", "KELMO_VIEW=pods",
                              "KELMO_KA=" + script},
                             log);
        if (pid_ < 0) return "the desktop program could not be started: " + app;
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        for (;;) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "the desktop program ended: " + read_all(log);
            }
            bool all = true;
            for (const auto& [remote, local] : ports) all = all && listening_on(local);
            if (all) break;
            if (Clock::now() > deadline) return "the desktop program's forwards did not listen: " + read_all(log);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return wait_settled(pid_, deadline);
    }

    fs::path root_;
    pid_t pid_ = -1;
    std::string problem_;
};

// The rows `row_wanted` names ("download", "upload", "connections"), over one
// server, ours through the desktop program and kubectl port-forward, each
// forwarding the pod's three ports. The server counts its TCP connections, so
// the notes say how many each side made.
std::vector<Row> forwards(const fs::path& base, const std::string& app, const Kubectl& kubectl, int pairs,
                          const std::function<bool(const std::string&)>& row_wanted) {
    const std::string payload = random_bytes(kBulk, kPayloadSeed);
    const std::string payload_sum = sha256_of(payload);
    const fs::path dir = base / "forward";
    fs::create_directories(dir);
    // The server and the pods run in a process of their own, as a cluster
    // does: neither side shares threads or an allocator with what serves both.
    ApartApiServer apart(dir, std::vector<std::string>{"forward-server", dir.string()});
    const std::string kubeconfig = apart.kubeconfig;

    std::map<int, std::uint16_t> ours;
    for (int port : {8080, 8081, 8082}) ours[port] = free_port();
    ForwardDesk desk(base / "forward-desk", kubeconfig, app, ours);
    kelmo::test::KubectlProcess process(kubectl.path, kubeconfig, dir.string(),
                                        {"port-forward", "-n", "shop", "pod/web-0", ":8080", ":8081", ":8082"});
    std::map<int, std::uint16_t> peer;
    if (auto out = process.wait_for_output(" -> 8082", std::chrono::seconds(30))) {
        for (int port : {8080, 8081, 8082}) {
            const auto end = out->find(" -> " + std::to_string(port));
            const auto at = out->rfind("127.0.0.1:", end);
            peer[port] = std::uint16_t(std::atoi(out->c_str() + at + 10));
        }
    }
    Row download{"forward download pod->local, 256 MiB", Unit::MiBps, "kubectl port-forward"};
    Row upload{"forward upload local->pod, 256 MiB", Unit::MiBps, "kubectl port-forward"};
    Row conns{"forward new connections, 8 clients at once, request and answer", Unit::PerSecond, "kubectl port-forward"};
    if (kubeconfig.empty() || !desk.problem().empty() || peer.size() != 3) {
        std::vector<Row> out;
        for (Row* r : {&download, &upload, &conns}) {
            if (!row_wanted(r == &download ? "download" : r == &upload ? "upload" : "connections")) continue;
            fail(*r, kubeconfig.empty()            ? std::string("the API server did not start")
                     : !desk.problem().empty() ? "our forward did not start: " + desk.problem()
                                               : "kubectl port-forward did not start: " + process.errors());
            out.push_back(*r);
        }
        return out;
    }
    const double mib = double(kBulk) / (1 << 20);
    std::string down_buffer;
    const auto read_down = [&](std::uint16_t port, Row& row) {
        const auto t = Clock::now();
        const int fd = connect_loopback(port);
        double s = 0;
        const auto r = receive_hashed(fd, kBulk, false, down_buffer, [&] { s = since(t); });
        if (fd >= 0) ::close(fd);
        if (r.got != kBulk || r.sum != payload_sum) fail(row, "a download's sum differs");
        return mib / s;
    };
    const auto send_up = [&](std::uint16_t port, Row& row) {
        const auto t = Clock::now();
        const int fd = connect_loopback(port);
        bool ok = fd >= 0 && send_all(fd, payload.data(), payload.size());
        std::string answer(64, '\0');
        std::size_t got = 0;
        while (ok && got < answer.size()) {
            const auto n = ::recv(fd, answer.data() + got, answer.size() - got, 0);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        const double s = since(t);
        if (fd >= 0) ::close(fd);
        if (answer != payload_sum) fail(row, "an upload's sum differs");
        return mib / s;
    };
    // kConnections in all from 8 clients at once; each connection sends the
    // request, reads the answer until the pod closes, and checks it.
    constexpr int kClients = 8;
    const auto connections = [&](std::uint16_t port, Row& row) {
        constexpr std::size_t answer = sizeof kSmallAnswer - 1;
        std::atomic<int> ok{0};
        const auto t = Clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                for (int i = 0; i < kConnections / kClients; ++i) {
                    const int fd = connect_loopback(port);
                    const bool sent = fd >= 0 && send_all(fd, kSmallRequest, sizeof kSmallRequest - 1);
                    char buf[16];
                    std::size_t got = 0;
                    for (;;) {
                        const auto n = !sent ? 0 : ::recv(fd, buf + got, sizeof buf - got, 0);
                        if (n <= 0) break;
                        got += std::size_t(n);
                    }
                    if (fd >= 0) ::close(fd);
                    if (got == answer && std::memcmp(buf, kSmallAnswer, answer) == 0) ++ok;
                }
            });
        for (auto& c : clients) c.join();
        const double s = since(t);
        const int made = kConnections / kClients * kClients;
        if (ok != made) fail(row, std::to_string(made - ok) + " connections failed");
        return double(ok) / s;
    };
    // One run of a side: its CPU seconds, the API server's new connections and CPU seconds.
    struct ServerSide {
        std::vector<double> connections, cpu;
    };
    std::map<Row*, std::pair<ServerSide, ServerSide>> server;
    const auto measured = [&](Row& row, bool ours_side, const std::function<double()>& go) {
        const pid_t pid = ours_side ? desk.pid() : process.pid();
        const double cpu = cpu_seconds_of(pid), server_cpu = cpu_seconds_of(apart.pid());
        const auto before = apart.connections();
        const double figure = go();
        const auto after = apart.connections();
        (ours_side ? row.ours_cpu : row.peer_cpu).push_back(cpu_seconds_of(pid) - cpu);
        auto& side = ours_side ? server[&row].first : server[&row].second;
        side.cpu.push_back(cpu_seconds_of(apart.pid()) - server_cpu);
        if (before && after) side.connections.push_back(double(*after - *before));
        return figure;
    };
    const auto note_server = [&](Row& row) {
        auto& [o, p] = server[&row];
        // The warm-up pair's figures are not the row's.
        for (auto* v : {&o.connections, &o.cpu, &p.connections, &p.cpu})
            if (v->size() > 1) v->erase(v->begin());
        char b[320];
        std::snprintf(b, sizeof b,
                      "per run (median), the API server's new connections: ours %.0f, kubectl %.0f, and its CPU: "
                      "ours %.2f s, kubectl %.2f s; ours: the desktop program's forward, opened in its Port Forward "
                      "dialog",
                      median(o.connections), median(p.connections), median(o.cpu), median(p.cpu));
        add_note(row, b);
    };
    std::vector<Row> out;
    if (row_wanted("download")) {
        alternate(
            pairs, download, [&] { return measured(download, true, [&] { return read_down(ours[8080], download); }); },
            [&] { return measured(download, false, [&] { return read_down(peer[8080], download); }); });
        note_server(download);
        out.push_back(download);
    }
    if (row_wanted("upload")) {
        alternate(
            pairs, upload, [&] { return measured(upload, true, [&] { return send_up(ours[8082], upload); }); },
            [&] { return measured(upload, false, [&] { return send_up(peer[8082], upload); }); });
        note_server(upload);
        out.push_back(upload);
    }
    if (row_wanted("connections")) {
        alternate(
            pairs, conns, [&] { return measured(conns, true, [&] { return connections(ours[8081], conns); }); },
            [&] { return measured(conns, false, [&] { return connections(peer[8081], conns); }); });
        note_server(conns);
        out.push_back(conns);
    }
    return out;
}

// ---- SSH ------------------------------------------------------------------

#ifndef KELMO_PEERS_SSH_CHILD
#define KELMO_PEERS_SSH_CHILD "bench_peers_ssh_child"
#endif
#ifndef KELMO_PEERS_HELM_CHILD
#define KELMO_PEERS_HELM_CHILD "bench_peers_helm_child"
#endif

// The child program of ours for a row family, beside this one; empty (and
// every row failed) when it is not built.
std::string child_program(const char* name, std::initializer_list<Row*> rows) {
    const std::string path = beside_self(name);
    if (::access(path.c_str(), X_OK) == 0) return path;
    for (Row* r : rows) fail(*r, "no " + path + ": build " + name);
    return {};
}

constexpr const char* kCipher = "aes256-gcm@openssh.com";
constexpr const char* kKex = "curve25519-sha256";

std::vector<std::string> openssh_options(const ssh::test::Sshd& sshd) {
    return {"-F", "/dev/null", "-i", sshd.key_path("ed25519"), "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", std::string("Ciphers=") + kCipher, "-o",
            std::string("KexAlgorithms=") + kKex, "-o", "Compression=no"};
}

// What our child program needs to reach the sshd.
std::vector<std::string> ours_env(const ssh::test::Sshd& sshd) {
    return {"KELMO_PEERS_PORT=" + std::to_string(sshd.port()), "KELMO_PEERS_KEY=" + sshd.key_path("ed25519"),
            "KELMO_PEERS_HOSTKEY=" + sshd.dir() + "/host_ed25519.pub"};
}

// An X server of its own for the desktop program of the SSH rows, on the
// first free display: the owner unlocks the vault there by typing, as a user
// does. Stopped when this ends.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp"};
        std::vector<char*> a;
        for (auto& x : args) a.push_back(x.data());
        a.push_back(nullptr);
        const bool spawned = posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (!spawned) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        // It writes its display number once it listens.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    std::string display;  // empty when it did not start

private:
    pid_t pid_ = -1;
};

constexpr const char* kDeskHost = "bench";
constexpr const char* kVaultPassword = "bench-peers-master-password";

// The desktop program of the SSH rows as a user has set it up: a vault with an
// account, the sshd's user key, its host key trusted and a host "bench" that
// uses them, agents allowed on every host. It runs on its own X server, and
// the vault is unlocked by typing the master password into its unlock form.
class SshDesk {
public:
    SshDesk(const fs::path& base, const ssh::test::Sshd& sshd, const std::string& app, const std::string& cli)
        : root_(base / "ssh-desk") {
        problem_ = start(sshd, app, cli);
    }
    ~SshDesk() { stop_desktop(pid_); }
    SshDesk(const SshDesk&) = delete;
    SshDesk& operator=(const SshDesk&) = delete;

    const std::string& problem() const { return problem_; }
    pid_t pid() const { return pid_; }
    // What the console program needs to find the desktop program; it never starts one of its own.
    std::vector<std::string> env() const {
        return {"HOME=" + root_.string(), "XDG_RUNTIME_DIR=" + root_.string(),
                "KELMO_DATA_DIR=" + (root_ / "data").string(), "KELMO_APP=/nonexistent", "CLAUDECODE=1"};
    }
    const fs::path& root() const { return root_; }

private:
    std::string make_vault(const ssh::test::Sshd& sshd) {
        auto opened = vault::Vault::open(root_ / "data");
        if (!opened) return "the vault: " + opened.error().chain();
        auto& v = *opened;
        if (auto made = v.create_local_account_blocking("Bench", "bench@example.org", kVaultPassword); !made)
            return "the vault's account: " + made.error().chain();
        const auto folder = v.vaults().front().id;
        vault::SshKey key;
        key.label = "bench key";
        key.private_key = sshd.private_key("ed25519");
        auto key_id = v.save_item_blocking(std::nullopt, folder, key);
        const auto kh = sshd.known_host();
        auto known = v.save_item_blocking(
            std::nullopt, folder,
            vault::KnownHost{ssh::target_label("127.0.0.1", sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
        vault::Host host;
        host.label = kDeskHost;
        host.address = "127.0.0.1";
        host.port = sshd.port();
        host.username = sshd.user();
        if (key_id) host.key = *key_id;
        auto host_id = v.save_item_blocking(std::nullopt, folder, host);
        if (!key_id || !known || !host_id) return "the vault's items could not be saved";
        return {};
    }

    bool unlocked(const std::string& cli) {
        const auto out = (root_ / "status.json").string();
        if (run({cli, "status", "--json"}, env(), out).status != 0) return false;
        const auto j = Json::parse(read_all(out), nullptr, false);
        return j.is_object() && j.value("vault", "") == "unlocked";
    }

    std::string start(const ssh::test::Sshd& sshd, const std::string& app, const std::string& cli) {
        if (app.empty()) return "no desktop program was built";
        if (::access("/usr/bin/xdotool", X_OK) != 0) return "no /usr/bin/xdotool to type the master password";
        fs::create_directories(root_ / "data");
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
        if (auto problem = write_desktop_files(root_ / "data"); !problem.empty()) return problem;
        if (auto problem = make_vault(sshd); !problem.empty()) return problem;
        if (x_.display.empty()) return "Xvfb did not start";
        const fs::path log = root_ / "app.log";
        pid_ = start_desktop(app,
                             {"HOME=" + root_.string(), "XDG_RUNTIME_DIR=" + root_.string(),
                              "KELMO_DATA_DIR=" + (root_ / "data").string(), "KUBECONFIG=" + (root_ / "none").string(),
                              "PATH=/usr/bin:/bin", "DISPLAY=" + x_.display, "QT_QPA_PLATFORM=xcb",
                              "KELMO_APP_MODE=ssh", "KELMO_SIZE=1440x900", "KELMO_LOG=info"},
                             log);
        if (pid_ < 0) return "the desktop program could not be started: " + app;
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        for (;;) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "the desktop program ended: " + read_all(log);
            }
            if (run({cli, "status"}, env(), "").status == 0) break;
            if (Clock::now() > deadline) return "the desktop program's agent socket did not answer";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The unlock form of the SSH side at 1440x900: its master password field.
        const std::vector<std::string> x{"DISPLAY=" + x_.display};
        for (int attempt = 0; attempt < 3 && !unlocked(cli); ++attempt) {
            run({"/usr/bin/xdotool", "search", "--sync", "--name", "Kelmo"}, x, "");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            run({"/usr/bin/xdotool", "mousemove", "1076", "490", "click", "1"}, x, "");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            run({"/usr/bin/xdotool", "type", "--delay", "2", kVaultPassword}, x, "");
            run({"/usr/bin/xdotool", "key", "Return"}, x, "");
            for (int i = 0; i < 100 && !unlocked(cli); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!unlocked(cli)) return "the vault did not unlock in the desktop program";
        return wait_settled(pid_, deadline);
    }

    fs::path root_;
    Xvfb x_;
    pid_t pid_ = -1;
    std::string problem_;
};

// Ours through the desktop program beside OpenSSH, then the SSH library alone
// (bench_peers_ssh_child) beside it, on one sshd forced to the cipher and key
// exchange both sides use. Neither side of the console's rows syncs the copy
// it writes (sftp without -f); the library's download does, and so sftp does
// beside it (-f).
std::vector<Row> ssh_paths(const fs::path& base, const std::string& app, const std::string& cli, int pairs, bool through_app,
                           bool library_alone) {
    ssh::test::Sshd sshd(ssh::test::Sshd::Options{
        {"Subsystem sftp /usr/lib/openssh/sftp-server", std::string("Ciphers ") + kCipher,
         std::string("KexAlgorithms ") + kKex},
        false});
    Row app_cmd{"`kelmo ssh run bench -- true`", Unit::Seconds, "ssh"};
    Row app_down{"`kelmo ssh get`, 256 MiB", Unit::MiBps, "sftp get"};
    Row app_up{"`kelmo ssh put`, 256 MiB", Unit::MiBps, "sftp put"};
    Row cmd{"SSH library alone: a fresh command (`true`)", Unit::Seconds, "ssh"};
    Row down{"SSH library alone: SFTP download, 256 MiB", Unit::MiBps, "sftp get -f"};
    Row up{"SSH library alone: SFTP upload, 256 MiB", Unit::MiBps, "sftp put"};
    const auto all = {&app_cmd, &app_down, &app_up, &cmd, &down, &up};
    const auto rows = [&] {
        std::vector<Row> out;
        for (Row* r : all)
            if (r == &app_cmd || r == &app_down || r == &app_up ? through_app : library_alone) out.push_back(*r);
        return out;
    };
    if (!sshd.ok()) {
        for (Row* r : all) fail(*r, "no sshd: " + sshd.why_not());
        return rows();
    }
    const fs::path dir = sshd.dir();
    const auto err = (base / "ssh-err.txt").string();
    const auto target = sshd.user() + "@127.0.0.1";
    {
        const std::string bytes = random_bytes(kBulk, 5);
        std::ofstream(dir / "source.bin", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string sum = sha256_file(dir / "source.bin");
    const double mib = double(kBulk) / (1 << 20);
    const auto ssh_true = [&](Row& row) {
        std::vector<std::string> a{"/usr/bin/ssh"};
        auto o = openssh_options(sshd);
        a.insert(a.end(), o.begin(), o.end());
        a.insert(a.end(), {"-p", std::to_string(sshd.port()), target, "true"});
        auto x = run(a, {}, "", err);
        if (x.status != 0) fail(row, "ssh: " + read_all(err));
        row.peer_cpu.push_back(x.cpu_seconds);
        return x.seconds;
    };
    const auto sftp = [&](const std::string& line, Row& row) {
        ssh::test::write_file((dir / "batch").string(), line + "\n");
        std::vector<std::string> a{"/usr/bin/sftp", "-q"};
        auto o = openssh_options(sshd);
        a.insert(a.end(), o.begin(), o.end());
        a.insert(a.end(), {"-P", std::to_string(sshd.port()), "-b", (dir / "batch").string(), target});
        auto x = run(a, {}, "", err);
        if (x.status != 0) fail(row, "sftp: " + read_all(err));
        row.peer_cpu.push_back(x.cpu_seconds);
        return x.seconds;
    };
    const auto checked = [&](const fs::path& p, Row& row) {
        if (sha256_file(p) != sum) fail(row, "a copy's sum differs");
        fs::remove(p);
    };

    if (through_app) {
        SshDesk desk(base, sshd, app, cli);
        if (!desk.problem().empty()) {
            for (Row* r : {&app_cmd, &app_down, &app_up}) fail(*r, desk.problem());
        } else {
            long cli_kib = 0;
            // One run of the console program through the desktop program: both programs' CPU.
            const auto console = [&](std::vector<std::string> args, Row& row) {
                std::vector<std::string> a{cli};
                a.insert(a.end(), args.begin(), args.end());
                const double app_before = cpu_seconds_of(desk.pid());
                auto x = run(a, desk.env(), "", err);
                const double app_cpu = cpu_seconds_of(desk.pid()) - app_before;
                row.ours_cpu.push_back(x.cpu_seconds + app_cpu);
                row.ours_cpu_parts["the console program"].push_back(x.cpu_seconds);
                row.ours_cpu_parts["the desktop program"].push_back(app_cpu);
                cli_kib = std::max(cli_kib, x.max_rss_kib);
                if (x.status != 0) fail(row, "kelmo " + args[0] + " " + args[1] + ": " + read_all(err));
                return x.seconds;
            };
            alternate(
                pairs, app_cmd, [&] { return console({"ssh", "run", kDeskHost, "--", "true"}, app_cmd); },
                [&] { return ssh_true(app_cmd); });
            alternate(
                pairs, app_down,
                [&] {
                    const auto copy = desk.root() / "ours-down.bin";
                    const double s = console({"ssh", "get", std::string(kDeskHost) + ":" + (dir / "source.bin").string(),
                                              copy.string()},
                                             app_down);
                    checked(copy, app_down);
                    return mib / s;
                },
                [&] {
                    const auto copy = desk.root() / "peer-down.bin";
                    const double s = sftp("get " + (dir / "source.bin").string() + " " + copy.string(), app_down);
                    checked(copy, app_down);
                    return mib / s;
                });
            alternate(
                pairs, app_up,
                [&] {
                    const double s = console({"ssh", "put", (dir / "source.bin").string(),
                                              std::string(kDeskHost) + ":" + (dir / "ours-up.bin").string()},
                                             app_up);
                    checked(dir / "ours-up.bin", app_up);
                    return mib / s;
                },
                [&] {
                    const double s = sftp("put " + (dir / "source.bin").string() + " " + (dir / "peer-up.bin").string(), app_up);
                    checked(dir / "peer-up.bin", app_up);
                    return mib / s;
                });
            for (Row* r : {&app_cmd, &app_down, &app_up}) {
                char b[160];
                std::snprintf(b, sizeof b, "ours: the console program through the desktop program (vault host), the "
                                           "console's peak %.0f MB", mb(cli_kib));
                add_note(*r, b);
            }
        }
    }

    const std::string child = library_alone ? child_program(KELMO_PEERS_SSH_CHILD, {&cmd, &down, &up}) : "";
    if (child.empty()) {
        fs::remove(dir / "source.bin");
        return rows();
    }
    long cmd_kib = 0, down_kib = 0, up_kib = 0;
    const auto library = [&](std::vector<std::string> args, Row& row, long& kib) {
        std::vector<std::string> a{child};
        a.insert(a.end(), args.begin(), args.end());
        auto x = run(a, ours_env(sshd), "", err);
        kib = std::max(kib, x.max_rss_kib);
        row.ours_cpu.push_back(x.cpu_seconds);
        if (x.status != 0) fail(row, "ours: " + read_all(err));
        return x.seconds;
    };
    alternate(pairs, cmd, [&] { return library({"ssh-true"}, cmd, cmd_kib); }, [&] { return ssh_true(cmd); });
    alternate(
        pairs, down,
        [&] {
            const double s = library({"sftp-get", (dir / "source.bin").string(), (dir / "ours-down.bin").string()}, down,
                                     down_kib);
            checked(dir / "ours-down.bin", down);
            return mib / s;
        },
        [&] {
            // -f: sftp writes the copy through to disk at the end, as the library does.
            const double s = sftp("get -f " + (dir / "source.bin").string() + " " + (dir / "peer-down.bin").string(), down);
            checked(dir / "peer-down.bin", down);
            return mib / s;
        });
    fs::create_directories(dir / "up");
    alternate(
        pairs, up,
        [&] {
            const double s = library({"sftp-put", (dir / "source.bin").string(), (dir / "up").string()}, up, up_kib);
            checked(dir / "up" / "source.bin", up);
            return mib / s;
        },
        [&] {
            const double s = sftp("put " + (dir / "source.bin").string() + " " + (dir / "peer-up.bin").string(), up);
            checked(dir / "peer-up.bin", up);
            return mib / s;
        });
    fs::remove(dir / "source.bin");
    note_child(cmd, child, cmd_kib);
    note_child(down, child, down_kib);
    note_child(up, child, up_kib);
    return rows();
}

// ---- Helm -----------------------------------------------------------------

using HelmCluster = bench::HelmReleaseCluster;
constexpr int kRevisions = bench::kReleaseRevisions;

std::vector<Row> helm_paths(const fs::path& base, int pairs) {
    Row history{"Helm history, 50 revisions, printed as JSON", Unit::Seconds, "helm"};
    Row rollback{"Helm rollback 50 -> 1, 200 objects", Unit::Seconds, "helm"};
    const auto helm = kelmo::test::find_test_helm();
    if (!helm) {
        for (Row* r : {&history, &rollback}) fail(*r, kelmo::test::kNoHelm);
        return {history, rollback};
    }
    const std::string child = child_program(KELMO_PEERS_HELM_CHILD, {&history, &rollback});
    if (child.empty()) return {history, rollback};
    long history_kib = 0, rollback_kib = 0;
    const fs::path dir = base / "helm";
    const auto err = (base / "helm-err.txt").string(), out = (base / "helm-out.txt").string();
    std::vector<std::string> helm_env;
    for (auto& [k, v] : kelmo::test::helm_peer_env(dir.string())) helm_env.push_back(k + "=" + v);
    {
        HelmCluster cluster(dir, "helm-history");
        // Both print the same list (helm's -o json form): helm's first answer is what every one must be.
        std::optional<Json> reference;
        const auto check_history = [&](const std::string& text, const char* who) {
            const auto j = Json::parse(text, nullptr, false);
            if (!j.is_array() || j.size() != std::size_t(kRevisions)) {
                fail(history, std::string(who) + " listed other than " + std::to_string(kRevisions) + " revisions");
                return;
            }
            if (!reference) reference = j;
            else if (j != *reference) fail(history, std::string(who) + ": the history differs from helm's");
        };
        {
            auto x = run({*helm, "--kubeconfig=" + cluster.kubeconfig, "history", "web", "-n", "shop", "--kube-context",
                          "helm-history", "-o", "json", "--max", "256"},
                         helm_env, out, err);
            if (x.status == 0) check_history(read_all(out), "helm");
        }
        alternate(
            pairs, history,
            [&] {
                auto x = run({child, "history", "helm-history"}, {"KUBECONFIG=" + cluster.kubeconfig}, out, err);
                history.ours_cpu.push_back(x.cpu_seconds);
                history_kib = std::max(history_kib, x.max_rss_kib);
                if (x.status != 0) fail(history, "ours: " + read_all(err));
                else check_history(read_all(out), "ours");
                return x.seconds;
            },
            [&] {
                auto x = run({*helm, "--kubeconfig=" + cluster.kubeconfig, "history", "web", "-n", "shop", "--kube-context",
                              "helm-history", "-o", "json", "--max", "256"},
                             helm_env, out, err);
                history.peer_cpu.push_back(x.cpu_seconds);
                if (x.status != 0) fail(history, "helm: " + read_all(err));
                else check_history(read_all(out), "helm");
                return x.seconds;
            });
    }
    int run_no = 0;
    const auto fresh = [&](bool ours) {
        const std::string context = "helm-rollback-" + std::to_string(run_no++);
        HelmCluster cluster(dir, context);
        Exit x;
        if (ours) {
            x = run({child, "rollback", context}, {"KUBECONFIG=" + cluster.kubeconfig}, out, err);
            rollback_kib = std::max(rollback_kib, x.max_rss_kib);
        } else
            x = run({*helm, "--kubeconfig=" + cluster.kubeconfig, "rollback", "web", "1", "-n", "shop", "--kube-context",
                     context},
                    helm_env, out, err);
        (ours ? rollback.ours_cpu : rollback.peer_cpu).push_back(x.cpu_seconds);
        if (x.status != 0 || !cluster.rolled_back()) fail(rollback, std::string(ours ? "ours: " : "helm: ") + read_all(err));
        return x.seconds;
    };
    alternate(pairs, rollback, [&] { return fresh(true); }, [&] { return fresh(false); });
    note_child(history, child, history_kib);
    note_child(rollback, child, rollback_kib);
    return {history, rollback};
}

// ---- the cluster side in a process of its own -------------------------------

int apart_child(int argc, char** argv) {
    const std::string what = argv[2];
    if (what == "api-server" && argc >= 7) return serve_api_apart(argv[3], std::atoi(argv[4]), argv[5], argv[6]);
    if (what == "forward-server" && argc >= 4) return serve_forward_apart(argv[3]);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--apart") return apart_child(argc, argv);
    int pairs = 5;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) pairs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cores" && i + 1 < argc) {
            if (!pin_to_cores(argv[++i])) {
                std::fprintf(stderr, "bench_peers: cannot pin to cores %s\n", argv[i]);
                return 2;
            }
        }
        else if (a == "--only" && i + 1 < argc) only.push_back(argv[++i]);
    }
    const auto wanted = [&](const std::string& word) {
        return only.empty() || std::find(only.begin(), only.end(), word) != only.end();
    };
    const std::string load_before = load_average();
    char tmpl[] = "/tmp/kelmo-bench-peers-XXXXXX";
    const fs::path base = ::mkdtemp(tmpl);
    const auto kubectl = find_real_kubectl(base);
    const char* cli_env = std::getenv("KELMO_PEERS_CLI");
    const std::string cli = cli_env ? cli_env : KELMO_CLI_PATH;
    if (kubectl)
        std::printf("kubectl: %s (%s); console program: %s\n", kubectl->path.c_str(), kubectl->version.c_str(), cli.c_str());
    else
        std::printf("no kubectl release build found: the kube rows are skipped\n");
    if (const auto h = kelmo::test::find_test_helm()) std::printf("helm: %s\n", h->c_str());
    std::fflush(stdout);
    std::vector<Row> rows;
    const auto take = [&](std::vector<Row> more) {
        for (auto& r : more) {
            std::printf("done: %s\n", r.path.c_str());
            std::fflush(stdout);
            rows.push_back(std::move(r));
        }
    };
    const char* app_env = std::getenv("KELMO_PEERS_APP");
    const std::string app = app_env ? app_env : KELMO_APP_PATH;
    if (kubectl && wanted("get")) {
        take({kube_get(base, app, cli, *kubectl, 3000, pairs)});
        take({kube_get(base, app, cli, *kubectl, 20000, pairs)});
    }
    if (kubectl && wanted("probe") && !app.empty()) take({probe(base, app, *kubectl, 3000, pairs)});
    const auto forward_row = [&](const std::string& row) { return wanted("forward") || wanted(row); };
    if (kubectl && (forward_row("download") || forward_row("upload") || forward_row("connections")))
        take(forwards(base, app, *kubectl, pairs, forward_row));
    if (wanted("ssh") || wanted("ssh-app") || wanted("ssh-library"))
        take(ssh_paths(base, app, cli, pairs, wanted("ssh") || wanted("ssh-app"), wanted("ssh") || wanted("ssh-library")));
    if (kubectl && wanted("exec")) take(kube_exec(base, app, cli, *kubectl, pairs));
    if (wanted("helm")) take(helm_paths(base, pairs));
    print_table(rows, pairs, load_before);
    std::error_code ec;
    fs::remove_all(base, ec);
    bool all = true;
    for (const auto& r : rows) all = all && r.checked;
    return all ? 0 : 1;
}
