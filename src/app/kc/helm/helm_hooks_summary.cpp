/*
 * Picks the wanted events out of a release's hook events and joins them into one phrase.
 */
#include "app/kc/helm/helm_hooks_summary.h"

#include <algorithm>

#include "kube/helm_revision.h"

namespace kelmo::app {

std::optional<std::string> helm_hooks_summary(const nlohmann::ordered_json& release,
                                              const std::vector<std::string_view>& events) {
    std::vector<std::string> kept;
    // Every match: two hooks on one event name it twice.
    for (auto& name : kube::release_hook_events(release))
        if (std::find(events.begin(), events.end(), name) != events.end()) kept.push_back(std::move(name));
    // No match gives nullopt, not a bare " hooks", so callers can test the result to learn whether
    // hooks exist.
    if (kept.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Three matches read "a and b and c hooks".
        if (i > 0) out += " and ";
        out += kept[i];
    }
    return out + " hooks";
}

}  // namespace kelmo::app
