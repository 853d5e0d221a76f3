#pragma once
// The workspace's .kelmo forwards: the rows in start order, the name rule
// flag and its setup, and the texts the view and the toasts derive from a
// row. The engine is kube/forward; the process's name table and responder
// are shared by every window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/forward/forward_spec.h"
#include "kube/forward/service_forward.h"
#include "kube/resource_row.h"

namespace kelmo::platform {
class NameRule;
}

namespace kelmo::app {

struct ServiceForward {
    kube::ForwardSpec spec;
    std::optional<kube::RunningServiceForward> running;
    std::string context;
    std::optional<std::string> start_error;
    std::uint64_t id = 0;
    // 127.77.0.i while it has an address of its own, else 127.0.0.1; the
    // lease holds the address for as long as the row lives.
    std::string address = "127.0.0.1";
    std::shared_ptr<kube::AddressLease> lease;
    bool named = false;  // its name is in the process's table for `address`
};

struct PortLink {
    std::uint16_t service_port = 0;
    std::string text;  // host:port
    friend bool operator==(const PortLink&, const PortLink&) = default;
};

std::string service_forward_title(const ServiceForward& row);
std::vector<PortLink> service_forward_port_links(const ServiceForward& row);
std::optional<std::string> service_forward_open_url(const ServiceForward& row);
// The open URL, else the first link.
std::optional<std::string> service_forward_copy_text(const ServiceForward& row);
std::optional<std::string> service_forward_problem(const ServiceForward& row);
// ":8080" or ":8080 → 80".
std::string forward_port_chip_text(std::uint16_t service_port, std::string_view link);
// The Services rows in that namespace (exactly; rows without one never match),
// in row order: their keys tell a mesh row's cluster.
std::vector<const kube::ResourceRow*> namespace_service_rows(const std::vector<kube::ResourceRow>& services,
                                                             std::string_view ns);

// Takes the row's name out of the process's table; the row itself stays.
void forget_service_forward_name(const ServiceForward& row);
// Empties the list, closing each forward's listeners, and forgets their names.
void clear_service_forwards(std::vector<ServiceForward>& rows);

struct PodForward;
// Every word of the lower-cased filter is in "name namespace local remote".
bool pod_forward_matches(std::string_view filter, const PodForward& forward);

struct KelmoForwardsState {
    KelmoForwardsState();
    KelmoForwardsState(KelmoForwardsState&&) noexcept;
    KelmoForwardsState& operator=(KelmoForwardsState&&) noexcept;
    ~KelmoForwardsState();

    // The rows in start order. Shared with the quit hook, which must not
    // update the workspace: quit may come from inside one of its updates.
    std::shared_ptr<std::vector<ServiceForward>> shared_rows = std::make_shared<std::vector<ServiceForward>>();
    std::vector<ServiceForward>& rows() { return *shared_rows; }
    const std::vector<ServiceForward>& rows() const { return *shared_rows; }
    std::uint64_t next_id = 0;
    bool names_ready = false;
    bool setup_running = false;
    core::JoinHandle<> ticker;
    // The system's rule; tests put a fake here.
    std::shared_ptr<platform::NameRule> rule;
    // Starts the process's name responder, or gives its first outcome again;
    // tests put one that fails here.
    std::function<Result<std::uint16_t>()> start_responder;
    // The responder's failed bind is told once.
    bool responder_failure_shown = false;
};

}  // namespace kelmo::app
