// The keymap: the table's translation and overrides, the aliases, and the
// workspace actions reached through real key presses.
#include "app/workspace/key_bindings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>

#include "app/dock/dock_tabs.h"
#include "app/dock/workspace_dock.h"
#include "app/views/chrome/profile_menu.h"
#include "app/workspace/palette_item.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_actions.h"
#include "gui/dispatch.h"
#include "gui/key_context.h"
#include "gui/keymap.h"
#include "gui/keystroke.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"
#include "app/chrome/keys_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// Checks the keymap at three levels: functions over the binding table, the keymap built from that
// table, and key presses sent to a headless window. The windowed tests start from open_keyed,
// which registers the actions, rebuilds the keymap without overrides and focuses the workspace.
// They change state through act and look at it through read. Focus is the state to watch: the same
// key can belong to the workspace, a terminal, the dock or an input, so tests place focus by hand
// before a press whose target matters.
TEST(KeyBindings, Translation) {
    using BC = BindingContext;
    // The context decides where cmd goes: cmd-k in the workspace gains a shift, while cmd-c in a
    // list becomes plain ctrl-c. Digits and the zoom and comma keys stay unshifted, a stroke that
    // already has shift does not get a second one, and a stroke without cmd passes through
    // unchanged.
    for (auto [in, c, out] : std::vector<std::tuple<const char*, BC, const char*>>{
             {"cmd-k", BC::Workspace, "ctrl-shift-k"},
             {"cmd-1", BC::Workspace, "ctrl-1"},
             {"cmd-c", BC::Lists, "ctrl-c"},
             {"cmd--", BC::Global, "ctrl--"},
             {"cmd-+", BC::Global, "ctrl-+"},
             {"cmd-,", BC::Global, "ctrl-,"},
             {"cmd-}", BC::Kubernetes, "ctrl-shift-}"},
             {"cmd-shift-]", BC::Kubernetes, "ctrl-shift-]"},
             {"escape", BC::Lists, "escape"},
             {"ctrl-`", BC::Kubernetes, "ctrl-`"},
         })
        EXPECT_EQ(platform_keystroke(in, c), out) << in;
}

