#include "kube/kube_api.h"

namespace kelmo::kube {

core::Task<ListResult> list_objects(std::shared_ptr<KubeApi> api, std::string path, std::string api_version,
                                    std::string kind) {
    auto request = api->get_json(std::move(path), std::nullopt);
    ApiResponse r = co_await std::move(request);
    if (!r.body.ok()) co_return ListResult{std::move(r.body).error(), r.status};
    auto& body = *r.body;
    auto items = body.find("items");
    if (!body.is_object() || items == body.end() || !(items->is_array() || items->is_null()))
        co_return ListResult{Error("the server's answer is not a list"), r.status};
    std::vector<nlohmann::ordered_json> out;
    if (items->is_array()) {
        out.reserve(items->size());
        for (auto& item : *items) {
            if (!item.is_object()) continue;
            if (item.contains("apiVersion") && item.contains("kind")) {
                out.push_back(std::move(item));
                continue;
            }
            nlohmann::ordered_json typed = {{"apiVersion", api_version}, {"kind", kind}};
            for (auto it = item.begin(); it != item.end(); ++it)
                if (it.key() != "apiVersion" && it.key() != "kind") typed[it.key()] = std::move(it.value());
            out.push_back(std::move(typed));
        }
    }
    co_return ListResult{std::move(out), r.status};
}

}  // namespace kelmo::kube
