// The host context menu over the SSH workspace: its entries, where it stands,
// its backdrop, and the duplicate, copy-command, edit and delete entries.
#include <gtest/gtest.h>

#include "app/ssh/modal/host_context_menu.h"
#include "app/ssh/modal/sftp_context_menu.h"
#include "gui/clipboard.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;

// The tests share a workspace that has a local account, and so a vault to save into, and a list of
// the notices it has raised. Helpers change the workspace inside act() and then settle or reload,
// so a test can look at the result at once.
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
        // The handler gets the event as an untyped pointer. The cast holds because the
        // subscription is made for the typeid of SshNotice; change both together.
        subscription = t->app().subscribe_raw(ws.id(), typeid(SshNotice), [this](const void* e) {
            notices.push_back(static_cast<const SshNotice*>(e)->text);
        });
    }
    // Writes straight to the vault and reloads, so the host is in the workspace's list before the
    // id is returned.
    Uuid save(vault::Host h) {
        return act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            auto id = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), std::move(h));
            EXPECT_TRUE(id);
            s.reload_from_vault();
            return *id;
        });
    }
    // Opens the menu through the workspace and not by a click. That lets a test open it from
    // another page, or for an id that no host has.
    void open_menu(const Uuid& id, Point at) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.open_host_menu(id, at, cx);
            return 0;
        });
        settle();
    }
    // Reads the workspace's own list and not the vault. A test that wants to know what is stored
    // has to reload first.
    std::vector<vault::Host> hosts() {
        std::vector<vault::Host> out;
        for (const auto& [id, item] : read().items)
            if (const auto* h = std::get_if<vault::Host>(&item.item)) out.push_back(*h);
        return out;
    }
    // Declared before the subscription, so it is destroyed after it and the handler has no dead
    // vector to write to.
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
    // Comparing each top with the one before it proves the order on screen, not just that the
    // entries exist.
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
    // A panel 220 px wide placed at x = 990 would end at 1210 in a window of 1000, so it moves
    // left until it ends at 1000 - 8 = 992. The same rule gives 700 - 8 = 692 at the bottom.
    const Bounds moved = *w->bounds("ssh-host-ctx");
    EXPECT_EQ(moved.origin.x + moved.size.width, 992);
    EXPECT_EQ(moved.origin.y + moved.size.height, 692);

    // A right press beside it closes it and reaches nothing beneath.
    w->mouse_down(Point{20, 20}, MouseButton::Right);
    EXPECT_FALSE(read().host_menu.has_value());
    // The press clears the state at once, but the panel and the backdrop leave the element tree
    // only with the next frame.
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
    // Searches anew on each call, because the list changes while the duplicate is being stored and
    // an iterator kept from before could be stale.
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
    // A single quote can't stand inside a single-quoted shell word, so the word is closed, an
    // escaped quote is added and the word is opened again. The user and the address are quoted
    // together as one word.
    EXPECT_EQ(read_clipboard_text(t->app()), "ssh -p 2200 'o'\\''neil@10.0.0.9'");

    // Edit from the terminal page: back on the host list with the filter emptied, the host in the editor.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        // This filter does not match the host, so the row would stay hidden if Edit left the text
        // in place.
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
    // Only the sheet is opened here. The id is not looked up before the question is asked.
    EXPECT_EQ(read().sheet, (OpenSheet{SshSheet::DeleteItem, gone}));
    EXPECT_FALSE(read().host_menu.has_value());

    // No vault: the duplicate fails at once.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.vault.reset();
        // Called directly with the id of a host that was saved, so the notice is about the vault
        // and not about an unknown host. There is no wait before the check: the notice has to come
        // from within the call.
        duplicate_host(s, blank, cx);
        return 0;
    });
    EXPECT_EQ(notices.back(), "Duplicate failed: the vault isn't open");
}

