// deps: kelmo_agent kelmo_platform kelmo_core
// What the desktop program's memory grows by while its agent socket reads
// request lines of 31 MiB: one line of tiny values (a few bytes each, the
// shape that costs a reader most), one kube apply whose manifest is the
// line, and three to ten lines of tiny values at once. The peak resident
// memory (VmHWM, reset before each run) over what the process held before.
// Goal: about a line's size for a line of tiny values (tokenised whole it
// took 25 times that: 1,076 MiB), a few lines' worth for a flood of them
// (two long lines are read at a time), and about five times its line for a
// kube apply (most of it the JSON parser's growing copy of the manifest).
// The flood: forty connections at once, each a kube apply of a 31 MiB
// manifest whose handling holds a copy of it for a while (as an apply's
// parse does), three times over; the peak, and what stays resident after
// the last round, with the allocator limits the program sets at its start.
// Goal: the peak about the two long lines' turns (a few hundred MiB; with a
// turn given back after the reading it was 3.4 GiB), and what stays after it
// near what the process held before (it was 3.2 GiB).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/line_reader.h"
#include "agent/server.h"
#include "core/free_memory.h"
#include "platform/agent_socket.h"

namespace {

using namespace kelmo;

class Answer : public agent::AgentRequestHandler {
public:
    explicit Answer(bool hold = false) : hold_(hold) {}
    core::Task<> handle(agent::Request request, agent::AgentSession session) override {
        if (hold_) {
            // Stands in for an apply's work on its manifest.
            std::string copy;
            if (const auto* apply = std::get_if<agent::op::KubeApply>(&request.op)) copy = apply->manifest;
            benchmark::DoNotOptimize(copy.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        (void)session.send_frame(agent::frame::Exit{0});
        co_return;
    }

private:
    bool hold_;
};

double status_mib(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0;
}

// The peak from here on starts at what the process holds now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string kHead = R"({"v":1,"caller":{"id":"a","name":"b","pid":1},)";

std::string values_line() {
    std::string line = kHead + R"("op":"status","x":[0)";
    line.reserve(31u << 20);
    while (line.size() < (31u << 20) - 3) line += ",0";
    return line + "]}\n";
}

std::string manifest_line() {
    return kHead + R"("op":"kube_apply","dry_run":false,"manifest":")" + std::string((31u << 20) - 120, 'm') +
           "\"}\n";
}

// Sends the line and reads the answer's first line.
void ask(const std::string& name, const std::string& line) {
    auto fd = platform::connect_agent_socket(name);
    if (!fd) return;
    std::thread writer([&, raw = fd->get()] { (void)platform::write_all(raw, line); });
    agent::LineReader reader(fd->get(), agent::kMaxLineBytes);
    std::string got;
    (void)reader.read_line(got);
    ::shutdown(fd->get(), SHUT_RDWR);
    writer.join();
}

void BM_RequestLinePeak(benchmark::State& state) {
    char tmpl[] = "/tmp/kelmo-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const auto name = agent::agent_pipe_name(root / "data");
    auto server = agent::start_agent_server(name, std::make_shared<Answer>());
    if (!server) {
        state.SkipWithError(server.error().chain().c_str());
        return;
    }
    const bool manifest = state.range(0) == 0;
    const int lines = manifest ? 1 : static_cast<int>(state.range(0));
    const std::string line = manifest ? manifest_line() : values_line();
    double grown = 0;
    for (auto _ : state) {
        reset_peak();
        const double before = status_mib("VmRSS:");
        std::vector<std::thread> clients;
        for (int i = 0; i < lines; ++i) clients.emplace_back([&] { ask(name, line); });
        for (auto& c : clients) c.join();
        grown = status_mib("VmHWM:") - before;
    }
    state.counters["line_mib"] = double(line.size()) / double(1 << 20);
    state.counters["peak_growth_mib"] = grown;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
// 0: one kube apply line; n: n lines of tiny values at once.
BENCHMARK(BM_RequestLinePeak)->ArgName("value_lines")->Arg(0)->Arg(1)->Arg(3)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ManifestFlood(benchmark::State& state) {
    char tmpl[] = "/tmp/kelmo-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const auto name = agent::agent_pipe_name(root / "data");
    auto server = agent::start_agent_server(name, std::make_shared<Answer>(true));
    if (!server) {
        state.SkipWithError(server.error().chain().c_str());
        return;
    }
    const std::string line = manifest_line();
    double peak = 0, stays = 0;
    for (auto _ : state) {
        reset_peak();
        const double before = status_mib("VmRSS:");
        for (int round = 0; round < 3; ++round) {
            std::vector<std::thread> clients;
            for (int i = 0; i < 40; ++i) clients.emplace_back([&] { ask(name, line); });
            for (auto& c : clients) c.join();
        }
        // The last connection threads end after their answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        peak = status_mib("VmHWM:") - before;
        stays = status_mib("VmRSS:") - before;
    }
    state.counters["peak_growth_mib"] = peak;
    state.counters["resident_after_mib"] = stays;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_ManifestFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The allocator limits the desktop program sets at its start.
int main(int argc, char** argv) {
    kelmo::core::limit_kept_memory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
