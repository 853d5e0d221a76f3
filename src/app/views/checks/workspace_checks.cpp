// The checks page's side load: the PodDisruptionBudget objects of each context
// it shows, as the table of their API resource type, fetched on the runtime.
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

// The contexts whose rows the page shows: each of a table of several
// clusters, else the current one.
std::vector<std::size_t> checked_contexts(const Workspace& ws) {
    if (ws.mesh_contexts.size() >= 2) return ws.mesh_contexts;
    return {ws.context_index};
}

}  // namespace

void Workspace::load_pod_disruption_budgets(WorkspaceCx& cx, bool force) {
    if (!deps.load_pdbs) return;
    for (const std::size_t i : checked_contexts(*this)) {
        const bool current = i == context_index;
        const std::string context = current ? current_context_name() : i < contexts.size() ? contexts[i].name : "";
        if (context.empty()) continue;
        load_context_budgets(cx, context, current ? current_is_demo() : contexts[i].demo, current, force);
    }
}

void Workspace::load_context_budgets(WorkspaceCx& cx, const std::string& context, bool demo, bool current, bool force) {
    auto& st = kb.checks;
    if (st.pdb_loading.contains(context)) return;
    if (!force && st.pdbs.contains(context)) return;
    std::optional<kube::ApiResourceEntry> type;
    if (!current || kb.api_resources.empty()) {
        // The catalogue held is the current context's only.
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
    st.pdb_loading.insert(context);
    auto task = deps.load_pdbs(context, demo, std::move(*type));
    auto running = std::make_shared<core::JoinHandle<Result<kube::PdbList>>>(
        core::spawn(core::background_executor(), std::move(task)));
    cx.spawn([running, context](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto result = co_await *running;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              auto& checks = w.kb.checks;
              // Also when the job ended without a result: a flag left set would stop every later load.
              checks.pdb_loading.erase(context);
              // A failed load leaves the budgets held as they were, without a message.
              if (!result || !*result) return;
              checks.pdbs.insert_or_assign(context, std::move(**result));
              c.notify();
          });
      }).detach();
}

}  // namespace kelmo::app
