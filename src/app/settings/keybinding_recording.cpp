/*
 * Turns key presses into shortcut overrides and builds the rows that show and edit them. A click
 * on a row's cell arms an interceptor; a press with a real key then goes through
 * recorded_keystroke_text to record_keystroke, which hands the result to the workspace's
 * set_keybinding and disarms. The id being recorded and the interceptor both live in the
 * workspace's settings_state and are set and cleared as a pair. keybinding_rows reads that state
 * afresh on every build, so a change to it has to be followed by a notify to show.
 */
#include "app/settings/keybinding_recording.h"

#include <fmt/format.h>

#include "app/settings/settings_controls.h"
#include "app/kit/chrome_style.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/dispatch.h"
#include "gui/div.h"
#include "gui/keystroke.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/keystroke_label.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Pressing Shift on the way to Shift+K arrives as a press of its own and must not end the
// recording. An empty key is treated the same way.
bool lone_modifier(std::string_view key) {
    return key.empty() || key == "fn" || key == "alt" || key == "shift" || key == "control" || key == "platform" ||
           key == "function";
}

// Redraws only when a recording was really running.
void stop_recording(Workspace& ws, WorkspaceCx& cx) {
    if (end_keybinding_recording(ws)) cx.notify();
}

// {"Copy", "Paste"} gives "Copy, Paste"; an empty list gives an empty string.
std::string join_labels(const std::vector<std::string>& labels) {
    std::string out;
    for (const auto& l : labels) out += (out.empty() ? "" : ", ") + l;
    return out;
}

}  // namespace

std::optional<std::string> recorded_keystroke_text(const gui::Keystroke& keystroke) {
    if (lone_modifier(keystroke.key)) return std::nullopt;
    return keystroke.text();
}

// Reads the flag before clearing, as the reset would lose the answer. An interceptor left behind
// without an id would go on swallowing presses that record_keystroke then ignores.
bool end_keybinding_recording(Workspace& ws) {
    auto& st = ws.settings_state;
    const bool was = st.recording_keybinding.has_value();
    st.recording_keybinding.reset();
    st.recording_interceptor.reset();
    return was;
}

void toggle_keybinding_recording(Workspace& ws, WorkspaceCx& cx, const std::string& id) {
    auto& st = ws.settings_state;
    // A second click on the recording row cancels it and leaves its override as it was. With
    // nothing recording, the empty optional equals no id, so the click goes on to start.
    if (st.recording_keybinding == id) return stop_recording(ws, cx);
    st.open_settings_dropdown.reset();
    st.recording_keybinding = id;
    // Every window's key presses come here first while the row records.
    st.recording_interceptor = gui::intercept_keystrokes(
        cx.app(), [weak = cx.weak_entity()](const KeyDownEvent& e, Window& window, App&) {
            auto text = recorded_keystroke_text(e.keystroke);
            // A lone modifier passes on to its usual handling and the recording stays armed. The
            // interceptor is kept in the workspace's own state, so it holds the workspace weakly
            // and does nothing once that is gone.
            if (!text || !weak.alive()) return;
            // Consumes the press, so that a shortcut already bound to it doesn't also run while it
            // is being recorded.
            window.stop_propagation();
            weak.update([&](Workspace& w, WorkspaceCx& c) { record_keystroke(w, c, *text); });
        });
    cx.notify();
}

void record_keystroke(Workspace& ws, WorkspaceCx& cx, const std::string& keystroke) {
    auto& st = ws.settings_state;
    // A call that comes after the recording has ended stores nothing.
    if (!st.recording_keybinding) return;
    // A copy, so that the id handed to set_keybinding doesn't depend on recording_keybinding
    // staying set during that call.
    const std::string id = *st.recording_keybinding;
    // The whole text is compared, so plain "delete" clears while "ctrl-delete" is stored as a
    // shortcut. Clearing passes an empty string, which is not the nullopt that the reset button in
    // keybinding_rows passes.
    if (keystroke == "delete" || keystroke == "backspace") ws.set_keybinding(cx, id, std::string());
    else if (keystroke != "escape") ws.set_keybinding(cx, id, keystroke);
    // Dropping the interceptor from inside its own call is safe: the
    // dispatcher runs a snapshot of the interceptors.
    stop_recording(ws, cx);
    cx.notify();
}

