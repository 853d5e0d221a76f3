#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/channel.h"
#include "core/oneshot.h"

#include "ssh/exec.h"

namespace kelmo::ssh::test {

struct ExecRun {
    std::optional<ExecResult> result;
    std::string out;
    std::string err;
    std::vector<ExecOutput> chunks;
};

// The next value of a core channel or oneshot within `timeout`; nothing on
// time-out or once it ended. For test threads, which are not tasks.
template <class Rx>
auto recv_for(Rx& rx, std::chrono::milliseconds timeout) -> std::optional<std::remove_cvref_t<decltype(*rx.try_recv())>> {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto r = rx.try_recv();
        if (r.has_value()) return std::move(*r);
        if (r.is_closed() || std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs a command through spawn_exec and waits for its end.
inline ExecRun exec(HostSpec spec, std::string command, std::optional<std::string> stdin_data = std::nullopt,
                    ConnectLimits limits = {}) {
    auto [tx, rx] = core::channel<ExecOutput>();
    auto done = spawn_exec(std::move(spec), ExecRequest{std::move(command), std::move(stdin_data)}, std::move(tx), limits);
    ExecRun run;
    auto res = recv_for(done, std::chrono::seconds(90));
    if (res) run.result.emplace(std::move(*res));
    for (auto c = rx.try_recv(); c.has_value(); c = rx.try_recv()) {
        (c->stream == ExecOutput::Stream::Stdout ? run.out : run.err) += c->bytes;
        run.chunks.push_back(std::move(*c));
    }
    return run;
}

}  // namespace kelmo::ssh::test
