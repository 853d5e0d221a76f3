/*
 * Plays one step of a script against the workspace. The step is split into a verb and an argument
 * and offered to three groups of handlers in turn: popovers, actions on the selected row or
 * dialog, then views and the window. The first group that knows the verb ends the search, and a
 * verb none of them knows is reported on stderr. A known verb with nothing to act on, such as a
 * missing dialog or row, generally does nothing and says nothing.
 */
#include "app/main/script/script_step.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main/snapshot_driver.h"
#include "app/settings/clusters_page.h"
#include "app/settings/kubeconfig_files.h"
#include "app/main/script/script_text.h"
#include "app/workspace/default_read_only.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"
#include "core/whitespace.h"
#include "gui/app.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

using kube::ResourceKind;

namespace {

void write_err(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

void reject(std::string_view step) { write_err("KELMO_KA: unknown step `" + std::string(step) + "`\n"); }

// The argument of "inspect" and "toggle": anything that does not read counts as 0.
std::uint64_t count_arg(std::string_view arg) { return parse_decimal_u64(arg).value_or(0); }

// A number that is not finite takes the default too: an infinite zoom or
// offset would wreck the layout of every frame after it.
float finite_or(std::string_view arg, float fallback) {
    const auto v = read_script_float(arg);
    return v && std::isfinite(*v) ? *v : fallback;
}

// Pointer positions are divided by the zoom: zero would divide by zero, a
// negative zoom mirrors the window and an infinite one puts every point at 0.
float script_zoom(std::string_view arg) {
    const float z = finite_or(arg, 1.0f);
    return z > 0 ? z : 1.0f;
}

// Empty pieces are kept, so positions stay meaningful: "a||b" gives "a", "" and "b". The result
// has at least one piece, an empty one for empty text. The pieces are views into the text and must
// not outlive it.
std::vector<std::string_view> cut_all(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// Null for an unknown field name, which the caller takes as nothing to type into. The pointer
// leads into the dialog state itself, so it is for immediate use.
const ActionDialogState::Input* input_named(ActionDialogState& d, std::string_view field) {
    if (field == "remote") return &d.remote_port_input;
    if (field == "local") return &d.local_port_input;
    if (field == "image") return &d.image_input;
    if (field == "requests") return &d.bench_requests_input;
    if (field == "concurrency") return &d.bench_concurrency_input;
    if (field == "path") return &d.bench_path_input;
    if (field == "grace") return &d.drain_grace_input;
    if (field == "timeout") return &d.drain_timeout_input;
    return nullptr;
}

// What the number means depends on the open dialog. For Delete, 0 flips force, 1 picks Orphan and
// anything higher picks Foreground; the cascade is set, not flipped, so repeating the step keeps
// it. For Drain, 0 flips ignore_daemonsets, 1 flips delete_emptydir_data and anything higher flips
// force. Other dialogs are left alone.
void toggle(Workspace& ws, std::uint64_t option) {
    auto& d = ws.action_dialogs;
    if (!d.action_modal) return;
    if (auto* del = std::get_if<dialog::Delete>(&d.action_modal->dialog)) {
        if (option == 0) del->force = !del->force;
        else del->cascade = option == 1 ? dialog::Cascade::Orphan : dialog::Cascade::Foreground;
    } else if (auto* dr = std::get_if<dialog::Drain>(&d.action_modal->dialog)) {
        bool& flag = option == 0   ? dr->options.ignore_daemonsets
                     : option == 1 ? dr->options.delete_emptydir_data
                                   : dr->options.force;
        flag = !flag;
    }
}

void set_editor_text(Workspace& ws, std::string text) {
    if (!ws.yaml_editor) return;
    ws.yaml_editor.update(
        [&](code_editor::CodeEditor& e, gui::Context<code_editor::CodeEditor>& ecx) { e.set_text(text, ecx); });
}

std::string editor_text(const Workspace& ws) { return ws.yaml_editor ? ws.yaml_editor.read().text() : std::string(); }

// Appends to the text already there and ends with a newline. A step is plain text, so a backslash
// followed by n stands for a line break: a\nb adds two lines, "a" and "b". A backslash before any
// other character is kept as it is.
void type_into_editor(Workspace& ws, std::string_view value) {
    std::string text = editor_text(ws);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += value[i];
        }
    }
    text += '\n';
    set_editor_text(ws, std::move(text));
}

// Replaces the first occurrence only: "replicas: 1=>replicas: 3" changes one place. The cut is at
// the first "=>", so the replacement may contain that sequence but the searched text may not. Text
// that is not found leaves the content as it was.
void replace_in_editor(Workspace& ws, std::string_view arg) {
    const auto arrow = arg.find("=>");
    if (arrow == std::string_view::npos) return;
    const auto from = arg.substr(0, arrow);
    const auto to = arg.substr(arrow + 2);
    std::string text = editor_text(ws);
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    set_editor_text(ws, std::move(text));
}

// Cuts at the first '=', so "path=/a?b=c" puts "/a?b=c" into the path input. Without an '=' the
// whole argument is the field name and the value is empty, which clears that input. Inputs have
// their text replaced, whereas the editor is appended to.
void type_step(Workspace& ws, std::string_view arg) {
    const auto eq = arg.find('=');
    const auto field = arg.substr(0, eq);
    const auto value = eq == std::string_view::npos ? std::string_view{} : arg.substr(eq + 1);
    if (field == "editor") return type_into_editor(ws, value);
    if (const auto* input = input_named(ws.action_dialogs, field))
        input->update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(value, icx); });
}

