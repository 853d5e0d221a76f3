/*
 * Turns environment settings and saved preferences into the starting state: context, mesh, view,
 * grouping, mode, log tail and zoom. Unknown input is answered with a fallback, an empty optional
 * or a dropped entry instead of an error. Only mode_at_start reads the environment itself; the
 * others work on what they are passed. Context results are indexes into the given list, so they
 * hold only while that list keeps its order.
 */
#include "app/workspace/startup_overrides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/records/env_overrides.h"
#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::app {

using kube::ResourceKind;

// Matches exactly, in lower case; anything else gives none, so a caller can go on to try other
// names.
std::optional<ResourceKind> builtin_view_name(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, ResourceKind>, 11> kViews{{
        {"pods", ResourceKind::Pods},
        {"helm", ResourceKind::HelmReleases},
        {"crds", ResourceKind::Crds},
        {"argo", ResourceKind::ArgoApps},
        {"nodes", ResourceKind::Nodes},
        {"events", ResourceKind::Events},
        {"secrets", ResourceKind::Secrets},
        {"services", ResourceKind::Services},
        {"forwards", ResourceKind::KelmoForwards},
        {"deployments", ResourceKind::Deployments},
        {"portforwards", ResourceKind::PortForwards},
    }};
    for (const auto& [n, kind] : kViews)
        if (n == name) return kind;
    return std::nullopt;
}

std::optional<ResourceKind> page_view_name(std::string_view name) {
    if (name == "api" || name == "api-resources") return ResourceKind::ApiResources;
    if (name == "xray") return ResourceKind::Xray;
    if (name == "checks" || name == "popeye") return ResourceKind::Checks;
    if (name == "rbac" || name == "permissions") return ResourceKind::Permissions;
    return std::nullopt;
}

ResourceKind start_view_kind(StartView view) {
    switch (view) {
        case StartView::Overview: return ResourceKind::Overview;
        case StartView::Pods: return ResourceKind::Pods;
        case StartView::Deployments: return ResourceKind::Deployments;
        case StartView::Nodes: return ResourceKind::Nodes;
        case StartView::Services: return ResourceKind::Services;
        case StartView::Events: return ResourceKind::Events;
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return ResourceKind::Overview;
}

namespace {

// An unknown name opens the first context by name. The list itself is current-first
// (context_list.cpp), so its entry 0 is the current context, and falling back to that
// would make a mistyped name look like no override at all.
std::size_t first_by_name(const std::vector<kube::ContextInfo>& contexts) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < contexts.size(); ++i)
        if (!contexts[i].demo && (!best || contexts[i].name < contexts[*best].name)) best = i;
    // An empty list, or one with nothing but demo contexts, gives 0.
    return best.value_or(0);
}

}  // namespace

// A set name wins over the current context. With contexts "b" (current) and "a", no setting gives
// 0, "a" gives 1, and the unknown "x" also gives 1, the first by name. An empty list gives 0 too,
// so the result is not proof that an entry exists.
std::size_t choose_context_index(const std::optional<std::string>& kelmo_context,
                                 const std::vector<kube::ContextInfo>& contexts) {
    auto index_of = [&](auto pred) -> std::optional<std::size_t> {
        auto it = std::find_if(contexts.begin(), contexts.end(), pred);
        if (it == contexts.end()) return std::nullopt;
        return static_cast<std::size_t>(it - contexts.begin());
    };
    if (kelmo_context) {
        // The word is matched against the demo flag, not against names.
        if (*kelmo_context == "demo") return index_of([](const auto& c) { return c.demo; }).value_or(0);
        if (auto named = index_of([&](const auto& c) { return c.name == *kelmo_context; })) return *named;
        return first_by_name(contexts);
    }
    return index_of([](const auto& c) { return c.current; }).value_or(0);
}

