/*
 * Reduces an API GET to its body and runs it under a time limit.
 */
#include "kube/metrics/api_json.h"

#include "core/timeout.h"

namespace kelmo::kube {

namespace {
core::Task<Result<nlohmann::ordered_json>> read_json(std::shared_ptr<KubeApi> api, std::string path) {
    auto request = api->get_json(std::move(path), std::nullopt);
    ApiResponse r = co_await std::move(request);
    co_return std::move(r.body);
}
}  // namespace

core::Task<Result<nlohmann::ordered_json>> get_api_json(std::shared_ptr<KubeApi> api, std::string path,
                                                        std::chrono::milliseconds limit) {
    auto bounded = core::with_timeout(limit, read_json(std::move(api), std::move(path)));
    auto r = co_await std::move(bounded);
    // The outer result is empty when the limit ran out; a request that failed in time keeps its
    // own error in the inner Result.
    if (!r) co_return Error("timed out");
    co_return std::move(*r);
}

}  // namespace kelmo::kube