void look_step(Workspace& ws, WorkspaceCx& cx, std::string_view arg) {
    const auto pieces = cut_all(arg, '|');
    auto piece = [&](std::size_t i) -> std::optional<std::string> {
        if (i >= pieces.size() || pieces[i].empty()) return std::nullopt;
        return std::string(pieces[i]);
    };
    // The first piece exists even for an empty argument. A later piece that is empty or absent is
    // passed as nullopt: "prod||x" gives "prod", nullopt, "x", nullopt.
    ws.set_cluster_look(cx, std::string(pieces[0]), piece(1), piece(2), piece(3));
}

// Posted after the current update: a pointer move with no button or modifier held.
void mouse_step(gui::Window& window, WorkspaceCx& cx, std::string_view arg) {
    const auto pieces = cut_all(arg, ',');
    if (pieces.size() < 2) return;
    const auto x = read_script_float(core::trim_whitespace(pieces[0]));
    const auto y = read_script_float(core::trim_whitespace(pieces[1]));
    if (!x || !y) return;
    gui::App& app = cx;
    // The step itself runs inside an update of this window. The window is found again by its id,
    // since it may be closed before the deferred call runs.
    app.defer([id = window.id(), at = gui::Point{*x, *y}](gui::App& a) {
        (void)a.update_window(id, [&](gui::Window& w, gui::App&) { w.dispatch_mouse(gui::MouseMoveEvent{at, {}, {}}); });
    });
}

void kind_step(Workspace& ws, WorkspaceCx& cx, std::string_view arg) {
    // Tries the kinds by their byte until one has the wanted view id; bytes that give no kind are
    // passed over. An id that matches none leaves the view unchanged.
    for (std::uint8_t b = 1; b <= 27; ++b) {
        const auto kind = kube::kind_from_byte(b);
        if (kind && kube::view_id(*kind) == arg) return ws.set_view(cx, *kind);
    }
}

// Counts from 0 over the rows now visible, so filters and sorting that change them change what a
// number selects. A number past the end selects nothing.
void select_row_at(Workspace& ws, WorkspaceCx& cx, std::uint64_t n) {
    const auto rows = ws.visible_rows();
    if (n < rows.size()) ws.select_resource(cx, rows[n]->id);
}

// Takes the first visible row whose name contains the argument, at any position; an empty argument
// therefore matches the first row.
void find_step(Workspace& ws, WorkspaceCx& cx, std::string_view arg) {
    for (const auto* row : ws.visible_rows())
        if (row->name.find(arg) != std::string::npos) return ws.select_resource(cx, row->id);
}

// Unlike the row search, the context name must match whole.
void switch_step(Workspace& ws, WorkspaceCx& cx, std::string_view arg) {
    for (std::size_t i = 0; i < ws.contexts.size(); ++i)
        if (ws.contexts[i].name == arg) return ws.select_context(cx, i);
}

void bench_step(Workspace& ws, gui::Window& window, WorkspaceCx& cx) {
    const auto& forwards = *ws.action_dialogs.port_forwards;
    if (forwards.empty()) return;
    ws.open_benchmark_dialog(window, cx, forwards.front().id);
}

