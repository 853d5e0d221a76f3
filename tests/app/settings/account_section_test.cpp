// The settings window's Account page over the SSH workspace's vault: the rows
// per vault status, the server and sync texts, auto-lock written to
// ssh-prefs.json, and the buttons that hand over to the SSH mode.
#include <gtest/gtest.h>

#include <fstream>

#include "app/settings/account_section.h"
#include "app/ssh/account/account_forms.h"
#include "app/ssh/account/account_state.h"
#include "app/ssh/ssh_workspace.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "ui/render_fn.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

namespace ss = settings_section;
using ui::testing::descendants;

TEST(SettingsAccountLabels, ServerAndAutoLockLabels) {
    const std::string cloud(kCloudServerUrl);
    struct Case {
        std::optional<std::string> url;
        const char* shown;
    };
    // Trailing slashes are ignored when comparing with the cloud address but kept when another
    // address is shown, as in `vault.example.org/`. The scheme is removed as often as it is
    // repeated, and an address without one is shown unchanged.
    for (const Case& c : {Case{std::nullopt, "This PC only"}, Case{cloud, "Kelmo Cloud"}, Case{cloud + "//", "Kelmo Cloud"},
                          Case{"https://vault.example.org/", "vault.example.org/"},
                          Case{"http://10.0.0.5:8443", "10.0.0.5:8443"}, Case{"https://https://x", "x"},
                          Case{"vault.lan", "vault.lan"}})
        EXPECT_EQ(account_server_label(c.url, cloud), c.shown) << c.url.value_or("(none)");
    // 0 stands for no auto-lock. Any number of minutes gets a label, so a value such as 10, which
    // the page's menu doesn't offer, can still be shown.
    EXPECT_EQ(auto_lock_label(0), "Never");
    EXPECT_EQ(auto_lock_label(60), "1 hour");
    EXPECT_EQ(auto_lock_label(5), "5 min");
    EXPECT_EQ(auto_lock_label(10), "10 min");
}

// Fixture that opens the settings on the Account page and changes the SSH workspace behind it.
// Most tests set the vault status directly to see what the page draws; those that press sync, lock
// or sign out put a real vault account behind it.
class SettingsAccountTest : public WorkspaceTest {
protected:
    gui::TestWindow open_page() {
        auto w = open();
        act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Account); });
        act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::Account); });
        w.draw();
        return w;
    }
    template <class F>
    void ssh(gui::TestWindow& w, F f) {
        // The page is drawn by the main workspace from the state of the SSH workspace nested in
        // it, so both are notified. The draw afterwards is needed because text and element lookups
        // read the last frame.
        act([&](Workspace& x, auto& cx) {
            x.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& scx) {
                f(s);
                scx.notify();
            });
            cx.notify();
        });
        w.draw();
    }
    void set_status(gui::TestWindow& w, vault::VaultStatus status) {
        // Replaces the shown status alone. No vault account is created, so buttons that need one
        // can't be tested this way.
        ssh(w, [&](SshWorkspace& s) { s.vault_status = std::move(status); });
    }
    // An unlocked account with two-factor left off. Without a server address it counts as kept on
    // this PC.
    static vault::StatusUnlocked account(std::optional<std::string> server, std::string name = "Ada") {
        vault::StatusUnlocked a;
        a.email = "ada@example.org";
        a.name = std::move(name);
        a.key_fingerprint = "ZRN-0A1B-2C3D-4E5F-6A7B-8C9D";
        a.server_url = std::move(server);
        return a;
    }
    const SshWorkspace& ssh_read() { return read().ssh_workspace.read(); }
    // Dereferences the lookup's result, so call it once the SSH workspace has an account state.
    const AccountState& account_state_of() { return *find_account_state(ssh_read()); }
};

