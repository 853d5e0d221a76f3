#include "kube/container_shell.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/manual_executor.h"
#include "kube/exec_stream.h"
#include "support/kube_api_server.h"

namespace kelmo::kube {
namespace {

// Events until the channel closes or an Ended arrives, with a bound.
std::vector<ShellEvent> drain(core::Receiver<ShellEvent>& rx, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::vector<ShellEvent> out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto e = rx.try_recv();
        if (e.is_closed()) break;
        if (!e.has_value()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        out.push_back(std::move(*e));
        if (std::holds_alternative<ShellEnded>(out.back())) break;
    }
    return out;
}

std::string output_of(const std::vector<ShellEvent>& events) {
    std::string all;
    for (const auto& e : events)
        if (auto* o = std::get_if<ShellOutput>(&e)) all += o->bytes;
    return all;
}

TEST(ContainerShell, DemoGreetingThenTheBuiltInShell) {
    auto session = start_container_shell("kelmo-demo (sandbox)", true, "shop", "web-1", std::nullopt, 80, 24);
    session.input.send("whoami\r");
    session.input.send("exit\r");
    auto events = drain(session.events);
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ShellConnected>(events[0]));
    EXPECT_EQ(std::get<ShellOutput>(events[1]).bytes, demo_shell_greeting("shop", "web-1"));
    EXPECT_NE(output_of(events).find("app\r\n"), std::string::npos);
    EXPECT_TRUE(std::holds_alternative<ShellEnded>(events.back()));
}

TEST(ContainerShell, FailuresEndWithTheirTexts) {
    ::setenv("KUBECONFIG", "/nonexistent/kubeconfig", 1);
    auto session = start_container_shell("nowhere", false, "n", "p", std::nullopt, 80, 24);
    auto events = drain(session.events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ShellEnded>(events[0]).message,
              std::optional<std::string>("could not read the kubeconfig: no kubeconfig found (~/.kube/config)"));

}

// A test API server named by KUBECONFIG under a context of this test's name.
class ContainerShellServer : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-shell-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        if (const char* old = std::getenv("KUBECONFIG")) old_ = old;
        context_ = std::string("shell-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::kelmo::test::KubeconfigOptions options;
        options.context = context_;
        ::setenv("KUBECONFIG", api_.write_kubeconfig(dir_ + "/config", options).c_str(), 1);
        api_.load("apiVersion: v1\nkind: Pod\nmetadata: {name: web-1, namespace: shop}\nspec:\n  containers:\n  - {name: web, image: nginx}\n");
    }
    void TearDown() override {
        if (old_) ::setenv("KUBECONFIG", old_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ::kelmo::test::KubeApiServer api_;
    std::string dir_, context_;
    std::optional<std::string> old_;
};

// Events until one whose output holds `text`, an Ended, or the deadline.
std::string output_until(core::Receiver<ShellEvent>& rx, std::vector<ShellEvent>& seen, std::string_view text) {
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (all.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        auto e = rx.try_recv();
        if (e.is_closed()) break;
        if (!e.has_value()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (auto* o = std::get_if<ShellOutput>(&*e)) all += o->bytes;
        seen.push_back(std::move(*e));
        if (std::holds_alternative<ShellEnded>(seen.back())) break;
    }
    return all;
}

// One session through the real exec stream: the shell command, no container
// named, sizes raised to two, output cut to 8 KiB events, and exit ending it
// without a text; a pod that is not there ends with the exec failure.
TEST_F(ContainerShellServer, SessionRunsTheShellAndEndsWithIt) {
    auto session = start_container_shell(context_, false, "shop", "web-1", std::nullopt, 0, 1);
    std::vector<ShellEvent> seen;
    session.input.send("stty size\n");
    EXPECT_NE(output_until(session.events, seen, "2 2").find("2 2"), std::string::npos);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::holds_alternative<ShellConnected>(seen.front())) << "connected before any output";

    session.sizes.send({100, 40});
    // Sizes and keystrokes are separate channels: ask until the new size shows.
    bool resized = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !resized && std::chrono::steady_clock::now() < until;) {
        session.input.send("stty size\n");
        resized = output_until(session.events, seen, "\n").find("40 100") != std::string::npos;
    }
    EXPECT_TRUE(resized);

    session.input.send("head -c 20000 /dev/zero\n");
    std::size_t zeros = 0;
    seen.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (zeros < 20000 && std::chrono::steady_clock::now() < deadline) {
        auto e = session.events.try_recv();
        ASSERT_FALSE(e.is_closed());
        if (!e.has_value()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (auto* o = std::get_if<ShellOutput>(&*e)) {
            EXPECT_LE(o->bytes.size(), 8192u);
            zeros += std::count(o->bytes.begin(), o->bytes.end(), '\0');
        }
    }
    EXPECT_EQ(zeros, 20000u);

    session.input.send("exit\n");
    auto rest = drain(session.events);
    ASSERT_FALSE(rest.empty());
    const auto* ended = std::get_if<ShellEnded>(&rest.back());
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->message, std::nullopt);

    auto sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].command, (std::vector<std::string>{"/bin/sh", "-c", kShellCommand}));
    EXPECT_EQ(sessions[0].target.find("container="), std::string::npos) << sessions[0].target;
    EXPECT_NE(sessions[0].target.find("/namespaces/shop/pods/web-1/exec"), std::string::npos) << sessions[0].target;
    ASSERT_FALSE(sessions[0].resizes.empty());
    EXPECT_EQ(sessions[0].resizes.front(), (std::pair<int, int>{2, 2}));

    auto ghost = start_container_shell(context_, false, "shop", "ghost", std::nullopt, 80, 24);
    auto events = drain(ghost.events);
    ASSERT_EQ(events.size(), 1u);
    const auto* refused = std::get_if<ShellEnded>(&events[0]);
    ASSERT_TRUE(refused && refused->message);
    EXPECT_TRUE(refused->message->starts_with("exec failed in shop/ghost: ")) << *refused->message;
}

