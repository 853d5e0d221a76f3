// The generic Resources view's delete: the starter's guards, the task on the
// shared runtime, and the report once every delete has ended.
#include <fmt/format.h>

#include <algorithm>

#include "app/workspace/generic_delete.h"
#include "app/workspace/palette_item.h"
#include "app/workspace/workspace.h"
#include "core/executor.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

bool Workspace::start_generic_delete(WorkspaceCx& cx, kube::ApiResourceEntry type,
                                     std::vector<GenericDeleteTarget> targets) {
    const std::string context = current_context_name();
    if (is_read_only(cx, context)) {
        show_error_toast(cx, "Read-only: delete is off");
        return false;
    }
    if (!kube::entry_has_verb(type, "delete")) {
        show_error_toast(cx, fmt::format("{} can't be deleted", pluralize(type.kind)));
        return false;
    }
    if (targets.empty() || !deps.delete_object_of_type) return false;
    auto task = generic_bulk_delete_task(context, type, targets, current_is_demo(), deps.delete_object_of_type);
    cx.spawn([task = std::move(task), targets = std::move(targets)](
                 gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
          auto running = core::spawn(core::background_executor(), std::move(task));
          auto result = co_await running;
          if (!result) co_return;  // ended without an outcome
          self.update([&](Workspace& w, WorkspaceCx& c) {
              w.finish_generic_delete(c, delete_outcome(*result, targets));
          });
      }).detach();
    return true;
}

void Workspace::finish_generic_delete(WorkspaceCx& cx, const DeleteOutcome& outcome) {
    show_toast(cx, delete_outcome_title(outcome), std::nullopt, std::nullopt,
               outcome.error ? ToastKind::Failure : ToastKind::Done);
    // Whatever the outcome, the list is fetched again and its rows may be
    // gone: the inspector lets go rather than point at a deleted object.
    selected_key.reset();
    stop_logs();
    stop_exec_session();
    cx.notify();
    load_dynamic_resources(cx);
}

void Workspace::reset_browser_state() {
    // No page may show the catalogue, lists or answers of the cluster being
    // left; a late answer of it is dropped by its generation or its context.
    snapshot.lists.erase(kube::ResourceKind::Dynamic);
    kb.dynamic_rows.clear();
    kb.api_resources.clear();
    kb.api_context.reset();
    kb.discovery.resources.clear();
    kb.discovery.errors.clear();
    kb.discovery.error.reset();
    kb.discovery.discovered_for.reset();
    kb.access_check.reset();
    kb.permissions_focus.reset();
    kb.xray.collapsed.clear();
    ++kb.xray.collapse_generation;
    kb.checks.report_cache.reset();
    kb.checks.rows_cache.reset();
}

}  // namespace kelmo::app
