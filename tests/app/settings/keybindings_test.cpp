// The Keybindings page: the table as bound, conflicts between overrides,
// and recording, removing and resetting shortcuts in the harness.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/records/app_prefs_file.h"
#include "app/settings/keybinding_recording.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "gui/clipboard.h"
#include "gui/dispatch.h"
#include "gui/keymap.h"
#include "gui/keystroke.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

namespace ss = settings_section;

// The result points into `table`, so the table must outlive it. The end iterator is not checked
// before it is dereferenced, so `id` must name a row that exists.
const BindingSpec& row_of(const std::vector<BindingSpec>& table, std::string_view id) {
    return *std::find_if(table.begin(), table.end(), [&](const BindingSpec& s) { return s.id == id; });
}

// "id: effective | fallback" for every row, read back from the built keymap.
std::string bound_table(gui::App& app) {
    // A row's bindings are looked up by action name, then split by predicate. A binding counts as
    // fallback when its predicate ends with the terminal and editor exclusion and is not simply
    // the row's own scope predicate. Without that second test, a row whose own scope ends in the
    // same words would have its normal keys listed behind the bar.
    std::string out;
    for (const auto& spec : default_keybindings()) {
        std::vector<std::string> plain, fallback;
        for (const auto* b : gui::keymap(app).bindings_for(spec.action.name())) {
            const bool alias = b->predicate_text.ends_with("&& !GhosttyTerminal && !CodeEditor") &&
                               b->predicate_text != binding_predicate(spec.context);
            (alias ? fallback : plain).push_back(b->keystroke.text());
        }
        // The id is written even when nothing is bound, so a row whose shortcut was removed reads
        // "quit:" with nothing after the colon.
        out += spec.id + ":";
        for (const auto& k : plain) out += " " + k;
        // The bar appears only when there is a fallback: "palette: ctrl-shift-k | ctrl-k" has one,
        // "settings: ctrl-," has none.
        if (!fallback.empty()) out += " |";
        for (const auto& k : fallback) out += " " + k;
        out += "\n";
    }
    return out;
}

TEST(KeyBindingTable, BoundKeystrokesAndFallbacks) {
    gui::TestApp t;
    // An empty override map gives the keymap of a user who changed nothing.
    rebuild_keymap(t.app(), {});
    // The text is compared as a whole, so it also fixes the order of the rows and the order of the
    // keystrokes within a row. Adding, moving or rebinding a default row means editing it here.
    std::string expected =
        "quit: ctrl-shift-q | ctrl-q\n"
        "settings: ctrl-,\n"
        "palette: ctrl-shift-k | ctrl-k\n"
        "mode: ctrl-shift-m\n"
        "refresh: ctrl-shift-r | ctrl-r\n"
        "theme: ctrl-shift-l\n"
        "sidebar: ctrl-shift-b | ctrl-b\n"
        "find: ctrl-shift-f | ctrl-f\n"
        "zoom-in: ctrl-= ctrl-+\n"
        "zoom-out: ctrl--\n"
        "zoom-reset: ctrl-0\n"
        "copy: ctrl-c\n"
        "select-all: ctrl-a\n"
        "back: escape\n"
        "up: up\n"
        "down: down\n"
        "open: enter\n"
        "jump-overview: ctrl-1\n"
        "jump-pods: ctrl-2\n"
        "jump-deployments: ctrl-3\n"
        "jump-nodes: ctrl-4\n"
        "jump-services: ctrl-5\n"
        "jump-events: ctrl-6\n"
        "dock: ctrl-`\n"
        "dock-new: ctrl-shift-t | ctrl-t\n"
        "dock-close: ctrl-shift-w | ctrl-w\n"
        "dock-next: ctrl-shift-] ctrl-shift-} ctrl-tab | ctrl-}\n"
        "dock-prev: ctrl-shift-[ ctrl-shift-{ ctrl-shift-tab | ctrl-{\n";
    // These rows run from "dock-1: ctrl-1" to "dock-9: ctrl-9". Up to 6 they use the same chords
    // as the jump rows, which is allowed because the scopes differ.
    for (int i = 1; i <= 9; ++i) expected += fmt::format("dock-{}: ctrl-{}\n", i, i);
    expected +=
        "ssh-new: ctrl-shift-t | ctrl-t\n"
        "ssh-close: ctrl-shift-w | ctrl-w\n"
        "ssh-next: ctrl-shift-] ctrl-shift-} ctrl-tab | ctrl-}\n"
        "ssh-prev: ctrl-shift-[ ctrl-shift-{ ctrl-shift-tab | ctrl-{\n"
        "ssh-host: ctrl-shift-n | ctrl-n\n"
        "ssh-lock: ctrl-shift-l | ctrl-l\n";
    for (int i = 1; i <= 9; ++i) expected += fmt::format("ssh-{}: ctrl-{}\n", i, i);
    EXPECT_EQ(bound_table(t.app()), expected);

    // Any entry drops the fallback, even one equal to the translated default.
    rebuild_keymap(t.app(), {{"palette", "ctrl-shift-k"}, {"quit", ""}});
    // The newline in each searched text matters: "palette: ctrl-shift-k\n" would not be found if "
    // | ctrl-k" still followed the chord. An empty override unbinds both the normal and the
    // fallback key.
    const std::string table = bound_table(t.app());
    EXPECT_NE(table.find("palette: ctrl-shift-k\n"), std::string::npos);
    EXPECT_NE(table.find("quit:\n"), std::string::npos);
}

