// Importing hosts from ~/.ssh/config: the sheet, the preselection and what is stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "app/ssh/hosts/ssh_config_import.h"
#include "app/ssh/ssh_fixture.h"
#include "vault/vault.h"

namespace kelmo::app::test {
namespace {

using gui::Context;
using gui::Window;

// Builds one parsed config entry by hand. An empty hostname stands for an entry without HostName
// and an empty user for one without User, so a test names just the parts it is about.
ssh::SshConfigHost cfg(std::string alias, std::string hostname = {}, std::optional<std::string> user = std::nullopt,
                       std::uint16_t port = 22) {
    ssh::SshConfigHost h;
    h.alias = std::move(alias);
    h.hostname = std::move(hostname);
    h.user = std::move(user);
    h.port = port;
    return h;
}

// Wraps a host the way the vault list holds it. Only the label and the address are filled in,
// because the preselection test plays one against the other.
vault::LocalItem host_item(std::string label, std::string address) {
    vault::Host h;
    h.label = std::move(label);
    h.address = std::move(address);
    vault::LocalItem item;
    item.item = h;
    return item;
}

TEST(SshConfigImport, TicksAliasesNoStoredHostIsLabelledWith) {
    VaultItems items;
    vault::Uuid a, b;
    // The two ids have to differ only so that the items count as separate ones; the first byte is
    // enough for that.
    a.bytes[0] = 1;
    b.bytes[0] = 2;
    items.emplace_back(a, host_item("bastion", "10.0.0.1"));
    items.emplace_back(b, host_item("Web server", "10.0.0.2"));  // same address, other label
    auto state = make_ssh_config_import(std::vector<ssh::SshConfigHost>{cfg("web", "10.0.0.2"), cfg("db"), cfg("Bastion")},
                                        items);
    EXPECT_EQ(state.hosts.size(), 3u);
    // The selection holds positions in the host list, not aliases: 0 is "web", 1 is "db", and 2,
    // "Bastion", is missing.
    EXPECT_EQ(state.selected, (std::set<std::size_t>{0, 1}));
    EXPECT_FALSE(state.error);

    // The same function also takes a failed read. It then gives no hosts and keeps the error as
    // one text, message and cause joined by ": ".
    auto failed = make_ssh_config_import(Error("read /nowhere/.ssh/config").with_cause("No such file or directory"), items);
    EXPECT_TRUE(failed.hosts.empty());
    EXPECT_EQ(failed.error, "read /nowhere/.ssh/config: No such file or directory");
}

// Pins the two text helpers without a window: the target line under a host's name and the sentence
// shown once the import is done.
TEST(SshConfigImport, TargetsAndTotals) {
    EXPECT_EQ(import_target_text(cfg("web")), "web") << "no host name: the alias";
    // The alias stands in for the empty host name, the user goes in front with "@", and 2222 is
    // appended because it is not the default port.
    EXPECT_EQ(import_target_text(cfg("web", "", "ops", 2222)), "ops@web:2222");
    EXPECT_EQ(import_target_text(cfg("db", "10.0.0.9", "root", 22)), "root@10.0.0.9");
    // Port 0 adds no suffix, just as port 22 does.
    EXPECT_EQ(import_target_text(cfg("db", "10.0.0.9", std::nullopt, 0)), "10.0.0.9");
    // The first number is the hosts imported and the second the encrypted keys passed over. The
    // part in brackets appears only when the second is above zero.
    EXPECT_EQ(import_hosts_text({1, 0}), "Imported 1 host");
    EXPECT_EQ(import_hosts_text({3, 0}), "Imported 3 hosts");
    EXPECT_EQ(import_hosts_text({2, 2}), "Imported 2 hosts (2 encrypted keys skipped: import them in Keychain)");
    EXPECT_EQ(import_hosts_text({3, 1}), "Imported 3 hosts (1 encrypted keys skipped: import them in Keychain)");
    EXPECT_EQ(import_hosts_text({0, 0}), "Imported 0 hosts");
}

// Gives each test a home folder of its own, an unlocked local vault and a record of the notices
// shown. Tests write a config into that home, drive the sheet through clicks, then read the result
// back from the workspace's items.
class SshConfigImportTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        home = dir.parent_path() / "home";
        std::filesystem::create_directories(home / ".ssh");
        // HOME is redirected before the window opens, so that nothing in the test looks at the
        // real ~/.ssh of whoever runs it.
        home_env.emplace("HOME", home.c_str());
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            // An import needs an open vault to store into. The account is created directly on the
            // vault, so the workspace has to reload before it sees the change.
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        // The raw subscription delivers an untyped pointer. The cast is valid because the
        // subscription is made for the SshNotice type alone.
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    void TearDown() override {
        // The workspace is torn down first, while HOME still points into the test folder; the old
        // value comes back afterwards.
        SshWorkspaceTest::TearDown();
        home_env.reset();
    }
    // Makes a real ed25519 key pair in the test's .ssh folder and returns the private key's path.
    // An empty passphrase gives an unencrypted key, any other an encrypted one, which is the
    // difference the import reacts to.
    std::string keygen(const std::string& name, const std::string& passphrase) {
        const auto path = (home / ".ssh" / name).string();
        EXPECT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '" + passphrase + "' -C x -f " + path).c_str()), 0);
        return path;
    }
    // Drives the app until the condition holds, for at most 30 seconds. A timeout ends this helper
    // and marks the test as failed, but the calling test goes on with its next line.
    void wait_until(std::function<bool()> f) {
        ASSERT_TRUE(t->run_until(f, std::chrono::seconds(30)));
        settle();
    }
    // Reads the stored hosts back, keyed by label. Two hosts with the same label fall into one
    // entry and the later one wins, so this map cannot be used to count duplicates.
    std::map<std::string, std::pair<vault::Uuid, vault::Host>> hosts() {
        std::map<std::string, std::pair<vault::Uuid, vault::Host>> out;
        for (const auto& [id, item] : read().items)
            if (const auto* h = std::get_if<vault::Host>(&item.item)) out[h->label] = {id, *h};
        return out;
    }
    // Adds the result of the type check as 0 or 1, which counts the stored key items.
    std::size_t keys() {
        std::size_t n = 0;
        for (const auto& [id, item] : read().items) n += std::holds_alternative<vault::SshKey>(item.item);
        return n;
    }
    std::filesystem::path home;
    // Optional so that a test can point HOME elsewhere with a second emplace: the old guard is
    // destroyed before the new one is built.
    std::optional<ScopedEnv> home_env;
    std::vector<std::string> toasts;
    // Declared after toasts, so it is destroyed before the vector its callback appends to.
    gui::Subscription sub;
};

// Follows one import from the click to the stored items, then opens the sheet again to see how the
// stored hosts change the preselection.
TEST_F(SshConfigImportTest, TheSheetStoresTheTickedHostsWithTheirKeys) {
    const auto plain = keygen("id_plain", "");
    const auto locked = keygen("id_locked", "secret-words");
    // The four entries cover a plain key with a user, an encrypted key followed by a plain one
    // behind a jump host, an entry without HostName whose jump differs in case, and one to untick.
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the click.
    std::ofstream(home / ".ssh" / "config") << "Host bastion\n  HostName 10.0.0.1\n  User ops\n  IdentityFile " << plain
                                            << "\n"
                                            << "Host app\n  HostName 10.0.0.2\n  Port 2222\n  ProxyJump bastion\n"
                                            << "  IdentityFile " << locked << "\n  IdentityFile " << plain << "\n"
                                            << "Host other\n  ProxyJump Bastion\n  IdentityFile " << locked << "\n"
                                            << "Host skipped\n  HostName 10.0.0.9\n";
    w->click("hosts-import");
    wait_until([&] { return read().sheet && read().sheet->kind == SshSheet::ImportSshConfig; });
    EXPECT_TRUE(w->has_text("Import from ~/.ssh/config"));
    // The vault holds no hosts yet, so all four start ticked.
    EXPECT_TRUE(w->has_text("Import 4 hosts"));
    EXPECT_TRUE(w->has_text("ops@10.0.0.1"));
    EXPECT_TRUE(w->has_text("10.0.0.2:2222"));
    EXPECT_TRUE(w->has_text("via bastion"));
    // Two clicks on a row leave it as it was; one more unticks it.
    w->click("import-cfg#3");
    // Row 3 is "skipped", the last entry of the config. The button's number follows the ticks.
    EXPECT_TRUE(w->has_text("Import 3 hosts"));
    w->click("import-cfg#3");
    EXPECT_TRUE(w->has_text("Import 4 hosts"));
    EXPECT_EQ(read().ssh_config_import->selected, (std::set<std::size_t>{0, 1, 2, 3}));
    w->click("import-cfg#3");
    EXPECT_TRUE(w->has_text("Import 3 hosts"));
    w->click("ssh-modal-primary");
    wait_until([&] { return !toasts.empty(); });
    // The count goes by mentions, not by files: id_locked is a single file, but both "app" and
    // "other" name it, which makes 2.
    EXPECT_EQ(toasts, (std::vector<std::string>{
                          "Imported 3 hosts (2 encrypted keys skipped: import them in Keychain)"}));
    auto stored = hosts();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_FALSE(stored.count("skipped"));
    // These references stay valid through the lookups below, because a std::map does not move its
    // elements when another is added.
    const auto& [bastion_id, bastion] = stored["bastion"];
    EXPECT_EQ(bastion.address, "10.0.0.1");
    EXPECT_EQ(bastion.username, "ops");
    EXPECT_EQ(bastion.port, 22);
    // The config entry says nothing about keepalive, so the host gets the default from the
    // preferences.
    EXPECT_EQ(bastion.keepalive_secs, read().prefs.default_keepalive_secs);
    ASSERT_TRUE(bastion.key);
    // "app" names the encrypted key first. That one is passed over and the next, id_plain, is
    // taken; "bastion" uses the same file, so both point at one key item.
    EXPECT_EQ(stored["app"].second.key, bastion.key) << "one key item per file";
    // The jump is stored as the id of the imported host, not as the alias the config wrote.
    EXPECT_EQ(stored["app"].second.jump_host, bastion_id);
    EXPECT_EQ(stored["app"].second.port, 2222);
    EXPECT_EQ(stored["other"].second.address, "other") << "no HostName: the alias";
    EXPECT_FALSE(stored["other"].second.key) << "its only key is encrypted";
    EXPECT_FALSE(stored["other"].second.jump_host) << "a jump differing in case names no imported host";
    EXPECT_EQ(keys(), 1u);

    // The stored aliases start unticked next time.
    w->click("hosts-import");
    wait_until([&] { return read().sheet && read().ssh_config_import; });
    // Three of the four aliases now exist as labels, which leaves "skipped" at position 3.
    EXPECT_EQ(read().ssh_config_import->selected, (std::set<std::size_t>{3}));
    EXPECT_TRUE(w->has_text("Import 1 host"));
    // A stored alias ticked by hand is imported with the others.
    toasts.clear();
    // Row 1 is "app", already stored. The notices were emptied first, as the wait below would
    // otherwise end at once on the earlier one.
    w->click("import-cfg#1");
    EXPECT_TRUE(w->has_text("Import 2 hosts"));
    w->click("ssh-modal-primary");
    wait_until([&] { return !toasts.empty(); });
    // Finding the text at position 0 makes this a prefix check; whatever follows about skipped
    // keys is left open here.
    EXPECT_EQ(toasts.front().rfind("Imported 2 hosts", 0), 0u) << toasts.front();
    std::size_t apps = 0;
    // Counted over the items themselves, since hosts() would merge the two "app" entries.
    // Importing a stored alias adds a second host and does not replace the first.
    for (const auto& [id, item] : read().items)
        if (const auto* h = std::get_if<vault::Host>(&item.item)) apps += h->label == "app";
    EXPECT_EQ(apps, 2u);
}

// Sets two ways of having no hosts side by side: a config with nothing but a comment, which is no
// error, and a missing config, which is.
TEST_F(SshConfigImportTest, AnEmptyConfigListsNoHosts) {
    std::ofstream(home / ".ssh" / "config") << "# nothing here yet\n";
    w->click("hosts-import");
    wait_until([&] { return read().sheet && read().sheet->kind == SshSheet::ImportSshConfig; });
    ASSERT_TRUE(read().ssh_config_import);
    EXPECT_FALSE(read().ssh_config_import->error) << "an empty file holds no hosts; it is no error";
    EXPECT_TRUE(w->has_text("No hosts in ~/.ssh/config."));
    EXPECT_TRUE(w->has_text("Import 0 hosts"));
    w->click("ssh-modal-primary");
    EXPECT_TRUE(read().sheet) << "the disabled button does nothing";
    EXPECT_TRUE(toasts.empty());
    // Enter reaches the submission even so: nothing ticked still imports, and says it imported none.
    ASSERT_TRUE(w->press("enter"));
    wait_until([&] { return !toasts.empty(); });
    EXPECT_FALSE(read().sheet);
    EXPECT_EQ(toasts, std::vector<std::string>{"Imported 0 hosts"});
    EXPECT_EQ(hosts().size(), 0u);

    // A config that cannot be read shows the empty list with the reason.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.close_sheet(win, cx);
        return 0;
    });
    settle();
    ASSERT_FALSE(read().sheet);
    // With the file gone the read itself fails, unlike the comment-only file above.
    std::filesystem::remove(home / ".ssh" / "config");
    w->click("hosts-import");
    // Waits for the error and not just for the sheet, because the error is what tells this case
    // from the empty one.
    wait_until([&] { return read().ssh_config_import && read().ssh_config_import->error; });
    EXPECT_TRUE(w->has_text("No hosts in ~/.ssh/config."));
    EXPECT_TRUE(w->has_text(*read().ssh_config_import->error));
    EXPECT_TRUE(w->has_text("Import 0 hosts"));
}

