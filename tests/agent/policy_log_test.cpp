/*
 * Pins how the access policy is saved, loaded and turned into decisions, and how activity entries
 * are written as lines and read back. The file tests work in a fresh temporary directory, planting
 * raw bytes there and comparing what the loaders return and what stays on disk. The decision tests
 * need no files: they pass a policy, an agent, a target, the hour grants and a time to decide()
 * and look at which kind of decision comes back. Several steps build on the files or the policy
 * left by the step before, so their order within a test matters.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/activity_log.h"
#include "agent/policy.h"

namespace kelmo::agent {
namespace {

namespace fs = std::filesystem;

// One fixture serves both file suites; the two aliases below only give it the suite names that
// TEST_F prints. Each test gets its own object and so its own directory, and no test sees
// another's files.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/kelmo-agent-test-XXXXXX";
        root_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the code under test opens it. Binary mode keeps line ends as given.
    void write(const std::string& name, const std::string& body) {
        std::ofstream(root_ / name, std::ios::binary) << body;
    }
    // A file that can't be opened reads as an empty string, so a comparison with expected text
    // fails instead of throwing.
    std::string read(const std::string& name) {
        std::ifstream in(root_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path root_;
};

using PolicyFile = TempDir;
using ActivityLog = TempDir;

TEST_F(PolicyFile, DefaultPolicySavesTheTenLines) {
    // Neither "new" nor "data" exists yet, so the save must create both levels. The expected text
    // also fixes the key order, the two-space indent and the missing newline after the last brace.
    const auto dir = root_ / "new" / "data";
    ASSERT_TRUE(save_agent_policy(Policy{}, dir).ok());
    std::ifstream in(dir / "agents.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "{\n  \"enabled\": true,\n  \"default_host\": \"ask\",\n  \"default_kube\": {\n    \"read\": \"allow\",\n"
              "    \"write\": \"ask\"\n  },\n  \"hosts\": {},\n  \"contexts\": {}\n}");
    // Saves over the file from the first half. A host has one mode, a context a pair with read
    // first and write second; all of it must survive the trip through the file.
    Policy p;
    p.hosts = {{"b", AccessMode::Off}, {"a", AccessMode::Allow}};
    p.contexts = {{"prod", {AccessMode::Ask, AccessMode::Off}}};
    ASSERT_TRUE(save_agent_policy(p, dir).ok());
    auto back = load_agent_policy(dir);
    EXPECT_FALSE(back.problem);
    EXPECT_EQ(back.policy, p);
}

// A save writes agents.json.tmp and renames it; a temporary a failed rename left is truncated by the next.
TEST_F(PolicyFile, SavesGoThroughAgentsJsonTmp) {
    // The leftover is longer than the policy text, so if the save did not truncate it, x's would
    // remain after the closing brace and the comparison would fail.
    write("agents.json.tmp", std::string(4096, 'x'));
    ASSERT_TRUE(save_agent_policy(Policy{}, root_).ok());
    EXPECT_EQ(read("agents.json"), policy_file_text(Policy{}));
    EXPECT_FALSE(fs::exists(root_ / "agents.json.tmp"));

    fs::remove(root_ / "agents.json");
    // A directory under the target's name makes the rename fail after the temporary has been
    // written, which is the one way here to see the temporary's content.
    fs::create_directories(root_ / "agents.json" / "inside");
    Policy off;
    off.enabled = false;
    EXPECT_FALSE(save_agent_policy(off, root_).ok());
    EXPECT_EQ(read("agents.json.tmp"), policy_file_text(off)) << "left by the failed rename";
    // With the directory gone, the next save meets the temporary that still says enabled is false,
    // and must replace it with the default text.
    fs::remove_all(root_ / "agents.json");
    ASSERT_TRUE(save_agent_policy(Policy{}, root_).ok());
    EXPECT_EQ(read("agents.json"), policy_file_text(Policy{}));
    EXPECT_FALSE(fs::exists(root_ / "agents.json.tmp"));
}

TEST_F(PolicyFile, Reading) {
    EXPECT_EQ(load_agent_policy(root_).policy, Policy{});  // no file
    struct Case {
        std::string body;
        bool valid;
    };
    // Tolerated: unknown keys, a repeated name inside "hosts", a mode written as an object with a
    // null, and a policy given as an array in field order, with the fields left off at the end.
    // Refused: a context without its "write", a mode in another case, a wrong type, a repeated
    // field of the policy itself, and text after the closing brace.
    const std::vector<Case> cases = {
        {R"({"enabled":false})", true},
        {R"({"hosts":{"a":"off","a":"allow"},"extra":1})", true},
        {R"({"default_kube":{"read":{"off":null},"write":"ask","x":1}})", true},
        {R"([true,"off"])", true},
        {R"({"contexts":{"c":{"read":"off"}},"hosts":{"h":"allow"}})", false},
        {R"({"default_host":"Ask"})", false},
        {R"({"enabled":"yes"})", false},
        {R"({"enabled":true,"enabled":false})", false},
        {R"({} x)", false},
    };
    for (const auto& c : cases) {
        write("agents.json", c.body);
        auto loaded = load_agent_policy(root_);
        EXPECT_EQ(!loaded.problem, c.valid) << c.body;
        if (!c.valid) {
            // An unusable file never opens access and is left as it was.
            EXPECT_FALSE(loaded.policy.enabled) << c.body;
            // Loading must not repair or rewrite a bad file, so the user's text is still there to
            // be mended.
            EXPECT_EQ(read("agents.json"), c.body);
        }
    }
    write("agents.json", R"({"enabled":false})");
    auto off = load_agent_policy(root_).policy;
    HourGrants g;
    // The default policy allows reading a context, so this refusal can come only from the enabled
    // switch read from the file.
    auto d = decide(off, "claude", access::Kube{"c", false}, g, WallClock::now());
    EXPECT_EQ(std::get<decision::Refused>(d).message, "Agent access is turned off in Kelmo (Agents \xE2\x86\x92 Access).");
    // "default_host" is left out here, so a host that isn't listed falls back to Ask, while "h"
    // takes its own entry. Kube's second member picks the mode: true is write, here allow,
    // although read is off.
    write("agents.json", R"({"hosts":{"h":"allow"},"default_kube":{"read":"off","write":"allow"}})");
    auto p = load_agent_policy(root_).policy;
    EXPECT_EQ(mode_for(p, access::Host{"h"}), AccessMode::Allow);
    EXPECT_EQ(mode_for(p, access::Host{"other"}), AccessMode::Ask);
    EXPECT_EQ(mode_for(p, access::Kube{"x", true}), AccessMode::Allow);
}

TEST(AgentPolicy, DecisionsAndRefusalTexts) {
    Policy p;
    p.hosts = {{"h-off", AccessMode::Off}};
    p.contexts = {{"c-off", {AccessMode::Off, AccessMode::Off}}};
    HourGrants g;
    const auto now = WallClock::now();
    // std::get throws when the decision is of another kind, so a target that isn't refused fails
    // the test instead of giving an empty message.
    const auto refused = [&](const AccessTarget& t) { return std::get<decision::Refused>(decide(p, "a", t, g, now)).message; };
    EXPECT_TRUE(std::holds_alternative<decision::Allow>(decide(p, "a", access::Kube{"any", false}, g, now)));
    EXPECT_TRUE(std::holds_alternative<decision::Ask>(decide(p, "a", access::Kube{"any", true}, g, now)));
    EXPECT_TRUE(std::holds_alternative<decision::Ask>(decide(p, "a", access::Host{"web"}, g, now)));
    EXPECT_EQ(refused(access::Host{"h-off"}), "Agents can't use this host. Its access is Off in Kelmo.");
    EXPECT_EQ(refused(access::Kube{"c-off", false}), "Agents can't read this context. Its read access is Off in Kelmo.");
    EXPECT_EQ(refused(access::Kube{"c-off", true}), "Agents can't change this context. Its write access is Off in Kelmo.");
}

TEST(AgentPolicy, HourGrants) {
    Policy p;
    // Reads are allowed by default; with both set to Ask, an Allow below can come only from the
    // grant.
    p.default_kube = {AccessMode::Ask, AccessMode::Ask};
    HourGrants g;
    const auto t = WallClock::time_point(std::chrono::seconds(1'700'000'000));
    g.grant_for_hour("claude", access::Kube{"prod", false}, t);
    const auto at = [&](int s) { return t + std::chrono::seconds(s); };
    // The hour is half open: a grant made at t still counts at t+3599 and is over at t+3600. It is
    // tied to the agent and to read or write, so neither a write by claude nor a read by codex
    // profits from it.
    EXPECT_TRUE(std::holds_alternative<decision::Allow>(decide(p, "claude", access::Kube{"prod", false}, g, at(3599))));
    EXPECT_TRUE(std::holds_alternative<decision::Ask>(decide(p, "claude", access::Kube{"prod", false}, g, at(3600))));
    EXPECT_TRUE(std::holds_alternative<decision::Ask>(decide(p, "claude", access::Kube{"prod", true}, g, at(1))));
    EXPECT_TRUE(std::holds_alternative<decision::Ask>(decide(p, "codex", access::Kube{"prod", false}, g, at(1))));
    // A host and a context of the same name never share a grant.
    EXPECT_FALSE(g.is_granted("claude", access::Host{"prod"}, at(1)));
    // A live grant only answers an Ask. Off for the context, and below it the switch for all
    // access, still refuse.
    p.contexts["prod"] = {AccessMode::Off, AccessMode::Ask};
    EXPECT_TRUE(std::holds_alternative<decision::Refused>(decide(p, "claude", access::Kube{"prod", false}, g, at(1))));
    // The Off entry has to go first, or the next refusal would not show that the switch alone is
    // enough.
    p.contexts.clear();
    p.enabled = false;
    EXPECT_TRUE(std::holds_alternative<decision::Refused>(decide(p, "claude", access::Kube{"prod", false}, g, at(1))));
    // Asked of the grants directly, since decide() would refuse anyway while the policy is
    // disabled.
    g.clear();
    EXPECT_FALSE(g.is_granted("claude", access::Kube{"prod", false}, at(1)));
}

Entry entry(std::uint64_t at, std::optional<std::string> outcome = std::nullopt) {
    return {at, "claude", "Claude Code", "ssh run", "web-1", "uptime", Verdict::ApprovedForHour, std::move(outcome)};
}

TEST_F(ActivityLog, LineFormat) {
    EXPECT_EQ(activity_line(entry(1700000000, "exit 0")),
              R"({"at":1700000000,"agent_id":"claude","agent":"Claude Code","op":"ssh run","target":"web-1","detail":"uptime","verdict":"approved_for_hour","outcome":"exit 0"})"
              "\n");
    // An entry without an outcome leaves the key out; it is not written as null.
    EXPECT_EQ(activity_line(entry(0)).find("outcome"), std::string::npos);
}

TEST_F(ActivityLog, AppendAndReadBack) {
    const auto dir = root_ / "d";
    // A directory that doesn't exist reads as an empty log, and the first append below has to
    // create it.
    EXPECT_TRUE(read_activity_log(dir, 200).empty());
    for (std::uint64_t i = 0; i < 250; ++i) ASSERT_TRUE(append_activity(dir, entry(i, "exit 0")).ok());
    auto got = read_activity_log(dir, 200);
    ASSERT_EQ(got.size(), 200u);
    // Newest comes first, and the limit drops the oldest: of 0 to 249, the last 200 are 249 down
    // to 50.
    EXPECT_EQ(got.front().at, 249u);
    EXPECT_EQ(got.back().at, 50u);
}

TEST_F(ActivityLog, UnusableLinesAreSkipped) {
    const std::string good = activity_line(entry(1));
    std::string null_outcome = good;
    // The line ends in a brace and a newline, so two characters from the end is just inside the
    // object. A null outcome equals a missing one, and the unknown key is ignored.
    null_outcome.insert(null_outcome.size() - 2, R"(,"outcome":null,"extra":[1])");
    std::string capital = good;
    capital.replace(capital.find("approved_for_hour"), 8, "Approved");
    // An entry as an array in field order, with the outcome left off. It is written last and
    // without a newline, so it must come back first.
    const std::string array = R"([2,"a","A","kube get","","","denied"])";
    write("agent-activity.jsonl", good + "garbage\n\n" + capital + null_outcome + "\r\n" + array);
    auto got = read_activity_log(root_, 10);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].verdict, Verdict::Denied);
    EXPECT_EQ(got[1], entry(1));
    EXPECT_EQ(got[2], entry(1));
    // Invalid UTF-8 ends the reading there.
    write("agent-activity.jsonl", good + "\xff\xfe\n" + activity_line(entry(3)));
    got = read_activity_log(root_, 10);
    // The third line is valid and newer, yet it is lost; only what stands before the bad bytes is
    // returned.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].at, 1u);
}

}  // namespace
}  // namespace kelmo::agent
