// `kelmo agent …` with fake coding-agent programs on a test PATH.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "kelmo_test_paths.h"

namespace kelmo::cli {
namespace {

namespace fs = std::filesystem;

// Runs the built console program as a child process and compares its exit code, its output and the
// files it leaves. Each test gets its own temporary folder, which holds the fake agents, the
// resources, the home and config folders and the call log. A test first writes its fakes with
// fake(), then calls run(), and may read calls() to see which agent programs were started and in
// what order. Files persist between the runs of one test, so later steps build on earlier
// installs.
const std::string kCli = std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli";

class AgentCommand : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelmo-agentcmd-XXXXXX";
        // mkdtemp fills in the X characters in place, so the template has to be a writable array
        // and not a string literal.
        root_ = ::mkdtemp(tmpl);
        bin_ = root_ / "bin";
        fs::create_directories(bin_);
        fs::create_directories(root_ / "res" / "skills" / "kelmo");
        fs::create_directories(root_ / "res" / "claude" / "kelmo");
        std::ofstream(root_ / "res" / "skills" / "kelmo" / "SKILL.md") << "# kelmo\n";
    }
    void TearDown() override {
        // With the error code a failed removal is ignored instead of thrown out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The script logs its name and arguments before the body runs, so a call is recorded even if
    // the body fails. `$*` joins the arguments with spaces, so the log can't tell one argument
    // with a space from two. An empty body exits with the status of the echo.
    void fake(const std::string& name, const std::string& body) {
        const auto p = bin_ / name;
        std::ofstream(p) << "#!/bin/sh\necho \"" << name << " $*\" >> " << (root_ / "calls.log").string() << "\n"
                         << body;
        fs::permissions(p, fs::perms::owner_all);
    }
    // PATH names the fake folder alone, so an agent installed on the machine isn't found there,
    // and a fake needs full paths for tools such as /bin/cp. If the process can't be run, the test
    // is marked failed and gets an empty output, since an ASSERT can't return from a function with
    // a result.
    platform::ProcessOutput run(std::vector<std::string> args, bool own_resources = true) {
        platform::ProcessSpec spec;
        spec.argv = {kCli};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = {{"PATH", bin_.string()},
                    {"HOME", (root_ / "home").string()},
                    {"KELMO_DATA_DIR", (root_ / "data").string()},
                    {"CODEX_HOME", (root_ / "codex").string()},
                    {"XDG_CONFIG_HOME", (root_ / "config").string()}};
        if (own_resources) spec.env.emplace_back("KELMO_AGENT_RESOURCES", (root_ / "res").string());
        auto out = platform::run_process(spec, {}, std::chrono::seconds(120));
        EXPECT_TRUE(out.ok());
        return out.ok() ? std::move(*out) : platform::ProcessOutput{};
    }
    // Gives an empty string if no fake has run, because the log doesn't exist then.
    std::string calls() {
        std::ifstream in(root_ / "calls.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path root_, bin_;
};

TEST_F(AgentCommand, StatusWithoutAgentPrograms) {
    auto out = run({"agent", "status"});
    EXPECT_EQ(out.status.code, 0);
    EXPECT_EQ(out.out, "Claude Code  not installed\nCodex        not installed\nRidu         not installed\n");
    auto json = run({"agent", "status", "codex", "--json"});
    EXPECT_EQ(json.out, "[\n  {\n    \"agent\": \"codex\",\n    \"name\": \"Codex\",\n    \"installed\": false,\n"
                        "    \"state\": \"not installed\"\n  }\n]\n");
    // One unknown name refuses the command with code 2, even behind a valid one.
    auto bad = run({"agent", "remove", "claude", "bogus"});
    EXPECT_EQ(bad.status.code, 2);
    EXPECT_EQ(bad.err, "kelmo: unknown agent `bogus`: use claude, codex or muse\n");
}

// Without KELMO_AGENT_RESOURCES the console installs the skill shipped beside it.
TEST_F(AgentCommand, TheShippedSkillIsFoundBesideTheProgram) {
    fake("codex", "");
    auto out = run({"agent", "install", "codex"}, false);
    EXPECT_EQ(out.status.code, 0) << out.err;
    EXPECT_EQ(out.out, "Codex        Installed\n");
    std::ifstream shipped(std::string(KELMO_BINARY_DIR) + "/src/cli/agents/skills/kelmo/SKILL.md");
    std::ifstream installed(root_ / "codex" / "skills" / "kelmo" / "SKILL.md");
    const std::string want{std::istreambuf_iterator<char>(shipped), {}};
    // A missing file reads as an empty string, so without this check two missing files would
    // compare equal.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), want);
    EXPECT_EQ(run({"agent", "status", "codex"}, false).out, "Codex        Current\n");
}

TEST_F(AgentCommand, InstallRunsTheAgentsProgramsWithTheirArguments) {
    // The list names only a foreign plugin. The final `exit 0` is needed because the test in
    // brackets fails for the other subcommands and would become the exit status.
    fake("claude", "[ \"$1 $2\" = \"plugin list\" ] && echo '[{\"id\":\"other@x\"}]'\nexit 0\n");
    fake("codex", "");
    // The fake muse puts the skill where the real one would.
    fake("muse", "if [ \"$1 $2\" = \"skills install\" ]; then /bin/mkdir -p \"$XDG_CONFIG_HOME/muse/skills/$7\" && /bin/cp -R \"$3\"/. "
                 "\"$XDG_CONFIG_HOME/muse/skills/$7\"; fi\n");
    // Without names the command covers all three agents.
    auto out = run({"agent", "install"});
    EXPECT_EQ(out.status.code, 0) << out.err;
    EXPECT_EQ(out.out, "Claude Code  Installed\nCodex        Installed\nRidu         Installed\n");
    const auto res = (root_ / "res").string();
    // The old plugin and marketplace are taken away before the new ones are added. Codex has a
    // fake but no entry, as its skill arrives without starting the program. The fake muse depends
    // on the order of its arguments: the third is the source folder and the seventh the name after
    // --name.
    EXPECT_EQ(calls(), "claude plugin list --json\n"
                       "claude plugin uninstall kelmo@kelmo-for-mac\n"
                       "claude plugin marketplace remove kelmo-for-mac\n"
                       "claude plugin marketplace add " + res + "/claude\n"
                       "claude plugin install kelmo@kelmo-for-mac --scope user\n"
                       "muse skills install " + res + "/skills/kelmo --scope user --name kelmo --force --json\n");
    EXPECT_TRUE(fs::exists(root_ / "codex" / "skills" / "kelmo" / "SKILL.md"));
    std::ifstream manifest(root_ / "data" / "agent-skills.json");
    std::string m((std::istreambuf_iterator<char>(manifest)), {});
    // Checks that an entry with a string value exists but leaves the value open.
    EXPECT_NE(m.find("\"codex/kelmo\": \""), std::string::npos) << m;
    EXPECT_NE(m.find("\"muse/kelmo\": \""), std::string::npos) << m;

    // Installed copies are current; an edited copy is the user's.
    auto again = run({"agent", "install", "codex", "muse"});
    EXPECT_EQ(again.out, "Codex        Up to date\nRidu         Up to date\n");
    // Appending one line is enough to make the copy count as edited. Status then says Kept, and
    // remove leaves this file while it deletes the untouched one of the other agent.
    std::ofstream(root_ / "codex" / "skills" / "kelmo" / "SKILL.md", std::ios::app) << "mine\n";
    auto status = run({"agent", "status", "codex"});
    EXPECT_EQ(status.out, "Codex        Kept\n");
    auto removed = run({"agent", "remove", "codex", "muse"});
    EXPECT_EQ(removed.out, "Codex        Kept your copy\nRidu         Removed\n");
    EXPECT_TRUE(fs::exists(root_ / "codex" / "skills" / "kelmo" / "SKILL.md"));
}

TEST_F(AgentCommand, FailingProgramIsReported) {
    // The script exits with 0, so the failure comes from the output that isn't JSON and not from
    // the exit code.
    fake("claude", "echo 'not json'\n");
    auto out = run({"agent", "status", "claude"});
    EXPECT_EQ(out.status.code, 1);
    // rfind with position 0 is a test for the prefix, so the end of the message may vary.
    EXPECT_EQ(out.out.rfind("Claude Code  failed: claude plugin list said something unexpected: ", 0), 0u) << out.out;
}

}  // namespace
}  // namespace kelmo::cli
