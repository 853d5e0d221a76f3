#pragma once
// The usage record of one pod: what each container uses now, short CPU and
// memory histories, network rates and the fill of claim-backed volumes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelmo::kube {

// The history window: 0 one hour, 1 six hours, 2 twenty-four hours.
enum class UsageRange : std::uint8_t { Hour = 0, SixHours = 1, Day = 2 };

inline constexpr std::array<std::int64_t, 3> kUsageRangeSeconds{3600, 21600, 86400};
inline constexpr std::array<const char*, 3> kUsageRangeLabels{"1h", "6h", "24h"};

inline std::int64_t usage_range_seconds(UsageRange r) { return kUsageRangeSeconds[std::size_t(r) % 3]; }
inline const char* usage_range_label(UsageRange r) { return kUsageRangeLabels[std::size_t(r) % 3]; }

struct VolumeUsage {
    std::string name;
    std::optional<std::string> claim;
    double used_bytes = 0;
    double capacity_bytes = 0;
    friend bool operator==(const VolumeUsage&, const VolumeUsage&) = default;
};

struct ContainerUsage {
    std::optional<double> cpu;     // cores
    std::optional<double> memory;  // working-set bytes
    std::optional<double> cpu_throttled;  // 0..1, only when finite
    std::optional<double> ephemeral_storage;  // bytes
    std::string name;
    std::vector<double> cpu_history;
    std::vector<double> memory_history;
};

// A Prometheus-compatible server behind the API server's service proxy.
struct PromEndpoint {
    std::string ns;
    std::string service;
    std::string path_prefix;
    std::uint16_t port = 0;
    bool victoria_metrics = false;
    friend bool operator==(const PromEndpoint&, const PromEndpoint&) = default;
};

// What a caller already knows about the server: nothing yet (discover it),
// looked for and absent, or found.
struct EndpointHint {
    bool searched = false;
    std::optional<PromEndpoint> endpoint;

    static EndpointHint unknown() { return {}; }
    static EndpointHint absent() { return {true, std::nullopt}; }
    static EndpointHint found(PromEndpoint e) { return {true, std::move(e)}; }
    friend bool operator==(const EndpointHint&, const EndpointHint&) = default;
};

struct PodUsage {
    std::optional<double> network_rx;  // bytes per second
    std::optional<double> network_tx;
    std::vector<ContainerUsage> containers;
    std::vector<VolumeUsage> volumes;
    UsageRange range = UsageRange::Hour;
    // The server the numbers came from; absent when none was used.
    std::optional<PromEndpoint> endpoint;
};

}  // namespace kelmo::kube