TEST(KeyBindingTable, ConflictsNeedAnOverrideAndOverlappingScopes) {
    const auto table = default_keybindings();
    using V = std::vector<std::string>;
    // Defaults do share chords, for example ctrl-shift-l for both the theme and the SSH lock, and
    // ctrl-1 in three scopes. With no override in the map none of this may be reported.
    for (const auto& spec : table) EXPECT_EQ(keystroke_conflicts(spec, table, {}), V{}) << spec.id;

    // `labels` is compared as an exact list, so the order of the conflicting titles counts too.
    struct Case {
        KeybindingOverrides overrides;
        const char* row;
        V labels;
    };
    // The first four cases use one override and ask from four rows. Overview moves to ctrl-2, the
    // default of Pods and of both "Tab 2" rows. Pods was not changed itself but still reports
    // Overview, because one overridden side is enough. A removed shortcut has no chord to clash
    // with. In the last case cmd-shift-l meets two rows whose default is written ctrl-shift-l, so
    // the comparison goes by the translated chord, not by the text.
    const std::vector<Case> cases = {
        // The dock's "Tab 2" acts only inside the dock; the SSH one can meet Overview.
        {{{"jump-overview", "ctrl-2"}}, "jump-overview", {"Pods", "Tab 2"}},
        {{{"jump-overview", "ctrl-2"}}, "jump-pods", {"Overview"}},
        {{{"jump-overview", "ctrl-2"}}, "dock-2", {}},
        {{{"jump-overview", "ctrl-2"}}, "ssh-2", {"Overview"}},
        {{{"palette", ""}}, "palette", {}},
        // Kubernetes and SSH scopes never meet.
        {{{"dock-new", "ctrl-shift-n"}}, "dock-new", {}},
        {{{"quit", "ctrl-shift-n"}}, "quit", {"New host"}},
        {{{"copy", "cmd-shift-l"}}, "copy", {"Light or dark", "Lock vault"}},
    };
    // The row must come from the same table that is searched, and it does not list itself among
    // its conflicts.
    for (const auto& c : cases)
        EXPECT_EQ(keystroke_conflicts(row_of(table, c.row), table, c.overrides), c.labels) << c.row;
}

TEST(KeyBindingTable, RecordedKeystrokeText) {
    struct Case {
        const char* pressed;
        std::optional<std::string> text;
    };
    // A modifier pressed alone gives no text, so a recording can wait for the real key. Plain
    // escape does give text here, which means that treating Escape as a cancel is the job of the
    // recording code, not of this function.
    const std::vector<Case> cases = {
        {"ctrl-shift-k", "ctrl-shift-k"}, {"shift", std::nullopt}, {"control", std::nullopt},
        {"alt", std::nullopt},            {"f5", "f5"},            {"shift-escape", "shift-escape"},
        {"fn-alt-win-x", "fn-alt-win-x"}, {"escape", "escape"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recorded_keystroke_text(*gui::Keystroke::parse(c.pressed)), c.text) << c.pressed;
}

// Drives the real page with clicks and key presses. A test can check three places: the workspace
// state through `read()`, the prefs file through `stored()`, and the live keymap by pressing
// chords after `focus_main()`.
class RecordingTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // The contexts are replaced after the base set-up and before a test opens its window.
        contexts = {kube::demo_context(true)};
    }
    // The actions are registered before the keymap is built, and the keymap starts without
    // overrides. The final draw puts the rows on screen, so that tests can click them by id
    // straight away.
    gui::TestWindow open_page() {
        auto w = open({1440, 900});
        register_workspace_actions(gui::action_registry(t->app()));
        rebuild_keymap(t->app(), {});
        act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Keybindings); });
        act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::Keybindings); });
        w.draw();
        return w;
    }
    // Closes the settings and gives the focus to the workspace, so that the next chord is
    // dispatched there and shows what the keymap does outside the page.
    void focus_main(gui::TestWindow& w) {
        act([&](Workspace& x, auto& cx) {
            x.close_settings(w.window(), cx);
            x.focus_handle.focus(w.window());
        });
        w.draw();
    }
    // Reads the file, not the running state. A missing record, a missing keybindings object and a
    // missing entry all give nullopt, which keeps "no entry" apart from an entry that holds an
    // empty string, the mark of a removed shortcut.
    std::optional<std::string> stored(const std::string& id) {
        const auto s = read_app_prefs_key("settings");
        if (!s || !s->contains("keybindings") || !(*s)["keybindings"].contains(id)) return std::nullopt;
        return (*s)["keybindings"][id].get<std::string>();
    }
};

