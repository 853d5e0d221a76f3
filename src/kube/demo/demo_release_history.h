#pragma once
// The demo cluster's made-up revision history of a Helm release, built from
// what its row shows; nothing is read from or stored in a cluster.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kube/helm_revision.h"

namespace kelmo::kube::demo {

// Highest revision first, down to revision 1; only `revision` is "deployed".
// Revisions lie 61 hours apart. Given `deployed_at` (the release row's time),
// the deployed revision was made then, so none is dated in the future; else
// the first one was made 30 days ago.
std::vector<HelmRevision> demo_release_history(std::string_view release, std::string_view ns,
                                               std::string_view chart, std::string_view app_version,
                                               std::int64_t revision,
                                               std::optional<std::chrono::system_clock::time_point> deployed_at = {});

struct DemoReleaseInputs {
    std::int64_t revision = 1;  // the deployed one
    std::string_view release, ns;
    std::chrono::system_clock::time_point base_time;
    std::string_view chart_name, chart_version, app_version;
};
HelmRevision demo_release_revision(const DemoReleaseInputs& in, std::int64_t r);

}  // namespace kelmo::kube::demo
