// The imports from the user's OpenSSH files under HOME, pressed on their
// pages: known hosts leave unticked only the entries whose host and
// fingerprint are stored as they stand, on one-line rows; a file that is
// missing or can't be read says why. And the host-key question of a real sshd whose
// host is trusted with a key of another type says so instead of "First
// connection".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "app/ssh/hosts/ssh_config_import.h"
#include "app/ssh/known_hosts/known_hosts_page.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ssh::test::run_program;
using ssh::test::Sshd;

// A host-key question as a connection asks it, with the receiving end of its answer.
std::pair<PromptQueueEntry, core::OneshotReceiver<bool>> key_question(std::string host, const std::array<std::string, 3>& key) {
    auto [tx, rx] = core::oneshot<bool>();
    PromptQueueEntry e;
    e.label = host;
    e.question.host = std::move(host);
    e.question.key_type = key[0];
    e.question.public_key = key[1];
    e.question.fingerprint = key[2];
    e.question.reply = std::make_shared<core::OneshotSender<bool>>(std::move(tx));
    return {std::move(e), std::move(rx)};
}

std::vector<std::string> known_host_names(const SshWorkspace& s) {
    std::vector<std::string> out;
    for (const auto& [id, item] : s.items)
        if (const auto* kh = std::get_if<vault::KnownHost>(&item.item)) out.push_back(kh->host + " " + kh->fingerprint);
    return out;
}

class KnownHostsTrustTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        home.emplace("HOME", (dir / "home").c_str());
        fs::create_directories(dir / "home" / ".ssh");
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        settle();
    }
    // A fresh public key as (type, base64, fingerprint).
    std::array<std::string, 3> new_key(const std::string& type) {
        const std::string base = (dir / ("k-" + type + std::to_string(++keys))).string();
        EXPECT_EQ(run_program({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "x", "-f", base}).status, 0);
        std::ifstream in(base + ".pub");
        std::string t, blob;
        in >> t >> blob;
        std::istringstream fp(run_program({"ssh-keygen", "-lf", base + ".pub"}).output);
        std::string bits, print;
        fp >> bits >> print;
        return {t, blob, print};
    }
    std::optional<ScopedEnv> home;
    int keys = 0;
};

// The queue answers its oldest question first; only a trusted key is stored, and it replaces the host's
// older entries. An empty queue does nothing.
TEST_F(KnownHostsTrustTest, TrustAnswersTheOldestQuestion) {
    const auto old_key = new_key("ed25519"), first = new_key("ed25519"), second = new_key("ed25519");
    save(vault::KnownHost{"older.example", old_key[0], old_key[1], old_key[2], std::nullopt});
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.trust_host_key(true, win, cx);
        return 0;
    });
    EXPECT_TRUE(toasts.empty()) << "nothing to answer";
    auto older = key_question("older.example", first);
    auto newer = key_question("newer.example", second);
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.prompt_queue.push_back(std::move(older.first));
        s.prompt_queue.push_back(std::move(newer.first));
        s.trust_host_key(true, win, cx);
        return 0;
    });
    auto answered = older.second.try_recv();
    ASSERT_TRUE(answered.has_value()) << "answered at once, before the vault";
    EXPECT_TRUE(*answered);
    ASSERT_EQ(read().prompt_queue.size(), 1u);
    EXPECT_EQ(read().prompt_queue.front().question.host, "newer.example");
    EXPECT_TRUE(newer.second.try_recv().is_empty());
    const std::vector<std::string> stored{"older.example " + first[2]};
    ASSERT_TRUE(t->run_until([&] { return known_host_names(read()) == stored; }, 30s))
        << "the new key replaces the old one";
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.trust_host_key(false, win, cx);
        return 0;
    });
    answered = newer.second.try_recv();
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(*answered);
    EXPECT_TRUE(read().prompt_queue.empty());
    settle();
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.reload_from_vault();
        return 0;
    });
    EXPECT_EQ(known_host_names(read()), stored) << "a refused key is not stored";
    EXPECT_TRUE(toasts.empty());
}