// A key file whose name is not UTF-8 is labelled with that name as text, each broken sequence replaced.
// The config itself must be UTF-8: such a name comes in through HOME, which "%d" stands for.
TEST_F(SshConfigImportTest, AKeyFileNamedInOtherBytesIsLabelledAsText) {
    // The byte E9 on its own is not valid UTF-8, so the folder's name cannot be turned into text
    // without a replacement.
    const std::filesystem::path odd_home = home.parent_path() / "home\xe9";
    std::filesystem::create_directories(odd_home / ".ssh");
    // The key is made in the fixture's home and then moved beside the odd folder, to the path
    // "home", the byte E9, then "-key". That is what "%d-key" gives once "%d" is replaced by the
    // new HOME.
    std::filesystem::rename(keygen("id_plain", ""), odd_home.native() + "-key");
    std::ofstream(odd_home / ".ssh" / "config") << "Host box\n  HostName 10.0.0.7\n  IdentityFile %d-key\n";
    // HOME changes after the window has opened and still takes effect, as the path is worked out
    // when the import is started.
    home_env.emplace("HOME", odd_home.c_str());
    w->click("hosts-import");
    wait_until([&] { return read().sheet && read().sheet->kind == SshSheet::ImportSshConfig; });
    w->click("ssh-modal-primary");
    wait_until([&] { return !toasts.empty(); });
    EXPECT_EQ(toasts, (std::vector<std::string>{"Imported 1 host"}));
    std::vector<std::string> labels;
    for (const auto& [id, item] : read().items)
        if (const auto* k = std::get_if<vault::SshKey>(&item.item)) labels.push_back(k->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"home\uFFFD-key"}));
    // Only the label is altered for display. The key was still found under its real bytes and is
    // linked to the host.
    EXPECT_TRUE(hosts()["box"].second.key);
}

