#include "app/workspace/action_dialog_state.h"

#include "app/workspace/node_shell_ref.h"
#include "app/workspace/node_shell_starts.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "kube/actions/write_guard.h"

namespace kelmo::app {

ReadOnlySwitches& read_only_switches(gui::App& app) {
    if (!app.has_global<ReadOnlySwitches>()) app.set_global(ReadOnlySwitches{ReadOnlyPrefs::load()});
    return app.global<ReadOnlySwitches>();
}

void sync_write_rules(gui::App& app) {
    const auto& prefs = read_only_switches(app).prefs;
    kube::WriteRules rules;
    rules.all_read_only = env_is("KELMO_READ_ONLY", "1");
    rules.default_read_only = prefs.default_on;
    rules.contexts.insert(prefs.contexts.begin(), prefs.contexts.end());
    kube::set_write_rules(std::move(rules));
}

std::array<const ActionDialogState::Input*, 8> ActionDialogState::inputs() const {
    return {&local_port_input,   &remote_port_input, &image_input,       &bench_requests_input,
            &bench_concurrency_input, &bench_path_input, &drain_grace_input, &drain_timeout_input};
}

ActionDialogState new_action_inputs(gui::Window& window, gui::Context<Workspace>& cx) {
    using ui::input::InputChanged;
    using ui::input::InputClearRequested;
    using ui::input::InputSubmitted;
    using ui::input::KelmoInput;
    using Input = ActionDialogState::Input;
    auto make = [&](const char* placeholder) {
        return cx.new_entity<KelmoInput>([&](KelmoInput::Cx& icx) {
            KelmoInput in(placeholder, window, icx);
            in.bare = true;  // the dialog's field draws the frame around it
            in.tab_stop = 0;  // Tab goes through a dialog's fields in the order they are drawn
            return in;
        });
    };
    ActionDialogState s;
    s.local_port_input = make("Auto");
    s.remote_port_input = make("Port");
    s.image_input = make("registry/image:tag");
    s.image_input.update([](KelmoInput& in, KelmoInput::Cx&) { in.monospace = true; });
    s.bench_requests_input = make("200");
    s.bench_concurrency_input = make("10");
    s.bench_path_input = make("/");
    s.bench_path_input.update([](KelmoInput& in, KelmoInput::Cx&) { in.monospace = true; });
    s.drain_grace_input = make("Pod default");
    s.drain_timeout_input = make("300");

    const gui::WindowId window_id = window.id();
    for (const Input* input : s.inputs()) {
        // Escape closes the dialog, but never one whose work is under way: its outcome lands in it.
        s.subscriptions.push_back(cx.subscribe<InputClearRequested>(
            *input, [window_id](Workspace& w, const Input&, const InputClearRequested&, gui::Context<Workspace>& c) {
                gui::Window* win = c.app().window(window_id);
                if (win && w.action_dialogs.action_modal && !w.action_dialogs.dialog_busy) w.close_action_modal(*win, c);
                else if (win) w.focus_handle.focus(*win);
                c.notify();
            }));
        // Enter in a dialog field submits the dialog.
        s.subscriptions.push_back(cx.subscribe<InputSubmitted>(
            *input, [window_id](Workspace& w, const Input&, const InputSubmitted&, gui::Context<Workspace>& c) {
                if (gui::Window* win = c.app().window(window_id); win && w.action_dialogs.action_modal)
                    w.submit_action_modal(*win, c);
            }));
        s.subscriptions.push_back(cx.subscribe<InputChanged>(
            *input, [](Workspace& w, const Input&, const InputChanged&, gui::Context<Workspace>& c) {
                if (!w.action_dialogs.dialog_busy) w.action_dialogs.dialog_error.reset();
                c.notify();
            }));
    }
    // Quitting stops the forwards this window started, closes
    // the inspector's shell and deletes the node shell's pod, waiting for
    // that at most the node shell timing's delete limit (3 s) as it was when
    // the window opened. A pod still starting goes too, though its start's
    // outcome would be dropped: a privileged pod on the node must not
    // outlive the program.
    s.subscriptions.push_back(cx.app().on_quit([forwards = std::weak_ptr(s.port_forwards), shell = std::weak_ptr(s.inspector_shell),
                                                node_shell = std::weak_ptr(s.exec_node_shell),
                                                starts = std::weak_ptr(s.node_shell_starts),
                                                limit = s.node_shell_timing.delete_limit](gui::App&) {
        if (auto list = forwards.lock()) list->clear();
        if (auto slot = shell.lock(); slot && *slot) {
            (*slot)->send(std::monostate{});
            slot->reset();
        }
        auto held = node_shell.lock();
        auto pending = starts.lock();
        if (held && pending) delete_window_node_shells(*held, *pending, limit, true);
    }));
    // Closing the window takes its node-shell pods as well (the quit above
    // no longer sees them once the window is gone): waited for when that was
    // the last window, in the background when others stay open.
    gui::App& app = cx.app();
    app.observe_release(cx.entity_id(), [&app, node_shell = s.exec_node_shell, starts = s.node_shell_starts,
                                         limit = s.node_shell_timing.delete_limit] {
           const bool ending = app.quitting() || app.windows().empty();
           delete_window_node_shells(*node_shell, *starts, limit, ending);
       }).detach();
    s.all_read_only = env_is("KELMO_READ_ONLY", "1");
    read_only_switches(cx.app());
    // The cluster jobs' own guard follows the switches.
    s.subscriptions.push_back(cx.app().observe_global<ReadOnlySwitches>([](gui::App& app) { sync_write_rules(app); }));
    sync_write_rules(cx.app());
    return s;
}

}  // namespace kelmo::app
