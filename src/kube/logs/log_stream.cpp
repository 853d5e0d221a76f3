/*
 * Runs a whole log request: finds the pods, starts a task per container and, when following, keeps
 * the set of streams in step with a pod watch. RequestStreams holds the state shared by the first
 * listing and the watch, above all which container runs already have a stream, so neither starts
 * one twice. One-shot requests await their streams and end; following ones last as long as the
 * watch does. Failures of the request itself come out as one Error event, while an interrupted
 * watch is a notice followed by another try. The start functions tie the task's life to the
 * receiver they return.
 */
#include "kube/logs/log_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <set>
#include <tuple>

#include "core/executor.h"
#include "core/sleep.h"
#include "core/task_set.h"
#include "kube/client_cache.h"
#include "kube/kube_client.h"
#include "kube/logs/container_log_stream.h"
#include "kube/logs/pod_selector.h"
#include "kube/watch_stream.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// One run of a container. The restart count is part of the key, so a restarted container compares
// as new while a repeated report of the same run does not.
struct StreamKey {
    std::string pod;
    std::string container;
    std::int32_t restarts = 0;
    friend auto operator<=>(const StreamKey&, const StreamKey&) = default;
};

// Empty when the metadata or a string name is lacking, so callers need no error path.
std::string name_of(const Json& pod) {
    auto meta = pod.find("metadata");
    if (meta == pod.end() || !meta->is_object()) return {};
    auto name = meta->find("name");
    return name != meta->end() && name->is_string() ? name->get<std::string>() : std::string();
}

// The pointer leads into the given object and is good only while that object lives unchanged. Null
// stands for a missing member or one of another type.
const Json* array_at(const Json& object, const char* outer, const char* field) {
    auto o = object.find(outer);
    if (o == object.end() || !o->is_object()) return nullptr;
    auto a = o->find(field);
    return a != o->end() && a->is_array() ? &*a : nullptr;
}

void push_names(const Json* list, std::vector<std::string>& out) {
    if (!list) return;
    for (const auto& c : *list)
        if (c.is_object() && c.contains("name") && c["name"].is_string()) out.push_back(c["name"].get<std::string>());
}

// What one request runs: its started streams, known pods and the task set.
class RequestStreams {
public:
    // A request for the previous run is read once, even if it also asks to follow.
    RequestStreams(std::shared_ptr<KubeClient> client, const LogRequest& request, core::Sender<LogEvent> tx)
        : client_(std::move(client)), request_(request), tx_(std::move(tx)),
          follow_(request.follow && !request.previous) {}

    bool follow() const { return follow_; }
    const core::Sender<LogEvent>& tx() const { return tx_; }

    void start_initial(const Json& pod) {
        const auto pod_name = name_of(pod);
        for (const auto& c : containers_to_stream(pod, request_.target.container)) {
            const auto info = container_start_info(pod, c);
            // Left out of started_ on purpose: handle_watched opens the stream once the watch
            // shows the container started. A one-shot request has no such second chance, so it
            // asks for the log anyway.
            if (follow_ && !info.started) continue;
            // Recorded here because the watch may report the same pods again; without the key
            // handle_watched would open a second stream for the same run.
            started_.insert({pod_name, c, info.restarts});
            start(pod_name, c);
        }
    }

    // Safe to call repeatedly with the same pod: only a container run not yet in started_ has an
    // effect. With {web-0, app, 0} recorded, a report of restart count 1 makes a new key, finds
    // the old one by pod and container, sends the restarted notice and opens another stream.
    void handle_watched(const Json& pod) {
        const auto pod_name = name_of(pod);
        known_.insert(pod_name);
        for (const auto& c : containers_to_stream(pod, request_.target.container)) {
            const auto info = container_start_info(pod, c);
            if (!info.started) continue;
            StreamKey key{pod_name, c, info.restarts};
            if (started_.contains(key)) continue;
            bool restarted = false;
            // Looks for an earlier run before the new key goes in; afterwards the key would match
            // itself and every first start would be announced as a restart.
            for (const auto& k : started_)
                if (k.pod == pod_name && k.container == c) restarted = true;
            started_.insert(key);
            if (restarted) tx_.send(LogEvent{LogEvent::Notice{fmt::format("{} \u00b7 {} restarted", pod_name, c)}});
            start(pod_name, c);
        }
    }

    void know(const std::string& pod) { known_.insert(pod); }
    void deleted(const Json& pod) {
        const auto pod_name = name_of(pod);
        // Erasing tells whether the pod was known, so a repeated deletion sends no second
        // Terminated.
        if (known_.erase(pod_name)) tx_.send(LogEvent{LogEvent::Terminated{pod_name}});
    }