TEST_F(RecordingTest, KeysGoToTheRecordingRowFirst) {
    auto w = open_page();
    w.click("set-key-palette");
    EXPECT_EQ(read().settings_state.recording_keybinding, "palette");
    EXPECT_TRUE(w.has_text("Press a shortcut"));
    EXPECT_TRUE(w.has_text("Esc cancels, Delete removes the shortcut"));

    // Lone modifiers pass; the quit chord is taken as the new shortcut.
    w.press("shift");
    w.press("control");
    EXPECT_EQ(read().settings_state.recording_keybinding, "palette");
    // This is the default chord of the quit row. The recording has to see it before the keymap
    // does, or the press would run the quit action instead of being stored.
    w.press("ctrl-shift-q");
    EXPECT_FALSE(read().settings_state.recording_keybinding);
    EXPECT_EQ(read().settings.keybindings.at("palette"), "ctrl-shift-q");
    EXPECT_EQ(stored("palette"), "ctrl-shift-q");
    EXPECT_TRUE(w.find("set-key-reset-palette"));

    // "/" is recorded rather than moving to the search; Escape only cancels.
    w.click("set-key-find");
    w.press("/");
    EXPECT_EQ(read().settings.keybindings.at("find"), "/");
    w.click("set-key-find");
    // Escape is also the default key of the "back" row. The press that cancels must stop there, so
    // the settings stay open and the "/" recorded just before is kept.
    w.press("escape");
    EXPECT_TRUE(read().settings_state.settings_open);
    EXPECT_EQ(read().settings.keybindings.at("find"), "/");
    // Shift+Escape is a shortcut; a second click on the cell stops without change.
    w.click("set-key-sidebar");
    w.press("shift-escape");
    EXPECT_EQ(read().settings.keybindings.at("sidebar"), "shift-escape");
    w.click("set-key-up");
    w.click("set-key-up");
    EXPECT_FALSE(read().settings_state.recording_keybinding);
    EXPECT_FALSE(read().settings.keybindings.contains("up"));
    // Recording a row's only default removes its entry.
    w.click("set-key-up");
    // The up row has one default and no fallback, so an entry equal to it would change nothing and
    // is dropped. The palette row differs: there an entry equal to the default is kept, because it
    // switches the fallback off.
    w.press("up");
    EXPECT_FALSE(read().settings.keybindings.contains("up"));
    // The reset button is looked up in the drawn page, so the page is drawn again first.
    w.draw();
    EXPECT_FALSE(w.find("set-key-reset-up"));

    // Moving between rows leaves one interceptor: one key press, one change.
    w.click("set-key-refresh");
    w.click("set-key-mode");
    w.press("f7");
    EXPECT_EQ(read().settings.keybindings.at("mode"), "f7");
    // Had the refresh row's interceptor stayed in place, the same f7 could have been stored here
    // as well.
    EXPECT_FALSE(read().settings.keybindings.contains("refresh"));
}

TEST_F(RecordingTest, DeleteLeavesNoShortcutAndResetBringsTheDefaults) {
    auto w = open_page();
    w.click("set-key-palette");
    w.press("delete");
    // Removal is stored as an empty string. Erasing the entry would mean "use the defaults" and
    // bring the shortcut back.
    EXPECT_EQ(read().settings.keybindings.at("palette"), "");
    w.draw();
    EXPECT_EQ(w.text("set-key-palette"), "None");
    focus_main(w);
    // Both the fallback and the normal chord are tried, since a removed shortcut must leave
    // neither bound.
    w.press("ctrl-k");
    w.press("ctrl-shift-k");
    EXPECT_FALSE(read().palette_open);

    // No section is given, and the page that was open before comes back: the next click finds a
    // row on it.
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx); });
    w.draw();
    w.click("set-key-reset-palette");
    EXPECT_FALSE(read().settings.keybindings.contains("palette"));
    EXPECT_EQ(stored("palette"), std::nullopt);
    focus_main(w);
    // The fallback chord is the stronger proof here. It works only if the reset erased the entry
    // and the keymap was built again without it.
    EXPECT_TRUE(w.press("ctrl-k"));
    EXPECT_TRUE(read().palette_open);
}

