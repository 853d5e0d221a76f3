// The checks page's side load: the PodDisruptionBudget objects of the current
// context, fetched on the runtime and kept only while still the newest.
#include "app/workspace/workspace.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

void Workspace::load_pod_disruption_budgets(WorkspaceCx& cx) {
    if (current_is_demo() || !deps.load_pdbs) return;  // the demo cluster has none to fetch
    const std::uint64_t generation = ++kb.checks.pdb_generation;
    cx.spawn([context = current_context_name(), generation, load = deps.load_pdbs](gui::WeakEntity<Workspace> self,
                                                                                   gui::AsyncApp) -> core::Task<> {
          auto fetch = core::spawn(core::background_executor(), load(context));
          auto result = co_await fetch;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              // A failed or superseded load leaves the cache as it was.
              if (!result || !*result || generation != w.kb.checks.pdb_generation) return;
              w.kb.checks.pdb_cache = PdbCache{context, std::move(**result)};
              c.notify();
          });
      }).detach();
}

}  // namespace kelmo::app