    // One-shot: every stream to its end.
    core::Task<void> join_all() {
        // The streams were spawned when started and run side by side; awaiting them in turn only
        // waits for the slowest and does not put them in sequence.
        auto handles = std::move(one_shot_);
        for (auto& h : handles) {
            auto joining = std::move(h);
            co_await joining;
        }
    }

private:
    // Does not check for duplicates: callers insert the key into started_ first. A stream opened
    // after a restart gets the same tail and since limits as the first one.
    void start(const std::string& pod, const std::string& container) {
        ContainerStreamSpec spec;
        spec.ns = request_.target.ns;
        spec.pod = pod;
        spec.container = container;
        spec.tail_lines = request_.tail_lines;
        spec.since_seconds = request_.since_seconds;
        spec.previous = request_.previous;
        spec.follow = follow_;
        // The client and sender are copied, so the task keeps its own and does not depend on this
        // object's members.
        auto task = stream_container_logs(client_, std::move(spec), tx_);
        auto handle = core::spawn(core::background_executor(), std::move(task));
        if (follow_) running_.add(std::move(handle));
        else one_shot_.push_back(std::move(handle));
    }

    std::shared_ptr<KubeClient> client_;
    LogRequest request_;
    core::Sender<LogEvent> tx_;
    bool follow_;
    std::set<StreamKey> started_;
    std::set<std::string> known_;
    core::TaskSet running_;
    std::vector<core::JoinHandle<>> one_shot_;
};

std::string pods_path(const std::string& ns) { return fmt::format("/api/v1/namespaces/{}/pods", path_segment(ns)); }

struct FoundPods {
    std::vector<Json> pods;
    std::string label_selector;
};

// The target is held by reference across the awaits, so the caller must keep it alive until the
// task is done. For a single pod the result holds exactly one pod or an error, and the selector
// stays empty.
core::Task<Result<FoundPods>> find_pods(std::shared_ptr<KubeClient> client, const LogTarget& target) {
    FoundPods found;
    if (target.scope == LogTarget::Scope::Pod) {
        auto getting = client->get_json(pods_path(target.ns) + "/" + path_segment(target.name), std::nullopt);
        auto got = co_await std::move(getting);
        if (!got.body) co_return got.body.error().context(fmt::format("pod {}", target.name));
        found.pods.push_back(std::move(*got.body));
        co_return found;
    }
    auto resolving = resolve_pod_selector(client, target.ns, target.name, target.kind);
    auto selector = co_await std::move(resolving);
    if (!selector) co_return std::move(selector).error();
    found.label_selector = *selector;
    // A selector may hold characters such as "=" and "," that have to be encoded inside a query.
    auto listing = client->get_json(pods_path(target.ns) + "?labelSelector=" + query_value(*selector), std::nullopt);
    auto listed = co_await std::move(listing);
    if (!listed.body) co_return std::move(listed.body).error();
    // An answer without an items array counts as no pods, not as a failure. The items are moved
    // out, as the answer is not used again.
    if (auto items = listed.body->find("items"); items != listed.body->end() && items->is_array())
        for (auto& item : *items) found.pods.push_back(std::move(item));
    co_return found;
}

// The pod watch until it ends; an interrupted watch is reported and started anew.
core::Task<void> follow_pods(std::shared_ptr<KubeClient> client, RequestStreams& streams, const LogTarget& target,
                             std::string label_selector) {
    WatchOptions options;
    // A single pod is watched by name through the same list path, so both scopes share the loop
    // below.
    if (target.scope == LogTarget::Scope::Pod) options.field_selector = "metadata.name=" + target.name;
    else options.label_selector = std::move(label_selector);
    for (;;) {
        // The options are passed again on every round and so must not be moved from here.
        auto events = watch_objects(client, pods_path(target.ns), options);
        bool interrupted = false;
        while (auto ev = co_await events.recv()) {
            switch (ev->kind) {
                case WatchEvent::Kind::Listed:
                    // Each new watch may list pods seen before; handle_watched skips the runs
                    // already streamed, so starting over does not repeat their logs.
                    if (ev->object.is_array())
                        for (const auto& pod : ev->object) streams.handle_watched(pod);
                    break;
                case WatchEvent::Kind::Added:
                case WatchEvent::Kind::Modified: streams.handle_watched(ev->object); break;
                case WatchEvent::Kind::Deleted: streams.deleted(ev->object); break;
                case WatchEvent::Kind::Error:
                    streams.tx().send(LogEvent{LogEvent::Notice{fmt::format("Pod watch interrupted: {}", ev->message)}});
                    // Only marks the round: the loop goes on receiving until the channel ends, and
                    // the decision to retry falls after it.
                    interrupted = true;
                    break;
            }
        }
        // A watch that ended without an error ends the request, and so does a receiver that has
        // gone; only an interruption with someone still listening is retried.
        if (!interrupted || streams.tx().is_closed()) co_return;
        // The pause keeps a watch that fails at once from being reopened in a tight loop.
        co_await core::sleep_for(std::chrono::seconds(2));
    }
}

}  // namespace

// With init container "setup" and regular ones "app" and "proxy", no name gives all three in that
// order, "proxy" gives just itself, and an unknown "web" gives "app". An unknown name in a pod
// without regular containers gives nothing.
std::vector<std::string> containers_to_stream(const Json& pod, const std::optional<std::string>& container) {
    std::vector<std::string> init, regular;
    push_names(array_at(pod, "spec", "initContainers"), init);
    push_names(array_at(pod, "spec", "containers"), regular);
    std::vector<std::string> all = init;
    all.insert(all.end(), regular.begin(), regular.end());
    if (!container) return all;
    for (const auto& n : all)
        if (n == *container) return {n};
    if (regular.empty()) return {};
    return {regular.front()};
}

