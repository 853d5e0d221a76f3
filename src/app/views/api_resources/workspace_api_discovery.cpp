// API discovery of the current context: started on entering the API
// resources page and by loads, applied only while still the newest.
#include "app/workspace/workspace.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

void Workspace::start_api_discovery(WorkspaceCx& cx) {
    const bool has_context = context_index < contexts.size();
    // A real context with no discovery function leaves everything untouched. A missing or demo
    // context goes on, as neither needs that function.
    if (has_context && !current_is_demo() && !deps.discover_api) return;
    const std::string name = current_context_name();
    const auto started = kb.discovery.begin(has_context ? std::optional<std::string>(name) : std::nullopt,
                                            !has_context || current_is_demo());
    // No generation means there is nothing to fetch: what the discovery state already holds is
    // copied to the workspace at once.
    if (!started) {
        kb.api_resources = kb.discovery.resources;
        kb.api_context = kb.discovery.discovered_for;
        apply_pending_kind_query(cx);
        cx.notify();
        return;
    }
    cx.spawn([name, generation = *started, discover_api = deps.discover_api](gui::WeakEntity<Workspace> self,
                                                                              gui::AsyncApp) -> core::Task<> {
          auto discover = core::spawn(core::background_executor(), discover_api(name));
          auto result = co_await discover;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              if (!result) return;
              // The user may have switched context or started another discovery during the wait,
              // so the generation and both names decide whether this result still counts.
              if (!w.kb.discovery.apply(generation, name, w.current_context_name(), *result)) return;
              // A failed result leaves the earlier list in place, yet the context is recorded and
              // the pending kind query still runs.
              if (result->ok()) w.kb.api_resources = w.kb.discovery.resources;
              w.kb.api_context = name;
              w.apply_pending_kind_query(c);
              c.notify();
          });
      }).detach();
    // Repaints now, so the page can show that loading has begun.
    cx.notify();
}

}  // namespace kelmo::app
