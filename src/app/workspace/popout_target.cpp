#include "app/workspace/popout_target.h"

#include <array>
#include <utility>
#include <vector>

#include "core/whitespace.h"

namespace kelmo::app {

InspectorTab inspector_tab_from_name(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, InspectorTab>, 7> kTabs{{
        {"yaml", 1}, {"logs", 2}, {"exec", 3}, {"instances", 4}, {"events", 5}, {"release", 6}, {"describe", 7}}};
    for (const auto& [n, tab] : kTabs)
        if (n == name) return tab;
    return 0;
}

std::optional<PopoutTarget> parse_popout_target(std::string_view text) {
    text = core::trim_whitespace(text);
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    if (fields.size() < 6 || fields[0] != "v1") return std::nullopt;
    auto view = kube::kind_from_popout_name(fields[1]);
    if (!view || fields[3].empty() || fields[5].empty()) return std::nullopt;
    PopoutTarget target;
    target.view = *view;
    target.tab = inspector_tab_from_name(fields[2]);
    target.context = std::string(fields[3]);
    // Empty or "-": no namespace, also for a namespaced kind. The window then finds the one row of
    // that name rather than call it gone (Workspace::resolve_popout_target): the "no longer exists"
    // card reads a target without a namespace as cluster-scoped, and would be wrong for a present pod.
    if (!fields[4].empty() && fields[4] != "-") target.ns = std::string(fields[4]);
    target.name = std::string(fields[5]);
    if (fields.size() > 6) target.extra = std::string(fields[6]);
    return target;
}

std::string popout_title(const PopoutTarget& target) {
    return target.name + " \u00b7 " + std::string(kube::window_label(target.view));
}

}  // namespace kelmo::app
