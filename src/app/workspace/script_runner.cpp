/*
 * Plays a text script against the workspace, one step at a time, from a coroutine. start_script
 * cuts the script with script_steps and polls until the workspace stops loading; it then either
 * sleeps for a wait step or hands the step to run_script_step inside a window update. Steps build
 * on what earlier ones left behind: menu, action and delete need a selected row, and toggle needs
 * an open dialog. Unknown verbs go to standard error and the script carries on.
 */
#include "app/workspace/script_runner.h"

#include <chrono>
#include <cstdio>

#include "app/main/snapshot_driver.h"
#include "app/workspace/env_overrides.h"
#include "app/workspace/workspace.h"
#include "core/ascii.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

using std::chrono::milliseconds;
using kube::ResourceKind;

namespace {

// Accepts one optional leading plus and then digits only; an empty rest, a sign alone or any other
// character gives none.
std::optional<std::uint64_t> read_count(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With n at
        // 1844674407370955161 a next digit of 5 still fits, giving exactly UINT64_MAX, while 6 is
        // refused.
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

void reject(std::string_view step) {
    const std::string line = "KELMO_KA: unknown step `" + std::string(step) + "`\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The pointer points into the dialog state, so it is for use at once. An unknown field gives null,
// which the type step ignores without a message.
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

// In a delete dialog option 0 flips force, while the others set the cascade (1 Orphan, the rest
// Foreground), so repeating those changes nothing. In a drain dialog every option flips its flag,
// and any number above 1 means force. Without an open dialog nothing happens.
void toggle(Workspace& ws, std::uint64_t option) {
    auto& d = ws.action_dialogs;
    if (!d.action_modal) return;
    if (auto* del = std::get_if<dialog::Delete>(&d.action_modal->dialog)) {
        if (option == 0) del->force = !del->force;
        else del->cascade = option == 1 ? dialog::Cascade::Orphan : dialog::Cascade::Foreground;
    } else if (auto* dr = std::get_if<dialog::Drain>(&d.action_modal->dialog)) {
        bool& flag = option == 0 ? dr->options.ignore_daemonsets : option == 1 ? dr->options.delete_emptydir_data
                                                                               : dr->options.force;
        flag = !flag;
    }
}

}  // namespace

std::vector<std::string> script_steps(std::string_view text) {
    std::vector<std::string> out;
    // There is no escape for the separator, so a step's text can't hold a semicolon. "a; ;b" gives
    // "a" and "b".
    for (std::size_t start = 0; start <= text.size();) {
        const auto semi = text.find(';', start);
        const auto piece = core::ascii_trim(text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (!piece.empty()) out.emplace_back(piece);
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return out;
}

std::optional<std::uint64_t> wait_step_ms(std::string_view step) {
    // The length check asks for at least one character after the prefix. A malformed wait such as
    // "wait:x" also gives none, so the player passes it to run_script_step, which reports it as
    // unknown.
    if (step.size() < 6 || !step.starts_with("wait:")) return std::nullopt;
    return read_count(step.substr(5));
}

void run_script_step(Workspace& ws, std::string_view step, gui::Window& window, gui::Context<Workspace>& cx) {
    // Only the first colon splits, so the argument may hold more of them: "toast:a:b" shows "a:b".
    const auto colon = step.find(':');
    const std::string_view verb = step.substr(0, colon);
    const std::string_view arg = colon == std::string_view::npos ? std::string_view{} : step.substr(colon + 1);
    if (verb == "ctx") ws.open_popover = OpenPopover::Context;
    else if (verb == "actions") ws.open_popover = OpenPopover::InspectorActions;
    else if (verb == "profile") ws.open_popover = OpenPopover::Profile;
    else if (verb == "menu") {
        if (ws.selected_key) {
            ws.row_menu_key = ws.selected_key;
            ws.row_menu_position = gui::Point{640, 220};
            ws.open_popover = OpenPopover::RowMenu;
        }
    } else if (verb == "kind") {
        // Finds the kind by comparing view ids over the byte values, skipping bytes that name no
        // kind. An id that matches none leaves the view as it is, without a message.
        for (std::uint8_t b = 1; b <= 27; ++b) {
            auto kind = kube::kind_from_byte(b);
            if (kind && kube::view_id(*kind) == arg) {
                ws.set_view(cx, *kind);
                break;
            }
        }
    } else if (verb == "view") {
        if (arg == "pf") ws.set_view(cx, ResourceKind::PortForwards);
        else reject(step);
    } else if (verb == "find") {
        // Takes the first visible row whose name contains the argument, case-sensitively; an empty
        // argument matches the first row.
        for (const auto* row : ws.visible_rows())
            if (row->name.find(arg) != std::string::npos) {
                ws.select_resource(cx, row->id);
                break;
            }
    } else if (verb == "inspect") {
        // A missing or malformed number counts as 0 and picks the first row; an index past the
        // visible rows selects nothing.
        const auto n = read_count(arg).value_or(0);
        const auto rows = ws.visible_rows();
        if (n < rows.size()) ws.select_resource(cx, rows[n]->id);
    } else if (verb == "tab") {
        ws.select_inspector_tab(cx, arg == "yaml" ? 1 : arg == "logs" ? 2 : arg == "exec" ? 3 : 0);
    } else if (verb == "toast") {
        ws.show_toast(cx, std::string(arg));
    } else if (verb == "shot") {
        // A failed capture is only reported, so the steps after it still run.
        if (auto done = capture_window_image(window, std::string(arg)); !done) {
            const std::string line = "shot " + std::string(arg) + ": " + done.error().message() + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    } else if (verb == "action") {
        if (auto kind = action_kind_from_name(arg); kind && ws.selected_key)
            ws.run_row_action(window, cx, *kind, *ws.selected_key);
    } else if (verb == "delete") {
        if (const auto* row = ws.selected_resource())
            ws.confirm_delete(window, cx, {ActionTarget{row->kind, row->name, row->ns}});
    } else if (verb == "close") {
        ws.close_action_modal(window, cx);
    } else if (verb == "submit") {
        ws.submit_action_modal(window, cx);
    } else if (verb == "toggle") {
        toggle(ws, read_count(arg).value_or(0));
    } else if (verb == "type") {
        // The value starts after the first equals sign and keeps everything behind it:
        // "type:image=repo:1" puts "repo:1" into the image field. Without an equals sign the value
        // is empty, which clears the field.
        const auto eq = arg.find('=');
        const auto field = arg.substr(0, eq);
        const auto value = eq == std::string_view::npos ? std::string_view{} : arg.substr(eq + 1);
        if (const auto* input = input_named(ws.action_dialogs, field))
            input->update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(value, icx); });
    } else {
        reject(step);
    }
    // Several branches write workspace fields directly, so the change is announced here once for
    // every verb.
    cx.notify();
}

core::JoinHandle<> start_script(gui::Window& window, gui::Context<Workspace>& cx) {
    auto text = env_value("KELMO_KA");
    if (!text) return {};
    // The coroutine outlives this call, so it keeps the id and looks the window up again for each
    // step instead of holding the reference.
    const gui::WindowId window_id = window.id();
    return cx.spawn([steps = script_steps(*text), window_id](gui::WeakEntity<Workspace> self,
                                                             gui::AsyncApp async) -> core::Task<> {
        // Waits at most 80 times 100 ms, about 8 seconds, then starts even if loading has not
        // ended. A workspace that is gone reads as still loading here; the first step that is not
        // a wait then ends the script.
        for (int check = 0; check < 80; ++check) {
            co_await core::sleep_for(milliseconds(100));
            if (!self.update([](Workspace& w, gui::Context<Workspace>&) { return w.loading; }).value_or(true)) break;
        }
        co_await core::sleep_for(milliseconds(300));
        for (const auto& step : steps) {
            // Wait steps sleep for just their own time; the 350 ms pause below follows only steps
            // that were played.
            if (auto ms = wait_step_ms(step)) {
                co_await core::sleep_for(milliseconds(*ms));
                continue;
            }
            gui::App* app = async.get();
            if (!app) co_return;
            // Stays false when the window or the workspace can no longer be updated, which ends
            // the script.
            bool ran = false;
            (void)app->update_window(window_id, [&](gui::Window& win, gui::App&) {
                ran = self.update([&](Workspace& w, gui::Context<Workspace>& c) { run_script_step(w, step, win, c); });
            });
            if (!ran) co_return;
            co_await core::sleep_for(milliseconds(350));
        }
    });
}

}  // namespace kelmo::app
