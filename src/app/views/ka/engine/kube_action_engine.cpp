// The program's action engine: carries out the confirmed dialogs and the row
// operations that need none, each as a job with its result task.
#include <fmt/format.h>

#include "app/views/ka/engine/action_starters.h"
#include "app/views/ka/engine/dialog_forwards.h"
#include "app/views/ka/engine/drain_runner.h"
#include "app/views/ka/engine/result_task.h"
#include "app/workspace/action_engine.h"
#include "app/workspace/dialog_contents.h"
#include "app/workspace/dialog_tasks.h"
#include "app/workspace/generic_delete.h"
#include "app/workspace/palette_item.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

namespace {

bool all_pods(const std::vector<ActionTarget>& targets) {
    return std::all_of(targets.begin(), targets.end(),
                       [](const auto& t) { return t.kind == kube::ResourceKind::Pods; });
}

// The context the dialog was opened for, which it names: a switch made while it is open
// never sends its action to another cluster.
ActingContext modal_context(const ActionModal& modal) { return ActingContext{modal.context, modal.demo}; }

class KubeActionEngine final : public ActionEngine {
public:
    void submit_action_modal(Workspace& ws, gui::Window& window, WorkspaceCx& cx) override {
        auto& d = ws.action_dialogs;
        if (!d.action_modal) return;
        const ActionModal modal = *d.action_modal;
        // A delete of the Resources view's objects closes and says so itself.
        const auto* del = std::get_if<dialog::Delete>(&modal.dialog);
        const bool dynamic = del && std::any_of(del->targets.begin(), del->targets.end(), [](const ActionTarget& t) {
                                 return t.kind == kube::ResourceKind::Dynamic;
                             });
        // The context can turn read-only while its dialog is open: a change is refused here
        // rather than left to fail on the cluster. Forwards, their load runs and the drain's
        // progress change nothing there and go on.
        if (ws.is_read_only(cx, modal.context) && !dynamic && !std::holds_alternative<dialog::PortForward>(modal.dialog) &&
            !std::holds_alternative<dialog::Benchmark>(modal.dialog) &&
            !std::holds_alternative<dialog::Draining>(modal.dialog)) {
            ws.show_error_toast(cx, "Read-only");
            return;
        }
        std::visit([&](const auto& v) { submit(ws, window, cx, modal, v); }, modal.dialog);
    }

    void restart_workloads(Workspace& ws, WorkspaceCx& cx, std::vector<ActionTarget> targets) override {
        app::restart_workloads(ws, cx, std::move(targets));
    }

    void run_operation(Workspace& ws, gui::Window& window, WorkspaceCx& cx, RowOperation op,
                       const kube::ResourceRow& row) override {
        const std::string ns = row.ns.value_or("default");
        switch (op) {
            case RowOperation::Popout: ws.open_popout(cx, row, kTabOverview); break;
            case RowOperation::Forward:
                ws.forward_resource_on(cx, row.kind, row.object, ws.row_context_name(row.id));
                break;
            case RowOperation::ForwardNamespace: ws.forward_namespace(cx, row.name, ws.row_cluster(row.id)); break;
            case RowOperation::EditYaml: ws.begin_yaml_edit(row, window, cx); break;
            case RowOperation::Uncordon: spawn_cordon(cx, row_acting_context(ws, row.id), row.name, false); break;
            case RowOperation::Resume: spawn_suspend(cx, row_acting_context(ws, row.id), ns, row.name, false); break;
            case RowOperation::Restart: restart_resource(ws, cx, row_acting_context(ws, row.id), row.kind, ns, row.name); break;
            case RowOperation::Attach: open_terminal(ws, cx, row.id, true); break;
        }
    }

private:
    // The inspector's Shell tab on that row: an attach for a pod, the node shell for a node.
    static void open_terminal(Workspace& ws, WorkspaceCx& cx, const std::string& key, bool attach) {
        if (attach) ws.inspector.attach_target = key;
        else ws.inspector.node_shell_target = key;
        const bool moved = !ws.selected_key || *ws.selected_key != key;
        if (moved) ws.select_resource(cx, key);
        // On the open Exec tab the move itself started the session (a second
        // start would make a second node-shell pod).
        if (ws.inspector_tab != kTabExec) ws.select_inspector_tab(cx, kTabExec);
        else if (!moved) ws.start_exec_session(cx);
    }

    static void submit(Workspace& ws, gui::Window& window, WorkspaceCx& cx, const ActionModal&,
                       const dialog::DebugNode& debug) {
        ws.close_action_modal(window, cx);
        open_terminal(ws, cx, debug.key, false);
    }

    static void submit(Workspace& ws, gui::Window&, WorkspaceCx& cx, const ActionModal& modal,
                       const dialog::PortForward& forward) {
        submit_port_forward_dialog(ws, cx, modal, forward);
    }

    static void submit(Workspace& ws, gui::Window&, WorkspaceCx& cx, const ActionModal&,
                       const dialog::Benchmark& benchmark) {
        submit_benchmark_dialog(ws, cx, benchmark);
    }

    template <class Dialog>
    static void submit(Workspace&, gui::Window&, WorkspaceCx&, const ActionModal&, const Dialog&) {}

    static void submit(Workspace& ws, gui::Window& window, WorkspaceCx& cx, const ActionModal& modal,
                       const dialog::Cordon& cordon) {
        ws.close_action_modal(window, cx);
        spawn_cordon(cx, modal_context(modal), cordon.node, true);
    }