// No vault open: chosen in the switcher or not, confirming closes the sheet and says the vault isn't open.
// Nothing is stored.
TEST_F(SshConfigImportTest, ConfirmingWithoutAVaultHandle) {
    // Both cases expect the same outcome; they differ in whether the switcher's filter names a
    // vault.
    const struct {
        const char* name;
        bool chosen;
        std::string toast;
        bool sheet_stays;
    } cases[] = {
        {"no vault chosen", false, "Import failed: the vault isn't open", false},
        {"a vault chosen", true, "Import failed: the vault isn't open", false},
    };
    // Keeps the vault alive after the workspace drops its own pointer, so that its items can be
    // inspected at the end.
    std::shared_ptr<vault::Vault> handle = read().vault;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.vault_filter = c.chosen ? std::optional(vault::Uuid::random()) : std::nullopt;
            s.vault.reset();
            // Opens the sheet from a ready list and reads no config file, so the missing vault is
            // the one thing that can stop the import.
            open_ssh_config_import(s, std::vector<ssh::SshConfigHost>{cfg("web", "10.0.0.5")}, win, cx);
            return 0;
        });
        settle();
        w->click("ssh-modal-primary");
        settle();
        EXPECT_EQ(toasts, (std::vector<std::string>{c.toast}));
        EXPECT_EQ(read().sheet.has_value(), c.sheet_stays);
        if (read().sheet) {
            EXPECT_EQ(read().sheet->kind, SshSheet::ImportSshConfig);
        }
        // Closing the sheet here lets the next case start without one, whatever the checks above
        // found.
        act([](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.close_sheet(win, cx);
            return 0;
        });
        settle();
    }
    // Asks the vault directly, since the workspace no longer has one to read from.
    std::size_t stored = 0;
    for (const auto& [id, item] : handle->items()) stored += std::holds_alternative<vault::Host>(item.item);
    EXPECT_EQ(stored, 0u);
}

}  // namespace
}  // namespace kelmo::app::test