// Without a vault handle a trusted key is stored nowhere: with no vault chosen that is silent; with
// one chosen, the save is refused at once and says so. The connection goes on either way.
TEST_F(KnownHostsTrustTest, TrustWithoutAVaultHandle) {
    const struct {
        const char* name;
        bool filter;
        std::vector<std::string> toasts;
    } cases[] = {
        {"no vault chosen", false, {}},
        {"a vault chosen", true, {"Saving the host key failed: the vault isn't open"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> toasts;
        auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice), [&](const void* e) {
            toasts.push_back(static_cast<const SshNotice*>(e)->text);
        });
        auto question = key_question("db.example", new_key("ed25519"));
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.vault_filter = c.filter ? std::optional(vault::Uuid::random()) : std::nullopt;
            s.vault.reset();
            s.prompt_queue.push_back(std::move(question.first));
            s.trust_host_key(true, win, cx);
            return 0;
        });
        settle();
        auto answered = question.second.try_recv();
        ASSERT_TRUE(answered.has_value());
        EXPECT_TRUE(*answered);
        EXPECT_EQ(toasts, c.toasts);
    }
}

TEST_F(KnownHostsTrustTest, ImportTicksWhatIsNotStoredYet) {
    const auto key = new_key("ed25519");
    const auto other = new_key("ed25519");
    save(vault::KnownHost{"web.example", key[0], key[1], key[2], std::nullopt});
    std::ofstream(dir / "home" / ".ssh" / "known_hosts") << "web.example " << key[0] << " " << key[1] << "\n"
                                                        << "WEB.EXAMPLE " << key[0] << " " << key[1] << "\n"
                                                        << "web.example " << other[0] << " " << other[1] << "\n";
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::KnownHosts, cx);
        return 0;
    });
    settle();
    w->click("kh-import");
    ASSERT_TRUE(t->run_until([&] { return read().sheet.has_value(); }, 30s));
    settle();
    ASSERT_TRUE(read().known_hosts_import);
    EXPECT_EQ(read().known_hosts_import->selected, (std::set<std::size_t>{1, 2}))
        << "only the same host text with the stored key is known: another letter case or another key is new";
    EXPECT_TRUE(w->has_text("Import 2 keys"));
    // One line: the box, the host, the fingerprint taking the free width, then the key type.
    EXPECT_EQ(w->text("import-kh#2").value_or(""), "web.example" + other[2] + other[0]);
    const auto row = w->bounds("import-kh#2");
    ASSERT_TRUE(row);
    EXPECT_LT(row->size.height, 40) << "a single line";
}

// A file of seven lines, three of which give no entry (a hashed name, a marker line, a broken line): the sheet
// lists the four and counts the three, and the import's toast says so too.
TEST_F(KnownHostsTrustTest, ImportSaysWhatItSkipped) {
    const auto ed = new_key("ed25519");
    const auto rsa = new_key("rsa");
    std::ofstream(dir / "home" / ".ssh" / "known_hosts")
        << "a.example " << ed[0] << " " << ed[1] << "\n"
        << "b.example ssh-rsa " << rsa[1] << "\n"
        << "c.example rsa-sha2-256 " << rsa[1] << "\n"
        << "d.example rsa-sha2-512 " << rsa[1] << "\n"
        << "|1|F1E1KeoE/eEWhi10WpGv4OdiO6Y=|3988QV0VE8wmZL7suNrYQLITLCg= " << ed[0] << " " << ed[1] << "\n"
        << "@cert-authority *.example " << ed[0] << " " << ed[1] << "\n"
        << "garbage\n";
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::KnownHosts, cx);
        return 0;
    });
    settle();
    w->click("kh-import");
    ASSERT_TRUE(t->run_until([&] { return read().sheet && read().sheet->kind == SshSheet::ImportKnownHosts; }, 30s));
    settle();
    std::vector<std::string> hosts;
    for (const auto& e : read().known_hosts_import->entries) hosts.push_back(e.host);
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example", "b.example", "c.example", "d.example"}));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(w->find("import-kh#" + std::to_string(i))) << i;
    EXPECT_EQ(w->text("import-kh-skipped"), "3 lines skipped (hashed, marker or unreadable)");
    EXPECT_TRUE(w->has_text("Import 4 keys"));
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !toasts.empty() && known_host_names(read()).size() == 4; }, 30s));
    EXPECT_EQ(toasts, std::vector<std::string>{"Imported 4 keys (3 lines skipped)"});

}

