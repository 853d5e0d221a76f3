#pragma once
// A Kubernetes API server on loopback for tests: TLS with a throw-away CA,
// bearer-token or client-certificate auth, and an in-memory object store
// that follows the REST conventions clients (ours and kubectl) rely on:
// lists with a list resourceVersion, get, watch with bookmarks, create,
// merge / strategic / JSON / apply patch, put with conflicts, delete,
// eviction, pod logs, exec / attach / port-forward over WebSocket, node and
// service proxies, discovery, /version and Table answers. Errors are Status
// objects; failures and delays can be injected per path. Every request is
// logged for assertions. tests/support/kube_api_server_main.cpp serves it as
// the program kelmo_test_api_server.
//
//   kelmo::test::KubeApiServer api;
//   api.load(R"(apiVersion: apps/v1
//   kind: Deployment
//   metadata: {name: web, namespace: shop}
//   )");
//   api.fail("GET", "/api/v1/secrets", 403, "secrets is forbidden");
//   auto kubeconfig = api.write_kubeconfig(dir + "/config");
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rfc3339.h"
#include "support/test_server.h"

namespace kelmo::test {

struct LoggedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string content_type;
    std::string accept;
    bool accept_sent = false;  // an Accept header came at all (it may be empty)
    std::string body;
    std::string client_cn;  // the client certificate's common name, when one was presented
};

// One exec or attach session the server ran, for assertions.
struct ExecSession {
    std::string target;
    std::string protocol;  // the chosen subprotocol
    std::vector<std::string> command;
    std::string stdin_data;                    // at most the first MiB for a real process
    std::vector<std::pair<int, int>> resizes;  // (width, height)
    bool stdin_closed = false;                 // the v5 close signal came
    int exit_code = 0;
};

struct KubeconfigOptions {
    std::string context = "kelmo-test";
    std::string cluster = "kelmo-test-cluster";
    std::string user = "kelmo-test-user";
    std::string ns;  // the context's namespace; none when empty
    // Write the token to this file and name it as the user's tokenFile
    // instead of putting the token in the kubeconfig.
    std::string token_file;
    // The user's fields as YAML lines indented by four spaces (an exec
    // plugin, a client certificate); replaces the token when set.
    std::string user_body;
    // More of the cluster's fields as YAML lines indented by four spaces.
    std::string cluster_extra;
};

class KubeApiServer {
public:
    explicit KubeApiServer(std::string token = "kelmo-test-token");
    ~KubeApiServer();
    KubeApiServer(const KubeApiServer&) = delete;
    KubeApiServer& operator=(const KubeApiServer&) = delete;

    // Adds the objects of a fixture: YAML (several documents allowed) or
    // JSON; a "...List" object adds its items. Throws on unreadable text or
    // an unknown kind.
    void load(std::string_view text);
    void add(nlohmann::ordered_json object);
    // The stored object, when there is one. ns is empty for cluster objects.
    std::optional<nlohmann::ordered_json> object(std::string_view api_version, std::string_view kind,
                                                 std::string_view ns, std::string_view name) const;
    // The resourceVersion the next write gets.
    std::uint64_t next_resource_version() const;

    // Answers requests for that method ("*": any) and path (without query;
    // a trailing "*" matches a prefix) with a Status object of that code.
    // times: how many requests fail (unlimited when empty).
    void fail(std::string method, std::string path, int code, std::string message,
              std::optional<int> times = std::nullopt);
    // The same with this text as the answer's JSON body: a reply of the wrong shape.
    void answer(std::string method, std::string path, int code, std::string body,
                std::optional<int> times = std::nullopt);
    // GET answers go out in chunks of at most this many bytes, each written
    // on its own (0, the default: the whole answer in one, but lists, which
    // go out in pieces as they are encoded).
    void chunk_answers(std::size_t bytes);
    // Holds requests of that method and path (matched as for fail) back
    // before answering them; the last matching delay counts.
    void delay(std::string method, std::string path, std::chrono::milliseconds by);

