/*
 * Derives titles, links, URLs and problem texts from a forward's row, and takes names out of the
 * process's table when forwards go. The port links are the base: the open URL picks one of them,
 * and the copy text falls back to the first.
 */
#include "app/records/kelmo_forwards.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "kube/forward/local_names.h"
#include "platform/name_rule.h"

namespace kelmo::app {
namespace {

// Ports whose protocol is not one a browser speaks.
constexpr std::array<std::uint16_t, 9> kNoUrlPorts = {22, 3306, 5432, 6379, 9042, 11211, 27017, 2181, 9092};

}  // namespace

KelmoForwardsState::KelmoForwardsState()
    : rule(platform::resolved_name_rule()), start_responder([] { return kube::ensure_name_responder(); }) {}
KelmoForwardsState::KelmoForwardsState(KelmoForwardsState&&) noexcept = default;
KelmoForwardsState& KelmoForwardsState::operator=(KelmoForwardsState&&) noexcept = default;
KelmoForwardsState::~KelmoForwardsState() = default;

std::string service_forward_title(const ServiceForward& row) {
    // On the shared loopback address the title is the service name and namespace, not the host
    // name.
    if (row.address == "127.0.0.1") return row.spec.name + "." + row.spec.ns;
    return row.spec.host_name();
}

std::vector<PortLink> service_forward_port_links(const ServiceForward& row) {
    std::vector<PortLink> links;
    if (!row.running) return links;
    for (const auto& b : row.running->bound) {
        // The host name is shown only for a port bound on the row's own address; a port bound
        // elsewhere shows the address it really has.
        const bool own = b.address == row.address && row.address != "127.0.0.1";
        links.push_back(PortLink{b.service_port, fmt::format("{}:{}", own ? row.spec.host_name() : b.address, b.local_port)});
    }
    return links;
}

std::optional<std::string> service_forward_open_url(const ServiceForward& row) {
    for (const auto& link : service_forward_port_links(row)) {
        // With service ports 5432 and 8443 the first is skipped and the second gives an https URL.
        if (std::find(kNoUrlPorts.begin(), kNoUrlPorts.end(), link.service_port) != kNoUrlPorts.end()) continue;
        const bool tls = link.service_port == 443 || link.service_port == 8443;
        return fmt::format("{}://{}", tls ? "https" : "http", link.text);
    }
    return std::nullopt;
}

std::optional<std::string> service_forward_copy_text(const ServiceForward& row) {
    if (auto url = service_forward_open_url(row)) return url;
    auto links = service_forward_port_links(row);
    if (!links.empty()) return links.front().text;
    return std::nullopt;
}

std::optional<std::string> service_forward_problem(const ServiceForward& row) {
    // A start error takes precedence over a problem of the running forward.
    if (row.start_error) return row.start_error;
    if (row.running && row.running->live) return row.running->live->problem();
    return std::nullopt;
}

std::string forward_port_chip_text(std::uint16_t service_port, std::string_view link) {
    const auto colon = link.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? link : link.substr(colon + 1);
    if (local == std::to_string(service_port)) return fmt::format(":{}", local);
    return fmt::format(":{} \u2192 {}", local, service_port);
}

void forget_service_forward_name(const ServiceForward& row) {
    // Name and address are both passed, so the row must still hold the address it was named with.
    if (row.named) kube::process_name_table()->remove_name(row.spec.host_name(), kube::parse_ipv4(row.address));
}

void clear_service_forwards(std::vector<ServiceForward>& rows) {
    // Moved out first: a listener that closes never sees a half-emptied list.
    std::vector<ServiceForward> gone = std::move(rows);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    rows.clear();
    // The names go while the rows still hold their address leases; the rows themselves are
    // destroyed on return.
    for (const auto& row : gone) forget_service_forward_name(row);
}

std::vector<const kube::ResourceRow*> namespace_service_rows(const std::vector<kube::ResourceRow>& services,
                                                             std::string_view ns) {
    // The pointers refer into the caller's vector and dangle once it is reallocated or destroyed.
    std::vector<const kube::ResourceRow*> out;
    for (const auto& row : services)
        if (row.ns && *row.ns == ns) out.push_back(&row);
    return out;
}

}  // namespace kelmo::app