// An RSA key that known_hosts names by a signature hash is imported under the key's own name, "ssh-rsa":
// the sheet shows it so, and so the vault keeps it.
TEST_F(KnownHostsTrustTest, AnRsaKeyNamedByItsHashIsStoredAsSshRsa) {
    const auto rsa = new_key("rsa");
    ASSERT_EQ(rsa[0], "ssh-rsa");
    std::ofstream(dir / "home" / ".ssh" / "known_hosts") << "sha512.example rsa-sha2-512 " << rsa[1] << "\n"
                                                        << "sha256.example rsa-sha2-256 " << rsa[1] << "\n";
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::KnownHosts, cx);
        return 0;
    });
    settle();
    w->click("kh-import");
    ASSERT_TRUE(t->run_until([&] { return read().sheet.has_value(); }, 30s));
    settle();
    EXPECT_EQ(w->text("import-kh#0").value_or(""), "sha512.example" + rsa[2] + "ssh-rsa");
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !read().sheet && read().outcomes_awaited == 0; }, 30s));
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.reload_from_vault();
        return 0;
    });
    std::vector<std::string> stored;
    for (const auto& [id, item] : read().items)
        if (const auto* kh = std::get_if<vault::KnownHost>(&item.item)) stored.push_back(kh->host + " " + kh->key_type);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"sha256.example ssh-rsa", "sha512.example ssh-rsa"}));
}

// A reader that ends without a result still opens its sheet, with "the task was cancelled" as the
// reason it lists nothing.
TEST_F(KnownHostsTrustTest, AReaderThatThrowsStillOpensTheSheet) {
    const struct {
        const char* name;
        std::function<void(SshWorkspace&, Window&, Context<SshWorkspace>&)> start;
        SshSheet kind;
        std::function<std::optional<std::string>(const SshWorkspace&)> error;
    } cases[] = {
        {"known hosts",
         [](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
             start_known_hosts_read(
                 s, []() -> Result<ssh::KnownHostsRead> { throw std::runtime_error("lost"); }, win, cx);
         },
         SshSheet::ImportKnownHosts,
         [](const SshWorkspace& s) { return s.known_hosts_import ? s.known_hosts_import->error : std::nullopt; }},
        {"ssh config",
         [](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
             start_ssh_config_read(
                 s, []() -> Result<std::vector<ssh::SshConfigHost>> { throw std::runtime_error("lost"); }, win, cx);
         },
         SshSheet::ImportSshConfig,
         [](const SshWorkspace& s) { return s.ssh_config_import ? s.ssh_config_import->error : std::nullopt; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.close_sheet(win, cx);
            c.start(s, win, cx);
            return 0;
        });
        ASSERT_TRUE(t->run_until([&] { return read().sheet && read().sheet->kind == c.kind; }, 30s));
        settle();
        EXPECT_EQ(c.error(read()), std::optional<std::string>("the task was cancelled"));
        EXPECT_TRUE(w->has_text("the task was cancelled")) << w->dump();
    }
}