TEST(KeyBindings, DefaultTableAndOverrides) {
    const auto table = default_keybindings();
    // The set drops repeated names, so two rows for one action would leave it smaller than the
    // table. Adding or removing a row means changing both counts.
    ASSERT_EQ(table.size(), 52u);
    std::set<std::string> names;
    for (const auto& s : table) names.insert(s.action.name());
    EXPECT_EQ(names.size(), 52u) << "each action bound by exactly one row";

    auto row = [&](std::string_view id) {
        return *std::find_if(table.begin(), table.end(), [&](const auto& s) { return s.id == id; });
    };
    using V = std::vector<std::string>;
    // Without an override a row yields all its defaults, translated. An override takes the place
    // of the whole list, so naming just ctrl-= loses ctrl-+.
    EXPECT_EQ(effective_keystrokes(row("zoom-in"), {}), (V{"ctrl-=", "ctrl-+"}));
    EXPECT_EQ(effective_keystrokes(row("zoom-in"), {{"zoom-in", "ctrl-="}}), (V{"ctrl-="}));
    // An empty string is an override too: it leaves the command without a key, unlike a missing
    // entry, which means the defaults.
    EXPECT_EQ(effective_keystrokes(row("palette"), {{"palette", ""}}), V{});
    // Overrides go through the same translation as defaults, by the row's context: cmd-j turns
    // into ctrl-shift-j for palette but into ctrl-j for copy.
    EXPECT_EQ(effective_keystrokes(row("palette"), {{"palette", "cmd-j"}}), (V{"ctrl-shift-j"}));
    EXPECT_EQ(effective_keystrokes(row("copy"), {{"copy", "cmd-j"}}), (V{"ctrl-j"}));

    KeybindingOverrides o;
    // An override that repeats the default is not stored. The comparison is with the text as the
    // table writes it, so cmd-q is dropped for quit while ctrl-shift-q, which it translates to, is
    // kept.
    apply_keybinding_override(o, "back", std::string("escape"));
    EXPECT_FALSE(o.contains("back")) << "the row's single default";
    apply_keybinding_override(o, "quit", std::string("cmd-q"));
    EXPECT_FALSE(o.contains("quit"));
    apply_keybinding_override(o, "quit", std::string("ctrl-shift-q"));
    EXPECT_EQ(o.at("quit"), "ctrl-shift-q") << "a translated default is still stored";
    // nullopt erases the stored override. The map ends up empty because neither escape for back
    // nor cmd-q for quit was ever put in.
    apply_keybinding_override(o, "quit", std::nullopt);
    EXPECT_TRUE(o.empty());

    // A default reads as written (its plain ctrl alias is bound); an override as it is bound.
    // In the mode named, or none where another command takes the key there.
    struct Hint {
        KeybindingOverrides overrides;
        const char* id;
        bool ssh;
        std::optional<std::string> hint;
    };
    // The theme has no hint in SSH mode because the lock takes ctrl-shift-l there; moved to
    // ctrl-shift-y it has one again. Settings loses its hint the other way round: its override,
    // ctrl-shift-t, is the SSH key for a new connection.
    for (const auto& [overrides, id, ssh, hint] : std::vector<Hint>{
             {{}, "refresh", false, "Ctrl+R"},
             {{}, "refresh", true, "Ctrl+R"},
             {{}, "theme", false, "Ctrl+Shift+L"},
             {{}, "theme", true, std::nullopt},
             {{}, "settings", false, "Ctrl+,"},
             {{}, "ssh-lock", true, "Ctrl+L"},
             {{}, "ssh-lock", false, std::nullopt},
             {{}, "dock", false, "Ctrl+`"},
             {{}, "zoom-out", true, "Ctrl+-"},
             {{}, "back", false, "Esc"},
             {{{"refresh", ""}}, "refresh", false, std::nullopt},
             {{{"palette", "cmd-j"}}, "palette", false, "Ctrl+Shift+J"},
             {{{"refresh", "ctrl-f5"}}, "refresh", false, "Ctrl+F5"},
             {{{"theme", "ctrl-shift-y"}}, "theme", true, "Ctrl+Shift+Y"},
             {{{"settings", "ctrl-shift-t"}}, "settings", true, std::nullopt},
         })
        EXPECT_EQ(shortcut_hint(overrides, id, ssh), hint) << id << (ssh ? " in SSH mode" : "");
    // As bound: the keystroke itself, not its plain alias (the lock's hint in the profile menu).
    EXPECT_EQ(shortcut_hint({}, "ssh-lock", true, true), "Ctrl+Shift+L");
    EXPECT_EQ(shortcut_hint({}, "ssh-lock", false, true), std::nullopt) << "the theme takes it in Kubernetes mode";
}