// A failed capture is only written to stderr; the script goes on with its next step.
void shot_step(gui::Window& window, std::string_view arg) {
    const std::string path(arg);
    if (auto done = capture_window_image(window, path, MissingFolders::Fail); !done)
        write_err("shot " + path + ": " + done.error().message() + "\n");
}

InspectorTab tab_named(std::string_view arg) {
    if (arg == "yaml") return kTabYaml;
    if (arg == "logs") return kTabLogs;
    if (arg == "exec") return kTabExec;
    return kTabOverview;
}

// The steps that only set what a menu or a flag shows; false for any other verb.
bool popover_step(Workspace& ws, std::string_view verb) {
    if (verb == "ctx") ws.open_popover = OpenPopover::Context;
    else if (verb == "actions") ws.open_popover = OpenPopover::InspectorActions;
    else if (verb == "profile") ws.open_popover = OpenPopover::Profile;
    else if (verb == "fan") (void)ws.toasts.set_pointer_over(true);
    else if (verb == "menu") {
        // Still true without a selection: the verb is known, and false would end in a report of an
        // unknown step.
        if (!ws.selected_key) return true;
        ws.row_menu_key = ws.selected_key;
        ws.row_menu_position = gui::Point{640, 220};
        ws.open_popover = OpenPopover::RowMenu;
    } else return false;
    return true;
}

// The steps that act on the selected row or the action dialog; false for any other verb.
bool action_step(Workspace& ws, std::string_view verb, std::string_view arg, gui::Window& window, WorkspaceCx& cx) {
    if (verb == "action") {
        if (auto kind = action_kind_from_name(arg); kind && ws.selected_key)
            ws.run_row_action(window, cx, *kind, *ws.selected_key);
    } else if (verb == "delete") {
        if (const auto* row = ws.selected_resource()) ws.confirm_row_delete(window, cx, *row);
    } else if (verb == "bench") bench_step(ws, window, cx);
    else if (verb == "close") ws.close_action_modal(window, cx);
    else if (verb == "submit") ws.submit_action_modal(window, cx);
    else if (verb == "toggle") toggle(ws, count_arg(arg));
    else if (verb == "type") type_step(ws, arg);
    else if (verb == "replace") replace_in_editor(ws, arg);
    else if (verb == "apply") ws.apply_yaml_edit(cx);
    else return false;
    return true;
}

// Views, rows, contexts and the window; false for any other verb.
bool window_step(Workspace& ws, std::string_view step, std::string_view verb, std::string_view arg,
                 gui::Window& window, WorkspaceCx& cx) {
    if (verb == "zoom") ws.zoom = script_zoom(arg);
    else if (verb == "hscroll") ws.dock.logs.h_offset = finite_or(arg, 0.0f);
    else if (verb == "kind") kind_step(ws, cx, arg);
    else if (verb == "view") {
        // Rejected here with true returned below, so a bad argument is reported once and not again
        // by the caller.
        if (arg == "pf") ws.set_view(cx, ResourceKind::PortForwards);
        else reject(step);
    } else if (verb == "tab") ws.select_inspector_tab(cx, tab_named(arg));
    else if (verb == "find") find_step(ws, cx, arg);
    else if (verb == "inspect") select_row_at(ws, cx, count_arg(arg));
    else if (verb == "switch") switch_step(ws, cx, arg);
    else if (verb == "ro") use_default_read_only(ws, cx);
    else if (verb == "look") look_step(ws, cx, arg);
    else if (verb == "editctx") open_cluster_look_editor(ws, window, cx, std::string(arg));
    else if (verb == "addkc") import_kubeconfigs(ws, cx, {std::filesystem::path(std::string(arg))});
    else if (verb == "toast") ws.show_toast(cx, std::string(arg));
    else if (verb == "shot") shot_step(window, arg);
    else if (verb == "mouse") mouse_step(window, cx, arg);
    else return false;
    return true;
}

}  // namespace

void run_script_step(Workspace& ws, std::string_view step, gui::Window& window, WorkspaceCx& cx) {
    const auto [verb, arg] = split_step(step);
    if (!popover_step(ws, verb) && !action_step(ws, verb, arg, window, cx) &&
        !window_step(ws, step, verb, arg, window, cx))
        reject(step);
    // Some steps only assign a field, such as the open popover or the zoom, and would not show
    // until something else caused a redraw.
    cx.notify();
}

}  // namespace kelmo::app
