// Rules of the workspace that several controls rely on: what a context
// switch leaves behind, what a mode switch does to the focus and the
// popover, what a read-only switch takes away, the selection details of a
// slimmed row, the terminal font reaching every terminal, the snapshot
// driver's readiness on the forwards page, the root view's layers and
// backdrops, the pointer it follows and the presses it counts as activity.
#include <gtest/gtest.h>

#include "app/dock/dock_tabs.h"
#include "app/dock/workspace_dock.h"
#include "app/main/snapshot_driver.h"
#include "app/onboarding/tour.h"
#include "app/ssh/modal/sheet_kind.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/context.h"
#include "ui/pointer_position.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// Each piece of state is filled in while prod is current and checked one by one after the switch,
// so a field that a context switch forgets to reset shows up by name.
TEST_F(WorkspaceTest, AContextSwitchLeavesNothingOfTheClusterBehind) {
    auto w = open();
    loads->send(0, snapshot_with_pods("prod", {"web-1"}));
    // The workspace picks up a sent result on a poll, so the clock must move by one poll interval
    // before the pod is there.
    t->advance(std::chrono::milliseconds(kLandingPollMs));
    act([&](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::Pods);
        x.confirm_delete(w.window(), cx, {ActionTarget{ResourceKind::Pods, "web-1", std::string("default")}});
        x.dock.logs.append({kube::LogLine{}});
        x.logs_filter_text = "error";
        x.dock.log_search_open = true;
        x.kb.api_resources = kube::builtin_api_resources();
        x.kb.api_context = "prod";
    });
    ASSERT_TRUE(read().action_dialogs.action_modal);
    w.draw();
    // The dialog has to be past its opening animation, otherwise its sudden disappearance below
    // would say nothing about a skipped fade.
    t->advance(std::chrono::milliseconds(300));  // fully open
    w.draw();
    ASSERT_TRUE(w.find("ka-modal-card"));
    // Kept to compare with the id after the switch: log batches belong to a request, and only a
    // higher id makes those of the prod stream stale.
    const auto request = read().dock.logs.request_id;
    // Index 1 in the fixture's list is staging.
    act([](Workspace& x, auto& cx) { x.select_context(cx, 1); });
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_FALSE(read().action_dialogs.closing_action_modal) << "gone at once, without its fade";
    w.draw();
    EXPECT_FALSE(w.find("ka-modal")) << "the next frame draws nothing of it";
    EXPECT_TRUE(read().dock.logs.lines.empty());
    EXPECT_GT(read().dock.logs.request_id, request) << "a late batch of the old stream is dropped";
    EXPECT_TRUE(read().logs_filter_text.empty());
    EXPECT_FALSE(read().dock.log_search_open);
    EXPECT_TRUE(read().kb.api_resources.empty()) << "no catalogue until staging's discovery answers";
    EXPECT_FALSE(read().kb.api_context);
}

TEST_F(WorkspaceTest, AModeSwitchClosesThePopoverAndMovesTheFocus) {
    auto w = open();
    // The popover is set on the field directly, because the test is about what closes it and not
    // about how it opens.
    act([](Workspace& x, auto&) { x.open_popover = OpenPopover::Context; });
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, true); });
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    // Each side has a focus handle of its own: entering SSH mode focuses the SSH workspace's, and
    // leaving it focuses the main workspace's again, so key presses reach the side in view.
    EXPECT_TRUE(read().ssh_workspace.read().focus_handle.is_focused(w.window()));
    act([](Workspace& x, auto&) { x.open_popover = OpenPopover::Profile; });
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, false); });
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_TRUE(read().focus_handle.is_focused(w.window()));

    // A view switch closes the popover too.
    act([](Workspace& x, auto&) { x.open_popover = OpenPopover::GroupBy; });
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Nodes); });
    EXPECT_EQ(read().open_popover, OpenPopover::None);
}