// The result follows the order of the names, not of the contexts. Names that match no context are
// dropped, so it can be shorter than the input or empty.
std::vector<std::size_t> mesh_indexes(const std::vector<std::string>& names,
                                      const std::vector<kube::ContextInfo>& contexts) {
    std::vector<std::size_t> out;
    for (const auto& name : names) {
        for (std::size_t i = 0; i < contexts.size(); ++i) {
            const bool match = name == "demo" ? contexts[i].demo : contexts[i].name == name;
            if (!match) continue;
            // Keeps an index from appearing twice: "prod", "demo", "prod" gives two entries. The
            // break below applies to repeats as well, so a name stands only for its first match.
            if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
            break;
        }
    }
    return out;
}

// KELMO_MESH and KELMO_KA are cut here, trimmed, rather than split raw: raw pieces differ
// only by white space around a separator, which no context name or script step means, and
// trimmed, "prod, staging" names both contexts instead of prod and nothing.
std::vector<std::string> split_list_setting(std::string_view text, char separator) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const auto at = text.find(separator, start);
        const auto piece = core::trim_whitespace(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (!piece.empty()) out.emplace_back(piece);
        // The last piece has no separator behind it, so the loop ends here and not in its header;
        // empty text passes through once and gives an empty list.
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

std::optional<kube::GroupBy> parse_group_by(const std::vector<kube::GroupBy>& choices, std::string_view text) {
    for (const auto& choice : choices)
        if (core::ascii_iequal(choice.label(), text)) return choice;
    return std::nullopt;
}

// The three fixed names must match exactly and are taken without asking whether the view offers
// them. Other text is compared, ignoring case, with the labels of the view's own choices, and
// falls back to a default GroupBy.
kube::GroupBy group_by_override(std::string_view value, ResourceKind view) {
    using Tag = kube::GroupBy::Tag;
    if (value == "status") return kube::GroupBy::of(Tag::Status);
    if (value == "namespace") return kube::GroupBy::of(Tag::Namespace);
    if (value == "deployment") return kube::GroupBy::of(Tag::Deployment);
    return parse_group_by(kube::group_by_choices(view), value).value_or(kube::GroupBy{});
}

// The order of the checks is the precedence: Kubernetes-only from the environment, then from the
// settings, then popout, then the SSH and mode variables, and last the saved launch mode.
ModeAtStart mode_at_start(const AppSettings& settings, bool popout) {
    ModeAtStart mode;
    const auto kube_only = env_value("KELMO_KUBE_ONLY");
    const auto app_mode = env_value("KELMO_APP_MODE");
    if ((kube_only && (*kube_only == "1" || *kube_only == "yes" || *kube_only == "true")) ||
        (app_mode && *app_mode == "kube")) {
        // Only the environment marks the mode as fixed; the same choice from the settings leaves
        // that flag unset.
        mode.kube_only = mode.kube_only_fixed = true;
        return mode;
    }
    if (settings.kube_only) {
        mode.kube_only = true;
        return mode;
    }
    // A popout returns before any SSH choice is looked at, so neither the variables nor the last
    // mode apply to it.
    if (popout) return mode;
    if (env_is("KELMO_SSH_DEMO", "1") || env_present("KELMO_SSH_VIEW") || (app_mode && *app_mode == "ssh")) {
        mode.ssh = true;
    } else if (env_present("KELMO_APP_MODE")) {
        // A mode variable with another value still overrides the saved launch mode and selects the
        // Kubernetes side.
        mode.ssh = false;
    } else {
        switch (settings.launch_mode) {
            case LaunchMode::Last: mode.ssh = settings.last_ssh; break;
            case LaunchMode::Kubernetes: mode.ssh = false; break;
            case LaunchMode::Ssh: mode.ssh = true; break;
        }
    }
    return mode;
}

// Maps the line count to the position of a choice; a count without its own case lands on position
// 1.
std::uint8_t log_tail_choice(std::uint32_t log_tail) {
    switch (log_tail) {
        case 100: return 0;
        case 1000: return 2;
        case 5000: return 3;
        case 0: return 4;
        default: return 1;
    }
}

float clamp_zoom(float zoom) {
    // Both comparisons in std::clamp are false for NaN, so it would come back unchanged;
    // infinities do clamp to the limits.
    if (std::isnan(zoom)) return 1.0f;
    return std::clamp(zoom, 0.7f, 1.6f);
}

}  // namespace kelmo::app
