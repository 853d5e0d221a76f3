// The records a new workspace builds for its dialogs, settings window and
// dock, and the listeners it wires on their inputs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/sleep.h"
#include "gui/async_app.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using ui::input::KelmoInput;
using Input = gui::Entity<KelmoInput>;

// Edits the field the way typed text does, so that the listeners under test are triggered. Their
// effect is checked after run_until_parked.
void type_into(const Input& input, gui::Window& window, std::string_view text) {
    input.update([&](KelmoInput& in, KelmoInput::Cx& icx) { in.replace_text_in_range(std::nullopt, text, window, icx); });
}
// Calls the input's own Escape handling directly. No key event is sent, so neither a keymap nor
// the focus is needed.
void press_escape(const Input& input) {
    input.update([](KelmoInput& in, KelmoInput::Cx& icx) { in.clear_input(icx); });
}

// --- action dialogs -------------------------------------------------------------------

TEST_F(WorkspaceTest, ActionDialogStateStartsEmptyWithItsInputs) {
    open();
    const auto& d = read().action_dialogs;
    std::vector<std::string> placeholders;
    for (const Input* in : d.inputs()) {
        placeholders.push_back(in->read().placeholder());
        EXPECT_EQ(in->read().content(), "");
    }
    // Comparing the whole list pins the number of inputs and their order as well as the texts, so
    // a new dialog input has to be added here at its place.
    EXPECT_EQ(placeholders, (std::vector<std::string>{"Auto", "Port", "registry/image:tag", "200", "10", "/",
                                                       "Pod default", "300"}));
    EXPECT_FALSE(d.all_read_only);
    EXPECT_FALSE(d.dialog_error);
    EXPECT_FALSE(d.dialog_busy);
    EXPECT_TRUE(d.port_forwards->empty());
    EXPECT_TRUE(t->app().has_global<ReadOnlySwitches>()) << "the switches are loaded once for the whole app";
}

TEST_F(WorkspaceTest, TypingInADialogInputClearsItsErrorUnlessBusy) {
    auto win = open();
    // The expected presence of the error equals the busy flag: idle, the typing clears it; busy,
    // it stays. Both fields are set again on each pass because the first pass removes the error.
    for (bool busy : {false, true}) {
        act([&](Workspace& w, auto&) {
            w.action_dialogs.dialog_error = "port 80 is taken";
            w.action_dialogs.dialog_busy = busy;
        });
        type_into(read().action_dialogs.drain_timeout_input, win.window(), "6");
        t->run_until_parked();
        EXPECT_EQ(read().action_dialogs.dialog_error.has_value(), busy) << "busy " << busy;
    }
}

TEST_F(WorkspaceTest, EscapeInEveryDialogInputGivesTheFocusBack) {
    auto win = open();
    for (const Input* in : read().action_dialogs.inputs()) {
        // The focus moves into the input first. Without this the check below could pass on the
        // focus that the previous round gave back.
        in->read().focus_handle().focus(win.window());
        press_escape(*in);
        t->run_until_parked();
        EXPECT_TRUE(read().focus_handle.is_focused(win.window())) << in->read().placeholder();
    }
}

TEST_F(WorkspaceTest, QuittingStopsThePortForwards) {
    open();
    auto stopped = std::make_shared<bool>(false);
    // The flag turns true when the coroutine's frame goes away. The sleep lasts an hour, so within
    // this test that means the task was dropped, not that it finished. The flag is shared because
    // it must outlive the frame.
    struct Guard {
        std::shared_ptr<bool> flag;
        ~Guard() { *flag = true; }
    };
    auto listener = t->app().spawn([stopped](gui::AsyncApp) -> core::Task<> {
        Guard guard{stopped};
        co_await core::sleep_for(std::chrono::hours(1));
    });
    // Lets the task start and reach its sleep, so that the guard exists before the program quits.
    t->run_until_parked();
    // The list takes over the task, so emptying it on quit is what ends the forward.
    ws.read().action_dialogs.port_forwards->push_back(PodForward{1, 8080, std::move(listener)});
    t->app().quit();
    t->run_until_parked();
    EXPECT_TRUE(read().action_dialogs.port_forwards->empty());
    EXPECT_TRUE(*stopped);
}