// Each shortcut the window names beside a command, pressed where it is shown,
// runs that command: the profile menu's hints in both modes, the palette's,
// the account page's "Also Ctrl+Shift+L in SSH" and the empty terminal's
// "Ctrl+Shift+T".
TEST(KeyBindings, EveryShownHintRunsTheCommandItNames) {
    // No window is needed here: labels are turned back into keystrokes and matched straight
    // against the keymap.
    gui::TestApp t;
    rebuild_keymap(t.app(), {});
    const auto& map = gui::keymap(t.app());
    // "Ctrl+Shift+L" read back as the keystroke ctrl-shift-l, pressed in the workspace.
    auto runs = [&](const std::string& label, bool ssh) -> std::string {
        std::string keys;
        // The search for the next plus starts one character past the part's beginning, so a part
        // that is itself a plus survives: "Ctrl++" splits into "Ctrl" and "+", giving ctrl-+.
        for (std::size_t at = 0; at < label.size();) {
            std::size_t plus = label.find('+', at + 1);
            if (plus == std::string::npos) plus = label.size();
            std::string part = label.substr(at, plus - at);
            // std::tolower is undefined for negative values other than EOF, hence the cast to
            // unsigned char first.
            for (auto& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The label shortens the key to Esc, but the keystroke is spelled escape.
            keys += (keys.empty() ? "" : "-") + (part == "esc" ? std::string("escape") : part);
            at = plus + 1;
        }
        const auto pressed = gui::Keystroke::parse(keys);
        if (!pressed) return "(unparsable " + keys + ")";
        // ssh_mode is a flag inside the workspace context, not a context of its own, so predicates
        // with ssh_mode or !ssh_mode are decided by this one element.
        const gui::KeyContext stack[] = {gui::KeyContext::parse(ssh ? "KelmoWorkspace ssh_mode" : "KelmoWorkspace")};
        const auto m = map.match(*pressed, stack);
        return m ? std::string(m->binding->action.name()) : "(none)";
    };
    struct Shown {
        std::string where;
        std::optional<std::string> hint;
        bool ssh;
        std::string action;
    };
    std::vector<Shown> shown;
    // Looked up with at, which throws for an unknown id: a profile row that gains a hint has to be
    // listed here with its action.
    const std::map<std::string, std::string> row_action = {
        {"profile-dock", "kelmo_workspace::ToggleDock"},        {"profile-theme", "kelmo_workspace::ToggleTheme"},
        {"profile-refresh", "kelmo_workspace::RefreshCluster"}, {"profile-settings", "kelmo_workspace::OpenSettings"},
        {"profile-lock", "kelmo_workspace::SshLock"}};
    for (const bool ssh : {false, true}) {
        ProfileMenuInputs in;
        in.status = vault::StatusUnlocked{};
        in.ssh_mode = ssh;
        // Both groups of the menu are joined, so a hint is checked whichever group its row sits
        // in.
        auto [apps, account] = profile_rows(in);
        apps.insert(apps.end(), account.begin(), account.end());
        for (const auto& r : apps)
            if (r.hint) shown.push_back({r.id, r.hint, ssh, row_action.at(r.id)});
        shown.push_back({"palette sidebar", palette_row(palette::ToggleSidebar{}, {}).detail, ssh,
                         "kelmo_workspace::ToggleSidebar"});
        // The entry offers the other mode, yet the key is pressed in the current one, where the
        // palette shows it.
        shown.push_back({"palette mode", palette_row(palette::SwitchMode{!ssh}, {}).detail, ssh,
                         "kelmo_workspace::ToggleMode"});
    }
    // Four menu hints plus three, and two palette rows in each of the two modes, make 11. The
    // count also keeps the loop below from passing quietly when hints disappear.
    EXPECT_EQ(shown.size(), 11u) << "the menu names four keys in Kubernetes mode, three in SSH mode";
    shown.push_back({"palette new connection", ssh_palette_row(ssh_palette::NewConnection{}).detail, true,
                     "kelmo_workspace::SshNewConnection"});
    shown.push_back({"palette new host", ssh_palette_row(ssh_palette::NewHost{}).detail, true,
                     "kelmo_workspace::SshNewHost"});
    shown.push_back(
        {"palette lock", ssh_palette_row(ssh_palette::LockVault{}).detail, true, "kelmo_workspace::SshLock"});
    // These two labels are typed in by hand, not read from the views that show them, so a change
    // of wording there has to be repeated here.
    shown.push_back({"account lock now", "Ctrl+Shift+L", true, "kelmo_workspace::SshLock"});
    shown.push_back({"empty terminal", "Ctrl+Shift+T", true, "kelmo_workspace::SshNewConnection"});
    for (const auto& s : shown) EXPECT_EQ(runs(*s.hint, s.ssh), s.action) << s.where << " " << *s.hint;
    // The lock is named one way wherever it is named.
    for (const auto& s : shown) {
        if (s.action == "kelmo_workspace::SshLock") {
            EXPECT_EQ(*s.hint, "Ctrl+Shift+L") << s.where;
        }
    }
}

TEST(KeyBindings, KeymapAliasesAndActions) {
    gui::TestApp t;
    register_workspace_actions(gui::action_registry(t.app()));
    // Every action in the table must be buildable from its name alone, and an argument object with
    // an unrelated key must not prevent it.
    for (const auto& s : default_keybindings()) {
        auto built = gui::action_registry(t.app()).build(s.action.name(), nlohmann::json{{"any", 1}});
        ASSERT_TRUE(built) << s.action.name();
        EXPECT_EQ(built->name(), s.action.name());
    }
    // A null argument has to be accepted as well as an object.
    EXPECT_TRUE(gui::action_registry(t.app()).build("ssh_sheet::SheetCancel", nullptr));

    rebuild_keymap(t.app(), {});
    // The reference is kept across the second rebuild_keymap below, so the later checks rely on
    // the rebuild updating this same keymap.
    auto& map = gui::keymap(t.app());
    std::map<std::string, int> aliases;  // alias predicate -> count
    // An alias is recognised by the end of its predicate, which holds it back in a terminal or
    // code editor. The groups are counted by exact text, so the order of the terms in a predicate
    // matters here.
    for (const auto& b : map.bindings())
        if (b.predicate_text.ends_with("&& !GhosttyTerminal && !CodeEditor") &&
            b.predicate_text != "KelmoWorkspace && !GhosttyTerminal && !CodeEditor && !KelmoSettings")
            ++aliases[b.predicate_text];
    // Indexing an absent predicate inserts a zero, so a group that vanished shows up as 0 against
    // the expected number.
    EXPECT_EQ(aliases["KelmoWorkspace && !GhosttyTerminal && !CodeEditor"], 1);
    // palette, refresh, sidebar, find; the shifted mode and theme keys have none.
    EXPECT_EQ(aliases["KelmoWorkspace && !KelmoSettings && !GhosttyTerminal && !CodeEditor"], 4);
    EXPECT_EQ(aliases["KelmoWorkspace && !ssh_mode && !KelmoSettings && !GhosttyTerminal && !CodeEditor"], 4);
    // new connection, close, next, previous, new host, lock.
    EXPECT_EQ(aliases["KelmoWorkspace && ssh_mode && !KelmoSettings && !GhosttyTerminal && !CodeEditor"], 6);

    // Overrides replace the defaults and drop the aliases.
    rebuild_keymap(t.app(), {{"quit", "ctrl-shift-x"}, {"palette", ""}});
    EXPECT_EQ(map.bindings_for("kelmo_workspace::Quit").size(), 1u);
    EXPECT_EQ(map.bindings_for("kelmo_workspace::Quit")[0]->keystroke.text(), "ctrl-shift-x");
    EXPECT_TRUE(map.bindings_for("kelmo_workspace::OpenPalette").empty());
}

TEST_F(KeysTest, PaletteJumpsAndEscapeLayers) {
    auto w = open_keyed();
    EXPECT_TRUE(w.press("ctrl-shift-k"));
    EXPECT_TRUE(read().palette_open);
    EXPECT_TRUE(w.press("escape"));
    EXPECT_FALSE(read().palette_open);
    // ctrl-k is the plain alias of ctrl-shift-k, and its predicate looks at the focused context,
    // so focus is placed on the workspace before it is tried.
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    EXPECT_TRUE(w.press("ctrl-k"));
    EXPECT_TRUE(read().palette_open);
    w.press("escape");
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });

    // ctrl-1 comes last on purpose of the order: Overview is then reached from Events, and a dead
    // key could not pass by finding the view already there.
    const std::pair<const char*, ResourceKind> jumps[] = {
        {"ctrl-2", ResourceKind::Pods},     {"ctrl-3", ResourceKind::Deployments}, {"ctrl-4", ResourceKind::Nodes},
        {"ctrl-5", ResourceKind::Services}, {"ctrl-6", ResourceKind::Events},      {"ctrl-1", ResourceKind::Overview}};
    for (auto [keys, kind] : jumps) {
        EXPECT_TRUE(w.press(keys)) << keys;
        EXPECT_EQ(read().view, kind) << keys;
    }

    // Down selects the first visible row; Escape peels the palette first, then the selection.
    w.press("ctrl-2");
    EXPECT_TRUE(w.press("down"));
    ASSERT_TRUE(read().selected_key);
    const std::string first = *read().selected_key;
    // From the first row, Down goes to the second and Up returns to the first; the other Up has
    // nowhere to go and must neither wrap nor clear the selection.
    w.press("down");
    w.press("up");
    w.press("up");
    EXPECT_EQ(read().selected_key, first) << "the first row stays";
    // Opening the palette over a selected row sets up two layers for Escape to peel.
    act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
    w.press("escape");
    EXPECT_FALSE(read().palette_open);
    EXPECT_TRUE(read().selected_key) << "one layer per press";
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    w.press("escape");
    EXPECT_FALSE(read().selected_key);
}