// Enter as a terminal sends it ("\r"), as "\r\n", as "\n", and a "\r\n"
// split over two writes: each line runs once, in order.
TEST_F(ContainerShellServer, TypedLinesEndAtEveryKindOfEnter) {
    auto session = start_container_shell(context_, false, "shop", "web-1", std::nullopt, 80, 24);
    std::vector<ShellEvent> seen;
    for (const char* typed : {"echo one\r", "echo two\r\n", "echo three\n", "echo four\r", "\necho five\r"})
        session.input.send(typed);
    const std::string out = output_until(session.events, seen, "five\n");
    std::size_t at = 0;
    for (const char* word : {"one\n", "two\n", "three\n", "four\n", "five\n"}) {
        const auto found = out.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << " in " << out;
        at = found + 1;
    }
    session.input.send("exit\r");
    auto rest = drain(session.events);
    ASSERT_FALSE(rest.empty());
    EXPECT_TRUE(std::holds_alternative<ShellEnded>(rest.back())) << "exit typed with a terminal's Enter ends the shell";
    auto sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].stdin_data, "echo one\recho two\r\necho three\necho four\r\necho five\rexit\r");
}

// A terminal that keeps what it was given without drawing it holds the
// shell's stream: no more than the stream's room waits ahead of it, and once
// it lets go of the output the rest arrives whole.
TEST_F(ContainerShellServer, OutputWaitsForATerminalThatFallsBehind) {
    constexpr std::size_t kTotal = 64u << 20;
    auto session = start_container_shell(context_, false, "shop", "web-1", std::nullopt, 80, 24);
    session.input.send("head -c " + std::to_string(kTotal) + " /dev/zero\n");
    std::vector<ShellEvent> kept;
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got < kStreamInFlight && std::chrono::steady_clock::now() < deadline) {
        auto e = session.events.try_recv();
        ASSERT_FALSE(e.is_closed());
        if (!e.has_value()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (auto* o = std::get_if<ShellOutput>(&*e)) {
            ASSERT_TRUE(o->credit) << "output without the stream's credit";
            got += o->bytes.size();
        }
        if (auto* end = std::get_if<ShellEnded>(&*e)) FAIL() << "ended: " << end->message.value_or("");
        kept.push_back(std::move(*e));
    }
    ASSERT_GE(got, kStreamInFlight);
    // The pieces of the event that crossed the room still come; then nothing.
    for (auto quiet_since = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(200);) {
        auto e = session.events.try_recv();
        if (!e.has_value()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (auto* o = std::get_if<ShellOutput>(&*e)) got += o->bytes.size();
        kept.push_back(std::move(*e));
        quiet_since = std::chrono::steady_clock::now();
    }
    EXPECT_LE(got, kStreamInFlight + (1u << 20)) << "output went on past the stream's room";
    kept.clear();
    while (got < kTotal && std::chrono::steady_clock::now() < deadline) {
        auto e = session.events.try_recv();
        ASSERT_FALSE(e.is_closed());
        if (!e.has_value()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (auto* o = std::get_if<ShellOutput>(&*e)) got += o->bytes.size();
        ASSERT_FALSE(std::holds_alternative<ShellEnded>(*e));
    }
    EXPECT_EQ(got, kTotal);
    session.input.send("exit\n");
}

// The relay wakes for what arrives, not for a clock: on an executor whose
// clock never moves, lines typed one at a time are each answered before the
// next, keystrokes sent a byte at a time reach the shell whole and in order,
// and a stop while output floods ends the session before that output ends.
TEST_F(ContainerShellServer, TheRelayNeedsNoClockAndAStopBeatsAFlood) {
    ::kelmo::testing::ManualExecutor executor;  // its clock stays at zero throughout
    auto [stop_tx, stop_rx] = core::oneshot<std::monostate>();
    auto [in_tx, in_rx] = core::channel<std::string>();
    auto [size_tx, size_rx] = core::channel<TerminalSize>();
    auto [ev_tx, ev_rx] = core::channel<ShellEvent>();
    auto session = core::spawn(executor, run_container_shell("web-1", "shop", context_, std::nullopt, 80, 24, false,
                                                             std::move(stop_rx), std::move(in_rx), std::move(size_rx),
                                                             std::move(ev_tx)));
    std::string out;
    std::size_t ends = 0;
    bool closed = false;
    // Output is dropped once counted, so the stream's room comes back.
    auto take = [&] {
        while (!closed) {
            auto e = ev_rx.try_recv();
            closed = e.is_closed();
            if (!e.has_value()) break;
            if (auto* o = std::get_if<ShellOutput>(&*e)) out += o->bytes;
            ends += std::holds_alternative<ShellEnded>(*e);
        }
    };
    auto answered = [&](std::string_view text) {
        return executor.run_until([&] {
            take();
            return out.ends_with(text) || closed || ends > 0;
        }) && out.ends_with(text);
    };

    std::string sent, want;
    for (int i = 0; i < 100; ++i) {
        const std::string word = fmt::format("k{:03}", i);
        sent += "echo " + word + "\r";
        want += word + "\n";
        in_tx.send("echo " + word + "\r");
        ASSERT_TRUE(answered(word + "\n")) << "no answer to line " << i << " after " << out.size() << " bytes";
    }
    const std::size_t typed_from = sent.size();
    for (int i = 0; i < 20; ++i) sent += fmt::format("echo b{:02}\r", i), want += fmt::format("b{:02}\n", i);
    for (char c : sent.substr(typed_from)) in_tx.send(std::string(1, c));
    ASSERT_TRUE(answered("b19\n"));
    EXPECT_EQ(out, want) << "answers whole and in order, nothing else";

    constexpr std::size_t kFlood = 16u << 20;
    sent += "head -c " + std::to_string(kFlood) + " /dev/zero\r";
    in_tx.send(sent.substr(sent.rfind("head")));
    out.clear();
    ASSERT_TRUE(executor.run_until([&] {
        take();
        return out.size() >= (1u << 20) || closed;
    }));
    stop_tx.send({});
    ASSERT_TRUE(executor.run_until([&] {
        take();
        return closed && session.is_finished();
    }));
    EXPECT_EQ(ends, 0u) << "a stop sends no end";
    EXPECT_LT(out.size(), kFlood) << "the stop waited for the output to end";

    std::vector<::kelmo::test::ExecSession> sessions;
    for (int i = 0; i < 500 && sessions.empty(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].stdin_data, sent);
    EXPECT_TRUE(sessions[0].stdin_closed) << "the stop closed the remote input";
}

// A session stopped while it connects still opens its stream, then closes
// the remote input in its first pass, and ends without an event.
TEST_F(ContainerShellServer, AStopWhileConnectingClosesTheInputAtOnce) {
    auto [stop_tx, stop_rx] = core::oneshot<std::monostate>();
    auto [in_tx, in_rx] = core::channel<std::string>();
    auto [size_tx, size_rx] = core::channel<TerminalSize>();
    auto [ev_tx, ev_rx] = core::channel<ShellEvent>();
    auto session = run_container_shell("web-1", "shop", context_, std::nullopt, 80, 24, false, std::move(stop_rx),
                                       std::move(in_rx), std::move(size_rx), std::move(ev_tx));
    stop_tx.send({});  // before the task has even asked for its client
    core::spawn(core::background_executor(), std::move(session)).detach();
    std::vector<ShellEvent> seen;
    output_until(ev_rx, seen, "never printed");
    ASSERT_TRUE(ev_rx.try_recv().is_closed());
    ASSERT_EQ(seen.size(), 1u) << "only the connection is told";
    EXPECT_TRUE(std::holds_alternative<ShellConnected>(seen[0]));
    std::vector<::kelmo::test::ExecSession> sessions;
    for (int i = 0; i < 500 && sessions.empty(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].stdin_data.empty());
    EXPECT_TRUE(sessions[0].stdin_closed);
}

}  // namespace
}  // namespace kelmo::kube
