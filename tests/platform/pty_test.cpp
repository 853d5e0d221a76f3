// Real programs in a pseudo-terminal: output chunks, exit codes, the child's
// environment and PATH, sizes, input that never blocks, and the end of a
// child whose terminal is dropped.
#include "platform/pty.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/process.h"
#include "platform/stray_descriptor.h"

namespace kelmo::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Run {
    core::Receiver<std::string> rx;
    PluginPty pty;
};

PtySpec sh(std::string script) {
    PtySpec s;
    s.program = "sh";
    s.args = {"-c", std::move(script)};
    return s;
}

Result<Run> start(const PtySpec& spec) {
    auto [tx, rx] = core::channel<std::string>();
    auto pty = PluginPty::spawn(spec, std::move(tx));
    if (!pty) return pty.error();
    return Run{std::move(rx), std::move(*pty)};
}

// Everything until the channel closes (the child's side is gone).
std::string drain(core::Receiver<std::string>& rx) {
    std::string out;
    while (auto chunk = rx.recv_blocking()) out += *chunk;
    return out;
}

// Output until `needle` shows up (or 10 s pass).
std::string read_until(core::Receiver<std::string>& rx, std::string_view needle) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (out.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
        auto r = rx.try_recv();
        if (r.has_value()) out += *r;
        else if (r.is_closed()) break;
        else std::this_thread::sleep_for(2ms);
    }
    return out;
}

std::optional<ExitStatus> wait_exit(PluginPty& pty) {
    for (int i = 0; i < 2000; ++i) {
        if (auto s = pty.poll_exit()) return s;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(PluginPty, OutputThenExitCodeOnce) {
    auto run = start(sh("echo hi; exit 2"));
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_NE(drain(run->rx).find("hi"), std::string::npos);
    auto status = wait_exit(run->pty);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 2);
    EXPECT_FALSE(run->pty.poll_exit());

    auto killed = start(sh("kill -9 $$"));
    ASSERT_TRUE(killed.ok());
    auto s = wait_exit(killed->pty);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->code);
    EXPECT_EQ(s->signal, SIGKILL);
}

TEST(PluginPty, TheProgramGetsNoDescriptorOfOurs) {
    test::StrayDescriptor ours;
    ASSERT_TRUE(ours.ok());
    auto run = start(sh("exec ls /proc/self/fd"));
    ASSERT_TRUE(run.ok()) << run.error().message();
    const std::string listing = drain(run->rx);
    EXPECT_TRUE(test::StrayDescriptor::has_word(listing, "2")) << listing;
    EXPECT_FALSE(ours.listed_in(listing)) << listing;
    EXPECT_TRUE(wait_exit(run->pty));
}

TEST(PluginPty, EnvironmentFolderAndPathOfTheChild) {
    const fs::path dir = fs::temp_directory_path() / ("kelmo-pty-" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    {
        std::ofstream f(dir / "bin" / "kelmo-hello");
        f << "#!/bin/sh\necho \"hello from $0\"\n";
    }
    fs::permissions(dir / "bin" / "kelmo-hello", fs::perms::owner_all);

    PtySpec spec;
    spec.program = "kelmo-hello";
    spec.env = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
    auto found = start(spec);
    ASSERT_TRUE(found.ok()) << found.error().message();
    EXPECT_NE(drain(found->rx).find("hello from"), std::string::npos);

    auto s = sh("printf '%s|%s|%s|%s|' \"$TERM\" \"$COLORTERM\" \"$KELMO_A\" \"$kelmo_a\"; pwd");
    s.env = {{"KELMO_A", "first"}, {"kelmo_a", "lower"}, {"KELMO_A", "second"}, {"TERM", "dumb"}};
    s.cwd = dir;
    auto env = start(s);
    ASSERT_TRUE(env.ok());
    const std::string out = drain(env->rx);
    EXPECT_NE(out.find("dumb|truecolor|second|lower|"), std::string::npos) << out;
    EXPECT_NE(out.find(dir.string()), std::string::npos) << out;

    PtySpec missing;
    missing.program = "kelmo-no-such-program";
    auto [tx, rx] = core::channel<std::string>();
    auto failed = PluginPty::spawn(missing, std::move(tx));
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message().find("No such file"), std::string::npos);
    EXPECT_TRUE(rx.try_recv().is_closed());

    auto bad_dir = sh("true");
    bad_dir.cwd = dir / "missing";
    EXPECT_FALSE(start(bad_dir).ok());
    fs::remove_all(dir);
}

TEST(PluginPty, SizeAtStartAndAfterResize) {
    auto s = sh("stty size; read x; stty size");
    s.cols = 0;
    s.rows = 0;
    auto run = start(s);
    ASSERT_TRUE(run.ok());
    EXPECT_NE(read_until(run->rx, "1 1").find("1 1"), std::string::npos);
    ASSERT_TRUE(run->pty.resize(132, 40).ok());
    run->pty.write("\n");
    EXPECT_NE(read_until(run->rx, "40 132").find("40 132"), std::string::npos);
}

TEST(PluginPty, InputIsEchoedAndABigPasteNeverBlocks) {
    auto run = start(sh("read line; echo \"got:$line\"; sleep 30"));
    ASSERT_TRUE(run.ok());
    run->pty.write("abc\r");
    EXPECT_NE(read_until(run->rx, "got:abc").find("got:abc"), std::string::npos);
    // The shell reads nothing more: the terminal's buffer fills and the rest waits.
    const auto before = std::chrono::steady_clock::now();
    run->pty.write(std::string(4 << 20, 'x'));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_GT(run->pty.pending_input(), 0u);
}

