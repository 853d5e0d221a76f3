// Controls of the SSH pages that no other test presses, each pressed in the
// harness and seen through its real effect: a vault item removed or stored,
// the clipboard, a sheet or the editor opened, the SFTP browser of a tab
// connected to a real sshd.
#include <gtest/gtest.h>

#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/viewer/file_viewer.h"
#include "ssh/key_material.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
using ssh::test::Sshd;

class PageControlsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    void show(SshView view) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.show_view(view, cx);
            return 0;
        });
        settle();
    }
    bool stored(const vault::Uuid& id) {
        for (const auto& [item_id, item] : read().vault->items())
            if (item_id == id) return true;
        return false;
    }
    // Confirms the open delete sheet and waits for the item to leave the vault and the lists.
    void confirm_delete(const vault::Uuid& id, const std::string& label) {
        ASSERT_TRUE(read().sheet);
        ASSERT_EQ(read().sheet->kind, SshSheet::DeleteItem);
        frame();
        EXPECT_TRUE(w->has_text("Delete " + label + "?"));
        notices.clear();
        w->click("ssh-modal-primary");
        ASSERT_TRUE(t->run_until([&] { return !notices.empty(); }, 30s));
        EXPECT_EQ(notices, std::vector<std::string>{"Deleted " + label});
        EXPECT_FALSE(stored(id));
        settle();
    }
    std::vector<std::string> notices;
    Subscription sub;
};

TEST_F(PageControlsTest, KeychainRowsCopyAndDelete) {
    auto key = ssh::generate_key(ssh::SshKeyAlgorithm::Ed25519, "laptop", std::nullopt);
    ASSERT_TRUE(key);
    vault::SshKey k;
    k.label = "laptop";
    k.public_key = key->public_key;
    k.private_key = key->private_key;
    k.fingerprint = key->fingerprint;
    const vault::Uuid key_id = save(k);
    vault::Identity ident;
    ident.label = "deploy user";
    ident.username = "deploy";
    ident.key = key_id;
    const vault::Uuid ident_id = save(ident);
    show(SshView::Keychain);

    w->click("kc-copy-" + key_id.text());
    EXPECT_EQ(t->clipboard().read_text(), key->public_key);
    redraw();
    EXPECT_EQ(w->text("kc-copy-" + key_id.text()).value_or(""), "Copied");

    w->click("kc-ident");
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::Identity);
    EXPECT_FALSE(read().sheet->item) << "a new identity";
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_sheet(window, cx);
        return 0;
    });
    settle();

    // The identity's row opens its sheet filled from the stored identity.
    w->click("kc-id-" + ident_id.text());
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::Identity);
    EXPECT_EQ(read().sheet->item, std::optional<vault::Uuid>(ident_id));
    EXPECT_EQ(read().field_text(SshField::IdentityName), "deploy user");
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_sheet(window, cx);
        return 0;
    });
    settle();

    // The identity's trash opens the delete sheet only, never the identity's own sheet.
    w->click("kc-id-del-" + ident_id.text());
    confirm_delete(ident_id, "deploy user");
    EXPECT_FALSE(w->find("kc-id-" + ident_id.text()));
    w->click("kc-del-" + key_id.text());
    confirm_delete(key_id, "laptop");
    EXPECT_TRUE(w->has_text("No keys yet"));
}

TEST_F(PageControlsTest, SideListRowsDelete) {
    vault::Snippet sn;
    sn.label = "uptime";
    sn.script = "uptime";
    const vault::Uuid snippet = save(sn);
    save(vault::KnownHost{"db.example", "ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIH", "SHA256:x", std::nullopt});
    vault::Uuid known;
    for (const auto& [id, item] : read().items)
        if (std::holds_alternative<vault::KnownHost>(item.item)) known = id;
    vault::Host h;
    h.label = "db";
    h.address = "10.0.3.5";
    const vault::Uuid host = save(h);
    vault::PortForward f;
    f.label = "Postgres";
    f.host = host;
    f.bind_port = 0;  // never listened on: the run is only planned
    f.remote_host = "localhost";
    f.remote_port = 5432;
    const vault::Uuid tunnel = save(f);

    show(SshView::Snippets);
    w->click("sn-del-" + snippet.text());
    EXPECT_NE(read().sheet->kind, SshSheet::Snippet) << "the row's editor did not open";
    confirm_delete(snippet, "uptime");

    show(SshView::KnownHosts);
    w->click("kh-del-" + known.text());
    confirm_delete(known, "db.example");

    // The tunnel's trash stops its run first.
    show(SshView::Forwarding);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        TunnelRun run;
        run.status = TunnelStatus::Forwarding;
        tunnel_runs(s).runs.insert_or_assign(tunnel, std::move(run));
        return 0;
    });
    redraw();
    EXPECT_TRUE(w->has_text("1 running"));
    w->click("fw-del-" + tunnel.text());
    EXPECT_FALSE(find_tunnel_run(read(), tunnel));
    confirm_delete(tunnel, "Postgres");
    EXPECT_TRUE(w->has_text("No tunnels yet"));
}

