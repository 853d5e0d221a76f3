/*
 * Connects to one cluster: resolve_context turns a kubeconfig context into a ResolvedContext, and
 * KubeClient::create builds a client from it. A request has its path checked, gets its credentials
 * from auth, is put together by wire_request and then goes out as a plain exchange, a stream or a
 * websocket. If a credential plugin is in use and the server answers 401, the request is sent once
 * more with a newly asked credential. The JSON calls sit on top of send and turn statuses outside
 * 2xx into errors. Concurrent requests share the connection pool, which is read and replaced under
 * its mutex.
 */
#include "kube/kube_client.h"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include "core/base64.h"
#include "core/oneshot.h"
#include "core/timeout.h"
#include "core/outside_json.h"
#include "kube/resource_row.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/websocket.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// A missing key and a value of another type give the same nullopt. find returns end() on JSON that
// is not an object, so an empty entry needs no check of its own.
std::optional<std::string> raw_string(const Json& raw, const char* key) {
    auto it = raw.find(key);
    if (it == raw.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Inline "-data" fields are base64 PEM; file fields are read from disk.
Result<std::string> pem_from(const Json& raw, const char* file_key, const char* data_key, const char* what) {
    // The inline field is looked at first and so wins over a file. If it does not decode, the call
    // fails instead of falling back to the file, and the error names the field without its
    // content.
    if (auto data = raw_string(raw, data_key)) {
        auto decoded = core::base64_decode(*data);
        if (!decoded) return Error(fmt::format("{} is not valid base64", data_key));
        return std::string(decoded->begin(), decoded->end());
    }
    if (auto file = raw_string(raw, file_key)) {
        auto text = read_kubeconfig_bytes(*file);
        if (!text) return Error(fmt::format("cannot read the {} file {}", what, *file)).with_cause(text.error().message());
        return *text;
    }
    // Neither field is set, which is no error: an empty PEM means that nothing was configured.
    return std::string();
}

// The unreserved set of RFC 3986. The parameter is unsigned because isalnum is undefined for
// negative values, which a plain char above 127 may be.
bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a multi-byte character becomes several escapes: "a/b" gives "a%2Fb" and
// "é" in UTF-8 gives "%C3%A9".
std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += char(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Where a proxy would come from, if one applies. The client never tunnels
// through one, so a proxied cluster is refused rather than reached directly.
std::optional<std::string> proxy_in_effect(const ResolvedContext& context) {
    // The cluster's own setting is looked at before the environment, and an empty value counts as
    // unset in both. The result names the source, not the address, as it ends up in an error text.
    if (context.proxy_url && !context.proxy_url->empty()) return "the cluster's proxy-url";
    for (const char* name : {"HTTPS_PROXY", "https_proxy"})
        if (const char* value = std::getenv(name); value && *value) return std::string(name);
    return std::nullopt;
}

}  // namespace

// Encoding "/" as %2F keeps a name within its one segment. "." and ".." come through unchanged,
// which is why the checks below exist.
std::string path_segment(std::string_view text) { return percent_encode(text); }

namespace {

// "" for a name that may stand, else why it may not (an encoded segment: "." stays ".").
std::string_view segment_fault(std::string_view segment) {
    if (segment == ".") return "may not be '.'";
    if (segment == "..") return "may not be '..'";
    return {};
}

}  // namespace

// An empty name would leave the path of the whole collection, so a delete of one object could
// address all of them. Dot segments are refused because URL normalization resolves them into a
// different path.
Status check_path_name(std::string_view name) {
    if (name.empty()) return Error("resource name may not be empty");
    if (auto fault = segment_fault(name); !fault.empty())
        return Error(fmt::format("invalid resource name \"{}\": {}", name, fault));
    return {};
}

Status check_path_namespace(std::string_view ns) {
    if (ns.empty()) return Error("namespace may not be empty");
    if (auto fault = segment_fault(ns); !fault.empty()) return Error(fmt::format("invalid namespace \"{}\": {}", ns, fault));
    return {};
}

Status check_request_path(std::string_view path) {
    // Cuts the query off, since its values may hold slashes and dots that are no segments. Without
    // a "?" find gives npos and the whole path stays.
    path = path.substr(0, path.find('?'));
    if (!path.starts_with('/')) return {};
    std::vector<std::string_view> segments;
    // Empty segments are kept on purpose: "/api/v1/pods/" splits into "api", "v1", "pods" and "",
    // and the last one is then refused as an empty name.
    for (std::string_view rest = path.substr(1);;) {
        const auto slash = rest.find('/');
        segments.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const std::size_t n = segments.size();
    // "/api/v1" or "/apis/{group}/{version}", then [namespaces/{ns}/]{plural}[/{name}[/{subresource}...]]:
    // every segment a name but the namespace, up to a proxy's own path.
    const std::size_t prefix = segments[0] == "api" ? 2 : segments[0] == "apis" ? 3 : 0;
    // Paths under other roots, such as "/version", hold no object names and pass unchecked.
    if (prefix == 0) return {};
    // Index of the object's name when there is no namespace: in "/api/v1/pods/web" the prefix is
    // 2, "pods" stands at 2 and "web" at 3.
    std::size_t name_at = prefix + 1;
    for (std::size_t i = 1; i < n; ++i) {
        // The namespace form needs a further segment after the namespace. "/api/v1/namespaces/dev"
        // has 4 segments, so 2 + 2 < 4 fails and "dev" is checked as an object's name. In
        // "/api/v1/namespaces/dev/pods/web" it is a namespace and the name moves to index 5.
        if (i == prefix && segments[i] == "namespaces" && i + 2 < n) {
            if (auto bad = check_path_namespace(segments[i + 1]); !bad) return bad;
            ++i;
            name_at = prefix + 3;
            continue;
        }
        // What follows belongs to the server behind the proxy and may hold empty or dot segments.
        // Testing for an index past the name keeps an object that is itself called "proxy" under
        // the check.
        if (i > name_at && segments[i] == "proxy") break;
        if (auto bad = check_path_name(segments[i]); !bad) return bad;
    }
    return {};
}

// Keeps too deep apart from malformed, so that a valid but deeply nested answer is not reported as
// something other than JSON.
Result<Json> answer_json(std::string_view body) {
    auto parsed = core::parse_outside_json(body);
    if (parsed.refusal == core::JsonRefusal::TooDeep) return Error("the server's answer nests too deeply");
    if (!parsed) return Error("the server's answer is not JSON");
    return std::move(parsed.value);
}
// Escapes "&", "=" and "+" too, so a value cannot end its parameter early; a space becomes %20.
std::string query_value(std::string_view text) { return percent_encode(text); }

// Prefers the message of a Kubernetes Status body, with the code in that body ahead of the HTTP
// status: message "pods not found" and code 404 give "pods not found (404)".
std::string status_error_text(int status, std::string_view body) {
    const Json parsed = core::parse_outside_json(body).value;
    if (parsed.is_object()) {
        auto message = parsed.find("message");
        if (message != parsed.end() && message->is_string()) {
            int code = status;
            if (auto c = parsed.find("code"); c != parsed.end() && c->is_number_integer()) code = c->get<int>();
            return fmt::format("{} ({})", message->get<std::string>(), code);
        }
    }
    // Anything else, such as a page from a gateway, is quoted up to 200 bytes so the error stays
    // short; an empty body falls back to the status's reason phrase.
    std::string text(body.substr(0, 200));
    if (text.empty()) text = std::string(net::status_reason(status));
    return fmt::format("{} ({})", text, status);
}

// Follows the names from context to cluster to user and reads certificate files on the way, so a
// broken reference or file fails here and not at the first request. Every failure is wrapped by
// the lambda below, which names the context and keeps the detail as the cause.
Result<ResolvedContext> resolve_context(const Kubeconfig& kc, const std::string& name) {
    auto fail = [&](std::string cause) {
        return Error(fmt::format("failed to load kubeconfig context `{}`", name)).with_cause(std::move(cause));
    };
    const Named<ContextBody>* ctx = nullptr;
    // There is no break, so of several contexts with one name the last counts; the cluster loop
    // below does the same.
    for (const auto& c : kc.contexts)
        if (c.name == name) ctx = &c;
    if (!ctx) return fail(fmt::format("context \"{}\" not found", name));
    if (!ctx->body) return fail(fmt::format("context \"{}\" has no details", name));

    const Named<ClusterBody>* cluster = nullptr;
    for (const auto& c : kc.clusters)
        if (c.name == ctx->body->cluster) cluster = &c;
    if (!cluster || !cluster->body) return fail(fmt::format("cluster \"{}\" not found", ctx->body->cluster));
    const ClusterBody& cb = *cluster->body;
    // The result is used to validate the address; the text itself is what gets stored.
    auto url = boost::urls::parse_absolute_uri(cb.server);
    if (cb.server.empty() || !url || (url->scheme() != "https" && url->scheme() != "http"))
        return fail(fmt::format("cluster \"{}\" has no valid server address", cluster->name));

    ResolvedContext r;
    r.context = name;
    r.server = cb.server;
    while (!r.server.empty() && r.server.back() == '/') r.server.pop_back();
    if (ctx->body->ns && !ctx->body->ns->empty()) r.default_namespace = *ctx->body->ns;
    auto ca = pem_from(cb.raw, "certificate-authority", "certificate-authority-data", "certificate authority");
    if (!ca) return fail(ca.error().message());
    r.ca_pem = std::move(*ca);
    // Just a real boolean is taken; a quoted "true" leaves the default in place.
    if (auto skip = cb.raw.find("insecure-skip-tls-verify"); skip != cb.raw.end() && skip->is_boolean())
        r.insecure = skip->get<bool>();
    r.tls_server_name = raw_string(cb.raw, "tls-server-name").value_or("");
    if (auto proxy = raw_string(cb.raw, "proxy-url"); proxy && !proxy->empty()) {
        if (!boost::urls::parse_absolute_uri(*proxy)) return fail("the proxy address does not parse");
        r.proxy_url = *proxy;
    }

    if (ctx->body->user) {
        for (const auto& u : kc.users) {
            // Entries with another name or without a body are passed over, and the break at the
            // end stops at the first that fits.
            if (u.name != *ctx->body->user || !u.body) continue;
            const Json& raw = u.body->raw;
            auto cert = pem_from(raw, "client-certificate", "client-certificate-data", "client certificate");
            if (!cert) return fail(cert.error().message());
            auto key = pem_from(raw, "client-key", "client-key-data", "client key");
            if (!key) return fail(key.error().message());
            r.client_cert_pem = std::move(*cert);
            r.client_key_pem = std::move(*key);
            if (auto exec = raw.find("exec"); exec != raw.end() && exec->is_object()) {
                auto config = parse_exec_config(*exec);
                if (!config) return fail(config.error().message());
                r.exec = std::move(*config);
                // Kubeconfig keeps the cluster's settings for a credential plugin in the extension
                // of this name, so it is looked up just when the user has an exec entry.
                if (auto ext = cb.raw.find("extensions"); ext != cb.raw.end() && ext->is_array())
                    for (const auto& e : *ext)
                        if (json_string(e, {"name"}) == std::string("client.authentication.k8s.io/exec") && e.contains("extension"))
                            r.exec_cluster_config = e["extension"];
            }
            r.token = raw_string(raw, "token");
            r.token_file = raw_string(raw, "tokenFile");
            auto user = raw_string(raw, "username"), pass = raw_string(raw, "password");
            // Basic auth needs both parts; one alone is ignored.
            if (user && pass) r.basic_auth = std::make_pair(*user, *pass);
            break;
        }
    }
    return r;
}

// What one attempt is sent with. The credential is kept so that after a 401 auth can tell the
// plugin source which one was refused; it is null when no plugin is in use.
struct KubeAuth {
    net::HttpClient http;
    std::optional<std::string> authorization;
    std::shared_ptr<const ExecCredential> credential;  // the plugin's answer it came from
};

// The connection pool, replaced when a credential plugin hands out another client certificate.
struct KubeClient::Pool {
    net::ClientOptions options;
    // Guards http and the pair below it. options stays as create filled it, since pool_for changes
    // a copy.
    mutable std::mutex mu;
    net::HttpClient http;
    std::string cert_pem, key_pem;  // the plugin's pair the pool presents
};

KubeClient::KubeClient(ResolvedContext context, std::unique_ptr<Pool> pool)
    : context_(std::move(context)), pool_(std::move(pool)) {
    // Reads context_ and not the parameter, which has been moved from by now. A null exec_ later
    // means that there is no plugin, and so no second attempt after a 401.
    if (context_.exec) {
        ExecClusterInfo info{context_.server, context_.ca_pem, context_.tls_server_name, context_.insecure,
                             context_.proxy_url, context_.exec_cluster_config};
        exec_ = std::make_shared<ExecCredentialSource>(*context_.exec, std::move(info));
    }
}
// Defined here because Pool is complete in this file alone, and the unique_ptr needs the full type
// to delete it.
KubeClient::~KubeClient() = default;

Result<std::shared_ptr<KubeClient>> KubeClient::create(ResolvedContext context, ClientLimits limits) {
    net::ClientOptions options;
    options.tls.ca_pem = context.ca_pem;
    options.tls.client_cert_pem = context.client_cert_pem;
    options.tls.client_key_pem = context.client_key_pem;
    options.tls.server_name = context.tls_server_name;
    options.tls.insecure = context.insecure;
    options.limits.connect = limits.connect;
    options.limits.read = limits.read;
    options.limits.write = limits.write;
    options.user_agent = "kelmo";
    // Refused before a client is built, so a cluster set up for a proxy gets no direct connection.
    if (auto proxy = proxy_in_effect(context)) return Error(fmt::format("proxies are not supported ({} is set)", *proxy));
    auto http = net::HttpClient::create(options);
    if (!http) return std::move(http).error();
    // The options are kept beside the client so that pool_for can build another with the same CA,
    // limits and server name and change just the client certificate.
    auto pool = std::unique_ptr<Pool>(new Pool{std::move(options), {}, std::move(*http), {}, {}});  // NOLINT
    return std::shared_ptr<KubeClient>(new KubeClient(std::move(context), std::move(pool)));  // NOLINT: private ctor
}

// Returns a copy taken under the lock, so a request goes on with its own client when pool_for puts
// another in place.
net::HttpClient KubeClient::http() const {
    std::lock_guard g(pool_->mu);
    return pool_->http;
}

// The sources are tried in order: fixed token, token file, then user and password. An empty
// optional is a success and means that no header is sent, as with a client certificate; an Error
// means the token file could not be read.
Result<std::optional<std::string>> KubeClient::authorization() const {
    if (context_.token && !context_.token->empty()) return std::optional<std::string>("Bearer " + *context_.token);
    if (context_.token_file) {
        // Read on every request so rotated service-account tokens are picked up.
        auto text = read_kubeconfig_bytes(*context_.token_file);
        if (!text)
            return Error(fmt::format("cannot read the token file {}", *context_.token_file)).with_cause(text.error().message());
        // Token files often end in a newline, which may not stand in a header value.
        std::string token = *text;
        while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
        return std::optional<std::string>("Bearer " + token);
    }
    if (context_.basic_auth) {
        std::string pair = context_.basic_auth->first + ":" + context_.basic_auth->second;
        return std::optional<std::string>("Basic " + core::base64_encode(std::string_view(pair)));
    }
    return std::optional<std::string>();
}

// The lock is held while a new client is built, so two requests that bring the same new pair do
// not build two pools.
Result<net::HttpClient> KubeClient::pool_for(const ExecCredential& cred) const {
    std::lock_guard g(pool_->mu);
    // A plugin that hands out just a token, or the same pair again, keeps the present pool and its
    // connections.
    if (cred.client_cert_pem.empty() || (cred.client_cert_pem == pool_->cert_pem && cred.client_key_pem == pool_->key_pem))
        return pool_->http;
    net::ClientOptions options = pool_->options;
    options.tls.client_cert_pem = cred.client_cert_pem;
    options.tls.client_key_pem = cred.client_key_pem;
    auto http = net::HttpClient::create(std::move(options));
    if (!http) return Error("the credential plugin's client certificate is unusable").with_cause(http.error().chain());
    // Stored after the build has succeeded, so an unusable certificate leaves the working pool and
    // its pair as they were.
    pool_->http = *http;
    pool_->cert_pem = cred.client_cert_pem;
    pool_->key_pem = cred.client_key_pem;
    return std::move(*http);
}

core::Task<Result<KubeAuth>> KubeClient::auth(const KubeAuth* refused) const {
    if (exec_) {
        // On a second attempt the refused credential goes along, so the source can tell it from a
        // newer one; on the first attempt it gets null.
        auto getting = exec_->get(refused ? refused->credential : nullptr);
        auto cred = co_await std::move(getting);
        if (!cred) co_return std::move(cred).error();
        auto http = pool_for(**cred);
        if (!http) co_return std::move(http).error();
        std::optional<std::string> header;
        Result<std::optional<std::string>> fixed = authorization();
        // The plugin's token comes first. A plugin may answer with a certificate alone, and then
        // the header from the context's own settings is used if there is one.
        if ((*cred)->token) header = "Bearer " + *(*cred)->token;
        else if (fixed && *fixed) header = **fixed;
        co_return KubeAuth{std::move(*http), std::move(header), *cred};
    }
    auto fixed = authorization();
    if (!fixed) co_return std::move(fixed).error();
    co_return KubeAuth{http(), std::move(*fixed), nullptr};
}

namespace {

// Copies from the request instead of moving, because send and open_stream may build it a second
// time after a 401.
net::Request wire_request(const std::string& server, const KubeRequest& request, const KubeAuth& auth) {
    net::Request req;
    req.method = request.method;
    req.url = server + request.path;
    // A limit of 0 means none was chosen, and the path then decides.
    req.body_limit = request.body_limit ? request.body_limit : reply_limit_for(request.path);
    if (request.accept) req.headers.set("Accept", *request.accept);
    if (!request.body.empty() || request.method != "GET") req.headers.set("Content-Type", request.content_type);
    if (auth.authorization) req.headers.set("Authorization", *auth.authorization);
    req.body = request.body;
    return req;
}

// Owns the receiver in its own frame and gives with_timeout a task to wait for. The inner optional
// is empty when the sender went away without an answer.
core::Task<std::optional<Result<net::Response>>> receive_answer(core::OneshotReceiver<Result<net::Response>> rx) {
    co_return co_await rx;
}

core::Task<Result<KubeResponse>> exchange(net::HttpClient http, net::Request req, std::optional<std::chrono::milliseconds> timeout,
                                          std::function<Status(std::string_view)> sink) {
    auto [tx, rx] = core::oneshot<Result<net::Response>>();
    // The shared_ptr makes the callback copyable even though a sender may be move-only.
    auto answered = [tx = std::make_shared<core::OneshotSender<Result<net::Response>>>(std::move(tx))](
                        Result<net::Response> r) mutable { tx->send(std::move(r)); };
    // Without a sink the body is read whole, as send does.
    http.send_into(std::move(req), std::move(sink), std::move(answered));
    std::optional<Result<net::Response>> answer;
    if (timeout) {
        // Bound the whole exchange: whichever comes first, the answer or the limit. The answer is taken as it
        // comes (no polling, which cost every timed request its interval).
        auto waiting = core::with_timeout(*timeout, receive_answer(std::move(rx)));
        auto got = co_await std::move(waiting);
        if (got) answer = std::move(*got);
        if (!answer) co_return Error(fmt::format("no answer within {} ms", timeout->count()));
    } else {
        answer = co_await rx;
        if (!answer) co_return Error("the request was abandoned");
    }
    // Just a failed exchange is an error here. Any HTTP status, 401 and 500 included, comes back
    // as a response for the caller to judge.
    if (!answer->ok()) co_return std::move(*answer).error();
    net::Response& resp = **answer;
    co_return KubeResponse{resp.status, std::move(resp.body)};
}

// The path's own words for an answer past its limit.
Error reply_too_large(const KubeRequest& request) {
    const std::string_view path = std::string_view(request.path).substr(0, request.path.find('?'));
    // Worked out as in wire_request, so the message names the limit that was applied.
    const std::size_t limit = request.body_limit ? request.body_limit : reply_limit_for(request.path);
    return Error(fmt::format("the server's reply for {} is larger than {}", path, net::format_size(limit)));
}

}  // namespace

std::size_t reply_limit_for(std::string_view path) {
    path = path.substr(0, path.find('?'));
    std::size_t segments = 0;
    // Counts slashes to tell discovery documents from lists: "/api/v1" has 2 and "/apis/apps/v1"
    // has 3, so both are documents, while "/api/v1/pods" and "/apis/apps/v1/deployments" have one
    // more and get the list limit.
    for (char c : path) segments += c == '/';
    const bool discovery = path == "/version" || path == "/api" || path == "/apis" ||
                           (path.starts_with("/api/") && segments == 2) || (path.starts_with("/apis/") && segments <= 3);
    return discovery ? kDocumentReplyLimit : kListReplyLimit;
}

core::Task<Result<KubeResponse>> KubeClient::send(KubeRequest request) const {
    // Comes before auth, so a bad path neither runs a plugin nor opens a connection.
    if (auto bad = check_request_path(request.path); !bad) co_return std::move(bad).error();
    auto authing = auth(nullptr);
    auto a = co_await std::move(authing);
    if (!a) co_return std::move(a).error();
    // The sink is passed as a copy because the second attempt needs it too.
    auto sending = exchange(a->http, wire_request(context_.server, request, *a), request.timeout, request.body_sink);
    auto r = co_await std::move(sending);
    if (!r && net::error_kind(r.error()) == net::ErrorKind::TooLarge) co_return reply_too_large(request);
    // Without a plugin a new attempt would carry the same kind of credential, so the 401 is
    // returned as it is.
    if (!r || r->status != 401 || !exec_) co_return r;
    // a stays alive in this coroutine's frame while auth reads the refused credential through the
    // pointer.
    auto again = auth(&*a);
    auto b = co_await std::move(again);
    if (!b) co_return std::move(b).error();
    auto resending = exchange(b->http, wire_request(context_.server, request, *b), request.timeout, request.body_sink);
    auto again_r = co_await std::move(resending);
    if (!again_r && net::error_kind(again_r.error()) == net::ErrorKind::TooLarge) co_return reply_too_large(request);
    // There is no third attempt: a second 401 goes back to the caller.
    co_return again_r;
}

// Hands the response over while its body is still to be read, with the same single retry as send.
// The request's timeout and body_sink are not used here, so a caller has to bound the read itself.
core::Task<Result<net::ResponseStream>> KubeClient::open_stream(KubeRequest request) const {
    if (auto bad = check_request_path(request.path); !bad) co_return std::move(bad).error();
    auto authing = auth(nullptr);
    auto a = co_await std::move(authing);
    if (!a) co_return std::move(a).error();
    auto opening = a->http.open(wire_request(context_.server, request, *a));
    auto r = co_await std::move(opening);
    if (!r || r->status() != 401 || !exec_) co_return r;
    auto again = auth(&*a);
    auto b = co_await std::move(again);
    if (!b) co_return std::move(b).error();
    auto reopening = b->http.open(wire_request(context_.server, request, *b));
    co_return co_await std::move(reopening);
}

core::Task<Result<net::WebSocketUpgrade>> KubeClient::open_websocket(std::string path, std::vector<std::string> protocols,
                                                                     bool bulk) const {
    // Builds the request anew at each call, copying path and protocols, because it may be needed
    // twice. It captures by reference, which holds since it is used just within this coroutine.
    auto upgrade = [&](const KubeAuth& a) {
        net::Request req;
        req.method = "GET";
        req.url = context_.server + path;
        if (a.authorization) req.headers.set("Authorization", *a.authorization);
        net::WebSocketOptions options(protocols);
        options.read_ahead = bulk;
        return a.http.open_websocket(std::move(req), std::move(options));
    };
    if (auto bad = check_request_path(path); !bad) co_return std::move(bad).error();
    auto authing = auth(nullptr);
    auto a = co_await std::move(authing);
    if (!a) co_return std::move(a).error();
    auto opening = upgrade(*a);
    auto r = co_await std::move(opening);
    // A refused upgrade arrives as a result that carries the server's response, which is why the
    // status is read from there.
    if (!r || r->response.status != 401 || !exec_) co_return r;
    auto again = auth(&*a);
    auto b = co_await std::move(again);
    if (!b) co_return std::move(b).error();
    auto reopening = upgrade(*b);
    co_return co_await std::move(reopening);
}

// Status 0 marks an exchange that failed. An answer that arrived keeps its status beside the
// error, also when a 2xx body turns out not to be JSON.
core::Task<ApiResponse> KubeClient::request_json(KubeRequest request) const {
    auto sending = send(std::move(request));
    auto r = co_await std::move(sending);
    if (!r) co_return ApiResponse{std::move(r).error(), 0};
    if (r->status < 200 || r->status >= 300) co_return ApiResponse{Error(status_error_text(r->status, r->body)), r->status};
    co_return ApiResponse{answer_json(r->body), r->status};
}

core::Task<ApiResponse> KubeClient::get_json(std::string path, std::optional<std::chrono::milliseconds> timeout) {
    KubeRequest req;
    req.path = std::move(path);
    req.timeout = timeout;
    auto sending = request_json(std::move(req));
    ApiResponse r = co_await std::move(sending);
    co_return r;
}

// Goes through send, so the path check, the size limits and the retry after a 401 apply to
// streamed reads as well. A failure from the sink comes back as the exchange's error, with status
// 0.
core::Task<ApiResponse> KubeClient::get_streamed(std::string path, std::optional<std::chrono::milliseconds> timeout,
                                                 BodySink sink) {
    KubeRequest req;
    req.path = std::move(path);
    req.timeout = timeout;
    req.body_sink = std::move(sink);
    auto sending = send(std::move(req));
    auto r = co_await std::move(sending);
    if (!r) co_return ApiResponse{std::move(r).error(), 0};
    // The body of a refused request is in the response and not in the sink, so the server's
    // message can still be quoted.
    if (r->status < 200 || r->status >= 300) co_return ApiResponse{Error(status_error_text(r->status, r->body)), r->status};
    co_return ApiResponse{Json(), r->status};
}

}  // namespace kelmo::kube
