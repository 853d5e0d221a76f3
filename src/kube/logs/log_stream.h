#pragma once
// The stream task of one log request: finds the target's pods, runs one
// container stream per container and, when following, watches the pods for
// new ones, late starters, restarts and deletions. Everything travels as
// LogEvents on the request's channel; closing its receiver stops it all.
//
//   auto events = start_log_stream(request);
//   while (auto ev = co_await events.recv()) ...   // drop events to stop
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/logs/log_event.h"

namespace kelmo::kube {

class KubeClient;

// Init containers and regular ones; a requested name the pod lacks gives
// its first regular container instead.
std::vector<std::string> containers_to_stream(const nlohmann::ordered_json& pod,
                                              const std::optional<std::string>& container);

struct ContainerStart {
    bool started = false;
    std::int32_t restarts = 0;
};
// Started: the container's status records it running or terminated.
ContainerStart container_start_info(const nlohmann::ordered_json& pod, const std::string& container);

// Over a connected client; returns when the request is over.
core::Task<Result<void>> stream_pod_logs(std::shared_ptr<KubeClient> client, LogRequest request,
                                         core::Sender<LogEvent> tx);
// Connects to the request's context first; a failure ends in one Error event.
core::Task<void> spawn_log_stream(LogRequest request, core::Sender<LogEvent> tx);

// Spawns spawn_log_stream on the runtime; dropping or closing the receiver aborts it.
core::Receiver<LogEvent> start_log_stream(LogRequest request);
// The same over a given client (tests, callers holding one).
core::Receiver<LogEvent> start_log_stream(std::shared_ptr<KubeClient> client, LogRequest request);

}  // namespace kelmo::kube
