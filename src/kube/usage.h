/*
 * Stores usage as plain figures that start at zero and files them in hash maps: pods under a
 * namespace and name pair, nodes under a single string.
 */
#pragma once
// Usage figures of pods and nodes, from the metrics API and the kubelets.
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kelmo::kube {

struct ResourceUsage {
    double cpu_cores = 0;
    double storage_gib = 0;
    double memory_gib = 0;
    friend bool operator==(const ResourceUsage&, const ResourceUsage&) = default;
};

struct PodKey {
    std::string ns;
    std::string name;
    friend bool operator==(const PodKey&, const PodKey&) = default;
};

struct PodKeyHash {
    std::size_t operator()(const PodKey& k) const noexcept {
        // Multiplying by 31 tells the two strings apart: a bare XOR would give zero for each pod
        // named like its namespace.
        return std::hash<std::string>{}(k.ns) * 31 ^ std::hash<std::string>{}(k.name);
    }
};

using PodUsageMap = std::unordered_map<PodKey, ResourceUsage, PodKeyHash>;
using NodeUsageMap = std::unordered_map<std::string, ResourceUsage>;
using NodeAllocatableMap = std::unordered_map<std::string, ResourceUsage>;

}  // namespace kelmo::kube