// The header buttons of the lists with items: "New snippet" stores a snippet through its sheet, "New
// tunnel" opens the tunnel sheet on a new tunnel.
TEST_F(PageControlsTest, ListHeaderButtonsOpenTheirSheets) {
    vault::Snippet sn;
    sn.label = "uptime";
    sn.script = "uptime";
    save(sn);
    show(SshView::Snippets);
    w->click("sn-new");
    settle();
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::Snippet);
    EXPECT_FALSE(read().sheet->item) << "a new snippet";
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::SnippetName, "disk", cx);
        s.set_field_text(SshField::SnippetCommand, "df -h", cx);
        return 0;
    });
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until(
        [&] {
            for (const auto& [id, item] : read().vault->items())
                if (const auto* x = std::get_if<vault::Snippet>(&item.item); x && x->label == "disk") return true;
            return false;
        },
        30s));

    vault::Host h;
    h.label = "db";
    h.address = "10.0.3.5";
    vault::PortForward f;
    f.label = "Postgres";
    f.host = save(h);
    f.remote_host = "localhost";
    f.remote_port = 5432;
    save(f);
    show(SshView::Forwarding);
    w->click("fw-new");
    settle();
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::Tunnel);
    EXPECT_FALSE(read().sheet->item) << "a new tunnel";
    EXPECT_TRUE(w->has_text("New tunnel"));
}

TEST_F(PageControlsTest, EmptyStatesAndEditorControls) {
    // "New host" of the empty host list opens the editor on a new host.
    show(SshView::Hosts);
    w->click("hosts-empty-new");
    settle();
    ASSERT_TRUE(read().host_draft);
    EXPECT_FALSE(read().host_draft->host_id);

    // The organisation certificate row of the editor writes the host.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::HostLabel, "web", cx);
        s.set_field_text(SshField::HostAddress, "10.0.0.9", cx);
        s.save_host_editor(cx);
        return 0;
    });
    ASSERT_TRUE(t->run_until([&] { return read().host_draft && read().host_draft->host_id; }, 30s));
    settle();
    w->click("host-cert-row");
    ASSERT_TRUE(t->run_until(
        [&] {
            for (const auto& [id, item] : read().vault->items())
                if (const auto* hh = std::get_if<vault::Host>(&item.item); hh && hh->use_org_certificate) return true;
            return false;
        },
        30s));

    // The group picker's "New group" row opens the new-group sheet.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.toggle_dropdown(SshDropdown{SshDropdownKind::HostGroup}, cx);
        return 0;
    });
    settle();
    auto new_group = ui::testing::text_in(*w, "group-new");
    ASSERT_TRUE(new_group);
    EXPECT_EQ(new_group->text_color, rgb(0x16a34a)) << "the label takes the row's green too";
    w->click("group-new");
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::NewGroup);
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_sheet(window, cx);
        return 0;
    });

    // The terminal page's "New connection" and the strip's "+" open the host picker.
    show(SshView::Terminal);
    w->click("term-empty-new");
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::ConnectionPicker);
}

TEST_F(PageControlsTest, TerminalSftpButtonBrowsesTheTabsHost) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    KELMO_REQUIRE_SSHD(sshd);
    const vault::Uuid host = host_on_sshd(sshd, "loop");
    const std::uint64_t tab = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return *s.connect_host(host, false, std::nullopt, window, cx).second;
    });
    ASSERT_TRUE(t->run_until(
        [&] { return !read().terminal_tabs.empty() && read().terminal_tabs.front().status.kind == TabStatus::Kind::Connected; },
        30s));
    settle();
    // The strip's "+" offers the host picker for another connection.
    w->click("ssh-tab-new");
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::ConnectionPicker);
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_sheet(window, cx);
        return 0;
    });
    settle();
    w->click("ssh-sftp-btn");
    EXPECT_EQ(read().view, SshView::Sftp);
    ASSERT_TRUE(read().sftp);
    EXPECT_EQ(read().sftp->tab_id, tab);
    ASSERT_TRUE(t->run_until([&] { return read().sftp->session && !read().sftp->loading; }, 30s));
    settle();
    EXPECT_FALSE(read().sftp->entries.empty() && read().sftp->error) << read().sftp->error.value_or("");
    // Refresh lists the folder again; "Hosts" drops the browser for the host chooser.
    const std::uint64_t before = read().sftp->generation;
    w->click("sftp-refresh");
    EXPECT_GT(read().sftp->generation, before);
    ASSERT_TRUE(t->run_until([&] { return !read().sftp->loading; }, 30s));
    settle();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        ssh::SftpEntry entry;
        entry.name = "notes.txt";
        open_file_tab(s, entry, cx);
        return 0;
    });
    ASSERT_TRUE(find_file_viewer(read()));
    w->click("sftp-close");
    EXPECT_FALSE(read().sftp);
    settle();
    ASSERT_TRUE(w->find("sftp-host-" + host.text()));
    // Browsing the host again reuses its live tab and starts with no viewer tabs of the dropped browser.
    w->click("sftp-host-" + host.text());
    ASSERT_TRUE(read().sftp);
    EXPECT_EQ(read().sftp->tab_id, tab);
    EXPECT_FALSE(find_file_viewer(read()));
    // The chooser's session entry opens SFTP on that terminal tab's connection.
    w->click("sftp-close");
    settle();
    w->click("sftp-tab-" + std::to_string(tab));
    ASSERT_TRUE(read().sftp);
    EXPECT_EQ(read().sftp->tab_id, tab);
    ASSERT_TRUE(t->run_until([&] { return read().sftp->session && !read().sftp->loading; }, 30s));
    EXPECT_FALSE(read().sftp->error) << read().sftp->error.value_or("");
    EXPECT_EQ(read().terminal_tabs.size(), 1u);
}

}  // namespace
}  // namespace kelmo::app::test
