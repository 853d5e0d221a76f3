#pragma once
// The Kubernetes API client of one context: server, credentials and the
// shared HTTP connection pool. Copies are cheap handles.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/task.h"
#include "kube/kube_api.h"
#include "kube/kubeconfig.h"

namespace kelmo::net {
class HttpClient;
}

namespace kelmo::kube {

// One context resolved against the merged kubeconfig: what a client is built from.
struct ResolvedContext {
    std::string context;
    std::string server;  // URL text without a trailing slash
    std::string default_namespace = "default";
    std::string ca_pem;
    std::string client_cert_pem;
    std::string client_key_pem;
    std::string tls_server_name;
    bool insecure = false;
    std::optional<std::string> token;
    std::optional<std::string> token_file;
    std::optional<std::pair<std::string, std::string>> basic_auth;
    std::optional<std::string> proxy_url;
};

// Resolves one named context; the errors are user-facing texts.
Result<ResolvedContext> resolve_context(const Kubeconfig& kubeconfig, const std::string& context);

struct ClientLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds read;  // zero: none
    std::chrono::milliseconds write;
};
inline constexpr ClientLimits kOrdinaryLimits{std::chrono::seconds(6), std::chrono::seconds(12), std::chrono::seconds(12)};
inline constexpr ClientLimits kStreamingLimits{std::chrono::seconds(8), std::chrono::milliseconds(0), std::chrono::seconds(30)};

struct KubeRequest {
    std::string method = "GET";
    std::string path;  // already encoded: see path_segment and query_value
    std::string body;
    std::string content_type = "application/json";
    std::string accept = "application/json";
    std::optional<std::chrono::milliseconds> timeout;
};

struct KubeResponse {
    int status = 0;
    std::string body;
};

class KubeClient : public KubeApi {
public:
    static Result<std::shared_ptr<KubeClient>> create(ResolvedContext context, ClientLimits limits);
    ~KubeClient() override;

    // Any answer with a status counts as a response; transport failures are errors.
    core::Task<Result<KubeResponse>> send(KubeRequest request) const;
    // A 2xx JSON answer; other statuses become the Status object's "{message} ({code})".
    core::Task<ApiResponse> request_json(KubeRequest request) const;
    core::Task<ApiResponse> get_json(std::string path, std::optional<std::chrono::milliseconds> timeout) override;
    std::string server() const override { return context_.server; }
    const std::string& default_namespace() const { return context_.default_namespace; }
    const ResolvedContext& context() const { return context_; }
    const net::HttpClient& http() const { return *http_; }
    // The Authorization header value, when the context carries credentials of that kind.
    Result<std::optional<std::string>> authorization() const;

private:
    KubeClient(ResolvedContext context, std::unique_ptr<net::HttpClient> http);
    ResolvedContext context_;
    std::unique_ptr<net::HttpClient> http_;
};

// Percent-encodes one path segment or one query value (everything outside the unreserved set).
std::string path_segment(std::string_view text);
std::string query_value(std::string_view text);
// The error text of an answer: the Status object's "{message} ({code})", else the body or the reason.
std::string status_error_text(int status, std::string_view body);

}  // namespace kelmo::kube
