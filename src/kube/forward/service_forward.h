#pragma once
// A .kelmo forward: one listener per port of a ForwardSpec on the forward's
// own loopback address (the service port, plus 8000 below 1024); every
// connection goes to a ready pod behind the object, as a stream pair in the
// forward's SPDY session with that pod (a WebSocket stream of its own where
// the server has no session). Pods are chosen in turn and kept for 10
// seconds.
// On the demo cluster every connection gets a small page instead.
//
//   ServiceForwardRequest req{context, spec, claim_forward_address(), demo};
//   auto [tx, rx] = core::oneshot<Result<RunningServiceForward>>();
//   core::spawn(core::background_executor(), run_service_forward(req, std::move(tx))).detach();
//   // the report: where each port listens, and the live record to draw
//   // dropping the report closes the listeners; relayed connections run on
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/forward/forward_address.h"
#include "kube/forward/forward_spec.h"

namespace kelmo::kube {

class ForwardStop;

// Written by the relays, read by the view every frame.
class ServiceForwardLive {
public:
    std::optional<std::string> target() const;
    void set_target(std::string pod);
    std::optional<std::string> problem() const;
    void set_problem(std::optional<std::string> text);
    std::atomic<std::uint32_t> open_connections{0};

private:
    mutable std::mutex target_mutex_;
    std::optional<std::string> target_;
    mutable std::mutex problem_mutex_;
    std::optional<std::string> problem_;
};

struct BoundPort {
    std::uint16_t service_port = 0;
    std::string address;
    std::uint16_t local_port = 0;
    friend bool operator==(const BoundPort&, const BoundPort&) = default;
};

struct ServiceForwardRequest {
    ServiceForwardRequest(std::string c, ForwardSpec s, std::shared_ptr<AddressLease> l, bool d)
        : context(std::move(c)), spec(std::move(s)), lease(std::move(l)), demo(d) {}
    std::string context;
    ForwardSpec spec;
    // The address to try first; none: 127.0.0.1 and no name.
    std::shared_ptr<AddressLease> lease;
    bool demo = false;
};

class RunningServiceForward {
public:
    RunningServiceForward(ForwardSpec spec, std::shared_ptr<AddressLease> lease, std::vector<BoundPort> bound,
                          std::shared_ptr<ServiceForwardLive> live, std::shared_ptr<ForwardStop> stop);
    RunningServiceForward(RunningServiceForward&&) noexcept;
    RunningServiceForward& operator=(RunningServiceForward&&) noexcept;
    // Closes the listeners.
    ~RunningServiceForward();

    ForwardSpec spec;
    // The address it ended up on (another one than asked when that one
    // clashed with other programs); none for 127.0.0.1.
    std::shared_ptr<AddressLease> lease;
    std::vector<BoundPort> bound;  // in the spec's port order
    std::shared_ptr<ServiceForwardLive> live;

    std::string address() const { return lease ? lease->address() : "127.0.0.1"; }

private:
    std::shared_ptr<ForwardStop> stop_;
};

// Sends exactly one outcome into reply.
core::Task<void> run_service_forward(ServiceForwardRequest request,
                                     core::OneshotSender<Result<RunningServiceForward>> reply);

// The service port plus 8000 below 1024.
std::uint16_t service_forward_local_port(std::uint16_t service_port);
// The demo cluster's page for a forward.
std::string demo_service_page(const ForwardSpec& spec);

}  // namespace kelmo::kube
