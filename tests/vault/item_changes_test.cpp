// Saving and deleting items: revisions, the unsent changes of a server
// account, and that a failed write leaves memory as the file is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "full_disk.h"
#include "temp_dir.h"
#include "vault/account_ops.h"
#include "vault/vault.h"

namespace kelmo::vault {
namespace {

using test::TempDir;

// Each test starts with its own folder and an unlocked vault holding a new local account. The
// helpers read and change the state in memory through with_state, without going through a save.
class ItemChanges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vault.create_local_account_blocking("Ada", "ada@example.org", "correct horse battery"));
        personal = vault.vaults().at(0).id;
    }
    // The same account as if it lived on a vault service (no call is made here).
    void make_server_account() {
        // The address alone makes the account count as a server account: from here on, saves leave
        // a pending entry instead of raising the revision.
        vault.with_state([](VaultState& st) { st.header->server_url = "https://vault.example"; });
    }
    Pending pending_of(const Uuid& id) {
        // Throws when nothing is pending for the id, which fails the test.
        return vault.with_state([&](const VaultState& st) { return st.unlocked->body.pending.at(id); });
    }
    std::size_t pending_count() {
        return vault.with_state([](const VaultState& st) { return st.unlocked->body.pending.size(); });
    }
    std::uint64_t edit_counter() {
        return vault.with_state([](const VaultState& st) { return st.unlocked->body.edit_counter; });
    }
    // Plays the service accepting an item: the revision is set and the pending entry dropped. Were
    // the entry kept, the next edit would go on from its old base revision.
    void set_revision(const Uuid& id, std::uint64_t revision) {
        vault.with_state([&](VaultState& st) {
            st.unlocked->body.items.at(id).revision = revision;
            st.unlocked->body.pending.erase(id);
        });
    }
    Uuid save(std::string label, std::optional<Uuid> id = std::nullopt) {
        Host h;
        h.label = std::move(label);
        auto saved = vault.save_item_blocking(id, personal, h);
        // ASSERT cannot be used in a function that returns a value, so a failed save is reported
        // here and an empty id is returned.
        EXPECT_TRUE(saved) << saved.error().chain();
        return saved ? *saved : Uuid{};
    }

    // The folder is declared before the vault, which needs its path, and so also outlives it on
    // destruction.
    TempDir dir;
    Vault vault = *Vault::open(dir.path());
    Uuid personal;
};

TEST_F(ItemChanges, ALocalAccountCountsRevisionsAndRecordsNothingUnsent) {
    const Uuid id = save("a");
    save("a", id);
    // Saving the same label again still counts: the revision goes from 1 to 2 although the content
    // did not change.
    EXPECT_EQ(vault.items().at(0).second.revision, 2u);
    // An id not stored yet is a new item with that id.
    const Uuid given = Uuid::random();
    EXPECT_EQ(save("b", given), given);
    EXPECT_EQ(pending_count(), 0u);
    EXPECT_EQ(edit_counter(), 0u);
}

TEST_F(ItemChanges, AServerAccountKeepsTheFirstBaseAndTheLatestEdit) {
    make_server_account();
    const Uuid fresh = save("new");
    EXPECT_EQ(vault.items().at(0).second.revision, 0u);
    // The three last fields are the revision the edit is based on, whether it is a deletion, and
    // the number of the edit. Base 0 means the service has never held the item.
    EXPECT_EQ(pending_of(fresh), (Pending{personal, ItemKind::Host, 0, false, 1}));

    set_revision(fresh, 7);  // as if the service took it at revision 7
    save("edited", fresh);
    save("edited again", fresh);
    // The two saves were edits 2 and 3. They share one entry, which keeps base 7 from the first
    // and takes number 3 from the last.
    EXPECT_EQ(pending_of(fresh), (Pending{personal, ItemKind::Host, 7, false, 3}));
    EXPECT_EQ(pending_count(), 1u);
    // Local saves leave the revision at 7, as only the service moves it on.
    for (const auto& [id, item] : vault.items()) EXPECT_EQ(item.revision, 7u);

    // Deleting what the service holds leaves a deletion to send; deleting what
    // it never saw leaves nothing.
    set_revision(fresh, 4);
    ASSERT_TRUE(vault.delete_item_blocking(fresh));
    // The deletion is edit 4 and is based on revision 4, the one set just above.
    EXPECT_EQ(pending_of(fresh), (Pending{personal, ItemKind::Host, 4, true, 4}));
    const Uuid unsent = save("unsent");
    ASSERT_TRUE(vault.delete_item_blocking(unsent));
    // The one entry left is the deletion of the first item; the unsent one, still at base 0, took
    // its entry with it.
    EXPECT_EQ(pending_count(), 1u);
}