// --- settings window ------------------------------------------------------------------

TEST_F(WorkspaceTest, SettingsStateStartsClosedOnGeneral) {
    // Stored before the workspace opens, because the settings are loaded while it is being built.
    put(prefs(), R"({"settings":{"page_size":50}})");
    open();
    const auto& st = read().settings_state;
    EXPECT_EQ(read().settings.page_size, 50u) << "the window lives by the settings the state loaded";
    EXPECT_FALSE(st.settings_open);
    EXPECT_EQ(st.settings_section, 0);
    EXPECT_EQ(st.settings_query, "");
    EXPECT_FALSE(st.open_settings_dropdown);
    EXPECT_FALSE(st.editing_look);
    EXPECT_FALSE(st.last_closed_look);
    EXPECT_EQ(st.settings_generation, 0u);
    EXPECT_TRUE(st.settings_focus);
    // The settings window has a focus handle apart from the main view's. The Escape tests below
    // tell the two apart to see where the focus went.
    EXPECT_FALSE(st.settings_focus == read().focus_handle);
    for (auto [input, placeholder] : {std::pair{&st.settings_search_input, "Search"}, {&st.look_name_input, "Name"}}) {
        EXPECT_EQ(input->read().placeholder(), placeholder);
        EXPECT_TRUE(input->read().bare) << placeholder;
    }
}

// The page variable is the switch for the others: the query, the recorded key binding and the look
// editor are taken up when a page is named and ignored otherwise. The variables are set before
// each open because they are start-up overrides.
TEST_F(WorkspaceTest, SettingsStartUpOverridesWithAndWithoutThePage) {
    ScopedEnv query("KELMO_SETTINGS_QUERY", "wrap");
    ScopedEnv dropdown("KELMO_SETTINGS_DROPDOWN", "refresh");
    ScopedEnv record("KELMO_SETTINGS_RECORD", "palette");
    ScopedEnv cluster("KELMO_SETTINGS_CLUSTER", "prod");
    for (const bool with_page : {false, true}) {
        // Lets go of the previous workspace, so each pass looks at one that was built under its
        // own variables.
        ws = {};
        // A null value stands for the variable being absent, which is the pass without a page.
        ScopedEnv page("KELMO_SETTINGS", with_page ? "ssh" : nullptr);
        auto w = open();
        const auto& st = read().settings_state;
        EXPECT_EQ(st.settings_open, with_page);
        EXPECT_EQ(st.settings_section, with_page ? 6 : 0);
        EXPECT_EQ(st.settings_query, with_page ? "wrap" : "") << "the query needs the page";
        // Without the page the other settings variables do nothing.
        EXPECT_FALSE(st.open_settings_dropdown) << "the look editor opens over a closed dropdown";
        EXPECT_EQ(st.recording_keybinding.value_or(""), with_page ? "palette" : "") << with_page;
        EXPECT_EQ(st.editing_look.value_or(""), with_page ? "prod" : "") << with_page;
        EXPECT_EQ(st.look_name_input.read().focus_handle().is_focused(w.window()), with_page)
            << "a hidden settings input never takes the focus";
    }
    // Without a look editor the named dropdown stays open.
    ws = {};
    ScopedEnv page("KELMO_SETTINGS", "ssh");
    // The query, dropdown and record variables from the top of the test still hold; taking the
    // cluster away is the one difference that lets the dropdown show.
    ScopedEnv no_cluster("KELMO_SETTINGS_CLUSTER", nullptr);
    [[maybe_unused]] auto w = open();
    EXPECT_EQ(read().settings_state.open_settings_dropdown.value_or(""), "refresh");
}

