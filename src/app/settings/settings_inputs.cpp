/*
 * Builds the state behind the settings window's two text inputs and wires their events to the
 * workspace. Each input is an entity made through the workspace's context, and the subscriptions
 * are stored in the returned state beside the inputs they listen to. Text changes go straight to
 * the workspace, while clear and submit requests need a window and look it up first.
 */
#include "app/settings/settings_inputs.h"

#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

SettingsState new_settings_inputs(gui::Window& window, gui::Context<Workspace>& cx) {
    using ui::input::InputChanged;
    using ui::input::InputClearRequested;
    using ui::input::InputSubmitted;
    using ui::input::KelmoInput;
    using Input = gui::Entity<KelmoInput>;
    using WCx = gui::Context<Workspace>;
    auto make_bare = [&](const char* placeholder) {
        return cx.new_entity<KelmoInput>([&](KelmoInput::Cx& icx) {
            KelmoInput in(placeholder, window, icx);
            in.bare = true;  // the settings window draws the field around it
            return in;
        });
    };
    // Listeners reach the window again by id: it may be gone when they run.
    const gui::WindowId id = window.id();
    // Runs f with the window if the id still resolves; otherwise the event is dropped without a
    // trace.
    auto in_window = [id](WCx& c, auto f) {
        if (gui::Window* win = c.app().window(id)) f(*win);
    };

    SettingsState s;
    s.settings_search_input = make_bare("Search");
    s.look_name_input = make_bare("Name");

    s.subscriptions.push_back(cx.subscribe<InputChanged>(
        s.look_name_input,
        [](Workspace& w, const Input&, const InputChanged& e, WCx& c) { w.on_look_name_changed(c, e.text); }));
    // Clearing and submitting both just close the editor. The typed name travels through
    // InputChanged alone, so neither listener reads the text.
    s.subscriptions.push_back(cx.subscribe<InputClearRequested>(
        s.look_name_input, [in_window](Workspace& w, const Input&, const InputClearRequested&, WCx& c) {
            in_window(c, [&](gui::Window& win) { w.close_cluster_look_editor(win, c); });
        }));
    s.subscriptions.push_back(cx.subscribe<InputSubmitted>(
        s.look_name_input, [in_window](Workspace& w, const Input&, const InputSubmitted&, WCx& c) {
            in_window(c, [&](gui::Window& win) { w.close_cluster_look_editor(win, c); });
        }));
    // The search acts on each change, so it has no submit listener.
    s.subscriptions.push_back(cx.subscribe<InputChanged>(
        s.settings_search_input,
        [](Workspace& w, const Input&, const InputChanged& e, WCx& c) { w.on_settings_search_changed(c, e.text); }));
    s.subscriptions.push_back(cx.subscribe<InputClearRequested>(
        s.settings_search_input, [in_window](Workspace& w, const Input&, const InputClearRequested&, WCx& c) {
            in_window(c, [&](gui::Window& win) { w.on_settings_search_escape(win, c); });
        }));

    s.settings_focus = gui::FocusHandle::create();
    return s;
}

}  // namespace kelmo::app
