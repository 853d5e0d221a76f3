#include "app/kc/helm/helm_actions.h"

#include <utility>

#include "app/dock/dock_confirm.h"
#include "app/kc/helm/helm_history.h"
#include "app/kc/helm/demo_helm_histories.h"
#include "app/kc/helm/helm_state.h"
#include "core/executor.h"
#include "core/oneshot.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/helm_ops/helm_program.h"
#include "kube/helm_ops/release_uninstall.h"
#include "kube/helm_release.h"

namespace kelmo::app {

namespace {

bool refuse_read_only(Workspace& ws, WorkspaceCx& cx, const std::string& context) {
    if (!ws.is_read_only(cx, context)) return false;
    ws.show_error_toast(cx, "Read-only mode");
    return true;
}

// What our own action answered, or helm's when the chart has hooks for it.
core::Task<HelmActionResult> settle(kube::ReleaseActionResult ours, std::vector<std::string> helm_args,
                                    std::string helm_message) {
    if (auto* done = std::get_if<kube::ReleaseActionOutcome>(&ours)) co_return std::move(*done);
    if (auto* failed = std::get_if<Error>(&ours)) co_return failed->chain();
    auto running = kube::run_helm(std::move(helm_args));
    auto ran = co_await std::move(running);
    if (!ran) co_return ran.error().chain();
    kube::ReleaseActionOutcome out;
    out.message = std::move(helm_message);
    out.via_helm = true;
    co_return out;
}

// The action runs detached on the runtime, so a closed window does not stop
// it halfway; the window only hears of the end through the channel.
void start_helm_action(WorkspaceCx& cx, core::Task<HelmActionResult> action) {
    auto [tx, rx] = core::oneshot<HelmActionResult>();
    auto run = [](core::Task<HelmActionResult> task, core::OneshotSender<HelmActionResult> tx) -> core::Task<> {
        HelmActionResult result = co_await std::move(task);
        tx.send(std::move(result));
    };
    core::spawn(core::background_executor(), run(std::move(action), std::move(tx))).detach();
    await_helm_action(cx, std::move(rx));
}

}  // namespace

void await_helm_action(WorkspaceCx& cx, core::OneshotReceiver<HelmActionResult> rx) {
    cx.spawn([rx = std::move(rx)](gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
          std::optional<HelmActionResult> result = co_await rx;
          // A task that stopped without a word must not leave the card busy.
          if (!result) result = std::string("Helm action ended without a result");
          self.update([&](Workspace& w, WorkspaceCx& c) { finish_helm_action(w, c, std::move(*result)); });
      }).detach();
}

namespace {

template <class Form>
DockConfirmText helm_card_text(Workspace& ws, const DockConfirm& pending, SshButtonVariant variant) {
    const HelmConfirmText text = helm_confirm_text(std::get<Form>(pending), helm_state(ws).history,
                                                   kube::find_helm_executable().has_value());
    DockConfirmText out;
    out.title = text.title;
    out.detail = text.detail;
    out.label = text.label;
    out.variant = variant;
    out.runnable = text.runnable;
    return out;
}

}  // namespace

void raise_dock_confirm(Workspace& ws, WorkspaceCx& cx, HelmRollbackConfirm c) {
    raise_dock_confirm(
        ws, cx, std::move(c),
        [](Workspace& w, const DockConfirm& p) {
            return helm_card_text<HelmRollbackConfirm>(w, p, SshButtonVariant::Warning);
        },
        [](Workspace& w, WorkspaceCx& x, const DockConfirm& p) {
            confirm_helm_rollback(w, x, std::get<HelmRollbackConfirm>(p));
        });
}

void raise_dock_confirm(Workspace& ws, WorkspaceCx& cx, HelmUninstallConfirm c) {
    raise_dock_confirm(
        ws, cx, std::move(c),
        [](Workspace& w, const DockConfirm& p) {
            return helm_card_text<HelmUninstallConfirm>(w, p, SshButtonVariant::Danger);
        },
        [](Workspace& w, WorkspaceCx& x, const DockConfirm& p) {
            confirm_helm_uninstall(w, x, std::get<HelmUninstallConfirm>(p));
        });
}

void ask_helm_rollback(Workspace& ws, WorkspaceCx& cx, const kube::ResourceRow& row, std::int64_t revision) {
    const std::string context = ws.row_context_name(row.id);  // a mesh row's own cluster
    if (refuse_read_only(ws, cx, context)) return;
    const HelmState& st = helm_state(ws);
    const kube::HelmRevision* target = nullptr;
    for (const auto& r : st.history)
        if (r.version == revision) {
            target = &r;
            break;
        }
    if (!target) return;
    HelmRollbackConfirm c;
    c.ns = row.ns.value_or("default");
    c.release = row.name;
    c.hooks = rollback_hooks(target->release);
    c.revision = revision;
    c.next_revision = st.history.front().version + 1;
    c.context = context;
    c.demo = ws.context_is_demo(context);
    raise_dock_confirm(ws, cx, std::move(c));
}

void ask_helm_uninstall(Workspace& ws, WorkspaceCx& cx, const kube::ResourceRow& row) {
    const std::string context = ws.row_context_name(row.id);  // a mesh row's own cluster
    if (refuse_read_only(ws, cx, context)) return;
    const HelmState& st = helm_state(ws);
    HelmUninstallConfirm c;
    c.ns = row.ns.value_or("default");
    c.release = row.name;
    if (!st.history.empty() && st.history_key == row.id) c.hooks = delete_hooks(st.history.front().release);
    c.context = context;
    c.demo = ws.context_is_demo(context);
    raise_dock_confirm(ws, cx, std::move(c));
}

void raise_rollback_override(Workspace& ws, WorkspaceCx& cx, const kube::ResourceRow& row) {
    const std::string context = ws.row_context_name(row.id);  // a mesh row's own cluster
    // A start-up card that could only be refused is not raised, and unlike
    // the history row's button nothing is said: no one asked for it.
    if (ws.is_read_only(cx, context)) return;
    // At start-up no frame has synced the Release tab yet; the demo cluster's
    // history is made at once, so the card names this row's revisions.
    sync_helm_history(ws, row, cx);
    const HelmState& st = helm_state(ws);
    HelmRollbackConfirm c;
    // As the history row's rollback: a release without a namespace is stored in
    // "default", and an empty one would aim the revision reads at no namespace.
    c.ns = row.ns.value_or("default");
    c.release = row.name;
    c.revision = st.history.size() >= 2 ? st.history[1].version : 1;
    c.next_revision = st.history.empty() ? 2 : st.history.front().version + 1;
    c.context = context;
    c.demo = ws.context_is_demo(context);
    raise_dock_confirm(ws, cx, std::move(c));
}

bool rollback_held_history(std::vector<kube::HelmRevision>& history, const std::string& release, std::int64_t target,
                           const std::string& now) {
    const kube::HelmRevision* wanted = nullptr;
    for (const auto& r : history)
        if (r.version == target) {
            wanted = &r;
            break;
        }
    if (!wanted) return false;
    const kube::HelmRevision newest = history.front();
    nlohmann::ordered_json record = kube::rollback_release_record(newest.release, wanted->release, now);
    for (auto& r : history)
        if (r.status == "deployed") {
            kube::set_release_status(r.release, "superseded");
            r.status = "superseded";
        }
    kube::set_release_status(record, "deployed", "Rollback to " + std::to_string(target));
    const std::int64_t version = newest.version + 1;
    history.insert(history.begin(),
                   kube::HelmRevision::from_release(std::move(record), kube::release_secret_name(release, version)));
    return true;
}

void confirm_helm_rollback(Workspace& ws, WorkspaceCx& cx, const HelmRollbackConfirm& c) {
    DockConfirmState& s = dock_confirm(ws);
    if (ws.is_read_only(cx, c.context)) {
        s.pending.reset();
        ws.show_error_toast(cx, "Read-only mode");
        cx.notify();
        return;
    }
    s.busy = true;
    if (c.demo) {
        HelmState& st = helm_state(ws);
        // A target no longer held is reported as such, never as a rollback done.
        const bool held = rollback_held_history(st.history, c.release, c.revision,
                                                kube::local_rfc3339(std::chrono::system_clock::now(), true));
        if (held) {
            if (ws.demo_helm) ws.demo_helm->keep(c.context, c.ns, c.release, st.history);
            // The demo's rule leaves the release row as it was; the row would then call
            // current a revision the history beside it lists as superseded, a plainly
            // wrong row: it follows the kept history, as a real cluster's reload does.
            show_kept_demo_revisions(ws);
            // Other windows showing the release read the kept history at their next frame: ask for one.
            gui::App& app = cx;
            app.refresh_windows();
        }
        s.busy = false;
        s.pending.reset();
        ws.show_toast(cx, held ? "Rolled back " + c.release + " to revision " + std::to_string(c.revision)
                               : "revision " + std::to_string(c.revision) + " of " + c.release + " not found",
                      std::nullopt, std::nullopt, held ? ToastKind::Done : ToastKind::Failure);
        cx.notify();
        return;
    }
    start_helm_action(cx, helm_rollback_task(c.context, c.ns, c.release, c.revision));
    cx.notify();
}

void confirm_helm_uninstall(Workspace& ws, WorkspaceCx& cx, const HelmUninstallConfirm& c) {
    DockConfirmState& s = dock_confirm(ws);
    if (ws.is_read_only(cx, c.context)) {
        s.pending.reset();
        ws.show_error_toast(cx, "Read-only mode");
        cx.notify();
        return;
    }
    s.busy = true;
    if (c.demo) {
        s.busy = false;
        s.pending.reset();
        ws.show_error_toast(cx, "The demo cluster can't uninstall releases");
        cx.notify();
        return;
    }
    start_helm_action(cx, helm_uninstall_task(c.context, c.ns, c.release));
    cx.notify();
}

void finish_helm_action(Workspace& ws, WorkspaceCx& cx, HelmActionResult result) {
    DockConfirmState& s = dock_confirm(ws);
    s.busy = false;
    s.pending.reset();
    if (auto* failed = std::get_if<std::string>(&result))
        ws.show_error_toast(cx, std::move(*failed));
    else {
        const auto& done = std::get<kube::ReleaseActionOutcome>(result);
        ws.show_toast(cx, done.message + (done.via_helm ? " (via helm)" : ""));
    }
    HelmState& st = helm_state(ws);
    st.history_key.reset();
    st.reselect.reset();
    if (const kube::ResourceRow* row = ws.selected_resource(); row && row->kind == kube::ResourceKind::HelmReleases)
        st.reselect = HelmReselect{row->id, ws.row_context_name(row->id), row->ns, row->name};
    ws.load_snapshot(cx);
    cx.notify();
}

void keep_helm_release_selected(Workspace& ws, WorkspaceCx& cx) {
    if (!ws.helm || !ws.helm->reselect) return;
    HelmState& st = *ws.helm;
    const HelmReselect wanted = *st.reselect;
    const bool reloaded = !ws.loading && !ws.refresh_in_flight;
    if (ws.selected_key != wanted.key) {  // the user chose another row meanwhile
        st.reselect.reset();
        return;
    }
    if (ws.selected_resource()) {  // the old row is still shown, or the key held
        if (reloaded) st.reselect.reset();
        return;
    }
    for (const auto& row : ws.snapshot.rows(kube::ResourceKind::HelmReleases))
        if (row.name == wanted.name && row.ns == wanted.ns && ws.row_context_name(row.id) == wanted.context) {
            st.reselect.reset();
            ws.select_resource(cx, row.id);
            return;
        }
    if (reloaded) st.reselect.reset();
}

core::Task<HelmActionResult> helm_rollback_task(std::string context, std::string ns, std::string release,
                                                std::int64_t revision) {
    auto rolling = kube::rollback_release(context, ns, release, revision);
    auto ours = co_await std::move(rolling);
    std::string message = "Rolled back " + release + " to revision " + std::to_string(revision) + " with helm";
    auto settling = settle(std::move(ours), kube::helm_rollback_args(release, revision, ns, context), std::move(message));
    co_return co_await std::move(settling);
}

core::Task<HelmActionResult> helm_uninstall_task(std::string context, std::string ns, std::string release) {
    auto removing = kube::uninstall_release(context, ns, release);
    auto ours = co_await std::move(removing);
    std::string message = "Uninstalled " + release + " with helm";
    auto settling = settle(std::move(ours), kube::helm_uninstall_args(release, ns, context), std::move(message));
    co_return co_await std::move(settling);
}

}  // namespace kelmo::app
