// deps: kelmo_console kelmo_agent kelmo_platform kelmo_core
// One status request through the agent socket: connect, request line, the
// reply frames and the close, against a server whose handler answers at once.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "agent/server.h"
#include "cli/pipe_client.h"

namespace {

using namespace kelmo;

// Answers with fixed data and no backend work, so the measured time is that of the socket, the
// framing and the server's dispatch.
class StatusHandler : public agent::AgentRequestHandler {
public:
    core::Task<> handle(agent::Request, agent::AgentSession session) override {
        // The result must precede Exit, since the client stops reading at a terminal frame.
        session.send_frame(agent::frame::Result{{{"app", "running"}, {"vault", "unlocked"}}, std::string("ok")});
        session.send_frame(agent::frame::Exit{0});
        // Nothing is awaited here; this keyword is what makes the function a coroutine that can
        // return a Task.
        co_return;
    }
};

void BM_StatusRoundTrip(benchmark::State& state) {
    char tmpl[] = "/tmp/kelmo-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const auto name = agent::agent_pipe_name(root / "data");
    auto server = agent::start_agent_server(name, std::make_shared<StatusHandler>());
    if (!server) {
        state.SkipWithError(server.error().chain().c_str());
        return;
    }
    // Built once outside the timed loop, as the same request serves every iteration.
    agent::Request request;
    request.caller = {"terminal", "Terminal", static_cast<std::uint32_t>(::getpid()), std::nullopt};
    request.op = agent::op::Status{};
    for (auto _ : state) {
        // A new connection per iteration puts connecting in the measured time, and closing too, as
        // conn goes out of scope at the end of the body.
        auto conn = cli::connect_agent_pipe(name);
        if (!conn || !cli::send_request(*conn, request)) {
            state.SkipWithError("connect or send failed");
            // Leaves the loop instead of returning, so the folder is still removed below.
            break;
        }
        for (;;) {
            auto f = cli::read_frame(*conn);
            if (!f || !*f || agent::is_terminal(**f)) break;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_StatusRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
