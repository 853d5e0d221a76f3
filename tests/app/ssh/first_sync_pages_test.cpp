// The list pages while the program's first synchronisation runs (skeleton
// rows in place of the empty state), and the snippets page's "Type" button,
// offered only for a connected active tab, typing into a real sshd's shell.
#include <gtest/gtest.h>

#include "app/ssh/account/account_state.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
using ssh::test::Sshd;

class FirstSyncPagesTest : public SshWorkspaceTest {
protected:
    const TerminalTab* tab_of(std::uint64_t id) {
        for (const auto& t : read().terminal_tabs)
            if (t.id == id) return &t;
        return nullptr;
    }
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
    }
    void show(SshView view) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.show_view(view, cx);
            return 0;
        });
        settle();
    }
    void set_sync(bool running, bool synced_once) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            account_state(s).syncing = running;
            account_state(s).synced_once = synced_once;
            cx.notify();
            return 0;
        });
        settle();
    }
};

TEST_F(FirstSyncPagesTest, EmptyPagesShowPlaceholdersUntilAFirstSyncEnds) {
    const struct {
        SshView view;
        const char* empty;
    } pages[] = {
        {SshView::Hosts, "No hosts yet"},
        {SshView::Keychain, "No keys yet"},
        {SshView::Snippets, "No snippets yet"},
        {SshView::Forwarding, "No tunnels yet"},
        {SshView::KnownHosts, "No trusted keys yet"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.empty);
        show(p.view);
        set_sync(true, false);
        EXPECT_TRUE(w->find("ssh-list-skeleton"));
        EXPECT_FALSE(w->has_text(p.empty));
        // A failed first sync keeps them only while the next runs.
        set_sync(false, false);
        EXPECT_FALSE(w->find("ssh-list-skeleton"));
        EXPECT_TRUE(w->has_text(p.empty));
        // Once a sync has ended without error, a later one shows the empty state.
        set_sync(true, true);
        EXPECT_FALSE(w->find("ssh-list-skeleton"));
        EXPECT_TRUE(w->has_text(p.empty));
    }
    // A page with items never shows them.
    vault::Snippet s;
    s.label = "uptime";
    s.script = "uptime";
    save(s);
    show(SshView::Snippets);
    set_sync(true, false);
    EXPECT_FALSE(w->find("ssh-list-skeleton"));
    EXPECT_TRUE(w->has_text("uptime"));
}

TEST_F(FirstSyncPagesTest, TypeButtonTypesIntoTheConnectedTab) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    const vault::Uuid host = host_on_sshd(sshd, "loop");
    vault::Snippet sn;
    sn.label = "sum";
    sn.script = "echo typed-$((20+3))\r\n";
    const vault::Uuid snippet = save(sn);
    const std::string type_id = "sn-type-" + snippet.text();

    // No tab: no "Type".
    show(SshView::Snippets);
    EXPECT_TRUE(w->find("sn-run-" + snippet.text()));
    EXPECT_FALSE(w->find(type_id));

    const std::uint64_t tab = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return *s.connect_host(host, false, std::nullopt, window, cx).second;
    });
    // While the tab connects, still none (a fast loopback may already have connected by this frame).
    show(SshView::Snippets);
    if (tab_of(tab)->status.kind != TabStatus::Kind::Connected) {
        EXPECT_FALSE(w->find(type_id));
    }
    ASSERT_TRUE(t->run_until([&] { return tab_of(tab)->status.kind == TabStatus::Kind::Connected; }, 30s));
    redraw();
    ASSERT_TRUE(w->find(type_id));
    w->click(type_id);
    EXPECT_EQ(read().view, SshView::Terminal);
    EXPECT_FALSE(read().sheet) << "the row's own click (the editor) did not run";
    const auto screen = [&] {
        const auto& vt = tab_of(tab)->terminal.read().model().vt();
        std::string out;
        for (std::uint16_t r = 0; r < vt.rows(); ++r) out += vt.row_text(r) + "\n";
        return out;
    };
    ASSERT_TRUE(t->run_until([&] { return screen().find("typed-23") != std::string::npos; }, 30s)) << screen();

    // A tab that has ended offers it no more.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.end_session(tab, "gone", cx);
        return 0;
    });
    show(SshView::Snippets);
    EXPECT_FALSE(w->find(type_id));
}

}  // namespace
}  // namespace kelmo::app::test
