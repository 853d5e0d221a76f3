#include "kube/actions/node_drain.h"

#include <map>

#include <fmt/format.h>

#include "core/runtime.h"
#include "core/sleep.h"
#include "kube/actions/action_request.h"
#include "kube/actions/write_guard.h"
#include "kube/client_cache.h"
#include "kube/resource_row.h"
#include "core/outside_json.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

std::string text_at(const Json& object, const char* pointer) {
    const Json::json_pointer p(pointer);
    if (!object.is_object() || !object.contains(p) || !object[p].is_string()) return {};
    return object[p].get<std::string>();
}

std::optional<std::string> uid_of(const Json& pod) {
    const Json::json_pointer p("/metadata/uid");
    if (!pod.is_object() || !pod.contains(p) || !pod[p].is_string()) return std::nullopt;
    return pod[p].get<std::string>();
}

const Json* controller_of(const Json& pod) {
    const Json::json_pointer p("/metadata/ownerReferences");
    if (!pod.is_object() || !pod.contains(p) || !pod[p].is_array()) return nullptr;
    for (const auto& owner : pod[p]) {
        const Json* controller = json_at(owner, {"controller"});
        if (controller && controller->is_boolean() && controller->get<bool>()) return &owner;
    }
    return nullptr;
}

bool has_empty_dir(const Json& pod) {
    const Json::json_pointer p("/spec/volumes");
    if (!pod.is_object() || !pod.contains(p) || !pod[p].is_array()) return false;
    for (const auto& v : pod[p])
        if (v.is_object() && v.contains("emptyDir")) return true;
    return false;
}

// The reason of an error answer's Status.
std::string status_reason_of(std::string_view body) {
    return json_string(core::parse_outside_json(body).value, {"reason"}).value_or("");
}

core::Task<> demo_drain(core::Sender<DrainEvent> events, DrainTiming timing) {
    events.send(drain_event::Cordoned{});
    DrainPlan plan;
    plan.evict = {"production/checkout-api-7d9f8b6c5-x2k4p", "production/cart-6c9d7f5b8-q8v2n"};
    plan.skipped = {{"kube-system/kube-proxy-demo", "DaemonSet"}};
    events.send(drain_event::Plan{plan});
    for (const auto& key : plan.evict) {
        events.send(drain_event::Evicting{key});
        co_await core::sleep_for(timing.demo_step);
        events.send(drain_event::Evicted{key});
    }
    events.send(drain_event::Finished{2, 0});
}

}  // namespace

std::string drain_pod_key(const Json& pod) {
    std::string ns = text_at(pod, "/metadata/namespace");
    if (ns.empty()) ns = "default";
    return ns + "/" + text_at(pod, "/metadata/name");
}

DrainPlan classify_drain_pods(const std::vector<Json>& pods, const DrainOptions& options) {
    DrainPlan plan;
    for (const auto& pod : pods) {
        std::string key = drain_pod_key(pod);
        const std::string phase = text_at(pod, "/status/phase");
        const bool finished = phase == "Succeeded" || phase == "Failed";
        const Json::json_pointer mirror("/metadata/annotations");
        if (pod.contains(mirror) && pod[mirror].is_object() && pod[mirror].contains("kubernetes.io/config.mirror")) {
            plan.skipped.emplace_back(std::move(key), "Static pod");
            continue;
        }
        const Json* controller = controller_of(pod);
        if (controller && json_string(*controller, {"kind"}) == "DaemonSet" && !finished) {
            if (options.ignore_daemonsets) plan.skipped.emplace_back(std::move(key), "DaemonSet");
            else plan.blocked.emplace_back(std::move(key), "Managed by a DaemonSet");
            continue;
        }
        if (finished) {
            plan.evict.push_back(std::move(key));
        } else if (has_empty_dir(pod) && !options.delete_emptydir_data) {
            plan.blocked.emplace_back(std::move(key), "Uses emptyDir data");
        } else if (controller || options.force) {
            plan.evict.push_back(std::move(key));
        } else {
            plan.blocked.emplace_back(std::move(key), "Not managed by a controller");
        }
    }
    return plan;
}