// The delete confirmation's toast names a blank-labelled host by its address.
TEST_F(HostContextMenuTest, DeletingABlankLabelledHostNamesItsAddress) {
    vault::Host h;
    h.label = "   ";
    h.address = "10.0.0.7";
    const Uuid blank = save(h);
    open_menu(blank, Point{100, 100});
    w->click("hctx-del");
    // The confirmation has to be drawn before its button can be found and clicked.
    settle();
    w->click("ssh-modal-primary");
    // The delete finishes later than the click. Nothing before it raises a notice, so the first
    // one to arrive is its result.
    ASSERT_TRUE(t->run_until([&] { return !notices.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(notices.back(), "Deleted 10.0.0.7");
    EXPECT_TRUE(hosts().empty());
}

// The editor holds a label that is not stored yet when its host is deleted. The draft has to go
// with the host, or a later commit would bring the host back.
TEST_F(HostContextMenuTest, DeletingTheEditedHostDoesNotStoreItAgain) {
    vault::Host h;
    h.label = "doomed";
    h.address = "10.0.0.7";
    const Uuid id = save(h);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.select_host(id, cx);
        s.set_field_text(SshField::HostLabel, "doomed-edited", cx);  // a change the editor has not stored yet
        return 0;
    });
    ASSERT_TRUE(read().host_draft.has_value());
    open_menu(id, Point{100, 100});
    w->click("hctx-del");
    settle();
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return hosts().empty(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(read().host_draft.has_value());
    // Leaving the page and the editor's delay would have committed the draft.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        // Asks for a commit outright and then changes the page, the two ways by which a draft that
        // was left behind would reach the vault.
        s.save_host_editor(cx);
        s.show_view(SshView::Keychain, cx);
        return 0;
    });
    t->advance(std::chrono::milliseconds(1000));
    // The condition is never true, so this simply lets 300 ms pass for background work. The result
    // is ignored on purpose.
    t->run_until([] { return false; }, std::chrono::milliseconds(300));
    // Reloads before the last check, so that a host written back to the vault would show up in the
    // list.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.reload_from_vault();
        return 0;
    });
    EXPECT_TRUE(hosts().empty());
}

// The host list's own controls on a host of the real sshd: a double click on its card connects it, a right press on
// its row and the row's dots button open its menu where the pointer is, and the menu's two connect entries connect.
TEST_F(HostContextMenuTest, CardRowAndDotsConnectTheHostOnSshd) {
    ssh::test::Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    const Uuid host = host_on_sshd(sshd, "loop");
    // Waits for an exact number of tabs, all of them connected. The count comes first because the
    // loop over the tabs would pass on an empty list.
    auto connected = [&](std::size_t tabs) {
        const bool ok = t->run_until(
            [&] {
                if (read().terminal_tabs.size() != tabs) return false;
                for (const auto& tab : read().terminal_tabs)
                    if (tab.status.kind != TabStatus::Kind::Connected) return false;
                return true;
            },
            std::chrono::seconds(30));
        for (const auto& tab : read().terminal_tabs) EXPECT_EQ(tab.host_id, host);
        return ok;
    };
    // Sets the layout preference by hand, which is why it has to notify. Settling afterwards makes
    // sure the cards or rows exist before a test asks for their bounds.
    auto back_to_hosts = [&](bool grid) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.show_view(SshView::Hosts, cx);
            s.prefs.grid_layout = grid;
            cx.notify();
            return 0;
        });
        settle();
    };

    back_to_hosts(true);
    // The second argument is the click count, so this is a double click.
    w->click("host-card-" + host.text(), 2);
    EXPECT_EQ(read().view, SshView::Terminal);
    ASSERT_TRUE(connected(1));

    back_to_hosts(false);
    const Bounds row = *w->bounds("ssh-host-row#0");
    const Point at = row.origin + Point{40, 12};
    w->mouse_down(at, MouseButton::Right);
    w->mouse_up(at, MouseButton::Right);
    ASSERT_TRUE(read().host_menu);
    EXPECT_EQ(read().host_menu->host, host);
    EXPECT_EQ(read().host_menu->at, at);
    settle();
    w->click("hctx-newtab");
    EXPECT_FALSE(read().host_menu);
    ASSERT_TRUE(connected(2)) << "a second session of the host";

    back_to_hosts(false);
    // Closing the editor starts this step without a selected host. Otherwise the check below could
    // not tell whether the press on the dots had reached the row as well.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.close_host_editor(cx);
        return 0;
    });
    settle();
    // The centre is taken before the click, while the button is certain to be laid out. The menu
    // is placed 200 px to the left of it, so a panel 220 px wide reaches 20 px past it on the
    // right.
    const Point dots = w->bounds("ssh-host-dots#0")->center();
    w->click("ssh-host-dots#0");
    ASSERT_TRUE(read().host_menu);
    EXPECT_EQ(read().host_menu->at, (Point{dots.x - 200, dots.y + 8}));
    EXPECT_FALSE(read().selected_host) << "the press does not reach the row";
    settle();
    w->click("hctx-connect");
    EXPECT_FALSE(read().host_menu);
    EXPECT_EQ(read().view, SshView::Terminal);
    // Connect goes to the tab that is already live, while "Connect in new tab" added a session
    // above. The count therefore stays at two.
    EXPECT_EQ(read().terminal_tabs.size(), 2u) << "the host's live tab is shown, no third session";
}

