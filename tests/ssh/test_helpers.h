#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "ssh/exec.h"

namespace kelmo::ssh::test {

struct ExecRun {
    std::optional<ExecResult> result;
    std::string out;
    std::string err;
    std::vector<ExecOutput> chunks;
};

// Runs a command through spawn_exec and waits for its end.
inline ExecRun exec(HostSpec spec, std::string command, std::optional<std::string> stdin_data = std::nullopt,
                    ConnectLimits limits = {}) {
    auto [tx, rx] = make_queue<ExecOutput>();
    auto done = spawn_exec(std::move(spec), ExecRequest{std::move(command), std::move(stdin_data)}, std::move(tx), limits);
    ExecRun run;
    auto res = done.recv_for(std::chrono::seconds(90));
    if (res) run.result.emplace(std::move(*res));
    while (auto c = rx.try_recv()) {
        (c->stream == ExecOutput::Stream::Stdout ? run.out : run.err) += c->bytes;
        run.chunks.push_back(std::move(*c));
    }
    return run;
}

}  // namespace kelmo::ssh::test