core::Task<bool> evict_pod(std::shared_ptr<KubeClient> client, std::string context, std::string key,
                           std::optional<std::string> uid, std::optional<std::uint32_t> grace_period,
                           Clock::time_point deadline, core::Sender<DrainEvent> events, DrainTiming timing) {
    const auto slash = key.find('/');
    const std::string ns = key.substr(0, slash);
    const std::string name = slash == std::string::npos ? std::string() : key.substr(slash + 1);
    const std::string pod_path = fmt::format("/api/v1/namespaces/{}/pods/{}", path_segment(ns), path_segment(name));
    events.send(drain_event::Evicting{key});
    Json eviction = {{"apiVersion", "policy/v1"}, {"kind", "Eviction"},
                     {"metadata", {{"name", name}, {"namespace", ns}}}};
    if (grace_period) eviction["deleteOptions"] = {{"gracePeriodSeconds", *grace_period}};
    for (;;) {
        KubeRequest req;
        req.method = "POST";
        req.path = pod_path + "/eviction";
        req.body = eviction.dump();
        auto evicting = send_write(client, context, std::move(req));
        ApiResponse r = co_await std::move(evicting);
        if (r.body || r.status == 404) break;
        if (r.status == 429) {
            if (Clock::now() >= deadline) {
                events.send(drain_event::PodFailed{key, "Timed out waiting for a disruption budget"});
                co_return false;
            }
            events.send(drain_event::Budget{key, r.body.error().chain()});
            co_await core::sleep_for(timing.budget_retry);
            continue;
        }
        events.send(drain_event::PodFailed{key, r.body.error().chain()});
        co_return false;
    }
    for (;;) {
        KubeRequest read;
        read.path = pod_path;
        auto reading = client->send(std::move(read));
        auto answer = co_await std::move(reading);
        if (!answer) {
            events.send(drain_event::PodFailed{key, answer.error().chain()});
            co_return false;
        }
        if (answer->status < 200 || answer->status >= 300) {
            if (status_reason_of(answer->body) == "NotFound") {
                events.send(drain_event::Evicted{key});
                co_return true;
            }
            events.send(drain_event::PodFailed{key, kube_error_message(answer->status, answer->body)});
            co_return false;
        }
        const Json pod = core::parse_outside_json(answer->body).value;
        if (uid_of(pod) != uid) {  // the name belongs to a new pod now
            events.send(drain_event::Evicted{key});
            co_return true;
        }
        if (Clock::now() >= deadline) {
            events.send(drain_event::PodFailed{key, "Timed out waiting for it to terminate"});
            co_return false;
        }
        co_await core::sleep_for(timing.pod_poll);
    }
}

core::Task<> drain_node(std::string context, std::string node, DrainOptions options, core::Sender<DrainEvent> events,
                        bool demo, DrainTiming timing) {
    if (demo) {
        auto playing = demo_drain(std::move(events), timing);
        co_await std::move(playing);
        co_return;
    }
    const auto start = Clock::now();
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) {
        events.send(drain_event::Failed{clients.error().chain()});
        co_return;
    }
    KubeRequest cordon;
    cordon.method = "PATCH";
    cordon.path = "/api/v1/nodes/" + path_segment(node);
    cordon.content_type = "application/merge-patch+json";
    cordon.body = R"({"spec":{"unschedulable":true}})";
    auto cordoning = send_write(clients->client, context, std::move(cordon));
    ApiResponse cordoned = co_await std::move(cordoning);
    if (!cordoned.body) {
        events.send(drain_event::Failed{cordoned.body.error().chain()});
        co_return;
    }
    events.send(drain_event::Cordoned{});
    KubeRequest list;
    list.path = "/api/v1/pods?fieldSelector=" + query_value("spec.nodeName=" + node);
    auto listing = send_action(clients->client, std::move(list));
    ApiResponse listed = co_await std::move(listing);
    if (!listed.body) {
        events.send(drain_event::Failed{listed.body.error().chain()});
        co_return;
    }
    std::vector<Json> pods;
    if (auto items = listed.body->find("items"); items != listed.body->end() && items->is_array())
        pods.assign(items->begin(), items->end());
    DrainPlan plan = classify_drain_pods(pods, options);
    if (!plan.blocked.empty()) {
        events.send(drain_event::NeedsOption{std::move(plan.blocked)});
        co_return;
    }
    events.send(drain_event::Plan{plan});
    std::map<std::string, std::optional<std::string>> uids;
    for (const auto& pod : pods) uids[drain_pod_key(pod)] = uid_of(pod);
    const auto deadline = start + options.timeout;
    // Held here: dropping the drain drops (and stops) every eviction.
    std::vector<core::JoinHandle<bool>> running;
    running.reserve(plan.evict.size());
    for (const auto& key : plan.evict) {
        auto it = uids.find(key);
        auto one = evict_pod(clients->client, context, key, it == uids.end() ? std::nullopt : it->second,
                             options.grace_period_secs, deadline, events, timing);
        running.push_back(core::spawn(core::background_executor(), std::move(one)));
    }
    drain_event::Finished finished;
    for (auto& handle : running) {
        std::optional<bool> gone = co_await handle;
        if (gone && *gone) ++finished.evicted;
        else ++finished.failed;
    }
    events.send(finished);
}

}  // namespace kelmo::kube