// The chip beside the top bar's palette trigger names the key that opens the palette now.
TEST_F(KeysTest, PaletteChipFollowsTheBinding) {
    auto w = open_keyed();
    // The chip shows the plain alias, split into words, although the palette is bound to
    // ctrl-shift-k as well.
    EXPECT_EQ(w.text("cmd-palette-key"), "Ctrl K");

    // An override drops the alias, so the chip has to switch to the full keystroke: ctrl-p would
    // no longer be implied by it.
    act([](Workspace& x, auto& cx) { x.set_keybinding(cx, "palette", "ctrl-shift-p"); });
    focus();
    w.draw();
    EXPECT_EQ(w.text("cmd-palette-key"), "Ctrl Shift P");
    EXPECT_TRUE(w.press("ctrl-shift-p"));
    EXPECT_TRUE(read().palette_open) << "the chip names the key that works";
    w.press("escape");

    // An empty string unbinds the command, and nullopt further down removes the override and
    // brings back the default along with its alias.
    act([](Workspace& x, auto& cx) { x.set_keybinding(cx, "palette", std::string()); });
    w.draw();
    EXPECT_FALSE(w.find("cmd-palette-key")) << "no chip for a palette with no key";
    EXPECT_TRUE(w.find("cmd-palette-trigger"));

    act([](Workspace& x, auto& cx) { x.set_keybinding(cx, "palette", std::nullopt); });
    w.draw();
    EXPECT_EQ(w.text("cmd-palette-key"), "Ctrl K");
}