TEST(PluginPty, DroppingTheTerminalEndsTheChildEvenWhenItIgnoresSigterm) {
    pid_t a = -1, b = -1;
    {
        auto polite = start(sh("echo ready; sleep 30"));
        ASSERT_TRUE(polite.ok());
        read_until(polite->rx, "ready");
        a = polite->pty.pid();
        auto stubborn = start(sh("trap '' TERM HUP; echo ready; while :; do sleep 0.05; done"));
        ASSERT_TRUE(stubborn.ok());
        read_until(stubborn->rx, "ready");
        b = stubborn->pty.pid();
    }
    EXPECT_TRUE(gone_within(a, 5s));
    // It is killed 2 s after the drop; the margin is for a busy machine.
    EXPECT_TRUE(gone_within(b, 4s));
}

// The processes of session `sid` still running (zombies are past help).
std::vector<pid_t> session_left(pid_t sid) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        long ppid = 0, pgrp = 0, session = 0;
        if (fields >> state >> ppid >> pgrp >> session && session == sid && state != 'Z')
            out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// Whether `pid` is still a live process (a zombie is past help).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return false;
    return line[line.rfind(')') + 2] != 'Z';
}

// The exiting half of the test below, run in a process of its own: drops a
// terminal whose job ignores the hangup, then exits at once.
TEST(PluginPtyChild, DropsATerminalAndExits) {
    if (!std::getenv("KELMO_PTY_CHILD")) GTEST_SKIP() << "started by PluginPty.TheProgramsExitEndsWhatADropLeft";
    auto run = start(sh("trap '' HUP TERM; sleep 300 & echo job=$!; wait"));
    ASSERT_TRUE(run.ok());
    const std::string out = read_until(run->rx, "\n");
    { auto dropped = std::move(run->pty); }
    const std::string line = out.substr(out.find("job=")) + "\n";
    ASSERT_EQ(::write(1, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::exit(0);
}

// A program that exits within the 2 s of a dropped terminal's end kills what
// the hangup left (a job that ignores it) as it goes, not leaving it behind.
TEST(PluginPty, TheProgramsExitEndsWhatADropLeft) {
    ProcessSpec spec;
    spec.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=PluginPtyChild.DropsATerminalAndExits"};
    spec.env = {{"KELMO_PTY_CHILD", "1"}};
    spec.pipe_stderr = false;
    auto child = Child::spawn(spec);
    ASSERT_TRUE(child.ok()) << child.error().chain();
    std::string out;
    for (char c; ::read(child->stdout_fd(), &c, 1) == 1;) out += c;
    const auto status = child->wait_for(20s);
    ASSERT_TRUE(status && status->success()) << out;
    const auto at = out.find("job=");
    ASSERT_NE(at, std::string::npos) << out;
    const pid_t job = static_cast<pid_t>(std::atol(out.c_str() + at + 4));
    ASSERT_GT(job, 0);
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (alive(job) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(job)) << "the job outlived the program";
    if (alive(job)) ::kill(job, SIGKILL);
}

// An interactive shell with a job in the background (a group of its own), and
// one it left running when it exited: dropping the terminal hangs it up, so
// no process of its session is left and the reader thread has ended (its
// channel closed), where the reader's copy of the terminal kept both alive.
TEST(PluginPty, DroppingTheTerminalEndsItsWholeSessionAndItsReader) {
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash";
    for (const bool shell_exits : {false, true}) {
        SCOPED_TRACE(shell_exits ? "after the shell's exit" : "while the shell runs");
        PtySpec spec;
        spec.program = "/bin/bash";
        spec.args = {"--norc", "--noprofile", "-i"};
        auto run = start(spec);
        ASSERT_TRUE(run.ok()) << run.error().message();
        run->pty.write("sleep 300 &\n");
        const pid_t sid = run->pty.pid();
        // The shell and its job.
        for (int i = 0; i < 500 && session_left(sid).size() < 2; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(session_left(sid).size(), 2u);
        if (shell_exits) {
            run->pty.write("exit\n");
            ASSERT_TRUE(wait_exit(run->pty));
            ASSERT_EQ(session_left(sid).size(), 1u) << "the job outlives the shell";
        }
        core::Receiver<std::string> rx = std::move(run->rx);
        { auto dropped = std::move(run->pty); }
        const auto end = std::chrono::steady_clock::now() + 8s;
        bool closed = false;
        while (std::chrono::steady_clock::now() < end && (!closed || !session_left(sid).empty())) {
            auto r = rx.try_recv();
            closed = closed || r.is_closed();
            if (!r.has_value()) std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(closed) << "the reader thread still runs";
        EXPECT_TRUE(session_left(sid).empty()) << session_left(sid).size() << " left";
    }
}

TEST(PtyReaderLoop, ChunksOfOneReadEachAndEndings) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], std::string(20000, 'a').data(), 20000), 20000);
    ::close(p[1]);
    auto [tx, rx] = core::channel<std::string>();
    pty_reader_loop(p[0], std::move(tx));
    auto first = rx.try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), kPtyReadSize);
    auto second = rx.try_recv();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->size(), 20000 - kPtyReadSize);
    EXPECT_TRUE(rx.try_recv().is_closed());

    // End of output at once: no chunk, the channel just closes.
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[1]);
    auto [tx2, rx2] = core::channel<std::string>();
    pty_reader_loop(p[0], std::move(tx2));
    EXPECT_TRUE(rx2.try_recv().is_closed());

    // A receiver that is gone ends the loop at the next chunk and closes the reader.
    ASSERT_EQ(::pipe(p), 0);
    auto [tx3, rx3] = core::channel<std::string>();
    { auto dropped = std::move(rx3); }
    std::thread reader(pty_reader_loop, p[0], std::move(tx3), -1);
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    reader.join();
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(::write(p[1], "x", 1), -1);
    ::close(p[1]);
}

}  // namespace
}  // namespace kelmo::platform
