#pragma once
// The feed of one log request into the view: every 60 ms at most 25,000
// events go to Workspace::apply_log_batch, so a burst never holds the UI
// thread for more than one bounded batch.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/channel.h"
#include "core/task.h"
#include "gui/entity.h"
#include "kube/logs/log_event.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {
struct ResourceRow;
}

namespace kelmo::app {

class Workspace;

inline constexpr std::chrono::milliseconds kLogFeedInterval{60};
inline constexpr std::size_t kLogFeedBatch = 25'000;

// Same namespace, and the pod's controller has the workload's name or the
// pod's name starts with it and "-".
bool pod_belongs_to_workload(const kube::ResourceRow& pod, const kube::ResourceRow& workload);

class LogView;
// The positions of `visible` whose rows are on screen.
std::pair<std::size_t, std::size_t> log_visible_range(const LogView& view);

core::Task<void> feed_log_view(core::Receiver<kube::LogEvent> events, std::uint64_t request,
                               gui::WeakEntity<Workspace> self);

}  // namespace kelmo::app
