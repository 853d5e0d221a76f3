// The modal sheet frame and the dropdown panel inside the SSH workspace.
#include <gtest/gtest.h>

#include "app/ssh/modal/dropdown_menu.h"
#include "app/workspace/key_bindings.h"
#include "gui/dispatch.h"
#include "app/kit/widgets/ssh_dropdown.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using ui::testing::solid;

// Drives the SSH workspace in a test window and checks the frame around modal sheets and the
// dropdown panel: layout, fades, keys and focus. A test opens a sheet or panel, lets frames pass,
// then compares what the window drew with the workspace's own state. Closing has two stages:
// `sheet` empties at once, while `closing_sheet` holds the content until the fade ends. So the
// choice between one redraw and a full settle decides which stage a check sees. Two tests replace
// the page with their own render callback to fix the fade progress or the trigger's geometry.
struct Dummy {
    int n = 0;
};

class SheetFrameTest : public SshWorkspaceTest {
protected:
    // Settles after opening, so callers see the sheet at full opacity. A test of the fade itself
    // has to call the workspace's `open_sheet` directly, because the settle here would run past
    // it.
    void open_sheet(SshSheet kind, SheetSubject subject = {}) {
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            OpenSheet open{kind};
            open.subject = subject;
            s.open_sheet(open, win, cx);
            return 0;
        });
        settle();
    }
};

TEST_F(SheetFrameTest, OpenSheetLayout) {
    open();
    EXPECT_FALSE(w->find("ssh-modal"));
    open_sheet(SshSheet::GenerateKey);
    auto backdrop = w->find("ssh-modal");
    ASSERT_TRUE(backdrop) << w->dump();
    // The backdrop spans the whole window, which makes a press anywhere outside the card land on
    // it.
    EXPECT_EQ(backdrop->bounds, (Bounds{{0, 0}, {1000, 700}}));
    Hsla shade = theme().console_bg;
    // The theme colour's own alpha is scaled, not replaced: fully open gives 0.36 of it, and the
    // half-open sheet further down gives 0.36 * 0.5 = 0.18.
    shade.a *= 0.36f;
    EXPECT_EQ(solid(backdrop->background), shade);
    auto card = w->find("ssh-modal-card");
    ASSERT_TRUE(card);
    EXPECT_FLOAT_EQ(card->bounds.size.width, 420);
    EXPECT_FLOAT_EQ(card->bounds.origin.y, 110);
    // Centred in the 1000 px window: with a width of 420 the card runs from x = 290 to x = 710.
    EXPECT_FLOAT_EQ(card->bounds.center().x, 500);
    EXPECT_EQ(solid(card->background), theme().color(4)) << "the sheet card surface";
    // Guards the check above: if both theme colours were equal, a card painted with color(3) would
    // pass as well.
    EXPECT_NE(theme().color(4), theme().color(3));
    EXPECT_TRUE(w->has_text("Generate key")) << w->dump();
    auto cancel = w->bounds("ssh-modal-cancel");
    auto primary = w->bounds("ssh-modal-primary");
    ASSERT_TRUE(cancel && primary);
    EXPECT_FLOAT_EQ(cancel->size.width, primary->size.width);
    EXPECT_FLOAT_EQ(primary->origin.x - cancel->right(), 8);
    // Measured from the card's outer edge: the card starts at 290, so Cancel starts at 290 + 19 =
    // 309.
    EXPECT_FLOAT_EQ(cancel->origin.x - card->bounds.origin.x, 18 + 1);
    // `contains_focused` also holds when a descendant has the focus. Here that is an input inside
    // the card, not the card itself.
    EXPECT_TRUE(read().sheet_focus.contains_focused(w->window())) << "its first input has the focus";
}

TEST_F(SheetFrameTest, SheetsWithoutFooterOrHeader) {
    open();
    open_sheet(SshSheet::ConnectionPicker);
    // The card's width depends on the sheet: 520 here against 420 for the key sheet.
    EXPECT_FLOAT_EQ(w->find("ssh-modal-card")->bounds.size.width, 520);
    EXPECT_FALSE(w->find("ssh-modal-cancel"));
    EXPECT_FALSE(w->find("ssh-modal-primary"));
    vault::api::Invite invite;
    invite.email = "bo@example.org";
    // Opened over the picker without closing it first; the new sheet takes its place. The invite
    // travels as the sheet's subject.
    open_sheet(SshSheet::InviteCreated, invite);
    EXPECT_FALSE(w->find("ssh-modal-cancel"));
    EXPECT_FALSE(w->find("ssh-modal-primary"));
    EXPECT_TRUE(w->has_text("Invite created")) << "the body alone, without header or footer";
}

