#include "kube/actions/node_shell.h"

#include <fmt/format.h>

#include "core/sleep.h"
#include "core/timeout.h"
#include "kube/actions/action_request.h"
#include "kube/actions/generated_names.h"
#include "kube/client_cache.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

std::string text_at(const Json& object, const char* pointer) {
    const Json::json_pointer p(pointer);
    if (!object.is_object() || !object.contains(p) || !object[p].is_string()) return {};
    return object[p].get<std::string>();
}

// The reason of the first container status that is waiting; empty when none says one.
std::string waiting_reason(const Json& pod) {
    const Json::json_pointer p("/status/containerStatuses");
    if (!pod.is_object() || !pod.contains(p) || !pod[p].is_array()) return {};
    for (const auto& status : pod[p]) {
        if (!status.is_object() || !status.contains("state") || !status["state"].is_object()) continue;
        const Json& state = status["state"];
        if (!state.contains("waiting")) continue;
        const Json& waiting = state["waiting"];
        if (waiting.is_object() && waiting.contains("reason") && waiting["reason"].is_string())
            return waiting["reason"].get<std::string>();
        return {};
    }
    return {};
}

bool pull_failure(const std::string& reason) {
    return reason == "ErrImagePull" || reason == "ImagePullBackOff" || reason == "InvalidImageName";
}

std::string pod_path(const std::string& ns, const std::string& name) {
    return fmt::format("/api/v1/namespaces/{}/pods/{}", path_segment(ns), path_segment(name));
}

// Not behind the write guard: the pod is the app's own, and a context turned
// read-only (which ends the shell) must not keep a privileged pod on the node.
core::Task<Status> delete_pod(std::shared_ptr<KubeClient> client, std::string ns, std::string name) {
    KubeRequest request;
    request.method = "DELETE";
    request.path = pod_path(ns, name);
    request.body = R"({"kind":"DeleteOptions","apiVersion":"v1","gracePeriodSeconds":0})";
    auto sending = send_action(std::move(client), std::move(request));
    ApiResponse r = co_await std::move(sending);
    if (r.body || r.status == 404) co_return Status{};
    co_return std::move(r.body).error();
}

core::Task<Result<NodeShellPod>> wait_for_pod(std::shared_ptr<KubeClient> client, std::string name,
                                              core::Sender<std::string> progress, NodeShellTiming timing) {
    const auto deadline = Clock::now() + timing.start_deadline;
    std::string last_reason;
    for (;;) {
        KubeRequest read;
        read.path = pod_path(kNodeShellNamespace, name);
        auto reading = send_action(client, std::move(read));
        ApiResponse pod = co_await std::move(reading);
        if (!pod.body) co_return std::move(pod.body).error();
        const std::string phase = text_at(*pod.body, "/status/phase");
        if (phase == "Running") co_return NodeShellPod{kNodeShellNamespace, name};
        if (phase == "Succeeded" || phase == "Failed") co_return Error(fmt::format("node shell pod stopped ({})", phase));
        const std::string reason = waiting_reason(*pod.body);
        if (!reason.empty() && reason != last_reason) {
            if (pull_failure(reason)) co_return Error(fmt::format("couldn't pull {} ({})", kNodeShellImage, reason));
            progress.send(reason + "\u2026");
            last_reason = reason;
        }
        if (Clock::now() >= deadline) co_return Error("node shell pod didn't start within 2 minutes");
        co_await core::sleep_for(timing.poll);
    }
}

}  // namespace

