#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "agent/command_link.h"
#include "agent/program_lookup.h"

namespace kelmo::agent {
namespace {

namespace fs = std::filesystem;

class LinkLookup : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelmo-link-XXXXXX";
        root_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path program(const fs::path& dir, const std::string& name, const std::string& body = "exit 0\n") {
        fs::create_directories(dir);
        std::ofstream(dir / name) << "#!/bin/sh\n" << body;
        fs::permissions(dir / name, fs::perms::owner_all);
        return dir / name;
    }
    fs::path root_;
};

TEST_F(LinkLookup, FindOnPath) {
    program(root_ / "b", "claude");
    program(root_ / "c", "claude");
    fs::create_directories(root_ / "a" / "claude");  // a folder never counts
    const auto path = "::\"" + (root_ / "a").string() + "\":" + (root_ / "b").string() + ":" + (root_ / "c").string();
    EXPECT_EQ(find_on_path("claude", path), root_ / "b" / "claude");
    EXPECT_EQ(find_on_path("codex", path), std::nullopt);
    EXPECT_EQ(path_from_env({{"Path", "x"}}), "x");
    EXPECT_EQ(path_from_env({{"path", "x"}}), "");
}

TEST_F(LinkLookup, RunsWithExactEnvironmentAndJudgesExitCodes) {
    const auto p = program(root_, "prog", "echo \"[$ONLY][$HOME]\"\n[ \"$1\" = quiet ] && exit 3\necho err >&2\nexit 4\n");
    CommandRunner runner(p, {{"ONLY", "yes"}});
    auto out = runner.output({"loud"});
    ASSERT_TRUE(out.ok()) << out.error().chain();
    EXPECT_EQ(out->out, "[yes][]\n");
    EXPECT_EQ(out->exit_code, 4u);
    auto failed = runner.run({"loud"});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "[yes][]\nerr");
    const auto silent = program(root_, "silent", "exit 3\n");
    auto s = CommandRunner(silent, {}).run({"plugin", "list"});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "plugin list failed");
    auto missing = CommandRunner(root_ / "nope", {}).run({});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), (root_ / "nope").string() + ": No such file or directory (os error 2)");
}

// Over the limit the program is killed and reaped, and its output is dropped
// for the over-the-limit text. A short limit stands in for the minute.
TEST_F(LinkLookup, AProgramOverTheLimitIsKilled) {
    const auto pid_file = root_ / "pid";
    const auto p = program(root_, "slow", "echo started\necho $$ > '" + pid_file.string() + "'\nexec sleep 61\n");
    auto out = run_with_limit(p, {"plugin", "list"}, {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(2));
    ASSERT_FALSE(out.ok()) << out->out;
    EXPECT_EQ(out.error().message(), p.string() + " plugin list took longer than 2s");
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1) << "the program still exists";
    EXPECT_EQ(errno, ESRCH);
}

// A file that passes the executable check but cannot be started is a system
// error of that path, never an exit code of something that ran in its place.
TEST_F(LinkLookup, AProgramThatCannotStartIsASystemError) {
    const auto write = [&](const std::string& name, const std::string& body) {
        std::ofstream(root_ / name, std::ios::binary) << body;
        fs::permissions(root_ / name, fs::perms::owner_all);
        return root_ / name;
    };
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {write("no-interpreter", "#!" + (root_ / "missing" / "sh").string() + "\nexit 0\n"),
         "No such file or directory (os error 2)"},
        {write("not-a-program", std::string("\x7f" "ELF\x02\x01\x01\0garbage", 16)), "Exec format error (os error 8)"},
    };
    for (const auto& [program, system_text] : cases) {
        auto out = CommandRunner(program, {}).output({"--version"});
        ASSERT_FALSE(out.ok()) << program << " gave exit code " << out->exit_code;
        EXPECT_EQ(out.error().chain(), program.string() + ": " + system_text);
        EXPECT_FALSE(CommandRunner(program, {}).run({"--version"}).ok());
    }
}

TEST_F(LinkLookup, CommandLink) {
    const auto command = program(root_ / "app" / "bin", "kelmo_cli");
    CliLink link;
    link.command = command;
    link.link_dir = root_ / "home" / ".local" / "bin";
    link.path = "/nonexistent";
    EXPECT_EQ(cli_link_state(link), CliLinkState::NotInstalled);
    auto first = install_cli_link(link);
    ASSERT_TRUE(std::holds_alternative<link_outcome::Done>(first));
    EXPECT_TRUE(std::get<link_outcome::Done>(first).note.has_value());  // folder not on PATH
    EXPECT_TRUE(fs::is_symlink(link.link_dir / "kelmo"));
    link.path = link.link_dir.string();
    EXPECT_EQ(cli_link_state(link), CliLinkState::Installed);
    auto again = install_cli_link(link);
    ASSERT_TRUE(std::holds_alternative<link_outcome::Done>(again));
    EXPECT_FALSE(std::get<link_outcome::Done>(again).note);
    ASSERT_TRUE(remove_cli_link(link).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link.link_dir / "kelmo")));
    EXPECT_TRUE(fs::exists(command));
    EXPECT_TRUE(remove_cli_link(link).ok());  // twice is fine

    // Someone else's kelmo is left alone.
    program(link.link_dir, "kelmo");
    EXPECT_EQ(cli_link_state(link), CliLinkState::OtherProgram);
    EXPECT_EQ(std::get<link_outcome::Message>(install_cli_link(link)).text,
              "kelmo is another program. Remove it, then install again.");
    EXPECT_EQ(remove_cli_link(link).error().message(), "kelmo isn't Kelmo's; left alone");
    link.command.reset();
    EXPECT_EQ(std::get<link_outcome::Message>(install_cli_link(link)).text,
              "This copy of Kelmo has no command to install. Install Kelmo first.");
}

}  // namespace
}  // namespace kelmo::agent