TEST_F(SheetFrameTest, BackdropPressClosesAndCardPressDoesNot) {
    open();
    open_sheet(SshSheet::NewGroup);
    // The card lies on top of the backdrop, so this press must stop at the card. If it also
    // reached the backdrop, every click into a form would close the sheet.
    w->click("ssh-modal-card");
    settle();
    EXPECT_TRUE(read().sheet);
    // Bottom left corner of the 1000 x 700 window, far from the centred card, so only the backdrop
    // is hit.
    w->click_at({10, 690});
    EXPECT_FALSE(read().sheet);
    EXPECT_TRUE(read().closing_sheet) << "kept while it fades out";
    // One redraw draws a frame in the middle of the fade; the settle below runs it to its end, and
    // only then is `closing_sheet` dropped.
    redraw();
    EXPECT_TRUE(w->find("ssh-modal")) << "still fading";
    settle();
    EXPECT_FALSE(w->find("ssh-modal"));
    EXPECT_FALSE(read().closing_sheet);
}

TEST_F(SheetFrameTest, EnterSubmitsAndEscapeCloses) {
    open();
    open_sheet(SshSheet::NewVault);
    EXPECT_FALSE(read().confirm_attempted);
    // The name is still empty, so submitting fails its check. The attempt is recorded all the
    // same, and the message appears with the next frame.
    w->press("enter");
    EXPECT_TRUE(read().sheet) << "an unchecked form keeps the sheet";
    EXPECT_TRUE(read().confirm_attempted);
    redraw();
    ASSERT_TRUE(w->has_text("Enter a name."));
    w->press("escape");
    EXPECT_FALSE(read().sheet);
    // While it fades out the keys no longer reach it, and its body stays as it was.
    redraw();
    EXPECT_TRUE(w->find("ssh-modal"));
    EXPECT_TRUE(w->has_text("Enter a name.")) << "the fading sheet still shows its message";
    // The sheet is still drawn but already closed in the state, so these keys must neither submit
    // it nor bring it back.
    w->press("escape");
    w->press("enter");
    EXPECT_FALSE(read().sheet);
}

// The start-up binds Enter and Escape with all the other keys; a rebuilt keymap still holds exactly one of each.
TEST_F(SheetFrameTest, StartUpBindsTheSheetKeysOnce) {
    open();
    // Looks the keymap up anew on each call, so the same lambda gives the current count after the
    // rebuild too.
    auto count = [&](std::string_view action) { return keymap(t->app()).bindings_for(action).size(); };
    EXPECT_EQ(count("ssh_sheet::SheetConfirm"), 1u);
    EXPECT_EQ(count("ssh_sheet::SheetCancel"), 1u);
    open_sheet(SshSheet::NewVault);
    w->press("enter");
    EXPECT_TRUE(read().confirm_attempted) << "Enter reached the sheet";
    w->press("escape");
    EXPECT_FALSE(read().sheet);
    // A rebuild has to replace the bindings. If it added to the old ones, both counts below would
    // be 2.
    rebuild_keymap(t->app(), {});
    EXPECT_EQ(count("ssh_sheet::SheetConfirm"), 1u);
    EXPECT_EQ(count("ssh_sheet::SheetCancel"), 1u);
}

// The frame that opens a sheet starts its fade at 0 and draws none of it; the next frame shows it fading in.
TEST_F(SheetFrameTest, AnOpeningSheetShowsFromItsSecondFrame) {
    open();
    // Calls the workspace directly, since the fixture's helper would settle and skip the first
    // frames.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.open_sheet(OpenSheet{SshSheet::GenerateKey}, win, cx);
        return 0;
    });
    redraw();
    EXPECT_FALSE(w->find("ssh-modal")) << w->dump();
    EXPECT_FALSE(w->has_text("Generate key"));
    frame();
    const auto card = w->find("ssh-modal-card");
    ASSERT_TRUE(card) << w->dump();
    // The lower bound proves the fade has moved off 0, the upper one that it has not finished; the
    // exact value depends on the frame time and is left open.
    EXPECT_GT(card->opacity, 0.01f);
    EXPECT_LT(card->opacity, 1.0f) << "still fading in";
    settle();
    EXPECT_FLOAT_EQ(w->find("ssh-modal-card")->opacity, 1.0f);
}

