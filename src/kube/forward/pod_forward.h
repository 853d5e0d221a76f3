#pragma once
// Pod forwards: one local TCP port on 127.0.0.1 carried to one port of a pod
// that the forward keeps choosing afresh (a Pod, or the pods behind a
// Service or workload). Every accepted connection gets a stream pair in the
// forward's one SPDY session with that pod, which is opened once and again
// only when it ends, breaks, its pod is made anew under its name, or the
// forward moves to another pod (each connection reads its pod first); where the
// server has no SPDY session, each connection gets a WebSocket stream of its
// own. A watcher checks the pod every 4 seconds and moves on when it goes.
// On the demo cluster a local responder answers instead.
//
//   PodForwardRequest req;  // context, namespace, name, remote/local port, demo, kind
//   auto opened = co_await open_pod_forward(req);  // bind first, then the cluster
//   if (opened) show(opened->local_port, opened->state->status());
//   // dropping the handle (or stop()) closes the port and ends every relay
//
// The action engine's starts and the dialogs' forwards go through
// run_pod_forward_task, which reports once through a one-shot channel.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/forward/forward_target.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

struct PodForwardRequest {
    std::string context;
    std::string ns;
    std::string name;
    std::uint16_t remote_port = 0;  // container port; Service port for Services
    std::uint16_t local_port = 0;   // 0: the system chooses
    bool demo = false;
    ResourceKind kind = ResourceKind::Pods;
};

struct PodForwardStatus {
    enum class Kind { Starting, Active, Retrying, Stopped };
    Kind kind = Kind::Starting;
    std::string text;  // Retrying: why
    friend bool operator==(const PodForwardStatus&, const PodForwardStatus&) = default;
};

class ForwardStop;

// Shared by the handle, the accept loop, the watcher and every relay.
class PodForwardState {
public:
    std::atomic<std::uint64_t> active_connections{0};
    std::atomic<std::uint64_t> total_connections{0};
    std::atomic<std::uint64_t> bytes_from_pod{0};
    std::atomic<std::uint64_t> bytes_to_pod{0};

    PodForwardStatus status() const;
    void set_status(PodForwardStatus status);
    std::optional<ForwardTarget> current_target() const;
    void set_current_target(std::optional<ForwardTarget> target);

private:
    mutable std::mutex status_mutex_;
    PodForwardStatus status_;
    mutable std::mutex target_mutex_;
    std::optional<ForwardTarget> target_;
};

class PodForwardHandle {
public:
    PodForwardHandle(std::shared_ptr<PodForwardState> state, std::shared_ptr<ForwardStop> stop, std::uint16_t local_port);
    PodForwardHandle(PodForwardHandle&&) noexcept;
    PodForwardHandle& operator=(PodForwardHandle&&) noexcept;
    // Stops the forward.
    ~PodForwardHandle();

    const std::shared_ptr<PodForwardState>& state() const { return state_; }
    std::uint16_t local_port() const { return local_port_; }
    // Closes the local port and ends the watcher and every relay; Stopped after.
    void stop();

private:
    std::shared_ptr<PodForwardState> state_;
    std::shared_ptr<ForwardStop> stop_;
    std::uint16_t local_port_ = 0;
};

core::Task<Result<PodForwardHandle>> open_pod_forward(PodForwardRequest request);
// Opens and sends the outcome; a handle nobody receives is stopped at once.
core::Task<void> run_pod_forward_task(PodForwardRequest request, core::OneshotSender<Result<PodForwardHandle>> reply);

// The demo responder's reply to every request head (99 bytes).
std::string demo_forward_reply();

}  // namespace kelmo::kube