TEST_F(WorkspaceTest, TurningReadOnlyOnDropsTheOpenDialog) {
    // With the demo context alone the snapshot has its pods right after open(), without a load to
    // feed, so front() below has a row to return.
    contexts = {kube::demo_context(true)};
    auto w = open();
    act([&](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::Pods);
        const auto& row = x.snapshot.rows(ResourceKind::Pods).front();
        x.confirm_delete(w.window(), cx, {ActionTarget{row.kind, row.name, row.ns}});
        x.open_popover = OpenPopover::Context;
    });
    ASSERT_TRUE(read().action_dialogs.action_modal);
    w.draw();
    // The switch is part of the context picker, which is why that popover was opened above; it
    // also needs a drawn frame before it can be clicked.
    w.click("ka-ro-here");
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_EQ(read().open_popover, OpenPopover::Context) << "the switch leaves the picker open";
}

TEST_F(WorkspaceTest, ClosingTheDialogGivesTheFocusBackEvenWithNoneOpen) {
    contexts = {kube::demo_context(true)};
    auto w = open();
    // The first round closes a real dialog. The second has none to close, which shows that
    // close_action_modal() moves the focus whether or not it found one.
    for (const bool with_dialog : {true, false}) {
        act([&](Workspace& x, auto& cx) {
            x.set_view(cx, ResourceKind::Pods);
            const auto& row = x.snapshot.rows(ResourceKind::Pods).front();
            if (with_dialog) x.confirm_delete(w.window(), cx, {ActionTarget{row.kind, row.name, row.ns}});
            // Focus is put on the filter box first, so finding it on the workspace afterwards can
            // only be the work of close_action_modal().
            x.filter_input.read().focus_handle().focus(w.window());
        });
        ASSERT_EQ(bool(read().action_dialogs.action_modal), with_dialog);
        act([&](Workspace& x, auto& cx) { x.close_action_modal(w.window(), cx); });
        EXPECT_FALSE(read().action_dialogs.action_modal) << with_dialog;
        EXPECT_TRUE(read().focus_handle.is_focused(w.window())) << with_dialog;
    }
}

TEST_F(WorkspaceTest, ASlimmedSelectionGetsItsFullCopy) {
    [[maybe_unused]] auto w = open();
    auto snap = snapshot_with_pods("prod", {"web-1", "web-2"});
    auto& rows = snap.lists[ResourceKind::Pods];
    // Only web-1 carries the slim marker. Its id and resourceVersion 7 form the cache key
    // "prod/web-1@7", so a newer version of the same pod would be looked up under another key.
    rows[0].object = {{"metadata", {{"name", "web-1"}, {"resourceVersion", "7"}}}, {kSlimMarker, true}};
    rows[1].object = {{"metadata", {{"name", "web-2"}, {"resourceVersion", "3"}}}};
    loads->send(0, std::move(snap));
    t->advance(std::chrono::milliseconds(kLandingPollMs));
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    act([](Workspace& x, auto& cx) { x.select_resource(cx, "prod/web-2"); });
    ASSERT_TRUE(t->run_until([&] { return read().details_requested.empty(); }));
    EXPECT_TRUE(read().details_cache.empty()) << "a row without the marker is never fetched";

    act([](Workspace& x, auto& cx) { x.select_resource(cx, "prod/web-1"); });
    ASSERT_TRUE(t->run_until([&] { return read().details_cache.contains("prod/web-1@7"); }));
    EXPECT_TRUE(read().details_requested.empty());
    ASSERT_TRUE(read().selected_resource());
    // Compares addresses, not contents: selected_resource() must return the cached entry itself
    // and no longer the slimmed row of the snapshot.
    EXPECT_EQ(read().selected_resource(), &read().details_cache.at("prod/web-1@7")) << "the full copy is shown";
}