TEST_F(KeysTest, APaletteKeyTypedIntoTheExecTerminalStaysThere) {
    ScopedEnv view("KELMO_VIEW", "pods");
    ScopedEnv inspect("KELMO_INSPECT", "0");
    auto w = open_keyed();
    act([](Workspace& x, auto& cx) { x.select_inspector_tab(cx, kTabExec); });
    w.draw();
    act([&](Workspace& x, auto&) { x.inspector_terminal.read().focus_handle().focus(w.window()); });
    w.draw();
    // Needed for the next check to mean something: if focus had landed nowhere, the palette would
    // stay closed for the wrong reason.
    ASSERT_TRUE(read().inspector_terminal.read().focus_handle().is_focused(w.window()));
    w.press("ctrl-k");
    EXPECT_FALSE(read().palette_open) << "the terminal keeps its own ctrl-k";
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    // The same key from the workspace does open it, which shows that the binding was live and that
    // focus alone made the difference.
    EXPECT_TRUE(w.press("ctrl-k"));
    EXPECT_TRUE(read().palette_open);
}

TEST_F(KeysTest, CtrlDigitsPickADockTabOnlyInsideTheDock) {
    auto w = open_keyed();
    // Each tab runs a shell that sleeps for 30 seconds, so neither command finishes by itself
    // while the keys are being tried.
    for (const char* key : {"first", "second"})
        act([&](Workspace& x, WorkspaceCx& cx) {
            DockCommand c;
            c.key = key;
            c.title = key;
            c.command_line = "sleep";
            c.program = "sh";
            c.args = {"-c", "sleep 30"};
            open_plugin_tab(x, cx, std::move(c));
        });
    // Twenty frames of 16 ms give the dock 320 ms of test time to settle before its tabs are used.
    for (int i = 0; i < 20; ++i) {
        t->advance(std::chrono::milliseconds(16));
        w.draw();
    }
    ASSERT_EQ(read().dock.tabs->tabs.size(), 2u);
    // The second tab is made active as well as focused, so that ctrl-1 has to move the index from
    // 1 to 0 to pass.
    act([&](Workspace& x, auto&) {
        std::get<DockTerminalBody>(x.dock.tabs->tabs.at(1).body).view.read().focus_handle().focus(w.window());
        x.dock.tabs->active = 1;
    });
    w.draw();
    // Remembered because ctrl-1 is also the jump to Overview; inside the dock it must not reach
    // that binding.
    const auto view = read().view;
    w.press("ctrl-1");
    EXPECT_EQ(read().dock.tabs->active, 0u) << "inside the dock the digit picks a tab";
    EXPECT_EQ(read().view, view);
    w.press("ctrl-3");
    EXPECT_EQ(read().dock.tabs->active, 0u) << "no third tab: nothing";
    // With focus back on the workspace, ctrl-2 changes the view and leaves the active tab at 0.
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    w.press("ctrl-2");
    EXPECT_EQ(read().view, ResourceKind::Pods) << "outside it the same key jumps";
    EXPECT_EQ(read().dock.tabs->active, 0u);

    // Next and previous wrap; the toggle hides and shows; close acts only on a shown dock.
    auto key = [&](const char* keys) {
        // Focus is reset before every press, since showing, hiding or switching a tab could move
        // it into a terminal, where these keys may mean something else.
        act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
        w.press(keys);
        w.draw();
    };
    // With two tabs the index goes 0, 1 and back to 0 by ctrl-tab, then from 0 backwards to 1 by
    // ctrl-shift-tab.
    key("ctrl-tab");
    EXPECT_EQ(read().dock.tabs->active, 1u);
    key("ctrl-tab");
    EXPECT_EQ(read().dock.tabs->active, 0u);
    key("ctrl-shift-tab");
    EXPECT_EQ(read().dock.tabs->active, 1u);
    key("ctrl-`");
    EXPECT_TRUE(read().dock.tabs->collapsed);
    key("ctrl-w");
    EXPECT_EQ(read().dock.tabs->tabs.size(), 2u) << "a hidden dock closes nothing";
    key("ctrl-`");
    EXPECT_FALSE(read().dock.tabs->collapsed);
    // The second tab is active at this point, so closing must remove that one and leave the first,
    // whose id is noted here.
    const auto kept = read().dock.tabs->tabs.at(0).id;
    key("ctrl-w");
    ASSERT_EQ(read().dock.tabs->tabs.size(), 1u);
    EXPECT_EQ(read().dock.tabs->tabs.at(0).id, kept);
}