// One slash stands between directory and name whether or not the directory ends in one: "/srv/app"
// and "/srv/app/" both give "/srv/app/a b". For the root, its own slash is the separator.
TEST(SftpContextMenu, EntryPaths) {
    EXPECT_EQ(sftp_entry_path("/srv/app/", "a b"), "/srv/app/a b");
    EXPECT_EQ(sftp_entry_path("/srv/app", "a b"), "/srv/app/a b");
    EXPECT_EQ(sftp_entry_path("/", "etc"), "/etc");
    EXPECT_EQ(sftp_entry_path("", "etc"), "/etc");
}

TEST_F(HostContextMenuTest, SftpMenuEntriesFollowTheSelection) {
    auto entry = [](std::string name, bool dir) {
        ssh::SftpEntry e;
        e.name = std::move(name);
        e.is_dir = dir;
        return e;
    };
    // The demo browser is made on the first call only. Later calls change the selection and the
    // menu position but keep the entries, so a folder that one step adds is still listed in the
    // next.
    auto open_at = [&](std::unordered_set<std::string> selected, Point at) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            if (!s.sftp) {
                s.sftp.emplace(1, "demo");
                s.sftp->demo = true;
                s.sftp->path = "/home/deploy/";
                s.sftp->entries = {entry("app", true), entry("release.tar.gz", false), entry("nginx.conf", false)};
            }
            s.sftp->selected = std::move(selected);
            s.sftp->menu = std::pair<float, float>{at.x, at.y};
            s.show_view(SshView::Sftp, cx);
            return 0;
        });
        settle();
    };
    // Asks for the ids in a fixed order and returns the labels of those found. It shows which
    // entries are present, not how they are arranged on screen.
    auto shown = [&] {
        std::vector<std::string> out;
        for (const char* id : {"sftp-ctx-open", "sftp-ctx-dl", "sftp-ctx-mv", "sftp-ctx-copy", "sftp-ctx-rm"})
            if (w->find(id)) out.push_back(*w->text(id));
        return out;
    };
    using L = std::vector<std::string>;
    open_at({"app"}, Point{100, 100});
    EXPECT_EQ(shown(), (L{"Open", "Download", "Rename", "Copy path", "Delete"}));
    EXPECT_EQ(w->bounds("sftp-ctx")->size.width, 200);
    // Open and "Extract here" share the id sftp-ctx-open, and the selected entry decides which
    // label it has.
    open_at({"release.tar.gz"}, Point{100, 100});
    EXPECT_EQ(shown(), (L{"Extract here", "Download", "Rename", "Copy path", "Delete"}));
    // With two entries selected, those that work on a single one, such as Rename and Copy path,
    // are gone.
    open_at({"app", "nginx.conf"}, Point{100, 100});
    EXPECT_EQ(shown(), (L{"Download", "Delete"}));

    // Rename names the entry by its full path, one slash before the name.
    open_at({"nginx.conf"}, Point{990, 690});
    const Bounds panel = *w->bounds("sftp-ctx");
    EXPECT_EQ(panel.origin.x + panel.size.width, 992);
    EXPECT_EQ(panel.origin.y + panel.size.height, 692);
    w->click("sftp-ctx-mv");
    EXPECT_EQ(read().sheet, (OpenSheet{SshSheet::SftpName, std::nullopt, "/home/deploy/nginx.conf"}));
    EXPECT_FALSE(read().sftp->menu.has_value());
    // The rename sheet is closed again so that it does not stay over the page in the next step.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_sheet(window, cx);
        return 0;
    });

    // "Extract here" in the demo shows the new folder at the top, selected.
    open_at({"release.tar.gz"}, Point{100, 100});
    w->click("sftp-ctx-open");
    // Checked straight after the click, so in the demo the folder and the notice are made within
    // it. The name is that of the archive without ".tar.gz".
    EXPECT_EQ(notices.back(), "Extracted to release");
    EXPECT_EQ(read().sftp->entries.front().name, "release");

    // Hidden but kept on another page; the backdrop closes it.
    open_at({"app"}, Point{100, 100});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Hosts, cx);
        return 0;
    });
    settle();
    EXPECT_FALSE(w->find("sftp-ctx").has_value());
    EXPECT_TRUE(read().sftp->menu.has_value());
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Sftp, cx);
        return 0;
    });
    settle();
    ASSERT_TRUE(w->find("sftp-ctx").has_value());
    // The panel starts at 100, 100, so a press at x = 20 lands beside it on the backdrop.
    w->mouse_down(Point{20, 600}, MouseButton::Right);
    EXPECT_FALSE(read().sftp->menu.has_value());
}

}  // namespace
}  // namespace kelmo::app::test