// Escape works in two steps. With text in the search it empties the text and the query and leaves
// the focus in the settings window; with nothing left to clear it closes that window and the main
// view gets the focus.
TEST_F(WorkspaceTest, SettingsSearchTypingAndEscape) {
    auto win = open();
    const auto search = read().settings_state.settings_search_input;
    act([](Workspace& w, auto&) {
        w.settings_state.settings_open = true;
        w.settings_state.open_settings_dropdown = "refresh";
    });
    type_into(search, win.window(), "logs");
    t->run_until_parked();
    EXPECT_EQ(read().settings_state.settings_query, "logs");
    EXPECT_FALSE(read().settings_state.open_settings_dropdown) << "typing closes the open dropdown";

    press_escape(search);
    t->run_until_parked();
    EXPECT_EQ(read().settings_state.settings_query, "");
    EXPECT_EQ(search.read().content(), "");
    EXPECT_TRUE(read().settings_state.settings_open) << "Escape in a non-empty search only clears it";
    EXPECT_TRUE(read().settings_state.settings_focus.is_focused(win.window()));

    press_escape(search);
    t->run_until_parked();
    EXPECT_FALSE(read().settings_state.settings_open) << "Escape in an empty search closes the window";
    EXPECT_TRUE(read().focus_handle.is_focused(win.window()));
}

TEST_F(WorkspaceTest, LookNameNamesTheEditedContextAndClosesOnEscapeOrEnter) {
    auto win = open();
    const auto name = read().settings_state.look_name_input;
    // Typed while editing_look is empty, so there is no context that the name could belong to and
    // no look may be created.
    type_into(name, win.window(), "Ignored");
    t->run_until_parked();
    EXPECT_TRUE(read().settings.cluster_looks.empty()) << "no editor open: no setting changes";

    for (bool enter : {false, true}) {
        act([](Workspace& w, auto&) { w.settings_state.editing_look = "prod"; });
        // Removes what the step before left in the field, "Ignored" at first and the name of the
        // first pass later, so the typed text is the whole content.
        name.update([](KelmoInput& in, KelmoInput::Cx& icx) { in.set_text("", icx); });
        type_into(name, win.window(), "  Production \t");
        t->run_until_parked();
        ASSERT_TRUE(read().settings.cluster_looks.contains("prod"));
        EXPECT_EQ(read().settings.cluster_looks.at("prod").name, "Production") << "trimmed at both ends";

        // Both ways out of the editor must end alike: the look editor closes, its context is
        // remembered in last_closed_look, and the focus goes to the settings window.
        name.update([&](KelmoInput& in, KelmoInput::Cx& icx) {
            if (enter) in.submit(icx);
            else in.clear_input(icx);
        });
        t->run_until_parked();
        const auto& st = read().settings_state;
        EXPECT_FALSE(st.editing_look) << "enter " << enter;
        ASSERT_TRUE(st.last_closed_look);
        EXPECT_EQ(st.last_closed_look->context, "prod");
        // The settings window, not the main view, has the focus: it stays open
        // around the editor and its Escape must reach it.
        EXPECT_TRUE(st.settings_focus.is_focused(win.window()));
        EXPECT_FALSE(read().focus_handle.is_focused(win.window()));
    }
}

// --- dock -------------------------------------------------------------------------------

TEST_F(WorkspaceTest, DockStartsWithTheLogsDefaults) {
    // Taken before the workspace is built, so started_at cannot be earlier; the steady clock does
    // not run backwards.
    const auto before = std::chrono::steady_clock::now();
    open();
    const DockState& d = read().dock;
    EXPECT_EQ(d.logs.tail, LogTail::Lines500);
    EXPECT_EQ(d.logs.since, LogSince::All);
    EXPECT_FALSE(d.logs.wrap);
    EXPECT_FALSE(d.logs.regex);
    EXPECT_TRUE(d.logs.only_matching);
    EXPECT_EQ(d.logs.target_kind, kube::ResourceKind::Pods);
    EXPECT_EQ(d.logs.target_name, "");
    EXPECT_FALSE(d.logs.all_containers);
    EXPECT_EQ(d.open_logs_menu, LogsMenu::None);
    // The list is aligned to its bottom end, and it starts without items.
    EXPECT_EQ(d.logs.list.alignment(), gui::ListAlignment::Bottom);
    EXPECT_EQ(d.logs.list.item_count(), 0u);
    EXPECT_GE(d.started_at, before);
}

}  // namespace
}  // namespace kelmo::app::test