TEST_F(SettingsAccountTest, WithoutAnUnlockedAccountOnlyTheVaultRow) {
    auto w = open_page();
    EXPECT_TRUE(w.has_text("Sign in to sync your hosts and keys"));
    EXPECT_EQ(w.text("set-vault-open"), "Sign in");
    EXPECT_FALSE(w.has_text("Key fingerprint"));
    // The fingerprint row exists for an unlocked account alone, so the search must not offer it
    // now.
    act([](Workspace& x, auto& cx) { x.on_settings_search_changed(cx, "fingerprint"); });
    w.draw();
    EXPECT_TRUE(w.has_text("No settings match \u201cfingerprint\u201d"));
    // The search is cleared again, or it would go on filtering the rows checked next.
    act([](Workspace& x, auto& cx) { x.on_settings_search_changed(cx, ""); });

    vault::StatusLocked locked;
    locked.email = "ada@example.org";
    set_status(w, locked);
    EXPECT_TRUE(w.has_text("Unlock it to manage your account"));
    EXPECT_EQ(w.text("set-vault-open"), "Unlock");
    EXPECT_FALSE(w.find("set-lock"));
    // Unlocking happens in the SSH mode, so the button closes the settings and switches the window
    // over instead of asking for the password here.
    w.click("set-vault-open");
    EXPECT_FALSE(read().settings_state.settings_open);
    EXPECT_TRUE(read().ssh_mode);
}

TEST_F(SettingsAccountTest, AnAccountKeptOnThisPc) {
    auto w = open_page();
    auto a = account(std::nullopt, "   ");
    set_status(w, a);
    // A blank name gives way to the email, shown again below it.
    int emails = 0;
    // Adds 1 for each text node that equals the email: one in place of the name, one on the
    // email's own line.
    for (const auto& n : w.window().frame_nodes()) emails += n.kind == "text" && n.text == "ada@example.org";
    EXPECT_EQ(emails, 2);
    EXPECT_TRUE(w.has_text("ZRN-0A1B-2C3D-4E5F-6A7B-8C9D"));
    EXPECT_TRUE(w.has_text("This PC only"));
    EXPECT_TRUE(w.has_text("Your vault stays encrypted on this PC"));
    EXPECT_TRUE(w.has_text("Needs a sync server"));
    EXPECT_FALSE(w.find("set-totp"));
    EXPECT_FALSE(w.find("set-account-sync")) << "no Status row without a server";
    ssh(w, [](SshWorkspace& s) { account_state(s).syncing = true; });
    EXPECT_FALSE(w.find("set-account-sync")) << "whatever the sync state";

    // Two-factor that is already on is shown as ON even without a server; the hint about needing
    // one is for an account that has yet to turn it on.
    a.totp_enabled = true;
    // Blanks matter just for deciding whether there is a name: three spaces count as none, while
    // two spaces before Ada are kept.
    a.name = "  Ada";
    set_status(w, a);
    EXPECT_EQ(w.text("set-totp-on"), "ON");
    EXPECT_TRUE(w.has_text("  Ada")) << "a name is shown as stored";
}

TEST_F(SettingsAccountTest, SyncStatusOfAServerAccount) {
    auto w = open_page();
    // The added slash checks that the cloud server is still recognised by name on the page itself.
    set_status(w, account(std::string(kCloudServerUrl) + "/"));
    EXPECT_TRUE(w.has_text("Kelmo Cloud"));
    EXPECT_FALSE(w.has_text("Your vault stays encrypted on this PC"));
    EXPECT_EQ(w.text("set-totp"), "Turn on");
    EXPECT_TRUE(w.has_text("Not synced yet"));

    ssh(w, [](SshWorkspace& s) { account_state(s).syncing = true; });
    EXPECT_TRUE(w.has_text("Syncing\u2026"));
    w.click("set-sync");  // dimmed: nothing starts
    EXPECT_TRUE(account_state_of().syncing);

    // Long enough to overflow the status column, which the truncation check below relies on.
    const std::string failure = "reaching the vault service: connection refused by 127.0.0.1:1 after three tries";
    ssh(w, [&](SshWorkspace& s) {
        auto& st = account_state(s);
        st.syncing = false;
        st.last_sync_error = failure;
    });
    bool cut = false;
    for (const auto& n : descendants(w, "set-account-sync-status"))
        if (n.kind == "text" && n.text == failure) {
            // The node keeps the full text and carries a flag when it is drawn shortened. The
            // column is 16.25 rem wide, 260 px at 16 px per rem, with half a pixel allowed for
            // rounding. If no node matches, `cut` stays false and the test fails.
            cut = n.truncated;
            EXPECT_LE(n.bounds.size.width, 16.25f * 16 + 0.5f);
        }
    EXPECT_TRUE(cut) << "a long failure ends in an ellipsis";

    ssh(w, [](SshWorkspace& s) {
        auto& st = account_state(s);
        st.last_sync_error.reset();
        st.last_sync_report = vault::SyncReport{};
        // The extra 10 seconds keep the age clear of the five-minute edge: it rounds down to 5m,
        // and the test has some 50 seconds before it would read 6m. The cast is there because the
        // system clock's tick differs between platforms.
        st.last_sync_report->at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) -
                                  std::chrono::minutes(5) - std::chrono::seconds(10);
    });
    EXPECT_TRUE(w.has_text("Synced 5m ago"));
}

