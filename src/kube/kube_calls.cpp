/*
 * Builds the requests for deleting and patching an object and the paths through the API server's
 * proxy. The two coroutines fill a KubeRequest and hand it to KubeClient::request_json, while the
 * path builders only make text for a caller to send.
 */
#include "kube/kube_calls.h"

#include <fmt/format.h>

#include "kube/kube_client.h"

namespace kelmo::kube {

std::string delete_options_body(const DeleteOptions& o) {
    nlohmann::ordered_json body{{"kind", "DeleteOptions"}, {"apiVersion", "v1"}};
    // The optional is tested, not the number, so a grace period of 0 is still sent; an unset one
    // is left out and the server applies its own default.
    if (o.grace_period_seconds) body["gracePeriodSeconds"] = *o.grace_period_seconds;
    if (o.propagation_policy) body["propagationPolicy"] = *o.propagation_policy;
    return body.dump();
}

core::Task<ApiResponse> delete_object(std::shared_ptr<KubeClient> client, std::string path, DeleteOptions options) {
    KubeRequest req;
    req.method = "DELETE";
    req.path = std::move(path);
    req.body = delete_options_body(options);
    auto asking = client->request_json(std::move(req));
    co_return co_await std::move(asking);
}

const char* patch_content_type(PatchType type) {
    switch (type) {
        case PatchType::Merge: return "application/merge-patch+json";
        case PatchType::StrategicMerge: return "application/strategic-merge-patch+json";
        case PatchType::Json: return "application/json-patch+json";
        case PatchType::Apply: return "application/apply-patch+yaml";
    }
    // Reached just for a value outside the enum, as each named type returns above.
    return "application/merge-patch+json";
}

core::Task<ApiResponse> patch_object(std::shared_ptr<KubeClient> client, std::string path, PatchType type, std::string body,
                                     std::string field_manager, bool force) {
    KubeRequest req;
    req.method = "PATCH";
    std::string query;
    if (!field_manager.empty()) query += "fieldManager=" + query_value(field_manager);
    // The API server accepts force on apply patches alone, so it is dropped for the other types.
    if (force && type == PatchType::Apply) query += std::string(query.empty() ? "" : "&") + "force=true";
    req.path = std::move(path);
    // The path may bring its own query: "/x?a=1" goes on with "&", "/x" with "?".
    if (!query.empty()) req.path += (req.path.find('?') == std::string::npos ? "?" : "&") + query;
    req.body = std::move(body);
    req.content_type = patch_content_type(type);
    auto asking = client->request_json(std::move(req));
    co_return co_await std::move(asking);
}

std::string node_proxy_path(std::string_view node, std::string_view rest) {
    return fmt::format("/api/v1/nodes/{}/proxy{}", path_segment(node), rest);
}

std::string service_proxy_path(std::string_view ns, std::string_view service, std::string_view port, std::string_view rest) {
    // "[scheme:]name[:port]" is one segment; its colons stay as they are.
    std::string target = path_segment(service);
    std::string_view scheme;
    // The scheme moves from the port to the front of the segment: service "web" with port
    // "https:8443" gives "https:web:8443", with "8443" gives "web:8443", and with an empty port
    // just "web". Name and port are encoded apart, since encoding the joined text would turn its
    // colons into %3A.
    if (port.starts_with("https:") || port.starts_with("http:")) {
        auto colon = port.find(':');
        scheme = port.substr(0, colon);
        port.remove_prefix(colon + 1);
    }
    if (!scheme.empty()) target = std::string(scheme) + ":" + target;
    if (!port.empty()) target += ":" + path_segment(port);
    return fmt::format("/api/v1/namespaces/{}/services/{}/proxy{}", path_segment(ns), target, rest);
}

}  // namespace kelmo::kube