    // Exec over WebSocket without a terminal runs the command for real, as a
    // kubelet does (support/kube_api_server_exec.h): its argument vector in a
    // private folder, stdin, stdout and stderr on channels 0, 1 and 2, the
    // exit Status on 3 (an InternalError for a program not on the PATH); a
    // client that leaves takes the process group with it. A terminal session,
    // attach, a bare "sh" and the program's container-shell and node-shell
    // start commands get a scripted shell instead: "echo ...", "head -c N
    // /dev/zero", "stty size" (from the last resize), "exit N", "true",
    // "false", "sh -c '...'", one command a line from stdin until exit or the
    // stdin close. A missing pod's exec or attach is refused with a 404
    // before the upgrade.
    std::vector<ExecSession> exec_sessions() const;
    // Commands run in that pod (real or scripted, not the shells) end with
    // this text on channel 3 instead of their own Status (none: the stream
    // closes without any), as a broken or hostile server would send it.
    void script_exec_status(std::string ns, std::string pod, std::optional<std::string> raw);
    // Port-forward (subprotocols "v5.channel.k8s.io", "v4.channel.k8s.io" and
    // "portforward.k8s.io"; only v5 lets the client end a data channel):
    // the i-th port of "ports" has data channel 2i and error channel 2i+1,
    // each opened with a frame holding the port as u16 little-endian. A port
    // with a target is relayed to 127.0.0.1:loopback_port (the stream ends
    // when the target closes; a refused connect is reported on the error
    // channel); other ports echo their data frames. A missing pod gets a 404
    // before the upgrade. kubectl's own form, SPDY/3.1 frames in the
    // subprotocol "SPDY/3.1+portforward.k8s.io", uses the same targets
    // (support/spdy_port_forward.h); once its pod is deleted or stored anew
    // under its name (a new uid), a kubelet's way, new stream pairs of that
    // session get an error text on their error stream and end, while pairs
    // already open go on.
    void set_port_target(std::string ns, std::string pod, std::uint16_t port, std::uint16_t loopback_port);
    // From now on the server speaks the channel forms only, as servers before
    // the SPDY tunnel do: an upgrade that offers only the tunnel gets no
    // subprotocol.
    void drop_spdy_tunnel();
    // From now on the server speaks only v4.channel.k8s.io and
    // portforward.k8s.io, as a kubelet's port-forward does: no tunnel, and no
    // close message for one direction.
    void speak_v4_channels_only();
    // From now on every SPDY frame the server sends spans several WebSocket
    // messages (the tunnel is a byte stream; nothing keeps frames whole).
    void split_spdy_frames();
    // While on, each SPDY tunnel's TCP connection is reset right after its
    // upgrade, before any frame (as a proxy that cuts connections would);
    // how many were reset so far.
    void reset_spdy_tunnels(bool on);
    std::size_t spdy_tunnels_reset() const;
    // The next `times` upgrades that offer the SPDY tunnel lose their
    // connection before any answer (a transport failure, not a refusal).
    void drop_spdy_upgrades(int times);
    // Resets the TCP connection of every SPDY session being served now; how
    // many there were.
    std::size_t cut_spdy_sessions();