std::vector<SettingsRow> keybinding_rows(Workspace& ws, gui::Window&, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const auto table = default_keybindings();
    const KeybindingOverrides overrides = ws.settings.keybindings;
    const auto& recording_id = ws.settings_state.recording_keybinding;
    std::vector<SettingsRow> rows;
    rows.reserve(table.size());
    for (const auto& spec : table) {
        const bool recording = recording_id == spec.id;
        const auto keys = effective_keystrokes(spec, overrides);
        const bool overridden = overrides.contains(spec.id);
        const auto conflicts = keystroke_conflicts(spec, table, overrides);

        auto cell = div()
                        .id(ElementId("set-key-" + spec.id))
                        .flex_row()
                        .items_center()
                        .justify_end()
                        .gap(rem(0.25f))
                        .min_w(rem(6))
                        .h(rem(1.875f))
                        .p_x(rem(0.375f))
                        .rounded(rem(0.5625f))
                        .cursor_pointer();
        auto note_text = [&](const char* text, int color) {
            return div().p_x(rem(0.25f)).text_size(rem(0.78125f)).text_color(theme.color(color)).child(text);
        };
        if (recording) {
            cell.border(1)
                .border_color(theme.color(kAccent))
                .bg(ui::alpha_times(theme.color(kAccent), 0.14f))
                .child(note_text("Press a shortcut", kText));
        } else {
            cell.hover([c = theme.color(kSoftFill)](Style& s) { s.background = c; });
            // An override with an empty string ends here too, so the cell still has something to
            // click.
            if (keys.empty()) cell.child(note_text("None", kMuted));
            // Shows two caps at most; a third keystroke of the same command is left out of the
            // cell.
            for (std::size_t i = 0; i < keys.size() && i < 2; ++i)
                cell.child(key_cap(ui::keystroke_label(keys[i]), theme));
        }
        // Captures the id by value: the click comes long after spec and the local table are gone.
        cell.on_click(cx.listener([id = spec.id](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
            toggle_keybinding_recording(w, c, id);
        }));

        auto control = div().flex_row().items_center().gap(rem(0.25f));
        // Depends on an override being present, not on its value, so a command whose shortcut was
        // removed can be reset as well.
        if (overridden)
            control.child(div()
                              .id(ElementId("set-key-reset-" + spec.id))
                              .w(rem(1.625f))
                              .h(rem(1.625f))
                              .flex()
                              .items_center()
                              .justify_center()
                              .rounded(rem(0.5f))
                              .cursor_pointer()
                              .hover([c = theme.color(kSoftFill)](Style& s) { s.background = c; })
                              .child(ui::icon("arrow-back-up", 14, theme.color(kMuted)))
                              .on_click(cx.listener([id = spec.id](Workspace& w, const ClickEvent&, Window&, App&,
                                                                   WorkspaceCx& c) {
                                  w.set_keybinding(c, id, std::nullopt);
                              })));
        // Added after the reset button, so the cell stays at the row's right edge whether or not
        // that button is there.
        control.child(std::move(cell));

        SettingsRow row =
            settings_row(settings_section::Keybindings, spec.group, spec.label, std::nullopt, std::move(control));
        // While recording, the hint takes the place of a conflict message. Either text also makes
        // row_view use the normal row height instead of the compact one.
        if (recording) row.description = "Esc cancels, Delete removes the shortcut";
        else if (!conflicts.empty()) row.error = "Also " + join_labels(conflicts);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kelmo::app