TEST_F(WorkspaceTest, TheTerminalFontReachesTheDockTerminals) {
    [[maybe_unused]] auto w = open();
    act([](Workspace& x, auto& cx) {
        DockCommand c;
        c.key = "sh";
        c.program = "sh";
        // The command keeps running while the sizes are changed, so the tab has a live terminal
        // throughout.
        c.args = {"-c", "sleep 30"};
        open_plugin_tab(x, cx, std::move(c));
    });
    // Looks the terminal up anew on each call, so it reports the size in force at that moment.
    const auto font = [&] {
        const auto& body = std::get<DockTerminalBody>(read().dock.tabs->tabs.at(0).body);
        return body.view.read().model().font_px();
    };
    // The size is clamped at both ends: 30 comes out as 24, 8 as 9, and 13 lies between and passes
    // unchanged. The dock's terminal and the inspector's must agree each time.
    for (auto [asked, got] : std::vector<std::pair<float, float>>{{30, 24}, {8, 9}, {13, 13}}) {
        act([asked](Workspace& x, auto& cx) { x.apply_terminal_font_size(cx, asked); });
        EXPECT_FLOAT_EQ(font(), got) << asked;
        EXPECT_FLOAT_EQ(read().inspector_terminal.read().model().font_px(), got) << asked;
    }
}

TEST_F(WorkspaceTest, AnInspectorShellIsNeverToldLessThanTwoColumns) {
    [[maybe_unused]] auto w = open();
    auto [tx, rx] = core::channel<kube::TerminalSize>();
    act([&](Workspace& x, auto& cx) {
        // The test keeps the receiving end and so stands where the remote shell would read its
        // sizes.
        x.inspector.exec_sizes = std::move(tx);
        x.on_inspector_terminal_event(cx, ui::terminal::TerminalEvent::resize(1, 40));
        x.on_inspector_terminal_event(cx, ui::terminal::TerminalEvent::resize(120, 0));
    });
    // Sizes arrive in the order sent, and each dimension is raised to at least 2 by itself: 1 by
    // 40 becomes 2 by 40, and 120 by 0 becomes 120 by 2.
    EXPECT_EQ(rx.try_recv().value(), (kube::TerminalSize{2, 40}));
    EXPECT_EQ(rx.try_recv().value(), (kube::TerminalSize{120, 2}));
}

TEST_F(WorkspaceTest, TheSnapshotDriverForwardsFourServicesOnTheForwardsPage) {
    contexts = {kube::demo_context(true)};
    [[maybe_unused]] auto w = open();
    const auto services = read().snapshot.rows(ResourceKind::Services).size();
    // Four forwards prove a limit only if there are more than four services to choose from.
    ASSERT_GE(services, 5u) << "the demo cluster has more Services than the driver forwards";
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::KelmoForwards); });
    bool ready = false;
    act([&](Workspace& x, auto& cx) { ready = snapshot_readiness(x, cx); });
    EXPECT_TRUE(ready);
    EXPECT_EQ(read().kelmo_forwards.rows().size(), 4u);
    // The driver may ask for readiness repeatedly, so a second call must find the running forwards
    // and leave their number at four.
    act([&](Workspace& x, auto& cx) { ready = snapshot_readiness(x, cx); });
    EXPECT_EQ(read().kelmo_forwards.rows().size(), 4u) << "a running forward stops the next test starting more";
    // Stops every forward before the test ends. The front row is read anew each time, and the loop
    // ends because stopping a forward removes its row.
    act([](Workspace& x, auto& cx) {
        while (!x.kelmo_forwards.rows().empty()) x.stop_service_forward(cx, x.kelmo_forwards.rows().front().id);
    });
}

TEST_F(WorkspaceTest, RootLayersAndTheSshSidebar) {
    auto w = open();
    // Locked, the SSH side shows no sidebar though the switch is on.
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, true); });
    ASSERT_TRUE(read().sidebar_visible);
    // Twenty frames of 16 ms, 320 ms in all, give a pane that slides in time to appear before its
    // absence is checked.
    for (int i = 0; i < 20; ++i) {
        t->advance(std::chrono::milliseconds(16));
        w.draw();
    }
    EXPECT_FALSE(w.find("sidebar-pane"));
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, false); });

    // The settings cover the tour.
    act([&](Workspace& x, auto& cx) {
        open_tour(x, cx);
        x.open_settings(w.window(), cx);
    });
    w.draw();
    const std::string dump = w.dump();
    // The position in the dump stands for the paint order: what comes later is drawn above, so the
    // tour must be found before the settings.
    const auto tour = dump.find("tour");
    const auto settings = dump.find("settings-search");
    ASSERT_NE(tour, std::string::npos) << dump;
    ASSERT_NE(settings, std::string::npos);
    EXPECT_LT(tour, settings);
}