    // GET /api/v1/nodes/{node}/proxy{path} answers this JSON (path as
    // "/stats/summary"); unscripted paths of a known node get a 503.
    void set_node_proxy(std::string node, std::string path, std::string json);
    // GET /api/v1/namespaces/{ns}/services/{service}/proxy{path} answers this
    // JSON (service as it appears in the path: "web", "web:http",
    // "https:web:443"); unscripted paths of a known service get a 503.
    void set_service_proxy(std::string ns, std::string service, std::string path, std::string json);
    // Relays GETs of that service proxy (service as in the path) to a plain
    // HTTP peer on 127.0.0.1:loopback_port, path after "/proxy" and query
    // unchanged, as the API server forwards to the service's endpoints.
    void forward_service_proxy(std::string ns, std::string service, std::uint16_t loopback_port);
    // GET /apis/metrics.k8s.io/v1beta1/namespaces/{ns}/pods/{pod} answers a
    // PodMetrics object with these containers (a JSON array); the group
    // answers 404 until one is given.
    void set_pod_metrics(const std::string& ns, const std::string& pod, std::string containers_json);
    // Evictions of that pod get the disruption budget's 429 (the first
    // `refusals` ones when given, then they are allowed); others delete it.
    void guard_with_budget(std::string ns, std::string pod, std::string budget, std::optional<int> refusals = std::nullopt);
    // Evictions of that pod are accepted but it stays, being deleted for ever.
    void linger_after_eviction(std::string ns, std::string pod);
    // Evictions of that pod delete it and store a new one of the same name
    // at once, with a uid of its own.
    void recreate_after_eviction(std::string ns, std::string pod);
    // The next read of that pod is answered with the pod as it was, while
    // the pod is deleted (and with `anew` stored again under its name, with
    // a uid of its own) before the answer goes out: the reader's next step
    // meets it gone, as when a deletion comes between a read and what
    // follows it.
    void delete_as_read(std::string ns, std::string pod, bool anew);
    // Reads of pods in ns whose name starts with name_prefix (also pods
    // created later) see these statuses in turn, one a read; the last stays.
    void script_pod_status(std::string ns, std::string name_prefix, std::vector<nlohmann::ordered_json> statuses);

    // Watches (watch=true on a list path) stream ADDED / MODIFIED / DELETED
    // lines after the asked resourceVersion (the current objects first when
    // it is empty or "0") until end_watches or the server stops. After
    // compact(), watches from an older version get the 410 ERROR event.
    void compact();
    void end_watches();
    // Open watches that asked for bookmarks get a BOOKMARK at the current version.
    void bookmark();
    // Open watches break off (no last chunk), as a lost connection would.
    void drop_watches();

    // Pod logs (the "log" subresource with container, tailLines, sinceSeconds,
    // sinceTime, timestamps, previous and limitBytes): text appended to a
    // container's log, stamped with `at` (now when none); follow=true streams
    // what is there and what is appended until finish_log.
    void append_log(const std::string& ns, const std::string& pod, const std::string& container, std::string_view text,
                    std::optional<core::UtcTime> at = std::nullopt);
    // The log of the container's previous instance (previous=true); without
    // one such requests get the cluster's 400.
    void set_previous_log(const std::string& ns, const std::string& pod, const std::string& container,
                          std::string_view text, core::UtcTime at);
    void finish_log(const std::string& ns, const std::string& pod, const std::string& container);
    // Followed log answers still being written (a client that went away ends its own).
    std::size_t open_follows() const;

    // Access reviews (kubectl auth can-i) answer "not allowed" for this verb
    // and resource ("pods", "deployments.apps"); everything else is allowed.
    void deny(std::string verb, std::string resource);
    // The same for one user or the members of one group: a subject review
    // names them in its spec, a self review through impersonation (--as,
    // --as-group). A subresource follows a slash ("pods/log").
    void deny_user(std::string user, std::string verb, std::string resource);
    void deny_group(std::string group, std::string verb, std::string resource);

    std::vector<LoggedRequest> requests() const;
    // The logged requests of that method whose path (without query) is path.
    std::vector<LoggedRequest> requests_to(std::string_view method, std::string_view path) const;
    void clear_log();

    std::string url() const;  // "https://127.0.0.1:port"
    const std::string& ca_pem() const;
    std::string token() const;
    // Accepts only this token from now on (as a rotated credential would).
    void set_token(std::string token);
    TestServer& http();

    // A kubeconfig for this server (CA data inline, bearer token).
    std::string kubeconfig(const KubeconfigOptions& options = {}) const;
    // Writes it (and the token file when asked) and returns the path.
    std::string write_kubeconfig(const std::string& path, const KubeconfigOptions& options = {}) const;

private:
    struct State;
    void register_streams(std::vector<std::string> subprotocols);
    std::shared_ptr<State> s_;
    std::unique_ptr<TestServer> server_;
};

}  // namespace kelmo::test