// The empty page's "Import known_hosts" reads the same file as the header's "Import".
TEST_F(KnownHostsTrustTest, TheEmptyPageImportsTheFileToo) {
    const auto key = new_key("ed25519");
    std::ofstream(dir / "home" / ".ssh" / "known_hosts") << "db.example " << key[0] << " " << key[1] << "\n";
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::KnownHosts, cx);
        return 0;
    });
    settle();
    EXPECT_TRUE(w->has_text("No trusted keys yet"));
    w->click("kh-empty");
    ASSERT_TRUE(t->run_until([&] { return read().sheet && read().sheet->kind == SshSheet::ImportKnownHosts; }, 30s));
    settle();
    ASSERT_TRUE(read().known_hosts_import);
    ASSERT_EQ(read().known_hosts_import->entries.size(), 1u);
    EXPECT_EQ(read().known_hosts_import->entries[0].fingerprint, key[2]);
    EXPECT_TRUE(w->has_text("Import 1 key"));
}

// A file that is not there, or a folder where it belongs, opens either sheet with the
// reader's line alone: no empty-list text, and nothing to confirm.
TEST_F(KnownHostsTrustTest, AFileThatCannotBeReadSaysWhy) {
    const fs::path ssh_dir = dir / "home" / ".ssh";
    const struct {
        const char* file;
        SshView view;
        const char* button;
        SshSheet kind;
        const char* title;
        const char* empty_text;
        const char* confirm;
        bool empty_text_too;  // the hosts sheet says it lists none, with the error under it
    } sheets[] = {
        {"config", SshView::Hosts, "hosts-import", SshSheet::ImportSshConfig, "Import from ~/.ssh/config",
         "No hosts in ~/.ssh/config.", "Import 0 hosts", true},
        {"known_hosts", SshView::KnownHosts, "kh-import", SshSheet::ImportKnownHosts, "Import from ~/.ssh/known_hosts",
         "No readable entries. Hashed entries are skipped.", "Import 0 keys", false},
    };
    const struct {
        const char* name;
        std::function<std::string(const fs::path&)> make;  // lays out the path, returns the reason
    } cases[] = {
        {"missing", [](const fs::path&) { return std::string("No such file or directory"); }},
        {"a folder",
         [](const fs::path& p) {
             fs::create_directories(p);
             return p.string() + " isn't a file";
         }},
    };
    for (const auto& sheet : sheets) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(sheet.file) + ", " + c.name);
            const fs::path path = ssh_dir / sheet.file;
            fs::remove_all(path);
            const std::string reason = c.make(path);
            act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
                s.close_sheet(win, cx);
                s.show_view(sheet.view, cx);
                return 0;
            });
            settle();
            w->click(sheet.button);
            ASSERT_TRUE(t->run_until([&] { return read().sheet && read().sheet->kind == sheet.kind; }, 30s));
            settle();
            EXPECT_TRUE(w->has_text(sheet.title));
            EXPECT_TRUE(w->has_text("read " + path.string() + ": " + reason)) << w->dump();
            EXPECT_EQ(w->has_text(sheet.empty_text), sheet.empty_text_too);
            EXPECT_TRUE(w->has_text(sheet.confirm));
            w->click("ssh-modal-primary");
            settle();
            EXPECT_TRUE(read().sheet) << "nothing to confirm";
        }
    }
}