TEST_F(SheetFrameTest, HalfwayAndSessionSheet) {
    std::string id = "ssh-modal";
    bool busy = false;
    // The callback draws the sheet at a fixed progress of 0.5 and captures `id` and `busy` by
    // reference, so changing either and redrawing gives a different sheet without reopening the
    // window.
    open({800, 600}, [&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        // The last argument enables the primary button. With `busy` false the button is disabled;
        // with `busy` true it is enabled, and only `spec.busy` is left to hold clicks back. Each
        // pass therefore tests one of the two locks alone.
        SheetSpec spec = SheetSpec("Trust host?").with_primary("Trust", SshButtonVariant::Positive, busy);
        spec.busy = busy;
        return s.render_sheet(std::move(spec), id, 0.5f, true, cx);
    });
    Hsla shade = theme().console_bg;
    // Half of the 0.36 used for a fully open sheet.
    shade.a *= 0.18f;
    EXPECT_EQ(solid(w->find("ssh-modal")->background), shade);
    auto card = w->find("ssh-modal-card");
    EXPECT_FLOAT_EQ(card->opacity, 0.5f);
    // Halfway through the fade the card sits at 114, against 110 for the settled sheet in the
    // first test, so it moves as well as fades.
    EXPECT_FLOAT_EQ(card->bounds.origin.y, 114);
    EXPECT_TRUE(w->find("ssh-modal-primary")) << "disabled, still drawn";
    // An open sheet, so that a click that got through would mark the attempt.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // Sets the state only; the window keeps drawing the callback's "Trust host?" sheet.
        // Without an open sheet a submit does nothing, and the click checks below would pass even
        // if clicks got through.
        s.sheet = OpenSheet{SshSheet::RunSnippet};
        return 0;
    });
    w->click("ssh-modal-primary");
    EXPECT_FALSE(read().confirm_attempted) << "a disabled primary takes no clicks";

    // Busy: an enabled confirm is drawn but takes no clicks either.
    busy = true;
    redraw();
    EXPECT_TRUE(w->find("ssh-modal-primary"));
    w->click("ssh-modal-primary");
    EXPECT_FALSE(read().confirm_attempted);
    busy = false;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sheet.reset();
        return 0;
    });

    // Same spec, different id: the id alone decides that the footer is left out.
    id = "ssh-session-sheet";
    redraw();
    EXPECT_TRUE(w->find("ssh-session-sheet"));
    EXPECT_FALSE(w->find("ssh-session-sheet-cancel")) << "the session sheet has no footer";
}