// Ada's account on the test vault service: "Sync now" sends a sync there and
// keeps the window open; "Turn on" leaves for the SSH mode's two-factor sheet.
TEST_F(SettingsAccountTest, SyncNowAndTwoFactorReachTheService) {
    kelmo::test::VaultService service;
    auto w = open_page();
    // A folder of its own keeps this account apart from the vault the workspace already has.
    const auto vault_dir = dir / "served";
    std::filesystem::create_directories(vault_dir);
    ssh(w, [&](SshWorkspace& s) {
        // The test service signs its certificate with its own authority, which the vault must be
        // given to accept the connection.
        auto opened = vault::Vault::open(vault_dir, {service.ca_pem()});
        // An ASSERT inside a lambda leaves the lambda, not the test. The check of the vault status
        // after the block is what stops the test when the setup fails.
        ASSERT_TRUE(opened);
        s.vault = std::make_shared<vault::Vault>(std::move(*opened));
        ASSERT_TRUE(vault::register_blocking(*s.vault, service.url(), "Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
    });
    ASSERT_TRUE(std::holds_alternative<vault::StatusUnlocked>(ssh_read().vault_status));
    auto idle = [&] { return !account_state_of().syncing; };
    // A sync may already be running after the reload. It has to end before requests are counted,
    // or it would be taken for the one the click starts.
    ASSERT_TRUE(t->run_until(idle, std::chrono::seconds(60)));
    w.draw();
    auto sync_requests = [&] {
        // The list is kept in a variable so that begin() and end() belong to the same container.
        const auto all = service.requests();
        return std::count_if(all.begin(), all.end(),
                             [](const kelmo::test::ServerRequest& r) { return r.path.starts_with("/api/v1/sync/"); });
    };
    auto synced_toasts = [&] {
        const auto& all = read().toasts.toasts();
        return std::count_if(all.begin(), all.end(), [](const auto& toast) { return toast.title == "Synced"; });
    };
    const auto before = sync_requests();
    ASSERT_EQ(synced_toasts(), 0) << "only a manual sync says so";
    ASSERT_TRUE(w.find("set-sync"));
    w.click("set-sync");
    // idle() was already true before the click, so waiting for it alone could end before the sync
    // has begun. The toast marks the end of the manual sync.
    ASSERT_TRUE(t->run_until([&] { return idle() && synced_toasts() == 1; }, std::chrono::seconds(60)));
    w.draw();
    EXPECT_GT(sync_requests(), before);
    // gtest evaluates the streamed message when the check fails, so the empty optional is not
    // dereferenced on success.
    EXPECT_FALSE(account_state_of().last_sync_error) << *account_state_of().last_sync_error;
    EXPECT_TRUE(w.has_text("Synced now"));
    EXPECT_TRUE(read().settings_state.settings_open);

    // No secret exists before the click, so the one found at the end must come from this
    // enrolment.
    ASSERT_FALSE(service.totp_secret("ada@example.org"));
    w.click("set-totp");
    EXPECT_FALSE(read().settings_state.settings_open);
    EXPECT_TRUE(read().ssh_mode);
    // The sheet does not come with the click itself, so the test runs the app until it appears.
    ASSERT_TRUE(t->run_until([&] { return ssh_read().sheet.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(ssh_read().sheet->kind, SshSheet::TwoFactorSetup);
    EXPECT_TRUE(service.totp_secret("ada@example.org")) << "enrolment began at the service";
}

TEST_F(SettingsAccountTest, AutoLockIsWrittenAndAnUnlistedValueShown) {
    auto w = open_page();
    std::filesystem::create_directories(dir);
    const auto prefs = dir / "ssh-prefs.json";
    ssh(w, [&](SshWorkspace& s) {
        // Points saving at the test's own folder, where the file is read back below.
        s.prefs_path = prefs;
        s.prefs.auto_lock_mins = 10;  // from a hand-edited file
    });
    // The auto-lock row belongs to an unlocked account, so the status is set before the drop-down
    // is looked for.
    set_status(w, account(std::nullopt));
    EXPECT_EQ(w.text("set-dd-autolock"), "10 min");
    w.click("set-dd-autolock");
    ASSERT_TRUE(w.find("set-menu-autolock"));
    // The ids count the menu's entries from 0, so 3 and 4 are the fourth and fifth. The current
    // value, 10 minutes, is shown on the button without being one of the choices checked here.
    EXPECT_EQ(w.text("set-autolock-3"), "1 hour");
    EXPECT_EQ(w.text("set-autolock-4"), "Never");
    w.click("set-autolock-3");
    // Checked in memory and again from the file, since the page has to change the running
    // workspace as well as save.
    EXPECT_EQ(ssh_read().prefs.auto_lock_mins, 60u);
    EXPECT_EQ(load_ssh_prefs(prefs).auto_lock_mins, 60u);
    EXPECT_EQ(w.text("set-dd-autolock"), "1 hour");

    // Restore defaults writes 15 the same way.
    act([&](Workspace& x, auto& cx) { x.restore_settings_defaults(w.window(), cx); });
    EXPECT_EQ(load_ssh_prefs(prefs).auto_lock_mins, 15u);
}

TEST_F(SettingsAccountTest, LockAndSignOutHandOver) {
    auto w = open_page();
    ssh(w, [](SshWorkspace& s) {
        // A real account is needed here, because the lock button acts on the vault itself and not
        // on the shown status. As above, a failed ASSERT leaves just the lambda, and the status
        // check after it ends the test.
        ASSERT_TRUE(s.vault);
        ASSERT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
    });
    ASSERT_TRUE(std::holds_alternative<vault::StatusUnlocked>(ssh_read().vault_status));
    // Copied out, because the status it comes from is replaced when the vault is locked.
    const auto fp = std::get<vault::StatusUnlocked>(ssh_read().vault_status).key_fingerprint;
    EXPECT_TRUE(w.has_text(fp));
    w.scroll_wheel(w.bounds("set-lock")->center(), {0, -400});  // the last rows lie below the page's fold
    w.draw();
    w.click("set-signout");
    EXPECT_FALSE(read().settings_state.settings_open);
    EXPECT_TRUE(read().ssh_mode);
    ASSERT_TRUE(ssh_read().sheet);
    EXPECT_EQ(ssh_read().sheet->kind, SshSheet::SignOut);
    EXPECT_TRUE(std::holds_alternative<vault::StatusUnlocked>(ssh_read().vault_status)) << "nothing is erased yet";

    // Signing out left the settings closed and the window in SSH mode. Both are put back, so that
    // the lock button is there again and a change of mode would be noticed.
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, false);
        x.open_settings(w.window(), cx, ss::Account);
    });
    w.draw();
    w.click("set-lock");
    EXPECT_FALSE(read().settings_state.settings_open);
    EXPECT_FALSE(read().ssh_mode) << "the window stays in its mode";
    // Unlike signing out, locking takes effect with the click and asks nothing first.
    EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(ssh_read().vault_status));
}

}  // namespace
}  // namespace kelmo::app::test