TEST_F(WorkspaceTest, ThePalettesTerminalEntryOpensAShellInTheDock) {
    contexts = {kube::demo_context(true)};
    auto w = open();
    // A fixed shell keeps the test independent of the one set up for whoever runs it.
    act([](Workspace& x, auto&) { x.settings.shell = "/bin/sh"; });
    act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
    // The text is typed into the window and not into a given field, so this also relies on
    // open_palette() having focused the query box.
    w.type_text("open terminal");
    act([&](Workspace& x, auto& cx) { x.run_palette_selection(w.window(), cx); });
    EXPECT_FALSE(read().palette_open);
    ASSERT_TRUE(read().dock.tabs);
    ASSERT_EQ(read().dock.tabs->tabs.size(), 1u);
    EXPECT_EQ(read().dock.tabs->tabs.front().key, "kelmo:shell");
}


TEST_F(WorkspaceTest, ThePointerIsFollowedForTheChartsHover) {
    auto w = open();
    // The position is shared by the whole process, so one left by an earlier test is cleared
    // first.
    ui::set_last_pointer_position(std::nullopt);
    w.move_mouse({300, 300});
    w.move_mouse({320, 310});
    ASSERT_TRUE(ui::last_pointer_position());
    EXPECT_EQ(*ui::last_pointer_position(), (gui::Point{320, 310}));
    // The wheel turns at the very point where the pointer rests, so it is the kind of event that
    // clears the position, not a change of place.
    w.scroll_wheel({320, 310}, {0, -10});
    EXPECT_FALSE(ui::last_pointer_position()) << "another pointer event forgets it";
}


// A resting pointer's position ages out after 1.2 s: an idle window draws
// once more then, so a hover fill painted from it goes away.
TEST_F(WorkspaceTest, AMoveRedrawsTheWindowOnceMoreWhenItsPositionAgesOut) {
    contexts = {kube::demo_context(true)};
    auto w = open();
    // Lets whatever animates at start-up finish, so that later the only reason for a frame is the
    // ageing position.
    t->advance(std::chrono::milliseconds(3000));
    w.draw();
    w.move_mouse({300, 300});
    w.draw();
    // Counted after the frame that the move itself caused, so just the later, extra redraw can
    // raise it.
    const auto drawn = w.window().frame_count();
    // The redraw is due 1220 ms after the move, 20 ms past the age limit: at 1219 ms the window
    // must still be idle, and the next millisecond wakes it.
    t->advance(std::chrono::milliseconds(1219));
    ASSERT_FALSE(w.window().dirty());
    ASSERT_EQ(w.window().frame_count(), drawn) << "the window is idle";
    t->advance(std::chrono::milliseconds(1));
    // Either sign will do, since the frame may be already drawn or only asked for when the clock
    // stops.
    EXPECT_TRUE(w.window().dirty() || w.window().frame_count() > drawn);
}