Json node_shell_pod(const std::string& node, const std::string& pod_name, const std::string& ns, const std::string& image) {
    Json container = Json::object();
    container["name"] = kNodeShellContainer;
    container["image"] = image;
    container["command"] = Json::array({"sleep", "86400"});
    container["stdin"] = true;
    container["tty"] = true;
    container["securityContext"] = Json{{"privileged", true}};
    Json spec = Json::object();
    spec["nodeName"] = node;
    spec["hostPID"] = true;
    spec["hostNetwork"] = true;
    spec["hostIPC"] = true;
    spec["restartPolicy"] = "Never";
    spec["terminationGracePeriodSeconds"] = 0;
    spec["tolerations"] = Json::array({Json{{"operator", "Exists"}}});
    spec["containers"] = Json::array({std::move(container)});
    Json metadata = Json::object();
    metadata["name"] = pod_name;
    metadata["namespace"] = ns;
    metadata["labels"] = Json{{"app.kubernetes.io/managed-by", "kelmo"}, {kNodeShellLabel, "true"}};
    metadata["annotations"] = Json{{kNodeShellNodeAnnotation, node}};
    Json pod = Json::object();
    pod["apiVersion"] = "v1";
    pod["kind"] = "Pod";
    pod["metadata"] = std::move(metadata);
    pod["spec"] = std::move(spec);
    return pod;
}

std::vector<std::string> node_shell_command() {
    return {"nsenter", "--target", "1",  "--mount", "--uts", "--ipc", "--net", "--pid", "--", "sh", "-c",
            "export TERM=xterm-256color; if command -v bash >/dev/null 2>&1; then exec bash -l; else exec sh -l; fi"};
}

core::Task<Result<NodeShellPod>> start_node_shell(std::string context, std::string node, bool demo,
                                                  core::Sender<std::string> progress, NodeShellTiming timing,
                                                  NodeShellCreated created_pod) {
    if (demo) co_return Error("Node shells aren't available on the demo cluster");
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    const std::string name = node_shell_pod_name(node, random_name_suffix(5));
    KubeRequest create;
    create.method = "POST";
    create.path = fmt::format("/api/v1/namespaces/{}/pods?fieldManager=kelmo-ide", kNodeShellNamespace);
    create.body = node_shell_pod(node, name, kNodeShellNamespace, kNodeShellImage).dump();
    auto creating = send_write(clients->client, context, std::move(create));
    ApiResponse created = co_await std::move(creating);
    if (!created.body) co_return std::move(created.body).error();
    if (created_pod) created_pod(NodeShellPod{kNodeShellNamespace, name});
    progress.send(fmt::format("Created pod {}/{}, waiting for it to start\u2026", kNodeShellNamespace, name));
    auto waiting = wait_for_pod(clients->client, name, std::move(progress), timing);
    Result<NodeShellPod> outcome = co_await std::move(waiting);
    if (!outcome) {
        // Every failure after the create, a failed read included, takes its pod
        // with it: a privileged pod nobody will use is not left for a day.
        auto deleting = delete_pod(clients->client, kNodeShellNamespace, name);
        Status ignored = co_await std::move(deleting);
        (void)ignored;
    }
    co_return outcome;
}

core::Task<> run_node_shell_start(std::string context, std::string node, bool demo, core::Sender<std::string> progress,
                                  core::OneshotSender<Result<NodeShellPod>> reply, NodeShellTiming timing,
                                  NodeShellCreated created) {
    auto starting = start_node_shell(context, std::move(node), demo, std::move(progress), timing, std::move(created));
    Result<NodeShellPod> outcome = co_await std::move(starting);
    std::optional<NodeShellPod> pod;
    if (outcome) pod = *outcome;
    if (reply.send(std::move(outcome)) || !pod) co_return;
    auto deleting = delete_node_shell_pod(std::move(context), pod->ns, pod->name, demo);
    Status ignored = co_await std::move(deleting);
    (void)ignored;
}

core::Task<Status> delete_node_shell_pod(std::string context, std::string ns, std::string name, bool demo) {
    if (demo) co_return Status{};
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    auto deleting = delete_pod(clients->client, std::move(ns), std::move(name));
    Status done = co_await std::move(deleting);
    co_return done;
}

core::Task<Status> delete_node_shell_pod_with_timeout(std::string context, std::string ns, std::string name, bool demo,
                                                      std::chrono::milliseconds limit) {
    auto limited = core::with_timeout(limit, delete_node_shell_pod(std::move(context), std::move(ns), std::move(name), demo));
    std::optional<Status> done = co_await std::move(limited);
    if (!done) co_return Error("timed out");
    co_return std::move(*done);
}

}  // namespace kelmo::kube
