#include "kube/dynamic_delete.h"

#include <fmt/format.h>

#include "kube/catalog/resource_table.h"
#include "kube/client_cache.h"
#include "kube/kube_calls.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

std::string dynamic_object_path(const ApiResourceEntry& type, const std::string& name,
                                const std::optional<std::string>& ns) {
    return table_path(type, ns) + "/" + path_segment(name);
}

core::Task<Status> delete_dynamic_object_with(std::shared_ptr<KubeClient> client, ApiResourceEntry type,
                                              std::string name, std::optional<std::string> ns) {
    auto deleting = delete_object(std::move(client), dynamic_object_path(type, name, ns), DeleteOptions{});
    ApiResponse r = co_await std::move(deleting);
    if (!r.body) co_return r.body.error();
    co_return Status{};
}

core::Task<Status> delete_dynamic_object(std::string context, ApiResourceEntry type, std::string name,
                                         std::optional<std::string> ns, bool demo) {
    // An empty name would address the whole collection.
    if (name.empty()) co_return Error(fmt::format("{} without a name can't be deleted", type.kind));
    if (demo) co_return Status{};
    auto connecting = connect_context(std::move(context), false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return clients.error();
    auto deleting = delete_dynamic_object_with(clients->client, std::move(type), std::move(name), std::move(ns));
    co_return co_await std::move(deleting);
}

}  // namespace kelmo::kube
