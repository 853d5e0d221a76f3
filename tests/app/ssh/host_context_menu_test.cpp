// The host context menu over the SSH workspace: its entries, where it stands,
// its backdrop, and the duplicate, copy-command, edit and delete entries.
#include <gtest/gtest.h>

#include "app/ssh/modal/host_context_menu.h"
#include "gui/clipboard.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;

class HostContextMenuTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1000, 700});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        subscription = t->app().subscribe_raw(ws.id(), typeid(SshNotice), [this](const void* e) {
            notices.push_back(static_cast<const SshNotice*>(e)->text);
        });
    }
    Uuid save(vault::Host h) {
        return act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            auto id = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), std::move(h));
            EXPECT_TRUE(id);
            s.reload_from_vault();
            return *id;
        });
    }
    void open_menu(const Uuid& id, Point at) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.open_host_menu(id, at, cx);
            return 0;
        });
        settle();
    }
    std::vector<vault::Host> hosts() {
        std::vector<vault::Host> out;
        for (const auto& [id, item] : read().items)
            if (const auto* h = std::get_if<vault::Host>(&item.item)) out.push_back(*h);
        return out;
    }
    std::vector<std::string> notices;
    Subscription subscription;
};

TEST_F(HostContextMenuTest, EntriesPlaceAndBackdrop) {
    vault::Host h;
    h.label = "web";
    h.address = "web.example";
    const Uuid id = save(h);
    open_menu(id, Point{300, 200});
    const char* ids[] = {"hctx-connect", "hctx-newtab", "hctx-edit", "hctx-dup", "hctx-cmd", "hctx-del"};
    const char* labels[] = {"Connect", "Connect in new tab", "Edit", "Duplicate", "Copy ssh command", "Delete"};
    float y = 0;
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        ASSERT_TRUE(w->find(ids[i]).has_value()) << ids[i];
        EXPECT_EQ(w->text(ids[i]), labels[i]);
        EXPECT_GT(w->bounds(ids[i])->origin.y, y) << ids[i];
        y = w->bounds(ids[i])->origin.y;
    }
    const Bounds panel = *w->bounds("ssh-host-ctx");
    EXPECT_EQ(panel.origin.x, 300);
    EXPECT_EQ(panel.origin.y, 200);
    EXPECT_EQ(panel.size.width, 220);

    // Near the corner it stays 8 px inside the window.
    open_menu(id, Point{990, 690});
    const Bounds moved = *w->bounds("ssh-host-ctx");
    EXPECT_EQ(moved.origin.x + moved.size.width, 992);
    EXPECT_EQ(moved.origin.y + moved.size.height, 692);

    // A right press beside it closes it and reaches nothing beneath.
    w->mouse_down(Point{20, 20}, MouseButton::Right);
    EXPECT_FALSE(read().host_menu.has_value());
    redraw();
    EXPECT_FALSE(w->find("ssh-host-ctx").has_value());
    EXPECT_FALSE(w->find("ssh-host-ctx-backdrop").has_value());
}

TEST_F(HostContextMenuTest, DuplicateCopyEditAndDelete) {
    vault::Host h;
    h.label = "  ";
    h.address = "10.0.0.9";
    h.username = "o'neil";
    h.port = 2200;
    const Uuid blank = save(h);

    // Duplicate: the address names a blank-labelled copy, stored beside it and selected.
    open_menu(blank, Point{100, 100});
    w->click("hctx-dup");
    EXPECT_FALSE(read().host_menu.has_value());
    auto copy = [&] {
        return std::find_if(read().items.begin(), read().items.end(), [](const auto& e) {
            const auto* x = std::get_if<vault::Host>(&e.second.item);
            return x && x->label == "10.0.0.9 copy";
        });
    };
    // The vault watcher may list the copy before the duplicate's own completion selects it.
    ASSERT_TRUE(t->run_until([&] { return copy() != read().items.end() && read().selected_host == copy()->first; },
                             std::chrono::seconds(10)));
    EXPECT_EQ(hosts().size(), 2u);
    EXPECT_EQ(std::get<vault::Host>(copy()->second.item).username, "o'neil");

    // Copy: the user with a quote is quoted for the shell.
    open_menu(blank, Point{100, 100});
    w->click("hctx-cmd");
    EXPECT_EQ(notices.back(), "Copied ssh command");
    EXPECT_EQ(read_clipboard_text(t->app()), "ssh -p 2200 'o'\\''neil@10.0.0.9'");

    // Edit from the terminal page: back on the host list with the filter emptied, the host in the editor.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::HostFilter, "zzz", cx);
        s.show_view(SshView::Terminal, cx);
        return 0;
    });
    open_menu(blank, Point{100, 100});
    w->click("hctx-edit");
    EXPECT_EQ(read().view, SshView::Hosts);
    EXPECT_EQ(read().field_text(SshField::HostFilter), "");
    EXPECT_EQ(read().selected_host, blank);
    ASSERT_TRUE(read().host_draft.has_value());

    // A host gone since the menu opened: copy says so, duplicate says nothing, delete still asks.
    const Uuid gone = Uuid::random();
    const std::size_t before = notices.size();
    open_menu(gone, Point{100, 100});
    w->click("hctx-dup");
    EXPECT_EQ(notices.size(), before);
    open_menu(gone, Point{100, 100});
    w->click("hctx-cmd");
    EXPECT_EQ(notices.back(), "Copy failed: host not found");
    open_menu(gone, Point{100, 100});
    w->click("hctx-del");
    EXPECT_EQ(read().sheet, (OpenSheet{SshSheet::DeleteItem, gone}));
    EXPECT_FALSE(read().host_menu.has_value());

    // No vault: the duplicate fails at once.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.vault.reset();
        duplicate_host(s, blank, cx);
        return 0;
    });
    EXPECT_EQ(notices.back(), "Duplicate failed: the vault isn't open");
}

}  // namespace
}  // namespace kelmo::app::test
