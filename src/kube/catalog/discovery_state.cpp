#include "kube/catalog/discovery_state.h"

namespace kelmo::kube {

bool ApiDiscoveryState::needs_discovery(const std::string& current) const {
    if (loading && context == current) return false;
    return discovered_for != current;
}

std::optional<std::uint64_t> ApiDiscoveryState::begin(const std::optional<std::string>& current, bool demo) {
    if (!current || demo) {
        resources = builtin_api_resources();
        errors.clear();
        error.reset();
        discovered_for = current.value_or(std::string(kNoContext));
        return std::nullopt;
    }
    ++generation;
    loading = true;
    context = *current;
    return generation;
}

bool ApiDiscoveryState::apply(std::uint64_t started, const std::string& for_context, const Result<DiscoveryResult>& result) {
    if (started != generation) return false;
    loading = false;
    if (result.ok()) {
        resources = result->resources;
        errors = result->errors;
        error.reset();
        discovered_for = for_context;
    } else {
        error = result.error().chain();
    }
    return true;
}

}  // namespace kelmo::kube
