// The checks page's side load: the PodDisruptionBudget objects of the current
// context, as the table of their API resource type, fetched on the runtime.
#include "app/workspace/workspace.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

// The type when no catalogue is held yet.
kube::ApiResourceEntry builtin_pdb_type() {
    kube::ApiResourceEntry e;
    e.group = "policy";
    e.version = "v1";
    e.kind = "PodDisruptionBudget";
    e.plural = "poddisruptionbudgets";
    e.singular = "poddisruptionbudget";
    e.short_names = {"pdb"};
    e.verbs = {"list", "get", "delete"};
    e.namespaced = true;
    return e;
}

}  // namespace

void Workspace::load_pod_disruption_budgets(WorkspaceCx& cx, bool force) {
    auto& st = kb.checks;
    const std::string context = current_context_name();
    if (!deps.load_pdbs || st.pdb_loading) return;
    if (!force && st.pdb_cache && st.pdb_cache->context == context) return;
    std::optional<kube::ApiResourceEntry> type;
    if (kb.api_resources.empty()) {
        type = builtin_pdb_type();
    } else {
        // A cluster whose catalogue has no budgets is not asked for them.
        for (const auto& e : kb.api_resources)
            if (e.group == "policy" && e.plural == "poddisruptionbudgets") {
                type = e;
                break;
            }
    }
    if (!type) return;
    st.pdb_loading = true;
    auto task = deps.load_pdbs(context, current_is_demo(), std::move(*type));
    auto running = std::make_shared<core::JoinHandle<Result<kube::PdbList>>>(
        core::spawn(core::background_executor(), std::move(task)));
    cx.spawn([running, context](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto result = co_await *running;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              w.kb.checks.pdb_loading = false;
              // A failed load leaves the budgets held as they were, without a message.
              if (!result || !*result) return;
              w.kb.checks.pdb_cache = PdbCache{context, std::move(**result)};
              c.notify();
          });
      }).detach();
}

}  // namespace kelmo::app
