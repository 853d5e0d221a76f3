/*
 * Lists the PodDisruptionBudgets of a cluster with one GET and keeps the object entries of the
 * answer. A context name is first turned into a client, and a failure at either step comes back as
 * an Error in place of a list.
 */
#include "kube/checks/pdb_fetch.h"

#include <chrono>

#include "kube/client_cache.h"

namespace kelmo::kube {

Result<PdbList> pdb_items(const nlohmann::ordered_json& list) {
    const auto* items = json_at(list, {"items"});
    if (!items || !items->is_array()) return Error("PodDisruptionBudget list has no items");
    PdbList out;
    // Entries that are not objects are dropped without an error: [{}, 3] gives one budget, and an
    // empty array gives an empty list.
    for (const auto& item : *items)
        if (item.is_object()) out.push_back(item);
    return out;
}

core::Task<Result<PdbList>> fetch_pod_disruption_budgets(std::shared_ptr<KubeApi> api) {
    auto get = api->get_json(kPdbListPath, std::chrono::milliseconds(15000));
    ApiResponse response = co_await std::move(get);
    if (!response.body) co_return Error("could not list PodDisruptionBudgets").with_cause(response.body.error().chain());
    co_return pdb_items(*response.body);
}

core::Task<Result<PdbList>> fetch_context_pod_disruption_budgets(std::string context) {
    auto connect = client_for_context(std::move(context));
    auto clients = co_await std::move(connect);
    if (!clients.ok()) co_return std::move(clients).error();
    // The coroutine keeps this shared_ptr in its frame, so the client stays alive while the
    // request is suspended.
    auto fetch = fetch_pod_disruption_budgets(std::shared_ptr<KubeApi>(clients->client));
    co_return co_await std::move(fetch);
}

}  // namespace kelmo::kube
