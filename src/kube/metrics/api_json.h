#pragma once
// A GET through the API server under a time limit of its own, for the
// usage reads (kubelet summary, metrics behind the service proxy).
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/result.h"
#include "core/task.h"
#include "kube/kube_api.h"

namespace kelmo::kube {

inline constexpr std::chrono::milliseconds kApiJsonLimit{8000};

// The reply as JSON; "timed out" when the whole exchange outlasts the limit.
core::Task<Result<nlohmann::ordered_json>> get_api_json(std::shared_ptr<KubeApi> api, std::string path,
                                                        std::chrono::milliseconds limit = kApiJsonLimit);

}  // namespace kelmo::kube
