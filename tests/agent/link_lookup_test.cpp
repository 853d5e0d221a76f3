/*
 * Tests how programs are found and run, and how the kelmo link is installed, judged and removed.
 * The LinkLookup tests work with real files, shells and child processes in a temporary folder,
 * while the CliLinkInstall test puts a scripted system in their place to check the decisions
 * alone. The long link test is one sequence: its checks rely on the links, programs and profile
 * left by the steps before them, so its blocks cannot be reordered freely.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "agent/command_link.h"
#include "agent/program_lookup.h"

namespace kelmo::agent {
namespace {

namespace fs = std::filesystem;

class LinkLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/kelmo-link-XXXXXX";
        root_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        // With an error code, a failed cleanup does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Writes an executable shell script, creating its folder first and replacing a script of the
    // same name.
    fs::path program(const fs::path& dir, const std::string& name, const std::string& body = "exit 0\n") {
        fs::create_directories(dir);
        // The temporary stream closes at the end of this statement. A file still open for writing
        // could not be started (ETXTBSY).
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
    // Two empty entries, then a quoted folder where "claude" is itself a folder, then two real
    // candidates. The expected answer in b shows that the first three are passed over and that the
    // earlier of two programs wins.
    const auto path = "::\"" + (root_ / "a").string() + "\":" + (root_ / "b").string() + ":" + (root_ / "c").string();
    EXPECT_EQ(find_on_path("claude", path), root_ / "b" / "claude");
    EXPECT_EQ(find_on_path("codex", path), std::nullopt);
    // "Path" is accepted as a spelling of the variable but "path" is not, so the match does not
    // simply ignore case.
    EXPECT_EQ(path_from_env({{"Path", "x"}}), "x");
    EXPECT_EQ(path_from_env({{"path", "x"}}), "");
}

TEST_F(LinkLookup, RunsWithExactEnvironmentAndJudgesExitCodes) {
    // With "loud" the test in brackets fails, so the script goes on to write to standard error and
    // exits with 4. HOME prints as empty because the child gets just the variables listed for the
    // runner.
    const auto p = program(root_, "prog", "echo \"[$ONLY][$HOME]\"\n[ \"$1\" = quiet ] && exit 3\necho err >&2\nexit 4\n");
    CommandRunner runner(p, {{"ONLY", "yes"}});
    auto out = runner.output({"loud"});
    ASSERT_TRUE(out.ok()) << out.error().chain();
    EXPECT_EQ(out->out, "[yes][]\n");
    // output() hands back a non-zero exit code as a normal result; run() below makes an error of
    // it.
    EXPECT_EQ(out->exit_code, 4u);
    auto failed = runner.run({"loud"});
    ASSERT_FALSE(failed.ok());
    // The message is standard output followed by standard error, without the final line feed.
    EXPECT_EQ(failed.error().message(), "[yes][]\nerr");
    // With nothing printed, the arguments take the place of the output in the message.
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
    // exec keeps the process id, so the id the shell writes is also that of the sleep that has to
    // be killed. The environment is passed exactly, hence the PATH in the next line for finding
    // sleep.
    const auto p = program(root_, "slow", "echo started\necho $$ > '" + pid_file.string() + "'\nexec sleep 61\n");
    auto out = run_with_limit(p, {"plugin", "list"}, {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(2));
    ASSERT_FALSE(out.ok()) << out->out;
    EXPECT_EQ(out.error().message(), p.string() + " plugin list took longer than 2s");
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    // An id of 0 would make the kill below ask about the test's own process group.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and just asks whether the process exists. A killed child that was not
    // reaped would still be found, so ESRCH proves both steps.
    EXPECT_EQ(::kill(pid, 0), -1) << "the program still exists";
    EXPECT_EQ(errno, ESRCH);
}

// A file that passes the executable check but cannot be started is a system
// error of that path, never an exit code of something that ran in its place.
TEST_F(LinkLookup, AProgramThatCannotStartIsASystemError) {
    // Unlike program(), this adds no "#!/bin/sh" line, so the body alone decides how the start
    // fails.
    const auto write = [&](const std::string& name, const std::string& body) {
        std::ofstream(root_ / name, std::ios::binary) << body;
        fs::permissions(root_ / name, fs::perms::owner_all);
        return root_ / name;
    };
    // The first file exists but its interpreter does not, which the system reports as a missing
    // file. The second has the ELF mark without a usable header. Its literal is split after \x7f
    // because the E would otherwise be read as another hex digit, and the length is given because
    // the text contains a zero byte.
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {write("no-interpreter", "#!" + (root_ / "missing" / "sh").string() + "\nexit 0\n"),
         "No such file or directory (os error 2)"},
        {write("not-a-program", std::string("\x7f" "ELF\x02\x01\x01\0garbage", 16)), "Exec format error (os error 8)"},
    };
    for (const auto& [program, system_text] : cases) {
        auto out = CommandRunner(program, {}).output({"--version"});
        // execvp, for one, answers a format error by running the file with sh, which would show up
        // here as an exit code.
        ASSERT_FALSE(out.ok()) << program << " gave exit code " << out->exit_code;
        EXPECT_EQ(out.error().chain(), program.string() + ": " + system_text);
        EXPECT_FALSE(CommandRunner(program, {}).run({"--version"}).ok());
    }
}

// HOME for the login shells this test's lookups start; put back after.
class ScopedHome {
public:
    explicit ScopedHome(const fs::path& home) {
        // The old value is copied, since setenv may invalidate the pointer from getenv.
        if (const char* was = std::getenv("HOME")) was_ = was;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        // A HOME that was not set before is removed again rather than left empty.
        if (was_) ::setenv("HOME", was_->c_str(), 1);
        else ::unsetenv("HOME");
    }

private:
    std::optional<std::string> was_;
};

// A folder made immutable (chattr +i): nothing, root included, makes a file in it. Undone when dropped.
class Immutable {
public:
    // on_ becomes true only if chattr succeeds; it can fail for lack of rights or of file system
    // support, and the test then skips.
    explicit Immutable(fs::path dir) : dir_(std::move(dir)) { on_ = std::system(("chattr +i '" + dir_.string() + "' 2>/dev/null").c_str()) == 0; }
    // Runs at the end of the test body, before TearDown, which could not delete a folder that is
    // still immutable.
    ~Immutable() { release(); }
    void release() {
        if (on_) (void)std::system(("chattr -i '" + dir_.string() + "'").c_str());
        // Makes a second call do nothing, so an explicit release and the destructor can both run.
        on_ = false;
    }
    bool on() const { return on_; }

private:
    fs::path dir_;
    bool on_ = false;
};

// The real operations: the PATH is the user's login shell's (here /bin/sh reading the test's ~/.profile),
// never this program's own. A link made in a folder that PATH lacks is installed (it can be removed) with a
// note that the PATH does not reach it.
TEST_F(LinkLookup, TheLinkFollowsTheLoginShellsPath) {
    const auto command = program(root_ / "app" / "bin", "kelmo_cli");
    const fs::path home = root_ / "home", folder = home / ".local" / "bin";
    // Set before the first lookup, because the login shell finds its .profile through HOME.
    ScopedHome scoped(home);
    fs::create_directories(home);
    CliLink link;
    link.command = command;
    auto system = std::make_shared<UserLinkFolder>(UserLinkFolder::Options{folder, "/bin/sh"});
    link.system = system;
    // There is no .profile yet, so the shell's PATH lacks the folder.
    EXPECT_EQ(system->user_path().find(folder.string()), std::string::npos);
    EXPECT_EQ(cli_link_state(link), CliLinkState::NotInstalled);
    const std::string unreached = folder.string() + " is not on your PATH; add it to run kelmo.";
    auto first = install_cli_link(link);
    ASSERT_TRUE(std::holds_alternative<link_outcome::Done>(first));
    EXPECT_EQ(std::get<link_outcome::Done>(first).note, unreached);
    EXPECT_EQ(fs::read_symlink(folder / "kelmo"), command);
    const auto check = check_cli_link(link);
    EXPECT_EQ(check.state, CliLinkState::Installed) << "Remove is offered while the PATH lacks it";
    EXPECT_EQ(check.note, unreached);
    // Installing over our own link counts as done and repeats the note.
    auto twice = install_cli_link(link);
    ASSERT_TRUE(std::holds_alternative<link_outcome::Done>(twice)) << "ours already";
    EXPECT_EQ(std::get<link_outcome::Done>(twice).note, unreached);
    ASSERT_TRUE(remove_cli_link(link).ok());
    // symlink_status looks at the link itself. A plain exists(path) follows it and would miss a
    // link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "kelmo")));
    EXPECT_EQ(cli_link_state(link), CliLinkState::NotInstalled);
    // A link to another file there is not ours.
    fs::create_symlink(program(root_ / "other", "kelmo"), folder / "kelmo");
    // The folder is not on the PATH yet, so the foreign link is no rival program, but removal
    // still refuses to touch it.
    EXPECT_EQ(cli_link_state(link), CliLinkState::NotInstalled);
    EXPECT_EQ(remove_cli_link(link).error().message(), "kelmo isn't Kelmo's; left alone");
    fs::remove(folder / "kelmo");
    // This link stays in place for the profile checks that follow.
    ASSERT_TRUE(std::holds_alternative<link_outcome::Done>(install_cli_link(link)));

    // The shell's profile puts the folder on the PATH, as a fresh login would.
    std::ofstream(home / ".profile") << "PATH=\"$HOME/.local/bin:$PATH\"\n";
    // rfind with position 0 is a starts-with test. The same system object now gives a new PATH, so
    // the lookup must follow the changed profile.
    EXPECT_EQ(system->user_path().rfind(folder.string() + ":", 0), 0u) << system->user_path();
    EXPECT_EQ(check_cli_link(link).state, CliLinkState::Installed);
    EXPECT_FALSE(check_cli_link(link).note);
    auto again = install_cli_link(link);
    ASSERT_TRUE(std::holds_alternative<link_outcome::Done>(again));
    EXPECT_FALSE(std::get<link_outcome::Done>(again).note);
    ASSERT_TRUE(remove_cli_link(link).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "kelmo")));
    // Removal takes the link and leaves the program it points to.
    EXPECT_TRUE(fs::exists(command));
    EXPECT_TRUE(remove_cli_link(link).ok());  // twice is fine
    EXPECT_EQ(cli_link_state(link), CliLinkState::NotInstalled);

    // Someone else's kelmo is left alone, also one earlier on the PATH than the link.
    program(folder, "kelmo");
    // The folder is on the PATH now, so a foreign kelmo in it counts as another program, unlike
    // the foreign link earlier.
    EXPECT_EQ(cli_link_state(link), CliLinkState::OtherProgram);
    EXPECT_EQ(std::get<link_outcome::Message>(install_cli_link(link)).text,
              "kelmo is another program. Remove it, then install again.");
    EXPECT_EQ(remove_cli_link(link).error().message(), "kelmo isn't Kelmo's; left alone");
    fs::remove(folder / "kelmo");
    ASSERT_TRUE(std::holds_alternative<link_outcome::Done>(install_cli_link(link)));
    program(root_ / "earlier", "kelmo");
    std::ofstream(home / ".profile") << "PATH=\"" << (root_ / "earlier").string() << ":$HOME/.local/bin:$PATH\"\n";
    // Our link is in place, but typing kelmo would run the one in the earlier folder, and that
    // decides the state.
    EXPECT_EQ(cli_link_state(link), CliLinkState::OtherProgram);
    link.command.reset();
    EXPECT_EQ(cli_link_state(link), CliLinkState::NoCommand);
    EXPECT_EQ(std::get<link_outcome::Message>(install_cli_link(link)).text,
              "This copy of Kelmo has no command to install. Install Kelmo first.");
    // Our link is still in the folder at this point; it is deleted by hand a few lines below.
    EXPECT_TRUE(remove_cli_link(link).ok()) << "nothing to remove without a command";

    // A bare command name would make a link that answers nothing: refused, nothing made.
    fs::remove(root_ / "earlier" / "kelmo");
    // A link holding just "kelmo_cli" would be resolved inside the link's own folder, where no
    // such program exists.
    link.command = fs::path("kelmo_cli");
    fs::remove(folder / "kelmo");
    const auto bare = install_cli_link(link);
    ASSERT_TRUE(std::holds_alternative<link_outcome::Message>(bare));
    EXPECT_NE(std::get<link_outcome::Message>(bare).text.find("the command has no folder"), std::string::npos)
        << std::get<link_outcome::Message>(bare).text;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "kelmo")));

    // A login shell that fails gives an empty PATH: nothing is found.
    auto broken = std::make_shared<UserLinkFolder>(UserLinkFolder::Options{folder, (root_ / "no-shell").string()});
    EXPECT_EQ(broken->user_path(), "");
    EXPECT_FALSE(broken->is_on_path("sh"));
}

// A folder that refuses the link needs an administrator: pkexec runs the same link with rights, and its
// answers are the outcomes (a fake pkexec here, that lifts the refusal and runs what it was given).
TEST_F(LinkLookup, AFolderThatRefusesTheLinkIsRetriedWithRights) {
    const auto command = program(root_ / "app" / "bin", "kelmo_cli");
    const fs::path home = root_ / "home", folder = home / ".local" / "bin";
    ScopedHome scoped(home);
    fs::create_directories(folder);
    std::ofstream(home / ".profile") << "PATH=\"$HOME/.local/bin:$PATH\"\n";
    // The folder has to exist before chattr can lock it, so it is created above.
    Immutable locked(folder);
    if (!locked.on()) GTEST_SKIP() << "chattr +i is not available here";
    // Every call replaces the script but appends to one log, so the log's first line comes from
    // the first case.
    const auto pkexec = [&](const std::string& body) {
        return program(root_ / "sbin", "pkexec", "echo \"$@\" >> '" + (root_ / "pkexec.log").string() + "'\n" + body).string();
    };
    CliLink link;
    link.command = command;
    // pkexec itself exits with 126 when the dialog is dismissed and with 127 when authorization
    // fails. For 127 the expected message keeps the end of the error text, and for a silent exit 3
    // it falls back to "pkexec failed". In the last body $5 is the folder, after /bin/sh, -c, the
    // script and sh. That case must stay last, because it really unlocks the folder and makes the
    // link.
    struct Case {
        const char* body;
        std::string outcome;  // "done", "cancelled" or the message
    } cases[] = {
        {"exit 126\n", "cancelled"},
        {"echo 'Error executing command as another user: Not authorized' >&2; exit 127\n",
         "Linux didn't install the kelmo command. not authorized"},
        {"exit 3\n", "Linux didn't install the kelmo command. pkexec failed"},
        {"chattr -i \"$5\" && exec \"$@\"\n", "done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        link.system = std::make_shared<UserLinkFolder>(UserLinkFolder::Options{folder, "/bin/sh", pkexec(c.body)});
        const auto outcome = install_cli_link(link);
        std::string got = "done";
        if (std::holds_alternative<link_outcome::Cancelled>(outcome)) got = "cancelled";
        if (const auto* m = std::get_if<link_outcome::Message>(&outcome)) got = m->text;
        EXPECT_EQ(got, c.outcome);
    }
    // The last fake has already lifted the flag; this also unlocks the folder if that case went
    // wrong.
    locked.release();
    EXPECT_EQ(fs::read_symlink(folder / "kelmo"), command);
    EXPECT_EQ(cli_link_state(link), CliLinkState::Installed);
    std::ifstream log(root_ / "pkexec.log");
    std::string first;
    std::getline(log, first);
    // The word sh after the script is its $0, so folder, command and link become $1, $2 and $3.
    // Passed as arguments, the paths need no quoting inside the script text. echo joins everything
    // with spaces, which is why no outer quotes appear here.
    EXPECT_EQ(first, "/bin/sh -c mkdir -p -- \"$1\" && ln -s -- \"$2\" \"$3\" sh " + folder.string() + " " +
                         command.string() + " " + (folder / "kelmo").string());
}

// The install's decisions over a stand-in system: what each answer of `install` and of its elevated retry
// comes to.
class ScriptedLink : public LinkSystem {
public:
    ScriptedLink(LinkStatus plain, LinkStatus elevated) : plain_(std::move(plain)), elevated_(std::move(elevated)) {}
    // Both lookups answer from linked_, so after a successful install the link's state is seen as
    // it would be on a real system.
    bool is_on_path(const std::string&) override { return linked_; }
    std::optional<fs::path> resolve_on_path(const std::string&) override {
        if (!linked_) return std::nullopt;
        // Must equal the command given to CliLink in the test, or the link would not count as
        // ours.
        return fs::path("/opt/kelmo/kelmo_cli");
    }
    LinkStatus install(const std::string&, const fs::path&) override { return done(plain_); }
    LinkStatus install_elevated(const std::string&, const fs::path&) override {
        ++elevated_calls;
        return done(elevated_);
    }
    Status remove(const std::string&, const fs::path&) override { return {}; }
    int elevated_calls = 0;

private:
    // An empty LinkStatus means success, and only then does the link appear.
    LinkStatus done(const LinkStatus& s) {
        if (!s) linked_ = true;
        return s;
    }
    LinkStatus plain_, elevated_;
    bool linked_ = false;
};

TEST(CliLinkInstall, EachAnswerOfTheSystemHasItsOutcome) {
    const LinkStatus ok = std::nullopt;
    // Only needs_admin from the plain install leads to the elevated retry, and that happens once:
    // a second needs_admin ends as a message. A cancelled or failed plain install is final, so its
    // elevated answer, though set to ok, must not be asked for.
    const struct {
        LinkStatus plain, elevated;
        std::string outcome;
        int elevated_calls;
    } cases[] = {
        {ok, ok, "done", 0},
        {LinkError::needs_admin(), ok, "done", 1},
        {LinkError::needs_admin(), LinkError::cancelled(), "cancelled", 1},
        {LinkError::needs_admin(), LinkError::failed("no polkit agent"), "Linux didn't install the kelmo command. no polkit agent", 1},
        {LinkError::needs_admin(), LinkError::needs_admin(), "Linux didn't install the kelmo command. needs an administrator", 1},
        {LinkError::cancelled(), ok, "cancelled", 0},
        {LinkError::failed("boom"), ok, "Linux didn't install the kelmo command. boom", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        // A new system for each case, since linked_ and the call count carry over between
        // installs.
        auto system = std::make_shared<ScriptedLink>(c.plain, c.elevated);
        CliLink link{"kelmo", fs::path("/opt/kelmo/kelmo_cli"), system};
        const auto outcome = install_cli_link(link);
        std::string got = "done";
        if (std::holds_alternative<link_outcome::Cancelled>(outcome)) got = "cancelled";
        if (const auto* m = std::get_if<link_outcome::Message>(&outcome)) got = m->text;
        EXPECT_EQ(got, c.outcome);
        EXPECT_EQ(system->elevated_calls, c.elevated_calls);
        // An outcome other than "done" must also leave no link behind.
        EXPECT_EQ(cli_link_state(link), c.outcome == "done" ? CliLinkState::Installed : CliLinkState::NotInstalled);
    }
}

}  // namespace
}  // namespace kelmo::agent
