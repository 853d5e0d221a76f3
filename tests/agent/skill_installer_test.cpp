/*
 * Installs, updates and removes skills below a temporary root and checks the reported state, the
 * outcome text and the files left behind. The fixture lays out one shipped skill, a home and a
 * manifest path; a test asks for the skill items and applies an install (true) or a remove (false)
 * to them. The Codex cases look at the copied files and the manifest, while the Claude case runs a
 * small script in place of the claude program and steers it through a JSON file. The folder hash
 * is tested on its own.
 */
#include "agent/skill_installer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelmo::agent {
namespace {

namespace fs = std::filesystem;

class SkillInstaller : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelmo-skill-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        setup_.resources = root_ / "res";
        setup_.home = (root_ / "home").string();
        setup_.manifest = root_ / "data" / "agent-skills.json";
        setup_.env = {{"PATH", "/usr/bin:/bin"}};
        file(setup_.resources / "skills" / "kelmo" / "SKILL.md", "v1");
        // Left empty, as ClaudeStates uses only its path, to compare with the plugin's
        // readFromFolder.
        fs::create_directories(setup_.resources / "claude" / "kelmo");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void file(const fs::path& p, const std::string& body) {
        // Missing parents are made first, and an existing file is replaced, which is how a test
        // turns a shipped "v1" into "v2".
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << body;
    }
    std::string read(const fs::path& p) {
        // A file that can't be opened reads as an empty string, without an error.
        std::ifstream in(p);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A fake claude whose plugin list prints the file `list.json`.
    fs::path fake_claude() {
        const auto p = root_ / "claude";
        // Each run appends its arguments to `calls` as one line. The closing `exit 0` lets every
        // other subcommand succeed, since the failed `[` test would otherwise leave status 1.
        file(p, "#!/bin/sh\necho \"$*\" >> " + (root_ / "calls").string() + "\n[ \"$1 $2\" = \"plugin list\" ] && cat " +
                    (root_ / "list.json").string() + "\nexit 0\n");
        // The stream creates the file without an execute bit, so it can't be run before this.
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    fs::path codex_dir() { return root_ / "home" / ".codex" / "skills"; }
    fs::path root_;
    SkillSetup setup_;
};

TEST_F(SkillInstaller, FolderHash) {
    // Both folders get the same files in opposite order, so equal hashes show that the order of
    // creation doesn't count. The rename below shows that a name does, with the bytes unchanged.
    file(root_ / "a" / "x" / "1", "one");
    file(root_ / "a" / "2", "two");
    file(root_ / "b" / "2", "two");
    file(root_ / "b" / "x" / "1", "one");
    EXPECT_EQ(hash_skill_folder(root_ / "a"), hash_skill_folder(root_ / "b"));
    fs::rename(root_ / "b" / "2", root_ / "b" / "3");
    EXPECT_NE(hash_skill_folder(root_ / "a"), hash_skill_folder(root_ / "b"));
    // No hash at all for a missing folder, while an empty one has a hash, so the two can be told
    // apart.
    EXPECT_EQ(hash_skill_folder(root_ / "missing"), std::nullopt);
    fs::create_directories(root_ / "empty");
    EXPECT_EQ(hash_skill_folder(root_ / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A link inside the folder is hashed under its own name with its target's
// bytes, wherever it points; the folder itself may be named through a link.
TEST_F(SkillInstaller, FolderHashNamesLinksByTheirPlace) {
    file(root_ / "elsewhere" / "real.md", "doc");
    file(root_ / "a" / "x" / "1", "one");
    // One absolute link leaves the folder and one relative link stays inside; `b` holds plain
    // files of the same names and bytes.
    fs::create_symlink(root_ / "elsewhere" / "real.md", root_ / "a" / "doc.md");
    fs::create_symlink("x/1", root_ / "a" / "alias");
    file(root_ / "b" / "x" / "1", "one");
    file(root_ / "b" / "doc.md", "doc");
    file(root_ / "b" / "alias", "one");
    const auto b = hash_skill_folder(root_ / "b");
    ASSERT_TRUE(b);
    EXPECT_EQ(hash_skill_folder(root_ / "a"), b);
    fs::create_symlink(root_ / "a", root_ / "link-to-a");
    EXPECT_EQ(hash_skill_folder(root_ / "link-to-a"), b);
    EXPECT_EQ(hash_skill_folder((root_ / "a").string() + "/"), b);
    // A link to nothing cannot be read: left out, name and all.
    fs::create_symlink(root_ / "nowhere", root_ / "a" / "gone");
    EXPECT_EQ(hash_skill_folder(root_ / "a"), b);
}

TEST_F(SkillInstaller, CodexLifecycle) {
    // Called anew for each step, so the items reflect the shipped files and the manifest as the
    // step before left them.
    auto items = [&] { return agent_skill_items(CodingAgent::Codex, "", setup_); };
    EXPECT_EQ(*agent_skill_state(items()), SkillState::Absent);
    EXPECT_EQ(outcome_text(apply_skill_action(items(), true)), "Installed");
    EXPECT_EQ(outcome_text(apply_skill_action(items(), true)), "Up to date");
    EXPECT_EQ(*agent_skill_state(items()), SkillState::Current);
    file(setup_.resources / "skills" / "kelmo" / "SKILL.md", "v2");
    EXPECT_EQ(*agent_skill_state(items()), SkillState::Stale);
    EXPECT_EQ(outcome_text(apply_skill_action(items(), true)), "Updated");
    EXPECT_EQ(read(codex_dir() / "kelmo" / "SKILL.md"), "v2");

    // A skill no longer shipped but recorded and untouched is removed on install.
    fs::rename(setup_.resources / "skills" / "kelmo", setup_.resources / "skills" / "kelmo2");
    // One pass removes the dropped skill and installs the renamed one; the text tells of the
    // install.
    EXPECT_EQ(outcome_text(apply_skill_action(items(), true)), "Installed");
    EXPECT_FALSE(fs::exists(codex_dir() / "kelmo"));
    EXPECT_TRUE(fs::exists(codex_dir() / "kelmo2"));
    // The closing quote in the search keeps the entry for codex/kelmo2 from matching.
    EXPECT_EQ(read(setup_.manifest).find("codex/kelmo\""), std::string::npos);

    // An edited copy is the user's, on install and on remove.
    file(codex_dir() / "kelmo2" / "SKILL.md", "mine");
    EXPECT_EQ(*agent_skill_state(items()), SkillState::Foreign);
    EXPECT_EQ(outcome_text(apply_skill_action(items(), false)), "Kept your copy");
    EXPECT_EQ(read(codex_dir() / "kelmo2" / "SKILL.md"), "mine");
}

TEST_F(SkillInstaller, ManifestKeepsOtherKeysAndRefusesUnsafeNames) {
    file(setup_.manifest, R"({"zed/x":"1","codex/../../victim":"2","codex/old":"3"})");
    file(root_ / "victim" / "keep", "data");
    auto items = agent_skill_items(CodingAgent::Codex, "", setup_);
    ASSERT_EQ(items.size(), 2u);  // kelmo (shipped) and old; the unsafe name is never a place
    EXPECT_EQ(items[0].name, "kelmo");
    EXPECT_EQ(items[1].name, "old");
    EXPECT_FALSE(items[1].shipped);
    EXPECT_EQ(outcome_text(apply_skill_action(items, true)), "Installed");
    EXPECT_TRUE(fs::exists(root_ / "victim" / "keep"));
    const auto m = read(setup_.manifest);
    // The input had no blank after the colon, so this spelling shows that the manifest was written
    // anew and still carried over a key that isn't Codex's.
    EXPECT_NE(m.find("\"zed/x\": \"1\""), std::string::npos) << m;
}

TEST_F(SkillInstaller, ClaudeStates) {
    const auto claude = fake_claude();
    const auto items = agent_skill_items(CodingAgent::Claude, claude, setup_);
    file(root_ / "list.json", R"([{"id":"kelmo@kelmo-for-mac","enabled":false}])");
    EXPECT_EQ(*agent_skill_state(items), SkillState::Foreign);
    EXPECT_EQ(outcome_text(apply_skill_action(items, true)), "Kept your copy");
    // One listing for the state and one for the install: on a foreign plugin the install changes
    // nothing, so no third command appears.
    EXPECT_EQ(read(root_ / "calls"), "plugin list --json\nplugin list --json\n");
    file(root_ / "list.json", R"([{"id":"kelmo@kelmo-for-mac","readFromFolder":")" +
                                  (setup_.resources / "claude" / "kelmo").string() + R"(","x":1}])");
    EXPECT_EQ(*agent_skill_state(items), SkillState::Current);
    file(root_ / "list.json", R"([{"id":"kelmo@kelmo-for-mac","readFromFolder":"/elsewhere"}])");
    EXPECT_EQ(*agent_skill_state(items), SkillState::Stale);
    EXPECT_EQ(outcome_text(apply_skill_action(items, true)), "Updated");
    // An object where a list is expected. The state comes back as an error, and the install turns
    // the same error into a "Failed:" text instead of guessing a state.
    file(root_ / "list.json", R"({"id":"kelmo@kelmo-for-mac"})");
    auto bad = agent_skill_state(items);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message().rfind("claude plugin list said something unexpected: ", 0), 0u);
    EXPECT_EQ(outcome_text(apply_skill_action(items, true)).rfind("Failed: claude plugin list said", 0), 0u);
}

}  // namespace
}  // namespace kelmo::agent