ContainerStart container_start_info(const Json& pod, const std::string& container) {
    // Init containers have their statuses in a list of their own, so both are searched; the first
    // entry with the name decides.
    for (const char* field : {"initContainerStatuses", "containerStatuses"}) {
        const Json* list = array_at(pod, "status", field);
        if (!list) continue;
        for (const auto& s : *list) {
            // A member of another type than the API's reads as absent.
            if (!s.is_object()) continue;
            const auto name = s.find("name");
            if (name == s.end() || !name->is_string() || name->get_ref<const std::string&>() != container) continue;
            ContainerStart out;
            if (auto state = s.find("state"); state != s.end() && state->is_object())
                out.started = state->contains("running") || state->contains("terminated");
            if (auto r = s.find("restartCount"); r != s.end() && r->is_number_integer()) {
                // Kept inside 32 bits: a count that does not fit is not narrowed into another one.
                const auto n = r->is_number_unsigned() ? std::min<std::uint64_t>(r->get<std::uint64_t>(), INT32_MAX)
                                                       : std::clamp<std::int64_t>(r->get<std::int64_t>(), INT32_MIN, INT32_MAX);
                // The conditional above yields an unsigned 64-bit value, so a count of -1 arrives
                // wrapped around; the cast to 32 bits brings -1 back.
                out.restarts = static_cast<std::int32_t>(n);
            }
            return out;
        }
    }
    // A pod with no status for the container yet reads as not started, with zero restarts.
    return {};
}

// The request is taken by value because the tasks awaited below hold references to its target;
// this frame keeps it alive for them.
core::Task<Result<void>> stream_pod_logs(std::shared_ptr<KubeClient> client, LogRequest request,
                                         core::Sender<LogEvent> tx) {
    auto finding = find_pods(client, request.target);
    auto found = co_await std::move(finding);
    if (!found) co_return std::move(found).error();
    RequestStreams streams(client, request, tx);
    // Can only happen for a workload, since a missing single pod has already returned as an error.
    // When following, the watch may still bring pods.
    if (found->pods.empty()) tx.send(LogEvent{LogEvent::Notice{"No pods match yet"}});
    for (const auto& pod : found->pods) streams.start_initial(pod);
    if (!streams.follow()) {
        auto joining = streams.join_all();
        co_await std::move(joining);
        co_return Result<void>();
    }
    // Makes the listed pods known before the watch begins, so that a deletion is reported even if
    // it is the first event about a pod.
    for (const auto& pod : found->pods) streams.know(name_of(pod));
    auto following = follow_pods(client, streams, request.target, std::move(found->label_selector));
    co_await std::move(following);
    co_return Result<void>();
}

core::Task<void> spawn_log_stream(LogRequest request, core::Sender<LogEvent> tx) {
    auto connecting = connect_context(request.context, true);
    auto clients = co_await std::move(connecting);
    if (!clients) {
        tx.send(LogEvent{LogEvent::Error{clients.error().chain()}});
        co_return;
    }
    // The sender is copied, not moved, as the Error event below still needs it.
    auto streaming = stream_pod_logs(clients->client, std::move(request), tx);
    auto done = co_await std::move(streaming);
    if (!done) tx.send(LogEvent{LogEvent::Error{done.error().chain()}});
}

namespace {

// Ends like spawn_log_stream, turning a failed result into an Error event, but skips connecting.
core::Task<void> run_over_client(std::shared_ptr<KubeClient> client, LogRequest request, core::Sender<LogEvent> tx) {
    auto streaming = stream_pod_logs(std::move(client), std::move(request), tx);
    auto done = co_await std::move(streaming);
    if (!done) tx.send(LogEvent{LogEvent::Error{done.error().chain()}});
}

core::Receiver<LogEvent> run_until_closed(core::Task<void> task, core::Sender<LogEvent> tx,
                                          core::Receiver<LogEvent> rx) {
    auto handle = std::make_shared<core::AbortHandle>(core::spawn(core::background_executor(), std::move(task)));
    // The callback holds the abort handle for as long as it may be needed. The receiver is still
    // held by this function while the callback is registered, so it cannot be dropped before the
    // abort is in place.
    tx.on_receiver_closed([handle] { handle->abort(); });
    return rx;
}

}  // namespace

core::Receiver<LogEvent> start_log_stream(LogRequest request) {
    auto [tx, rx] = core::channel<LogEvent>();
    // The task gets its own copy of the sender; the original is moved only afterwards, to register
    // the close callback.
    auto task = spawn_log_stream(std::move(request), tx);
    return run_until_closed(std::move(task), std::move(tx), std::move(rx));
}

core::Receiver<LogEvent> start_log_stream(std::shared_ptr<KubeClient> client, LogRequest request) {
    auto [tx, rx] = core::channel<LogEvent>();
    auto task = run_over_client(std::move(client), std::move(request), tx);
    return run_until_closed(std::move(task), std::move(tx), std::move(rx));
}

}  // namespace kelmo::kube
