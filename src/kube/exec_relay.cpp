#include "kube/exec_relay.h"

#include <atomic>
#include <chrono>
#include <random>

#include "core/doorbell.h"
#include "core/executor.h"
#include "core/sleep.h"

namespace kelmo::kube {
namespace {

constexpr int kSources = 4;  // stop, output, input, sizes
constexpr std::chrono::milliseconds kCompletionWait{500};

// What one look at a source came to.
enum class Step {
    NotReady,
    Handled,
    Ended,    // the stream ended, failed, or the terminal side is gone
    Stopped,  // the stop signal, or the input channel closed
};

bool leaving(Step step) { return step == Step::Ended || step == Step::Stopped; }

Step take_stop(core::OneshotReceiver<std::monostate>& stop) {
    return stop.try_recv().is_empty() ? Step::NotReady : Step::Stopped;
}

// Hands one stream event on.
Step forward_output(const ExecEvent& ev, OutputForward stderr_out, core::Sender<ShellEvent>& events) {
    // The credit goes with the bytes, so a terminal that reads slowly holds
    // the shell back once 4 MiB wait: a command that prints without end would
    // otherwise grow the window's queue, and its memory, without bound.
    switch (ev.kind) {
        case ExecEvent::Kind::Stdout: return send_shell_output(events, ev.data, ev.credit) ? Step::Handled : Step::Ended;
        case ExecEvent::Kind::Stderr: return stderr_out(events, ev.data, ev.credit) ? Step::Handled : Step::Ended;
        case ExecEvent::Kind::Error:
            // A stream that closes without an exit status has simply ended, as a
            // terminal sees it; only a broken one is an error.
            if (ev.data == kExecEndedWithoutStatus) break;
            events.send(ShellEnded{"stream read error: " + ev.data});
            return Step::Ended;
        case ExecEvent::Kind::Exit: break;
    }
    events.send(ShellEnded{});
    return Step::Ended;
}

Step take_output(core::Receiver<ExecEvent>& output, OutputForward stderr_out, core::Sender<ShellEvent>& events) {
    auto ev = output.try_recv();
    if (ev.has_value()) return forward_output(*ev, stderr_out, events);
    if (!ev.is_closed()) return Step::NotReady;
    events.send(ShellEnded{});
    return Step::Ended;
}

// A chunk goes whole, and before the next pass, so keystrokes stay in order.
core::Task<Step> write_chunk(ExecStream& stream, std::string chunk, core::Sender<ShellEvent>& events) {
    auto writing = stream.write(std::move(chunk));
    Status written = co_await std::move(writing);
    if (written) co_return Step::Handled;
    events.send(ShellEnded{"stream write error: " + written.error().chain()});
    co_return Step::Ended;
}

// A size that does not arrive is no reason to end the session.
core::Task<void> send_size(ExecStream& stream, TerminalSize size) {
    auto sizing = stream.resize(size.first, size.second);
    Status ignored = co_await std::move(sizing);
    (void)ignored;
}

// Let the remote side finish for a moment; its outcome is not reported.
// One timer on the task's own clock ends the wait, however busy the stream.
core::Task<void> await_completion(core::Receiver<ExecEvent>& output, core::Doorbell& bell) {
    auto expired = std::make_shared<std::atomic<bool>>(false);
    core::Executor& clock = co_await core::this_executor();
    clock.post_after(kCompletionWait, [expired, ring = bell.state()] {
        expired->store(true);
        ring->ring();
    });
    while (!expired->load()) {
        auto ev = output.try_recv();
        if (ev.is_closed() || (ev.has_value() && (ev->kind == ExecEvent::Kind::Exit || ev->kind == ExecEvent::Kind::Error)))
            break;
        if (!ev.has_value()) co_await bell.wait();
    }
}

}  // namespace

core::Task<void> relay_exec(ExecStream stream, ExecRelayMode mode, core::OneshotReceiver<std::monostate> stop,
                            core::Receiver<std::string> input, core::Receiver<TerminalSize> sizes,
                            core::Sender<ShellEvent> events) {
    // An opened stream always carries standard output (and standard error on
    // the same receiver), so a session never lacks an output stream.
    auto output = stream.events();
    // Each pass takes the first ready source, starting at a random one, so
    // none of them can starve the others.
    core::Doorbell bell;
    stop.attach(bell);
    output.attach(bell);
    input.attach(bell);
    sizes.attach(bell);
    std::minstd_rand random(std::random_device{}());
    std::uniform_int_distribution<int> first_source(0, kSources - 1);
    bool sizes_open = true;
    Step step = Step::NotReady;
    while (!leaving(step)) {
        step = Step::NotReady;
        const int first = first_source(random);
        for (int i = 0; i < kSources && step == Step::NotReady; ++i) {
            switch ((first + i) % kSources) {
                case 0: step = take_stop(stop); break;
                case 1: step = take_output(output, mode.stderr_out, events); break;
                case 2:
                    if (auto chunk = input.try_recv(); chunk.has_value()) {
                        step = Step::Handled;
                        if (mode.stdin && !chunk->empty()) {
                            auto writing = write_chunk(stream, std::move(*chunk), events);
                            step = co_await std::move(writing);
                        }
                    } else if (chunk.is_closed()) {
                        step = Step::Stopped;
                    }
                    break;
                default:
                    if (!sizes_open) break;  // a closed size channel is ignored
                    if (auto size = sizes.try_recv(); size.has_value()) {
                        step = Step::Handled;
                        if (mode.sizes) {
                            auto sizing = send_size(stream, *size);
                            co_await std::move(sizing);
                        }
                    } else if (size.is_closed()) {
                        sizes_open = false;
                    }
                    break;
            }
        }
        if (step == Step::NotReady) co_await bell.wait();
    }
    // Only a stop closes the remote input; an ended or broken stream has no use for it.
    if (step == Step::Stopped && mode.stdin) {
        auto closing = stream.close_stdin();
        Status ignored = co_await std::move(closing);
        (void)ignored;
    }
    auto completing = await_completion(output, bell);
    co_await std::move(completing);
}

}  // namespace kelmo::kube
