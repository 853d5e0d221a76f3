#pragma once
// One group of the Argo CD applications page: its applications in name
// order and the application it is nested under.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kube/argo_app.h"

namespace kelmo::kube {

struct ArgoGroupKey {
    // In this order: applications owned by an ApplicationSet, children of a
    // parent application, applications of a project.
    enum class Kind : std::uint8_t { ApplicationSet, ParentApp, Project };
    Kind kind = Kind::Project;
    std::string key;
    friend auto operator<=>(const ArgoGroupKey&, const ArgoGroupKey&) = default;
};

struct ArgoAppGroup {
    ArgoGroupKey key;
    std::vector<ArgoAppSummary> apps;
    std::optional<std::string> parent_app;
    std::uint64_t depth = 0;
};

// ApplicationSet name -> the application whose resources list it.
using AppsetManagers = std::map<std::string, std::string>;

ArgoAppGroup make_argo_group(ArgoGroupKey key, std::vector<ArgoAppSummary> apps, const AppsetManagers& appset_managers);

}  // namespace kelmo::kube