    static void submit(Workspace& ws, gui::Window& window, WorkspaceCx& cx, const ActionModal& modal,
                       const dialog::Suspend& suspend) {
        ws.close_action_modal(window, cx);
        spawn_suspend(cx, modal_context(modal), suspend.ns, suspend.name, true);
    }

    static void submit(Workspace& ws, gui::Window& window, WorkspaceCx& cx, const ActionModal& modal,
                       const dialog::TriggerJob& trigger) {
        ws.close_action_modal(window, cx);
        spawn_trigger_job(cx, modal_context(modal), trigger.ns, trigger.name);
    }

    // Objects of the generic Resources view: deleted through their listed type.
    static void submit_dynamic_delete(Workspace& ws, WorkspaceCx& cx, const dialog::Delete& del) {
        std::vector<GenericDeleteTarget> pairs;
        for (const auto& t : del.targets) pairs.push_back({t.name, t.ns});
        if (!ws.kb.dynamic_resource) return;
        // The starter refuses a read-only context and a type without the delete verb.
        if (ws.start_generic_delete(cx, *ws.kb.dynamic_resource, std::move(pairs))) ws.clear_checked(cx);
    }

    static void submit(Workspace& ws, gui::Window& window, WorkspaceCx& cx, const ActionModal& modal,
                       const dialog::Delete& del) {
        ws.close_action_modal(window, cx);
        if (std::any_of(del.targets.begin(), del.targets.end(),
                        [](const ActionTarget& t) { return t.kind == kube::ResourceKind::Dynamic; })) {
            submit_dynamic_delete(ws, cx, del);
            return;
        }
        ws.clear_checked(cx);
        if (del.targets.size() >= 2)
            ws.show_toast(cx, all_pods(del.targets) ? fmt::format("Killing {} pods\u2026", del.targets.size())
                                                    : fmt::format("Deleting {} resources\u2026", del.targets.size()));
        std::optional<std::string> selected;
        if (const auto* row = ws.selected_resource()) selected = row->name;
        auto job = bulk_delete_task(modal.context, del.targets, del.force, del.cascade, modal.demo);
        spawn_result_task(cx, std::move(job),
                          [targets = del.targets, selected](Workspace& w, WorkspaceCx& c, std::vector<Status> outcomes) {
                              finish_delete(w, c, targets, selected, outcomes);
                          });
    }

    static void submit(Workspace& ws, gui::Window& window, WorkspaceCx& cx, const ActionModal& modal,
                       const dialog::Drain& drain) {
        auto& d = ws.action_dialogs;
        auto grace = drain_grace_period(d.drain_grace_input.read().content());
        auto timeout = parse_count_field(d.drain_timeout_input.read().content(), 300, 1, 86400);
        if (field_message(grace) || field_message(timeout)) return;  // the fields say why
        kube::DrainOptions options;
        options.grace_period_secs = std::get<std::optional<std::uint32_t>>(grace);
        options.timeout = std::chrono::seconds(std::get<std::uint64_t>(timeout));
        options.ignore_daemonsets = drain.options.ignore_daemonsets;
        options.delete_emptydir_data = drain.options.delete_emptydir_data;
        options.force = drain.options.force;
        start_drain(ws, cx, modal_context(modal), drain.node, options);
        ws.open_action_modal(window, cx, dialog::Draining{});
    }

    static void submit(Workspace& ws, gui::Window& window, WorkspaceCx& cx, const ActionModal&, const dialog::Draining&) {
        auto& progress = ws.action_dialogs.drain_progress;
        if (!progress || progress->blocked.empty()) {
            ws.close_action_modal(window, cx);
            return;
        }
        std::string node = progress->node;
        progress.reset();
        DrainOptions all_on;
        all_on.ignore_daemonsets = all_on.delete_emptydir_data = all_on.force = true;
        ws.open_action_modal(window, cx, dialog::Drain{all_on, std::move(node)});
    }

    static void submit(Workspace& ws, gui::Window&, WorkspaceCx& cx, const ActionModal& modal,
                       const dialog::SetImage& image) {
        auto& d = ws.action_dialogs;
        const std::string text = d.image_input.read().content();
        if (validate_image(text)) return;  // the field shows why; nothing is sent
        if (image.container_index >= image.containers.size()) return;
        const auto& container = image.containers[image.container_index];
        d.dialog_busy = true;
        d.dialog_error.reset();
        const std::uint64_t generation = d.action_modal_generation;
        const std::string trimmed = trimmed_image(text);
        SetImageRequest request(image.kind, image.ns, image.name, container.name, container.init, text);
        auto work = set_image_task(modal.context, std::move(request), modal.demo);
        auto running = core::spawn(core::background_executor(), std::move(work));
        // Not spawn_result_task: a job that ends without an outcome must still end "Working…" (and says nothing).
        cx.spawn([running = std::move(running), generation, name = image.name, trimmed](
                     gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
              std::optional<Status> outcome = co_await running;
              self.update([&](Workspace& w, WorkspaceCx& c) {
                  if (outcome) return finish_set_image(w, c, generation, name, trimmed, *outcome);
                  auto& d = w.action_dialogs;
                  if (d.action_modal && d.action_modal_generation == generation) d.dialog_busy = false;
                  c.notify();
              });
          })
            .detach();
    }
};

}  // namespace

std::shared_ptr<ActionEngine> dialog_task_engine() { return std::make_shared<KubeActionEngine>(); }

}  // namespace kelmo::app