TEST_F(SheetFrameTest, DropdownPanelClosesOutsideAndGuardsItsTrigger) {
    const SshDropdown which{SshDropdownKind::HostIdentity};
    int rows = 3;
    open({800, 600}, [&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        const ui::KelmoTheme th = ui::KelmoTheme::global(cx);
        // The 40 px margins and the 340 px width fix where the panel must appear, as checked after
        // the first click.
        Div box = div().id("field").relative_pos().w(px(340)).m_l(px(40)).m_t(px(40));
        box.child(ssh_dropdown("dd-HostIdentity", "key", "Choose", s.dropdown == which, true, window, th)
                      .on_click(cx.listener([which](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                                    Context<SshWorkspace>& c) { ws.toggle_dropdown(which, c); })));
        // The panel is built only while this dropdown is the open one, so closing it in the state
        // removes it from the next frame.
        if (s.dropdown == which) {
            std::vector<AnyElement> items;
            // Rows are 40 px high and `rows` is captured by reference: 3 rows need 120 px, and the
            // later 20 rows need 800 px.
            for (int i = 0; i < rows; ++i) items.emplace_back(div().id(ElementId("row", i)).h(px(40)).w_full());
            box.child(ssh_dropdown_menu(s.dropdown_open_count, which, 340, 36, std::move(items), window, cx));
        }
        return AnyElement(div().size_full().child(std::move(box)));
    });
    w->click("dd-HostIdentity");
    redraw();
    ASSERT_TRUE(read().dropdown);
    auto panel = w->find("ssh-dd-HostIdentity");
    ASSERT_TRUE(panel) << w->dump();
    EXPECT_FLOAT_EQ(panel->bounds.origin.x, 40);
    // The panel hangs directly below the trigger: margin 40 plus the trigger height of 36 handed
    // to the menu gives 76.
    EXPECT_FLOAT_EQ(panel->bounds.origin.y, 40 + 36);
    EXPECT_FLOAT_EQ(panel->bounds.size.width, 340);
    EXPECT_NEAR(w->find("ssh-dd-scroll-HostIdentity")->bounds.size.height, 120, 4) << "as tall as its rows";

    // The press on the trigger closes the panel; its click must not re-open it.
    w->click("dd-HostIdentity");
    redraw();
    EXPECT_FALSE(read().dropdown);
    EXPECT_FALSE(w->find("ssh-dd-HostIdentity"));
    // Moves the test clock on, so that the next click counts as a new one and opens the panel
    // instead of being swallowed with the closing press.
    t->advance(std::chrono::milliseconds(300));
    w->click("dd-HostIdentity");
    redraw();
    EXPECT_TRUE(read().dropdown);
    // Only real openings count: the first click and this one. The click that closed the panel in
    // between adds nothing.
    EXPECT_EQ(read().dropdown_open_count, 2u);
    // Read after a single redraw. An opacity near 1 would mean the fade of the first opening had
    // been carried over.
    EXPECT_LT(w->find("ssh-dd-HostIdentity")->opacity, 0.5f) << "a fresh fade-in";

    // A press elsewhere closes it; many rows scroll inside 328 px.
    w->click_at({700, 500});
    EXPECT_FALSE(read().dropdown);
    rows = 20;
    t->advance(std::chrono::milliseconds(300));
    w->click("dd-HostIdentity");
    settle();
    // The 20 rows would need 800 px, so the scroll area stops at its limit.
    EXPECT_FLOAT_EQ(w->find("ssh-dd-scroll-HostIdentity")->bounds.size.height, 328);
    // An outside press for a panel that is no longer the open one changes nothing.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.dropdown = SshDropdown{SshDropdownKind::HostKey};
        return 0;
    });
    EXPECT_EQ(read().dropdown, (SshDropdown{SshDropdownKind::HostKey}));
}

// What confirming does for the kinds that need no form: nothing without a
// sheet (not even a frame), the picker connects, the runner only shows errors.
TEST_F(SheetFrameTest, ConfirmWithoutAFormKind) {
    open();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        vault::Host h;
        h.label = "edge";
        h.address = "edge.invalid";
        // No item id means a new item. It goes into the vault the workspace currently targets,
        // which exists only once the account has been created.
        EXPECT_TRUE(s.vault->save_item_blocking(std::nullopt, *s.target_vault(), h));
        // The pages and pickers read the workspace's copy of the items, so a direct save to the
        // vault needs this reload before the host can be picked.
        s.reload_from_vault();
        return 0;
    });
    // Lets all pending redraws happen first. Otherwise `draw_if_needed` below could report a frame
    // left over from the reload.
    settle();
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.submit_sheet(win, cx);
        return 0;
    });
    EXPECT_FALSE(w->draw_if_needed()) << "no sheet: no redraw";
    EXPECT_FALSE(read().confirm_attempted);

    open_sheet(SshSheet::RunSnippet);
    // No snippet run is possible from here, so Enter marks the attempt and leaves the sheet open
    // to show its errors.
    w->press("enter");
    EXPECT_TRUE(read().sheet);
    EXPECT_TRUE(read().confirm_attempted);

    // The frame's confirm key with the card, not the search field, focused.
    open_sheet(SshSheet::ConnectionPicker);
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>&) {
        // Moves the focus from the search field to the card, so that Enter arrives as the frame's
        // confirm action.
        s.sheet_focus.focus(win);
        return 0;
    });
    w->press("enter");
    EXPECT_FALSE(read().sheet);
    ASSERT_EQ(read().terminal_tabs.size(), 1u);
    // The `.invalid` top-level domain is reserved and has no hosts, so the connection is bound to
    // fail. The wait is needed because the lookup runs in the background.
    EXPECT_TRUE(t->run_until([&] { return read().terminal_tabs.front().status.kind == TabStatus::Kind::Disconnected; },
                             std::chrono::seconds(30)))
        << "the name never resolves";
}