// The dialogs of both sides and the palette dim the whole window, top bar and sidebar included.
TEST_F(WorkspaceTest, DialogBackdropsCoverTheWholeWindow) {
    contexts = {kube::demo_context(true)};
    auto w = open({1440, 900});
    // Draws a frame, then compares the layer's bounds with the full window size passed to open().
    // A failed ASSERT_TRUE leaves just this lambda, so the remaining backdrops are still checked.
    const auto whole = [&](const char* id) {
        w.draw();
        const auto b = w.bounds(id);
        ASSERT_TRUE(b) << id << "\n" << w.dump();
        EXPECT_EQ(b->origin, (gui::Point{0, 0})) << id;
        EXPECT_EQ(b->size, (gui::Size{1440, 900})) << id;
    };
    act([&](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::Pods);
        const auto& row = x.snapshot.rows(ResourceKind::Pods).front();
        x.confirm_delete(w.window(), cx, {ActionTarget{row.kind, row.name, row.ns}});
    });
    whole("ka-modal");
    act([&](Workspace& x, auto& cx) { x.close_action_modal(w.window(), cx); });
    act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
    whole("palette-backdrop");
    // Cleared so that the palette doesn't stay open over the SSH side checked next.
    act([](Workspace& x, auto&) { x.palette_open = false; });

    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, auto& sc) {
            // The account is made on the vault directly, so reload_from_vault() has to follow for
            // the workspace to notice it. The workspace becomes ready some time later, which the
            // run_until() below waits for.
            ASSERT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            s.open_sheet(OpenSheet{SshSheet::NewGroup}, w.window(), sc);
        });
    });
    ASSERT_TRUE(t->run_until([&] { return read().ssh_workspace.read().ready; }));
    whole("ssh-modal");
}


// On the SSH side the host menu lies above the SFTP entry menu, which lies above
// the sheet: each press beside them takes away the topmost first.
TEST_F(WorkspaceTest, SshMenusLieAboveTheSheet) {
    auto w = open({1200, 800});
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, auto&) {
            ASSERT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
        });
    });
    ASSERT_TRUE(t->run_until([&] { return read().ssh_workspace.read().ready; }));
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, auto& sc) {
            s.show_view(SshView::Sftp, sc);
            s.sftp.emplace(7, "deploy@web");
            s.open_sheet(OpenSheet{SshSheet::NewGroup}, w.window(), sc);
            // Both menus open at the same point, x 40 and y 300, away from the middle of the
            // window where the sheet's card stands.
            s.sftp->menu = std::pair{40.0f, 300.0f};
            s.host_menu = SshWorkspace::HostMenu{vault::Uuid::random(), {40, 300}};
        });
    });
    t->advance(std::chrono::milliseconds(400));
    w.draw();
    ASSERT_TRUE(w.find("ssh-host-ctx") && w.find("sftp-ctx") && w.find("ssh-modal-card")) << w.dump();
    // The card's centre lies outside the host menu, so a press there meets the backdrop of
    // whichever layer is on top, and the state that changes tells which one it was.
    const gui::Point on_card = w.bounds("ssh-modal-card")->center();
    ASSERT_FALSE(w.bounds("ssh-host-ctx")->contains(on_card));
    // Refers to the entity and not to its contents, so each read() below sees the state after the
    // latest press.
    const auto& ssh = read().ssh_workspace;
    w.mouse_down(on_card, gui::MouseButton::Right);
    EXPECT_FALSE(ssh.read().host_menu) << "the host menu's backdrop is on top";
    ASSERT_TRUE(ssh.read().sftp);
    EXPECT_TRUE(ssh.read().sftp->menu);
    EXPECT_TRUE(ssh.read().sheet);
    // The next press is matched against the last drawn frame, so the host menu's backdrop must be
    // gone from it first.
    w.draw();
    w.mouse_down(on_card, gui::MouseButton::Right);
    EXPECT_FALSE(ssh.read().sftp->menu) << "then the SFTP menu's";
    EXPECT_TRUE(ssh.read().sheet) << "the sheet lies beneath both";
}

TEST_F(WorkspaceTest, EveryPressInTheWindowIsActivityOfTheSshSide) {
    auto w = open();
    const auto idle = read().ssh_workspace.read().last_activity;
    // The clock stands still unless it is advanced; without this step the press would carry the
    // same time as the idle mark and the strict comparison would fail.
    t->advance(std::chrono::milliseconds(100));
    w.click("brand-home");  // the Kubernetes side's top bar
    const auto pressed = read().ssh_workspace.read().last_activity;
    EXPECT_GT(pressed, idle);
    t->advance(std::chrono::milliseconds(100));
    // The click may have moved the focus, and a key press is delivered by way of the focused
    // element.
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    w.press("ctrl-1");
    EXPECT_GT(read().ssh_workspace.read().last_activity, pressed) << "a key press too";
}

}  // namespace
}  // namespace kelmo::app::test
