#include "kube/actions/action_request.h"

#include <nlohmann/json.hpp>

#include "core/outside_json.h"
#include "kube/actions/write_guard.h"
#include "net/http_types.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

std::string kube_error_message(int status, std::string_view body) {
    const Json parsed = core::parse_outside_json(body).value;
    if (parsed.is_object()) {
        auto message = parsed.find("message");
        if (message != parsed.end() && message->is_string()) return message->get<std::string>();
    }
    std::string text(body.substr(0, 200));
    if (text.empty()) text = std::string(net::status_reason(status));
    return text;
}

core::Task<ApiResponse> send_action(std::shared_ptr<KubeClient> client, KubeRequest request) {
    auto sending = client->send(std::move(request));
    auto r = co_await std::move(sending);
    if (!r) co_return ApiResponse{std::move(r).error(), 0};
    if (r->status < 200 || r->status >= 300) co_return ApiResponse{Error(kube_error_message(r->status, r->body)), r->status};
    if (r->body.empty()) co_return ApiResponse{Json::object(), r->status};
    co_return ApiResponse{answer_json(r->body), r->status};
}

core::Task<ApiResponse> send_write(std::shared_ptr<KubeClient> client, std::string context, KubeRequest request) {
    if (auto allowed = check_write(context); !allowed) co_return ApiResponse{std::move(allowed).error(), 0};
    auto sending = send_action(std::move(client), std::move(request));
    ApiResponse r = co_await std::move(sending);
    co_return r;
}

}  // namespace kelmo::kube
