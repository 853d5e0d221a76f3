#pragma once
// The Kubernetes API client of one context: server, credentials and the
// shared HTTP connection pool. Copies are cheap handles.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/task.h"
#include "kube/exec_credential.h"
#include "kube/kube_api.h"
#include "kube/kubeconfig.h"

namespace kelmo::net {
class HttpClient;
class ResponseStream;
struct WebSocketUpgrade;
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
    // A credential plugin; its token or client certificate comes first.
    std::optional<ExecConfig> exec;
    std::optional<Json> exec_cluster_config;  // the cluster's client.authentication.k8s.io/exec extension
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
    // None: no Accept header at all, the server answers in its own default form.
    std::optional<std::string> accept = "application/json";
    std::optional<std::chrono::milliseconds> timeout;
    // The most the answer's body may hold; 0 takes reply_limit_for(path).
    std::size_t body_limit = 0;
    // When set, a 2xx answer's body goes here piece by piece as it is read
    // (the response's body stays empty; other answers are read whole). It runs
    // on a runtime worker and may outlive a timed-out send: it owns its state.
    // A failure it returns stops the read and is the send's failure.
    std::function<Status(std::string_view)> body_sink;
};

// What an answer may hold: the version and discovery documents a few MiB,
// any other answer (lists above all) 1 GiB. A longer answer is refused while
// it is read, with "the server's reply for <path> is larger than <limit>".
inline constexpr std::size_t kDocumentReplyLimit = 8u << 20;
inline constexpr std::size_t kListReplyLimit = std::size_t(1) << 30;
std::size_t reply_limit_for(std::string_view path);

struct KubeResponse {
    int status = 0;
    std::string body;
};

// What one request goes out with: the connection pool and the Authorization value.
struct KubeAuth;

class KubeClient : public KubeApi {
public:
    static Result<std::shared_ptr<KubeClient>> create(ResolvedContext context, ClientLimits limits);
    ~KubeClient() override;

    // Any answer with a status counts as a response; transport failures are errors.
    // A 401 while a credential plugin is in use re-runs the plugin and sends once more.
    core::Task<Result<KubeResponse>> send(KubeRequest request) const;
    // A 2xx JSON answer; other statuses become the Status object's "{message} ({code})".
    core::Task<ApiResponse> request_json(KubeRequest request) const;
    core::Task<ApiResponse> get_json(std::string path, std::optional<std::chrono::milliseconds> timeout) override;
    core::Task<ApiResponse> get_streamed(std::string path, std::optional<std::chrono::milliseconds> timeout,
                                         BodySink sink) override;
    // A streamed answer (watch, followed log) once its head is in; any status.
    core::Task<Result<net::ResponseStream>> open_stream(KubeRequest request) const;
    // A WebSocket on an API path (exec, attach, port-forward); a refused
    // upgrade carries the answer and no socket. `bulk`: a forward's, read
    // ahead of TLS once it carries bulk data (net::WebSocketOptions).
    core::Task<Result<net::WebSocketUpgrade>> open_websocket(std::string path, std::vector<std::string> protocols,
                                                             bool bulk = false) const;

    std::string server() const override { return context_.server; }
    const std::string& default_namespace() const { return context_.default_namespace; }
    const ResolvedContext& context() const { return context_; }
    // The current connection pool (a credential plugin's new client certificate replaces it).
    net::HttpClient http() const;
    // The Authorization value of the static credentials (token, token file, basic auth).
    Result<std::optional<std::string>> authorization() const;
    // The plugin behind this client's credentials, when there is one.
    const ExecCredentialSource* exec_credentials() const { return exec_.get(); }

private:
    struct Pool;
    KubeClient(ResolvedContext context, std::unique_ptr<Pool> pool);
    // The pool and header for the next request; `refused` is the answer a 401 came back to.
    core::Task<Result<KubeAuth>> auth(const KubeAuth* refused) const;
    Result<net::HttpClient> pool_for(const ExecCredential& credential) const;

    ResolvedContext context_;
    std::unique_ptr<Pool> pool_;
    std::shared_ptr<ExecCredentialSource> exec_;
};

// Percent-encodes one path segment or one query value (everything outside the unreserved set).
std::string path_segment(std::string_view text);
// A name or namespace that cannot stand as a path segment: empty, "." and ".."
// would aim at the collection, the same path or the one above it. The errors
// are kubectl's: "resource name may not be empty", "invalid namespace \"..\":
// may not be '..'".
Status check_path_name(std::string_view name);
Status check_path_namespace(std::string_view ns);
// The names and namespace of an API path ("/api/v1/namespaces/{ns}/pods/{name}/log")
// checked as above; a proxy's own path after "proxy" is the target's. Every
// request of KubeClient goes through this before anything is sent.
Status check_request_path(std::string_view path);
std::string query_value(std::string_view text);
// A 2xx answer's body read as JSON (through core::parse_outside_json).
Result<Json> answer_json(std::string_view body);
// The error text of an answer: the Status object's "{message} ({code})", else the body or the reason.
std::string status_error_text(int status, std::string_view body);

}  // namespace kelmo::kube
