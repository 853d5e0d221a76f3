#pragma once
// The calls the snapshot load and its arms make of a connected cluster,
// behind an interface so the client (or a test's fake) stands behind it.
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube {

// A JSON answer, or an error with the HTTP status of the answer (0 when
// the request never got one: connection, time limit, unreadable body).
struct ApiResponse {
    Result<nlohmann::ordered_json> body = Error("no answer");
    int status = 0;
};

class KubeApi {
public:
    virtual ~KubeApi() = default;
    // GET of an API path ("/api/v1/pods", "/version"); timeout bounds the whole exchange.
    virtual core::Task<ApiResponse> get_json(std::string path, std::optional<std::chrono::milliseconds> timeout) = 0;
    // The server address as text.
    virtual std::string server() const = 0;
};

struct ListResult {
    Result<std::vector<nlohmann::ordered_json>> items = Error("no answer");
    int status = 0;
};

// A cluster-wide list: the "items" of the answer, each given apiVersion and
// kind when the list's items lack them (list answers leave them out).
core::Task<ListResult> list_objects(std::shared_ptr<KubeApi> api, std::string path, std::string api_version,
                                    std::string kind);

}  // namespace kelmo::kube
