// deps: kelmo_test_support kelmo_core
// `kelmo --probe` against a server that answers every list with 512 MiB:
// each of the snapshot's 26 lists (and the metrics and Argo CD lists beside
// them) is one object whose annotation holds the rest, or 512 objects of
// 1 MiB each. The probe's peak memory (its VmHWM, read while it runs), how
// long it takes and how much of the answers it read before it stopped.
// KELMO_HOSTILE_LIST_MIB sets the size of each answer: 64 MiB unless set
// (past the object limit and, all answers together, past the load's total
// too), 512 for the full size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.h"
#include "core/base64.h"
#include "support/test_server.h"

extern char** environ;

namespace {

using kelmo::test::ServerRequest;
using kelmo::test::ServerResponse;

constexpr std::size_t kPiece = 64 << 10;

std::size_t answer_mib() {
    const char* set = std::getenv("KELMO_HOSTILE_LIST_MIB");
    const long mib = set && *set ? std::atol(set) : 64;
    return mib > 0 ? std::size_t(mib) : 64;
}

// Writes one list of `mib` MiB: one object, or objects of 1 MiB.
void write_list(kelmo::test::ResponseWriter& w, std::size_t mib, bool many, std::atomic<std::size_t>& served) {
    w.start(200, {{"Content-Type", "application/json"}});
    const std::string filler(kPiece, 'x');
    const auto put = [&](std::string_view piece) {
        if (!w.write(piece)) return false;
        served += piece.size();
        return true;
    };
    if (!put(R"({"kind":"List","apiVersion":"v1","metadata":{},"items":[)")) return;
    const std::size_t answer_bytes = mib << 20;
    const std::size_t objects = many ? mib : 1;
    const std::size_t pieces = (answer_bytes / objects) / kPiece;
    for (std::size_t o = 0; o < objects; ++o) {
        const std::string head = std::string(o ? "," : "") + R"({"metadata":{"name":"big-)" + std::to_string(o) +
                                 R"(","namespace":"default","annotations":{"a":")";
        if (!put(head)) return;
        for (std::size_t i = 0; i < pieces; ++i)
            if (!put(filler)) return;
        if (!put(R"("}}})")) return;
    }
    if (!put("]}")) return;
    w.finish();
}

struct Run {
    int status = -1;
    double seconds = 0;
    long peak_kib = 0;
};

Run run_probe(const std::string& program, const std::string& kubeconfig, const std::string& out) {
    std::vector<std::string> env = {"KUBECONFIG=" + kubeconfig, "HOME=/nonexistent", "PATH=/usr/bin:/bin"};
    std::vector<char*> e;
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    std::string prog = program, flag = "--probe", context = "hostile";
    char* argv[] = {prog.data(), flag.data(), context.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    Run r;
    pid_t pid = -1;
    const auto started = std::chrono::steady_clock::now();
    if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv, e.data()) != 0) return r;
    // The child's own peak, read while it runs (its rusage after a spawn
    // counts this process's pages too).
    const std::string proc = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        std::ifstream st(proc);
        for (std::string line; std::getline(st, line);)
            if (line.rfind("VmHWM:", 0) == 0) r.peak_kib = std::max(r.peak_kib, std::atol(line.c_str() + 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void BM_ProbeAgainstHugeLists(benchmark::State& state) {
    const bool many = state.range(0) != 0;
    const std::size_t mib = answer_mib();
    const char* program = std::getenv("KELMO_PROBE_PROGRAM");
    const std::string kelmo = program && *program ? program : KELMO_APP_PATH;
    kelmo::bench::Folder folder;
    kelmo::test::TestServer server;
    std::atomic<std::size_t> served{0};
    server.on("GET", "/version", [](const ServerRequest&) {
        return ServerResponse::json(R"({"major":"1","minor":"31","gitVersion":"v1.31.0"})");
    });
    for (const char* prefix : {"/api/*", "/apis/*"})
        server.on_stream("GET", prefix, [&served, mib, many](const ServerRequest&, kelmo::test::ResponseWriter& w) {
            write_list(w, mib, many, served);
        });
    const std::string kubeconfig = (folder.path / "config").string();
    std::ofstream(kubeconfig) << "apiVersion: v1\nkind: Config\ncurrent-context: hostile\n"
                              << "clusters:\n- name: hostile\n  cluster:\n    server: " << server.base_url()
                              << "\n    certificate-authority-data: " << kelmo::core::base64_encode(std::string_view(server.ca_pem()))
                              << "\ncontexts:\n- name: hostile\n  context: {cluster: hostile, user: hostile}\n"
                              << "users:\n- name: hostile\n  user: {token: t}\n";
    const std::string out = (folder.path / "probe.out").string();
    Run last;
    for (auto _ : state) last = run_probe(kelmo, kubeconfig, out);
    std::ifstream said(out);
    std::string line;
    while (std::getline(said, line)) std::fprintf(stderr, "probe: %s\n", line.c_str());
    if (last.status != 0) state.SkipWithError(("kelmo --probe ended with status " + std::to_string(last.status)).c_str());
    state.counters["peak_rss_mb"] = double(last.peak_kib) / 1024.0;
    state.counters["seconds"] = last.seconds;
    state.counters["read_mb"] = double(served.load()) / double(1 << 20);
    state.counters["answer_mb"] = double(mib);
}
BENCHMARK(BM_ProbeAgainstHugeLists)->ArgName("objects_of_1MiB")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
