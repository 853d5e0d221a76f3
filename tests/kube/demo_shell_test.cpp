/*
 * Feeds raw terminal bytes to the demo shell and compares the exact bytes it sends back. The type
 * helper passes one chunk to handle and joins the output events. The typed line, directory and
 * history live in the shell between calls, so the steps of a test depend on their order. The last
 * test runs the shell as a spawned task, with channels for input and events in place of direct
 * calls.
 */
#include "kube/demo_shell.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

// A terminal backspace only moves the cursor, so erasing one character takes three bytes: back, a
// blank over it, back again.
std::string erase(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\b \b";
    return out;
}

// All output bytes of a reaction, and whether it ended the session.
std::string type(DemoShell& sh, std::string_view chunk, bool* ended = nullptr) {
    // The flag is raised but not cleared here, so a caller starts it at false.
    std::string out;
    for (const auto& e : sh.handle(chunk)) {
        if (auto* o = std::get_if<ShellOutput>(&e)) out += o->bytes;
        if (std::holds_alternative<ShellEnded>(e) && ended) *ended = true;
    }
    return out;
}

TEST(DemoShell, HelpAndCompletionTranscript) {
    DemoShell sh("web-1", "shop");
    const std::string prompt = sh.prompt();
    // The second constructor argument, shop, does not show in the prompt.
    EXPECT_EQ(prompt, "\x1b[38;2;56;199;147mapp@web-1\x1b[0m:\x1b[38;2;125;155;255m/app\x1b[0m$ ");
    std::string help = type(sh, "help\r");
    EXPECT_EQ(help, "help\r\nBuilt-in demo commands: ls, cd, pwd, cat, env, ps, uname, whoami, clear, exit\r\n"
                    "Try Tab completion, Up/Down history, Ctrl+C, Ctrl+L.\r\n" + prompt);
    EXPECT_EQ(type(sh, "wh"), "wh");
    // Completion sends just the missing rest: whoami is the one match for wh, so oami and a
    // closing blank follow.
    EXPECT_EQ(type(sh, "\t"), "oami ");
    EXPECT_EQ(type(sh, "\r"), "\r\napp\r\n" + prompt);
    // With several matches the line is not extended; they are listed and the prompt is redrawn
    // with the typed c.
    EXPECT_EQ(type(sh, "c\t"), "c\r\ncd  cat  clear\r\n" + prompt + "c");
    // Removes the c left by the listing, so the next command starts on an empty line.
    EXPECT_EQ(type(sh, "\x7f"), "\b \b");
    EXPECT_EQ(type(sh, "cat m\t"), "cat metrics.json ");
    EXPECT_EQ(type(sh, "\r"), "\r\n{\"status\":\"ok\",\"rps\":1420,\"p99_ms\":14.2}\r\n" + prompt);
    // A directory completes with a slash instead of a blank, and cd keeps that slash in the path.
    EXPECT_EQ(type(sh, "cd b\t"), "cd bin/");
    type(sh, "\r");
    EXPECT_EQ(sh.directory(), "/app/bin/");
    EXPECT_EQ(type(sh, "x\t"), "x");
    EXPECT_EQ(type(sh, "\t"), "");
}

TEST(DemoShell, DirectoriesHistoryAndEnding) {
    DemoShell sh("p", "n");
    type(sh, "cd /tmp\r");
    EXPECT_EQ(type(sh, "ls\r"), "ls\r\nhosts  resolv.conf  tmp.sock\r\n" + sh.prompt());
    type(sh, "cd ..\r");
    EXPECT_EQ(sh.directory(), "/");
    type(sh, "cd app\r");
    EXPECT_EQ(sh.directory(), "/app");
    EXPECT_EQ(type(sh, "LS\r"), "LS\r\nbash: LS: command not found (demo shell)\r\n" + sh.prompt());
    // Blanks alone run nothing and leave no history entry: the first Up below brings LS.
    EXPECT_EQ(type(sh, "   \r"), "   \r\n" + sh.prompt());
    // History: ... "cd app", "LS"; Up shows LS, Up again cd app, Down LS, Down empties.
    EXPECT_EQ(type(sh, "xy"), "xy");
    EXPECT_EQ(type(sh, "\x1b[A"), "\b \b\b \bLS");
    EXPECT_EQ(type(sh, "\x1b[A"), "\b \b\b \bcd app");
    EXPECT_EQ(type(sh, "\x1b[B"), erase(6) + "LS");
    // Down past the newest entry empties the line; the xy typed before the first Up does not come
    // back.
    EXPECT_EQ(type(sh, "\x1b[B"), "\b \b\b \b");
    // Left is not an editing key: the escape byte is dropped and [D becomes typed text, which the
    // Ctrl+C below discards.
    EXPECT_EQ(type(sh, "\x1b[D"), "[D");
    type(sh, "\x03");
    // One chunk may hold several commands. The echoed pwd and its CR LF take 5 bytes, so the path
    // starts at offset 5.
    EXPECT_EQ(type(sh, "pwd\rls\r").find("/app\r\n"), 5u);
    bool ended = false;
    // Ctrl+D ends the session on an empty line only; after ab it is ignored.
    EXPECT_EQ(type(sh, "ab\x04", &ended), "ab");
    EXPECT_FALSE(ended);
    type(sh, "\x03");
    EXPECT_EQ(type(sh, "\x04", &ended), "exit\r\n");
    EXPECT_TRUE(ended && sh.ended());
    DemoShell other("p", "n");
    bool exited = false;
    EXPECT_EQ(type(other, "exit 3\r", &exited), "exit 3\r\n");
    EXPECT_TRUE(exited);
}

TEST(DemoShell, RunsOnChannelsUntilStopped) {
    auto [in_tx, in_rx] = core::channel<std::string>();
    auto [out_tx, out_rx] = core::channel<ShellEvent>();
    // stop_tx stays in scope and is not fired, so it is the exit command that ends the shell.
    auto [stop_tx, stop_rx] = core::oneshot<std::monostate>();
    auto shell = run_demo_shell("p", "n", std::move(in_rx), std::move(out_tx), std::move(stop_rx));
    auto handle = core::spawn(core::background_executor(), std::move(shell));
    in_tx.send("whoami\r");
    in_tx.send("exit\r");
    // Waiting for the task first means that its events are queued before the loop drains them
    // without blocking.
    handle.wait();
    std::string all;
    bool ended = false;
    while (auto e = out_rx.try_recv()) {
        if (!e.has_value()) break;
        if (auto* o = std::get_if<ShellOutput>(&*e)) all += o->bytes;
        if (std::holds_alternative<ShellEnded>(*e)) ended = true;
    }
    EXPECT_NE(all.find("app\r\n"), std::string::npos);
    EXPECT_TRUE(ended);
    (void)stop_tx;
}

}  // namespace
}  // namespace kelmo::kube