TEST_F(KeysTest, ColonOpensThePaletteInCommandMode) {
    auto w = open_keyed();
    EXPECT_TRUE(w.press("shift-;"));
    EXPECT_TRUE(read().palette_open);
    // The colon has to be in both the query and the input's own text; otherwise the next typed
    // character would build on a different string from the one being searched.
    EXPECT_EQ(read().palette_query, ":");
    EXPECT_EQ(read().palette_input.read().content(), ":");
    act([&](Workspace& x, auto&) {
        x.palette_open = false;
        x.focus_handle.focus(w.window());
    });
    w.press("ctrl-shift-;");
    EXPECT_FALSE(read().palette_open) << "ctrl keeps it closed";

    // A focused input keeps the key, and the SSH side or the tour never opens the palette.
    struct Case {
        const char* name;
        std::function<void(Workspace&)> set;
    };
    const Case cases[] = {
        {"a focused input", [&](Workspace& x) { x.filter_input.read().focus_handle().focus(w.window()); }},
        {"SSH mode", [&](Workspace& x) { x.ssh_mode = true; }},
        {"the tour", [&](Workspace& x) { x.tour = TourState{}; }},
    };
    for (const auto& c : cases) {
        // The workspace is focused first and the case applied after it. The other way round, the
        // focus given to the filter input would be taken away again before the press.
        act([&](Workspace& x, auto&) {
            x.focus_handle.focus(w.window());
            c.set(x);
        });
        w.press("shift-;");
        EXPECT_FALSE(read().palette_open) << c.name;
        // Mode and tour are put back so that one case cannot keep the palette closed for the next.
        // Focus needs no reset, as each case begins by setting it.
        act([&](Workspace& x, auto&) {
            x.ssh_mode = false;
            x.tour.reset();
        });
    }
}

