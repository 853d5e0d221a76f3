#pragma once
// The two halves of an action: the job on the shared runtime, which never
// touches the workspace, and a detached foreground task that waits for its
// one outcome and hands it to a handler inside a workspace update. No
// outcome (the job was dropped) or no workspace: nothing happens.
#include <optional>
#include <utility>

#include "core/runtime.h"
#include "core/task.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

class Workspace;

// handler(Workspace&, gui::Context<Workspace>&, T&&)
template <class T, class Handler>
void spawn_result_task(gui::Context<Workspace>& cx, core::Task<T> job, Handler handler) {
    auto running = core::spawn(core::background_executor(), std::move(job));
    cx.spawn([running = std::move(running), handler = std::move(handler)](gui::WeakEntity<Workspace> self,
                                                                          gui::AsyncApp) mutable -> core::Task<> {
          std::optional<T> outcome = co_await running;
          if (!outcome) co_return;
          self.update([&](Workspace& w, gui::Context<Workspace>& c) { handler(w, c, std::move(*outcome)); });
      })
        .detach();
}

}  // namespace kelmo::app
