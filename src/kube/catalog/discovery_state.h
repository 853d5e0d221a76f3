#pragma once
// The discovery bookkeeping of a window: which context's resource list is
// held, whether a discovery runs, and which result is still the newest.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "kube/catalog/api_discovery.h"

namespace kelmo::kube {

inline constexpr std::string_view kNoContext = "no-context";

struct ApiDiscoveryState {
    std::uint64_t generation = 0;
    bool loading = false;
    std::string context;  // the context the running discovery was started for
    std::vector<ApiResourceEntry> resources = builtin_api_resources();
    std::vector<std::string> errors;
    std::optional<std::string> error;
    std::optional<std::string> discovered_for;

    // Whether entering a view that needs the resource list should start a discovery.
    bool needs_discovery(const std::string& current) const;
    // Starts one: for a demo context (or none) the catalogue is taken at once and
    // none is returned; otherwise the generation the task's result must carry.
    std::optional<std::uint64_t> begin(const std::optional<std::string>& current, bool demo);
    // Applies a finished discovery; false when it is stale (a newer one was
    // started) or was for another context than the current one, which ends
    // the wait without touching the list. A failure keeps the previous list
    // and its text; either way the context is recorded as answered.
    bool apply(std::uint64_t started, const std::string& for_context, const std::string& current,
               const Result<DiscoveryResult>& result);
};

}  // namespace kelmo::kube