// Rows that an edit of the query brings fade in, whether ":" or Ctrl+K
// opened the palette.
TEST_F(KeysTest, RowsBroughtByAnEditFadeIn) {
    // With reduced motion on there might be no fade to observe, so it is switched off before the
    // window opens.
    ui::set_reduce_motion(false);
    auto w = open_keyed();
    // Shared by both halves of the test and never cleared, so a row counts as new just once, even
    // if the second query brings it again.
    std::set<std::uint64_t> seen;
    // The drawn opacity (the overlay's own fade included) of each row, by key.
    auto row_opacities = [&] {
        w.draw();
        std::map<std::uint64_t, float> out;
        const auto entries = read().palette_entries();
        // The overlay draws at most 36 rows; entries past that have no element to find.
        for (std::size_t i = 0; i < std::min<std::size_t>(entries.size(), 36); ++i) {
            const auto key = palette_item_id(entries[i]);
            // The element's name carries the key as a signed number, so a key with its top bit set
            // is looked up with a minus sign.
            const auto row = w.find("pal-item#" + std::to_string(static_cast<std::int64_t>(key)));
            if (row) out[key] = row->opacity;
        }
        return out;
    };
    // Types into the open palette once it stands fully shown; the opacity of
    // the rows the text brings, in the first frame after it.
    auto new_rows_after = [&](std::string_view text) {
        // The rows already on screen are recorded before the typing, then given 400 ms to reach
        // full opacity. Without that wait the overlay's own fade would lower every value and hide
        // which rows are new.
        for (const auto& [key, opacity] : row_opacities()) seen.insert(key);
        t->advance(milliseconds(400));
        for (const auto& [key, opacity] : row_opacities()) EXPECT_FLOAT_EQ(opacity, 1) << key;
        w.type_text(text);
        std::vector<float> out;
        // insert reports true for keys not met before, which picks out the rows the edit brought.
        for (const auto& [key, opacity] : row_opacities())
            if (seen.insert(key).second) out.push_back(opacity);
        return out;
    };

    ASSERT_TRUE(w.press("shift-;"));
    const auto command = new_rows_after("po");
    EXPECT_EQ(read().palette_query, ":po");
    ASSERT_FALSE(command.empty());
    // No time passes between the typing and the draw, so a row that fades in must still stand at
    // 0; one that simply appears would read 1.
    for (float opacity : command) EXPECT_FLOAT_EQ(opacity, 0);

    act([&](Workspace& x, auto&) { x.palette_open = false; });
    focus();
    ASSERT_TRUE(w.press("ctrl-k"));
    const auto plain = new_rows_after("de");
    EXPECT_EQ(read().palette_query, "de");
    ASSERT_FALSE(plain.empty());
    for (float opacity : plain) EXPECT_FLOAT_EQ(opacity, 0);
}

TEST_F(KeysTest, ZoomThemeAndMode) {
    auto w = open_keyed();
    // Steps are 10%, so six presses go from 100% to the ceiling of 160% and the last two must
    // change nothing.
    for (int i = 0; i < 8; ++i) w.press("ctrl-=");
    EXPECT_EQ(last_toast(), "Zoom 160%");
    EXPECT_FLOAT_EQ(read().zoom, 1.6f);
    EXPECT_FLOAT_EQ(read().settings.zoom, 1.6f);
    w.press("ctrl-0");
    EXPECT_EQ(last_toast(), "Zoom 100%");
    w.press("ctrl--");
    EXPECT_EQ(last_toast(), "Zoom 90%");
    // The limits also hold for a zoom between steps: 1.55 plus a step would be 1.65 and is cut to
    // 1.6, while 0.7 does not go lower.
    EXPECT_FLOAT_EQ(next_zoom(0.7f, -1), 0.7f);
    EXPECT_FLOAT_EQ(next_zoom(1.55f, 1), 1.6f);

    const bool dark = ui::KelmoTheme::global(t->app()).dark;
    w.press("ctrl-shift-l");
    EXPECT_NE(ui::KelmoTheme::global(t->app()).dark, dark);
    // The key stores the new theme in the settings besides changing the look.
    EXPECT_EQ(read().settings.theme, dark ? ThemePref::Light : ThemePref::Dark);
    w.press("ctrl-shift-m");
    ASSERT_TRUE(read().ssh_mode);
    w.press("ctrl-shift-l");
    // dark still holds the value from before the first press. A second toggle would have brought
    // the theme back to it, so being different proves that the press left the theme alone.
    EXPECT_NE(ui::KelmoTheme::global(t->app()).dark, dark) << "SSH mode locks the vault instead";
    w.press("ctrl-shift-m");
    EXPECT_FALSE(read().ssh_mode);

    w.press("ctrl-b");
    EXPECT_FALSE(read().sidebar_visible);
}

}  // namespace
}  // namespace kelmo::app::test