TEST_F(RecordingTest, OverridingTheTranslatedDefaultDropsThePlainChord) {
    auto w = open_page();
    // Untouched, a row shows its translated defaults, not the plain-ctrl
    // fallback bound beside them.
    EXPECT_EQ(w.text("set-key-palette"), "Ctrl+Shift+K");
    EXPECT_EQ(w.text("set-key-refresh"), "Ctrl+Shift+R");
    EXPECT_EQ(w.text("set-key-settings"), "Ctrl+,");
    // The cell's text joins its key caps without a separator, so the two chords ctrl-= and ctrl-+
    // read as "Ctrl+=Ctrl++".
    EXPECT_EQ(w.text("set-key-zoom-in"), "Ctrl+=Ctrl++");
    EXPECT_EQ(w.text("set-key-dock-next"), "Ctrl+Shift+]Ctrl+Shift+}") << "two caps of three";
    w.click("set-key-palette");
    w.press("ctrl-shift-k");
    // The recorded chord equals the default but must stay as an entry. That entry is what takes
    // ctrl-k away, as the presses below show.
    EXPECT_EQ(read().settings.keybindings.at("palette"), "ctrl-shift-k");
    w.draw();
    EXPECT_TRUE(w.find("set-key-reset-palette"));
    EXPECT_EQ(w.text("set-key-palette"), "Ctrl+Shift+K");
    focus_main(w);
    // The dropped chord is pressed first, while the palette is still closed. In the other order an
    // open palette would say nothing about ctrl-k.
    w.press("ctrl-k");
    EXPECT_FALSE(read().palette_open);
    EXPECT_TRUE(w.press("ctrl-shift-k"));
    EXPECT_TRUE(read().palette_open);
}

TEST_F(RecordingTest, ConflictNotesAndTheirPlaceWhileRecording) {
    auto w = open_page();
    // The rows as the page builds them (most lie below the page's fold).
    auto row_texts = [&](const char* title, const char* group) {
        // Title and group are both needed, since "Tab 2" exists under SSH and under the terminal
        // dock. When no row matches, both texts stay empty.
        std::pair<std::optional<std::string>, std::optional<std::string>> out;
        act([&](Workspace& x, auto& cx) {
            for (const auto& r : keybinding_rows(x, w.window(), cx))
                if (r.title == title && r.group == group) out = {r.description, r.error};
        });
        return out;
    };
    EXPECT_FALSE(row_texts("Overview", "Kubernetes").second);
    // The override is set directly, without a recording, so that the error text can be checked
    // before the Escape hint replaces it.
    act([](Workspace& x, auto& cx) { x.set_keybinding(cx, "jump-overview", std::string("ctrl-2")); });
    EXPECT_EQ(row_texts("Overview", "Kubernetes").second, "Also Pods, Tab 2");
    EXPECT_EQ(row_texts("Pods", "Kubernetes").second, "Also Overview");
    EXPECT_EQ(row_texts("Tab 2", "SSH").second, "Also Overview");
    EXPECT_FALSE(row_texts("Tab 2", "Terminal dock").second);
    act([](Workspace& x, auto& cx) { toggle_keybinding_recording(x, cx, "jump-overview"); });
    const auto recording = row_texts("Overview", "Kubernetes");
    EXPECT_FALSE(recording.second) << "the Escape hint takes its place";
    EXPECT_EQ(recording.first, "Esc cancels, Delete removes the shortcut");
}

TEST_F(RecordingTest, LeavingThePageEndsTheRecordingAndRestoreRebuildsTheKeys) {
    auto w = open_page();
    w.click("set-key-palette");
    w.click("settings-nav-Logs");
    EXPECT_FALSE(read().settings_state.recording_keybinding);
    // The key goes to the window after the Logs page has been chosen. Had the recording survived
    // the change of page, the palette row would now hold f8.
    w.press("f8");  // no interceptor is left to take it
    EXPECT_FALSE(read().settings.keybindings.contains("palette"));
    w.click("settings-nav-Keybindings");
    w.draw();
    EXPECT_FALSE(w.has_text("Press a shortcut"));

    w.click("set-key-palette");
    w.press("ctrl-shift-y");
    w.click("set-key-quit");  // recording while restoring stays
    w.click("settings-restore");
    // The ctrl-shift-y recorded above is gone, while the recording on the quit row, which was
    // started before the restore, goes on. Closing the settings below is what ends it.
    EXPECT_TRUE(read().settings.keybindings.empty());
    EXPECT_EQ(read().toasts.toasts().back().title, "Keybindings restored to defaults");
    EXPECT_EQ(read().settings_state.recording_keybinding, "quit");
    act([&](Workspace& x, auto& cx) { x.close_settings(w.window(), cx); });
    EXPECT_FALSE(read().settings_state.recording_keybinding);
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    EXPECT_TRUE(w.press("ctrl-k"));
    EXPECT_TRUE(read().palette_open);
}