TEST_F(ItemChanges, RefusalsChangeNothing) {
    const Uuid id = save("a");
    const Uuid team = Uuid::random();
    vault.with_state([&](VaultState& st) {
        // The team vault is added in memory only, before the watcher and the snapshots are taken,
        // so they cover just the refused calls.
        st.unlocked->body.vaults.push_back({team, "Team", VaultOwner{}, 1, 0, OrgRole::ReadOnly});
    });
    ChangeWatcher watcher = vault.subscribe_changes();
    const std::string file = test::slurp(dir.path() / "vault.json");
    const auto items = vault.items();
    EXPECT_EQ(vault.save_item_blocking(std::nullopt, Uuid::random(), Host{}).error().message(), "unknown vault");
    EXPECT_EQ(vault.save_item_blocking(std::nullopt, team, Host{}).error().message(),
              "you have read-only access to this vault");
    // An id that is not stored yet would be a new item, and it is held to the role in the same
    // way.
    EXPECT_EQ(vault.save_item_blocking(Uuid::random(), team, Host{}).error().message(),
              "you have read-only access to this vault");
    // With the role raised, moving the item between vaults is the only reason left to refuse.
    vault.with_state([&](VaultState& st) { st.unlocked->body.vaults.back().my_role = OrgRole::Member; });
    EXPECT_EQ(vault.save_item_blocking(id, team, Host{}).error().message(),
              "items cannot move between vaults; copy it instead");
    // Compared here because the next step changes an item's vault by hand, after which the
    // snapshot would no longer match.
    EXPECT_EQ(vault.items(), items);
    // An item whose vault is gone cannot be deleted.
    vault.with_state([&](VaultState& st) { st.unlocked->body.items.at(id).vault_id = Uuid::random(); });
    // With no vault there is no role to allow the deletion, so the answer is the same as for
    // read-only access.
    EXPECT_EQ(vault.delete_item_blocking(id).error().message(), "you have read-only access to this vault");
    EXPECT_EQ(vault.items().size(), 1u);
    EXPECT_FALSE(watcher.has_changed());
    EXPECT_EQ(test::slurp(dir.path() / "vault.json"), file);
}

TEST_F(ItemChanges, DeletingAnIdNotStoredWritesTheFileAndWakesTheViews) {
    ChangeWatcher watcher = vault.subscribe_changes();
    const std::string before = test::slurp(dir.path() / "vault.json");
    ASSERT_TRUE(vault.delete_item_blocking(Uuid::random()));
    EXPECT_NE(test::slurp(dir.path() / "vault.json"), before);
    EXPECT_TRUE(watcher.has_changed());
}

TEST_F(ItemChanges, AFailedWriteChangesNothingAndTheNextSaveWritesOnlyItsOwn) {
    const std::filesystem::path file = dir.path() / "vault.json";
    struct Case {
        const char* what;
        // Calling it puts the obstacle up, and the returned pointer takes it down when released.
        // The void type lets one field hold both kinds.
        std::function<std::shared_ptr<void>()> obstacle;  // gone when released
        std::string error;
    } cases[] = {
        {"a full disk", [] { return std::make_shared<test::FullDisk>(); }, "File too large"},
        {"a folder in the file's place",
         [&] {
             std::filesystem::rename(file, dir.path() / "aside");
             std::filesystem::create_directory(file);
             // A shared_ptr built with a deleter runs it even for a null pointer, so this serves
             // purely as a clean-up step. The folder must go first, or the file could not get its
             // name back.
             return std::shared_ptr<void>(nullptr, [&](void*) {
                 std::filesystem::remove(file);
                 std::filesystem::rename(dir.path() / "aside", file);
             });
         },
         "cannot read " + file.string()},
    };
    for (const auto& c : cases) {
        const auto items = vault.items();
        // A new watcher each round, so that the save of the round before does not count as a
        // change.
        ChangeWatcher watcher = vault.subscribe_changes();
        {
            // The inner block ends the obstacle's life before the next save, and an early return
            // from the ASSERT releases it too.
            auto obstacle = c.obstacle();
            Host h;
            h.label = "not written";
            auto failed = vault.save_item_blocking(std::nullopt, personal, h);
            ASSERT_FALSE(failed) << c.what;
            EXPECT_EQ(failed.error().message(), c.error) << c.what;
        }
        EXPECT_FALSE(watcher.has_changed()) << c.what;
        EXPECT_EQ(vault.items(), items) << c.what << ": memory is as the file is";

        save(std::string("after ") + c.what);
        EXPECT_TRUE(watcher.has_changed());
        // Locking and unlocking again shows what was really stored. Had the failed host stayed in
        // memory, this save would have written it too and the count would have grown by 2.
        vault.lock();
        ASSERT_TRUE(vault.unlock_blocking("correct horse battery"));
        EXPECT_EQ(vault.items().size(), items.size() + 1) << c.what << ": the next save wrote only its own change";
    }
}

}  // namespace
}  // namespace kelmo::vault
