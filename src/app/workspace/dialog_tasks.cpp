/*
 * Carries out deletes and image changes as coroutines, then reports their outcomes on the
 * workspace. bulk_delete_task runs one delete_target per target and hands back a list of outcomes,
 * which finish_delete turns into a toast and a reload. set_image_task yields one outcome for
 * finish_set_image, which uses the dialog's generation number to tell whether the dialog that
 * asked is still open.
 */
#include "app/workspace/dialog_tasks.h"

#include <fmt/format.h>

#include "app/workspace/dialog_contents.h"
#include "app/workspace/workspace.h"
#include "core/runtime.h"
#include "gui/context.h"
#include "gui/window.h"
#include "kube/actions/object_patches.h"
#include "kube/actions/write_guard.h"
#include "kube/client_cache.h"
#include "kube/kube_calls.h"

namespace kelmo::app {

using kube::ResourceKind;

namespace {

const char* propagation(dialog::Cascade c) {
    switch (c) {
        case dialog::Cascade::Foreground: return "Foreground";
        case dialog::Cascade::Orphan: return "Orphan";
        default: return "Background";
    }
}

// Also true for an empty list.
bool all_pods(const std::vector<ActionTarget>& targets) {
    return std::all_of(targets.begin(), targets.end(), [](const auto& t) { return t.kind == ResourceKind::Pods; });
}

}  // namespace

core::Task<Status> delete_target(std::string context, ActionTarget target, bool force, dialog::Cascade cascade,
                                 bool demo) {
    // Checked before the demo shortcut, so a nameless target fails in the demo as well.
    if (target.name.empty()) co_return Error(fmt::format("{} without a name can't be deleted", kube::view_title(target.kind)));
    if (demo) co_return Status{};
    auto path = object_path(target.kind, target.ns, target.name);
    // The path is settled before connecting, so a kind without one fails without any network work.
    if (!path) co_return Error(fmt::format("{} can't be deleted here", kube::view_title(target.kind)));
    auto connecting = kube::connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return Error(clients.error().chain());
    // Asked after the connection is up, right before the request, so the answer is not one from
    // before that wait.
    if (auto allowed = kube::check_write(context); !allowed) co_return allowed;
    kube::DeleteOptions options;
    if (force) options.grace_period_seconds = 0;
    options.propagation_policy = propagation(cascade);
    auto deleting = kube::delete_object(clients->client, std::move(*path), std::move(options));
    kube::ApiResponse r = co_await std::move(deleting);
    if (!r.body) co_return Error(r.body.error().chain());
    co_return Status{};
}

core::Task<std::vector<Status>> bulk_delete_task(std::string context, std::vector<ActionTarget> targets, bool force,
                                                 dialog::Cascade cascade, bool demo) {
    std::vector<core::JoinHandle<Status>> running;
    running.reserve(targets.size());
    // Every delete is spawned before the first one is awaited; awaiting inside this loop would run
    // them one after another.
    for (auto& target : targets) {
        auto one = delete_target(context, target, force, cascade, demo);
        running.push_back(core::spawn(core::background_executor(), std::move(one)));
    }
    std::vector<Status> outcomes;
    outcomes.reserve(running.size());
    for (auto& handle : running) {
        // Awaiting in spawn order keeps outcomes[i] matched to targets[i], whichever finishes
        // first. A task that ended without a result still fills its slot, as an error.
        std::optional<Status> done = co_await handle;
        outcomes.push_back(done ? std::move(*done) : Status(Error("the delete was stopped")));
    }
    co_return outcomes;
}

core::Task<Status> set_image_task(std::string context, SetImageRequest request, bool demo) {
    // The request holds the text as typed, so it is trimmed here again; blank text fails before
    // any call, in the demo too.
    std::string image = trimmed_image(request.image);
    if (image.empty()) co_return Error("image is empty");
    auto setting = kube::set_container_image(std::move(context), std::move(request.ns), std::move(request.name),
                                             std::move(request.container), std::move(image), request.kind, demo,
                                             request.init);
    Status done = co_await std::move(setting);
    co_return done;
}

// Only the first failure's text is shown. Three targets with one failure "x" give "Deleted 2/3 (1
// failed: x)"; `kill` changes the wording of successes only.
std::string delete_outcome_title(const std::vector<ActionTarget>& targets, const std::vector<Status>& outcomes,
                                 bool kill) {
    std::size_t ok = 0;
    const Status* first_failure = nullptr;
    for (const auto& o : outcomes) {
        if (o) ++ok;
        else if (!first_failure) first_failure = &o;
    }
    const bool single = targets.size() == 1;
    if (first_failure) {
        const std::string text = first_failure->error().chain();
        if (single) return fmt::format("Delete failed: {}", text);
        // Failures are counted as targets minus successes, so the two numbers add up to the total.
        return fmt::format("Deleted {}/{} ({} failed: {})", ok, targets.size(), targets.size() - ok, text);
    }
    if (single) return fmt::format("{} `{}`", kill ? "Killed" : "Deleted", targets.front().name);
    return fmt::format("{} {} {}", kill ? "Killed" : "Deleted", ok, kill ? "pods" : "resources");
}

void finish_delete(Workspace& ws, gui::Context<Workspace>& cx, const std::vector<ActionTarget>& targets,
                   const std::optional<std::string>& selected_name, const std::vector<Status>& outcomes) {
    const bool failed = std::any_of(outcomes.begin(), outcomes.end(), [](const Status& s) { return !s; });
    // An empty selected_name never equals a name, so with no row selected at the start nothing is
    // cleared.
    if (!failed && targets.size() == 1 && selected_name == targets.front().name) {
        ws.selected_key.reset();
        ws.stop_logs();  // the deleted object's log stream ends with it
        ws.stop_exec_session();
    }
    ws.show_toast(cx, delete_outcome_title(targets, outcomes, all_pods(targets)), std::nullopt, std::nullopt,
                  failed ? ToastKind::Failure : ToastKind::Done);
    // Reloads after a failure too, since part of a bulk delete may have gone through.
    ws.load_snapshot(cx);
    cx.notify();
}

void finish_set_image(Workspace& ws, gui::Context<Workspace>& cx, std::uint64_t generation, const std::string& name,
                      const std::string& image, const Status& outcome) {
    auto& d = ws.action_dialogs;
    // The generation goes up when a dialog closes, so a late result for a closed dialog no longer
    // matches.
    const bool same_dialog = d.action_modal && d.action_modal_generation == generation;
    if (same_dialog) d.dialog_busy = false;
    if (!outcome) {
        // The dialog that asked shows why; a newer dialog never shows another request's failure.
        if (same_dialog) d.dialog_error = outcome.error().chain();
        cx.notify();
        return;
    }
    // A success closes the open dialog, whichever it is by then.
    if (d.action_modal) {
        d.closing_action_modal = std::move(d.action_modal);
        // The explicit reset makes the dialog read as closed, whatever the move left behind.
        d.action_modal.reset();
        // Without this step a result still under way for the closed dialog could pass the
        // generation test against the next one.
        ++d.action_modal_generation;
        d.dialog_busy = false;
    }
    ws.show_toast(cx, fmt::format("Set `{}` to {}", name, image));
    ws.load_snapshot(cx);
    cx.notify();
}


}  // namespace kelmo::app