// Each recorded shortcut and each reset clears the keymap and builds it again:
// the text field's own keys must come back with it.
TEST_F(RecordingTest, FieldKeysWorkAfterRecordingAndResetting) {
    auto w = open_page();
    // Reads the field's own content, so the checks show what the keys did to the text rather than
    // what the search made of it.
    const auto search = [&] { return read().settings_state.settings_search_input.read().content(); };
    // The field goes through "palettex", "palette" and, with the e cut, "palett". Home and Delete
    // give "alett", and the paste at the end gives "alette". Copying the last two letters puts
    // "te" on the clipboard. Pasting over that selection changes nothing, and pasting once more
    // before the final e gives "aletttee". The field is left empty at the end, because the restore
    // button clicked between the two runs is hidden while a search is active.
    const auto edit_search = [&] {
        w.click("settings-search > kelmo-input");
        w.press("ctrl-a");
        w.press("backspace");
        w.type_text("palettex");
        w.press("backspace");
        w.press("shift-left");
        w.press("ctrl-x");
        EXPECT_EQ(gui::read_clipboard_text(t->app()), "e");
        w.press("home");
        w.press("delete");
        w.press("end");
        w.press("shift-insert");
        EXPECT_EQ(search(), "alette");
        w.press("shift-left");
        w.press("shift-left");
        w.press("ctrl-c");
        EXPECT_EQ(gui::read_clipboard_text(t->app()), "te");
        w.press("ctrl-v");
        w.press("left");
        w.press("ctrl-v");
        EXPECT_EQ(search(), "aletttee");
        w.press("ctrl-a");
        w.press("delete");
        EXPECT_EQ(search(), "");
    };

    w.click("set-key-palette");
    w.press("ctrl-shift-q");
    // Stops here if the recording failed, since the keymap would then not have been rebuilt and
    // the edits below would prove nothing.
    ASSERT_EQ(read().settings.keybindings.at("palette"), "ctrl-shift-q");
    edit_search();

    w.click("settings-restore");
    ASSERT_TRUE(read().settings.keybindings.empty());
    w.draw();
    edit_search();
}

TEST_F(RecordingTest, ClosingKeepsTheSearch) {
    auto w = open_page();
    // Sets the query through the workspace's handler. The Keybindings page is the open one, yet a
    // row titled "Wrap lines" must show up, so the search is not tied to the chosen section.
    act([](Workspace& x, auto& cx) { x.on_settings_search_changed(cx, "wrap"); });
    act([&](Workspace& x, auto& cx) { x.close_settings(w.window(), cx); });
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx); });
    w.draw();
    EXPECT_EQ(read().settings_state.settings_query, "wrap");
    EXPECT_TRUE(w.has_text("Wrap lines"));
    EXPECT_FALSE(w.find("settings-restore")) << "no restore button while searching";
}

TEST_F(RecordingTest, StartupRecordOverrideShowsTheRowWithoutTakingKeys) {
    // Both variables are set before the window opens, and the page is reached without a call to
    // open the settings.
    ScopedEnv record("KELMO_SETTINGS_RECORD", "palette");
    ScopedEnv page("KELMO_SETTINGS", "Keybindings");
    auto w = open({1440, 900});
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    w.draw();
    EXPECT_EQ(read().settings_state.recording_keybinding, "palette");
    EXPECT_TRUE(w.has_text("Press a shortcut"));
    // The row only looks as if it were recording, so f9 is not stored. The first click below ends
    // that display, and the second starts a true recording that does take f9.
    w.press("f9");
    EXPECT_TRUE(read().settings.keybindings.empty());
    w.click("set-key-palette");
    EXPECT_FALSE(read().settings_state.recording_keybinding);
    w.click("set-key-palette");
    w.press("f9");
    EXPECT_EQ(read().settings.keybindings.at("palette"), "f9");
}

}  // namespace
}  // namespace kelmo::app::test