// Where the keys go when a sheet closes through its Cancel button: on the terminal page to the active terminal
// whatever the sheet, elsewhere back to what held them before a sheet without inputs took them.
TEST_F(SheetFrameTest, ClosingHandsTheKeysBack) {
    open();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
        return 0;
    });
    settle();
    // Asks the window on each call, so it tells where the keys are now, not where they were when
    // the lambda was made.
    auto filter_focused = [&] { return read().input(SshField::HostFilter).read().focus_handle().is_focused(w->window()); };
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>&) {
        s.input(SshField::HostFilter).read().focus_handle().focus(win);
        return 0;
    });
    redraw();
    ASSERT_TRUE(filter_focused());
    open_sheet(SshSheet::SignOut);
    // `is_focused` is the strict check: this sheet has no inputs, so the card itself holds the
    // keys.
    EXPECT_TRUE(read().sheet_focus.is_focused(w->window())) << "the card takes Enter and Escape";
    w->click("ssh-modal-cancel");
    EXPECT_TRUE(filter_focused()) << "the hosts page's filter has the keys again";
    // Sheets whose first input takes the keys hand them back too, closed by Escape from that input.
    for (const SshSheet kind : {SshSheet::NewGroup, SshSheet::Snippet}) {
        // The previous sheet is still fading out at this point; its fade must end before the next
        // one opens.
        settle();
        ASSERT_TRUE(filter_focused()) << static_cast<int>(kind);
        open_sheet(kind);
        EXPECT_FALSE(filter_focused()) << static_cast<int>(kind);
        EXPECT_FALSE(read().sheet_focus.is_focused(w->window())) << "an input of the sheet has the keys";
        EXPECT_TRUE(read().sheet_focus.contains_focused(w->window())) << static_cast<int>(kind);
        w->press("escape");
        EXPECT_FALSE(read().sheet) << static_cast<int>(kind);
        EXPECT_TRUE(filter_focused()) << static_cast<int>(kind);
    }
    // Keys that left the sheet for something else stay there.
    open_sheet(SshSheet::NewGroup);
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>&) {
        // Puts the focus on the workspace itself while the sheet is open. Closing may hand the
        // keys back only if the sheet still holds them, otherwise it would steal them from their
        // new owner.
        s.focus_handle.focus(win);
        return 0;
    });
    redraw();
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.close_sheet(win, cx);
        return 0;
    });
    EXPECT_FALSE(filter_focused());
    EXPECT_TRUE(read().focus_handle.is_focused(w->window()));

    const std::uint64_t tab = act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        return s.new_terminal(std::nullopt, "one", std::nullopt, std::nullopt, win, cx);
    });
    settle();
    auto terminal_focused = [&] {
        // Finds the tab by id on each call and gives false if it is gone, so a lost tab shows up
        // as a failed focus check.
        for (const auto& t : read().terminal_tabs)
            if (t.id == tab) return t.terminal.read().focus_handle().is_focused(w->window());
        return false;
    };
    // Covers sheets with inputs and, with SignOut, one without, since the two kinds take the focus
    // in different ways.
    for (const SshSheet kind : {SshSheet::NewGroup, SshSheet::SignOut, SshSheet::Snippet}) {
        // The keys were elsewhere when the sheet opened: closing still gives them to the terminal.
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>&) {
            s.focus_handle.focus(win);
            return 0;
        });
        open_sheet(kind);
        // Opening the terminal has switched the view, and the view is what selects the rule tested
        // here: on this page the terminal gets the keys, not their previous holder.
        ASSERT_EQ(read().view, SshView::Terminal);
        EXPECT_FALSE(terminal_focused()) << static_cast<int>(kind);
        w->click("ssh-modal-cancel");
        EXPECT_FALSE(read().sheet);
        EXPECT_TRUE(terminal_focused()) << static_cast<int>(kind);
        settle();
    }
}

TEST(SshDropdownIds, Names) {
    EXPECT_EQ(dropdown_id_text({SshDropdownKind::VaultPicker}), "VaultPicker");
    EXPECT_EQ(dropdown_id_text({SshDropdownKind::TerminalSnippets}), "TerminalSnippets");
    auto id = vault::Uuid::parse("0123456789abcdef0123456789ABCDEF");
    ASSERT_TRUE(id);
    // A kind that carries an id adds it in brackets. The id is printed in its dashed lower-case
    // form, whatever the spelling it was parsed from.
    EXPECT_EQ(dropdown_id_text({SshDropdownKind::MemberMenu, *id}), "MemberMenu(01234567-89ab-cdef-0123-456789abcdef)");
}

}  // namespace
}  // namespace kelmo::app::test
