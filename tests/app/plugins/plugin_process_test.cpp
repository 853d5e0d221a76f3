// Background plugin processes: real shells writing lines to pipes, the
// line reader's endings, and shell arguments.
#include "app/plugins/plugin_process.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelmo::app {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> run_lines(const std::string& script) {
    auto child = spawn_plugin_process("sh", {"-c", script}, {{"KELMO_X", "x1"}}, std::nullopt);
    EXPECT_TRUE(child.ok());
    if (!child) return {};
    auto [tx, rx] = core::channel<std::string>();
    std::thread out(pipe_line_reader, ::dup(child->stdout_fd()), tx);
    std::thread err(pipe_line_reader, ::dup(child->stderr_fd()), tx);
    { auto last = std::move(tx); }
    std::vector<std::string> lines;
    while (auto l = rx.recv_blocking()) lines.push_back(std::move(*l));
    out.join();
    err.join();
    EXPECT_TRUE(child->wait_for(5s));
    return lines;
}

TEST(PluginProcess, LinesWithoutEndingsFromBothPipes) {
    EXPECT_EQ(run_lines("printf 'one\\r\\ntwo'"), (std::vector<std::string>{"one", "two"}));
    // Only a carriage return before a line feed goes; a last line keeps its own.
    EXPECT_EQ(run_lines("printf 'a\\rb\\n\\r\\nlast\\r'"), (std::vector<std::string>{"a\rb", "", "last\r"}));
    EXPECT_EQ(run_lines("echo \"$KELMO_X\"; pwd"), (std::vector<std::string>{"x1", "/"}));
    // Bytes that are not UTF-8 on one pipe neither stop it nor the other.
    auto lines = run_lines("printf 'bad\\377\\n' >&2; sleep 0.1; echo after >&2; echo out");
    ASSERT_EQ(lines.size(), 3u);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], "after");
    EXPECT_EQ(lines[1], "bad\xEF\xBF\xBD");
    EXPECT_EQ(lines[2], "out");

    auto missing = spawn_plugin_process("kelmo-no-such-program", {}, {}, std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain(), "No such file or directory (os error 2)");
}

TEST(PluginProcess, ShellStartArguments) {
    EXPECT_EQ(shell_login_args("/bin/bash"), (std::vector<std::string>{"--login", "-i"}));
    EXPECT_EQ(shell_login_args("/usr/bin/zsh"), (std::vector<std::string>{"-l"}));
    EXPECT_EQ(shell_login_args("C:/Program Files/PowerShell/7/pwsh.exe"), (std::vector<std::string>{"-NoLogo"}));
    EXPECT_TRUE(shell_login_args("cmd.exe").empty());
    EXPECT_EQ(shell_login_args("nu.exe"), (std::vector<std::string>{"-l"}));
}

}  // namespace
}  // namespace kelmo::app
