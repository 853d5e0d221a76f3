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

bool ApiDiscoveryState::apply(std::uint64_t started, const std::string& for_context, const std::string& current,
                              const Result<DiscoveryResult>& result) {
    if (started != generation) return false;
    loading = false;
    // A switch to the demo cluster (or to none) takes the built-in list without
    // a new generation; the late answer of the context left must not replace it.
    if (for_context != current) return false;
    if (result.ok()) {
        resources = result->resources;
        errors = result->errors;
        error.reset();
    } else {
        error = result.error().chain();
    }
    // A failure counts as this context's answer too: the page shows its text
    // and a kind typed meanwhile is refused, instead of each load asking again.
    discovered_for = for_context;
    return true;
}

}  // namespace kelmo::kube