// An open vault that holds no vault to save into: confirming either import keeps its sheet and stores
// nothing; the config import says why, the known-hosts import says nothing.
TEST_F(SshWorkspaceTest, ImportsWithNoVaultToSaveIntoKeepTheirSheet) {
    const fs::path home = dir / "home";
    fs::create_directories(home / ".ssh");
    std::ofstream(home / ".ssh" / "config") << "Host web\n  HostName 10.0.0.5\n";
    std::ofstream(home / ".ssh" / "known_hosts")
        << "web.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
    ScopedEnv home_env("HOME", home.c_str());
    open({1440, 900});
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    ASSERT_TRUE(read().vault && read().vault->vaults().empty());
    const struct {
        const char* name;
        std::function<void(SshWorkspace&, Window&, Context<SshWorkspace>&)> start;
        SshSheet kind;
        std::vector<std::string> toasts;
    } imports[] = {
        {"config", [](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) { s.import_ssh_config_hosts(win, cx); },
         SshSheet::ImportSshConfig, {"Import failed: no vault to save into"}},
        {"known hosts",
         [&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
             start_known_hosts_import(s, home / ".ssh" / "known_hosts", win, cx);
         },
         SshSheet::ImportKnownHosts, {}},
    };
    for (const auto& imp : imports) {
        SCOPED_TRACE(imp.name);
        toasts.clear();
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            imp.start(s, win, cx);
            return 0;
        });
        ASSERT_TRUE(t->run_until([&] { return read().sheet && read().sheet->kind == imp.kind; }, 30s));
        settle();
        w->click("ssh-modal-primary");
        settle();
        EXPECT_EQ(toasts, imp.toasts);
        ASSERT_TRUE(read().sheet) << "the sheet stays";
        EXPECT_EQ(read().sheet->kind, imp.kind);
    }
    // Trusting a key with no vault to store it in: trusted for this connection only; the answered question
    // leaves the screen at once.
    toasts.clear();
    auto question = key_question("web.example", {"ssh-ed25519", "AAAA", "SHA256:x"});
    std::size_t redraws = 0;
    auto watch = t->app().observe_entity(ws.id(), [&] { ++redraws; });
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.prompt_queue.push_back(std::move(question.first));
        redraws = 0;
        s.trust_host_key(true, win, cx);
        return 0;
    });
    auto trusted = question.second.try_recv();
    ASSERT_TRUE(trusted.has_value());
    EXPECT_TRUE(*trusted);
    EXPECT_GE(redraws, 1u);
    EXPECT_TRUE(toasts.empty());
    ASSERT_TRUE(t->run_until([&] { return read().outcomes_awaited == 0; },
                             30s));
    settle();
    EXPECT_TRUE(toasts.empty()) << "no task reports later";
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.reload_from_vault();
        return 0;
    });
    EXPECT_TRUE(read().items.empty()) << "nothing stored";
}

TEST_F(KnownHostsTrustTest, AHostTrustedWithAnotherKeyTypeIsNoFirstConnection) {
    Sshd sshd;  // its host key is ed25519
    KELMO_REQUIRE_SSHD(sshd);
    vault::SshKey k;
    k.label = "test key";
    k.private_key = sshd.private_key("ed25519");
    const vault::Uuid key = save(k);
    const auto other = new_key("rsa");
    const std::string host = ssh::target_label("127.0.0.1", sshd.port());
    save(vault::KnownHost{host, other[0], other[1], other[2], std::nullopt});
    vault::Host h;
    h.label = "loop";
    h.address = "127.0.0.1";
    h.port = sshd.port();
    h.username = sshd.user();
    h.key = key;
    const vault::Uuid id = save(h);
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        (void)s.connect_host(id, false, std::nullopt, window, cx);
        return 0;
    });
    ASSERT_TRUE(t->run_until([&] { return !read().prompt_queue.empty(); }, 30s));
    settle();
    EXPECT_TRUE(w->has_text("Trust loop?"));
    EXPECT_TRUE(w->has_text("You trusted a key of another type for this host. Compare the fingerprint with the server's."));
    EXPECT_FALSE(w->has_text("First connection. Compare the fingerprint with the server's."));
    // The other key type is not a changed key: the prompt's Disconnect refuses it and the tab ends.
    w->click("hk-reject");
    EXPECT_TRUE(read().prompt_queue.empty());
    ASSERT_TRUE(t->run_until(
        [&] { return read().terminal_tabs.front().status.kind == TabStatus::Kind::Disconnected; }, 30s));
    EXPECT_NE(read().terminal_tabs.front().status.text.find("rejected"), std::string::npos)
        << read().terminal_tabs.front().status.text;
}

}  // namespace
}  // namespace kelmo::app::test
