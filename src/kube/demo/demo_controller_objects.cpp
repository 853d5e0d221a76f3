/*
 * Builds ReplicaSet, DaemonSet and HorizontalPodAutoscaler objects in the Kubernetes API shape,
 * each from a handful of parameters. A status word is chosen first, then the object is filled, and
 * demo_object_metadata joins both with the table cells into a row. The same numbers go into the
 * object and the cells, so the table and the detailed views of a row agree.
 */
#include "kube/demo/demo_controller_objects.h"

#include "kube/demo/demo_rows.h"
#include "kube/demo/demo_workloads.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

// The demo cluster's node count: every DaemonSet runs on all of them.
constexpr std::uint32_t kNodes = 4;

}  // namespace

ResourceRow demo_replica_set_objects(const std::string& name, const std::string& ns, const std::string& app,
                                     const std::string& image, std::uint32_t replicas, std::uint32_t ready, double age_days) {
    // Zero replicas is tested first, because 0 ready of 0 would otherwise fall through to Ready. 0
    // of 0 gives Scaled Down, 1 ready of 2 gives Progressing, 3 of 3 gives Ready.
    const std::string status = replicas == 0 ? "Scaled Down" : ready < replicas ? "Progressing" : "Ready";
    Json object = {{"apiVersion", "apps/v1"},
                   {"kind", "ReplicaSet"},
                   {"metadata",
                    {{"name", name},
                     {"namespace", ns},
                     {"labels", {{"app", app}}},
                     {"ownerReferences", demo_owner_references("Deployment", app, "apps/v1")}}},
                   {"spec",
                    {{"replicas", replicas},
                     {"selector", {{"matchLabels", {{"app", app}}}}},
                     {"template", demo_pod_template(app, "default", image, Json::array())}}},
                   {"status", {{"replicas", replicas}, {"readyReplicas", ready}, {"availableReplicas", ready}}}};
    // The cells hold desired, current and ready; current repeats replicas, as the object's status
    // does, so a set that is short has its pods created but not all ready.
    ResourceRow row = demo_object_metadata(ResourceKind::ReplicaSets, std::move(object), status, age_days,
                                           {std::to_string(replicas), std::to_string(replicas), std::to_string(ready), status, "AGE"});
    // The row's own counts are signed, hence the casts from the unsigned parameters.
    row.desired = static_cast<std::int32_t>(replicas);
    row.ready = static_cast<std::int32_t>(ready);
    return row;
}

ResourceRow demo_daemon_set_objects(const std::string& name, const std::string& ns, const std::string& service_account,
                                    const std::string& image, double age_days) {
    // The ingress controller's own labels and selector use the shorter app
    // name; its pod template is named after the DaemonSet itself.
    const std::string label = name == "ingress-nginx-controller" ? "ingress-nginx" : name;
    Json object = {{"apiVersion", "apps/v1"},
                   {"kind", "DaemonSet"},
                   {"metadata", {{"name", name}, {"namespace", ns}, {"labels", {{"app", label}}}}},
                   {"spec",
                    {{"selector", {{"matchLabels", {{"app", label}}}}},
                     {"template", demo_pod_template(name, service_account, image, Json::array())}}},
                   {"status",
                    {{"desiredNumberScheduled", kNodes},
                     {"currentNumberScheduled", kNodes},
                     {"updatedNumberScheduled", kNodes},
                     {"numberAvailable", kNodes},
                     {"numberReady", kNodes},
                     {"numberMisscheduled", 0}}}};
    // One text fills the three count cells, from the same constant as the counts in the status
    // above.
    const std::string n = std::to_string(kNodes);
    return demo_object_metadata(ResourceKind::DaemonSets, std::move(object), "Ready", age_days, {n, n, n, "Ready", "AGE"});
}

// The current count decides the status, not the CPU figure: 3 of at most 3 is AtMax, 2 of at most
// 8 is Scaling, whatever cpu_percent says. The ScalingLimited condition comes from the same flag,
// so it cannot contradict the status.
ResourceRow demo_autoscaler_objects(const std::string& name, std::uint32_t max_replicas, std::uint32_t current,
                                    std::uint32_t cpu_percent, double age_days) {
    const bool at_max = current >= max_replicas;
    const std::string status = at_max ? "AtMax" : "Scaling";
    // Desired equals current, so the autoscaler looks settled. The minimum of 2 is written both
    // here and in the cell text below, and the two must be kept equal.
    Json object = {
        {"apiVersion", "autoscaling/v2"},
        {"kind", "HorizontalPodAutoscaler"},
        {"metadata", {{"name", name}, {"namespace", "production"}}},
        {"spec",
         {{"scaleTargetRef", {{"apiVersion", "apps/v1"}, {"kind", "Deployment"}, {"name", name}}},
          {"minReplicas", 2},
          {"maxReplicas", max_replicas},
          {"metrics",
           Json::array({{{"type", "Resource"},
                         {"resource", {{"name", "cpu"}, {"target", {{"type", "Utilization"}, {"averageUtilization", 70}}}}}}})}}},
        {"status",
         {{"currentReplicas", current},
          {"desiredReplicas", current},
          {"currentMetrics",
           Json::array({{{"type", "Resource"}, {"resource", {{"name", "cpu"}, {"current", {{"averageUtilization", cpu_percent}}}}}}})},
          {"conditions",
           Json::array({{{"type", "ScalingLimited"},
                         {"status", at_max ? "True" : "False"},
                         {"reason", at_max ? "TooManyReplicas" : "DesiredWithinRange"}}})}}}};
    return demo_object_metadata(ResourceKind::Hpas, std::move(object), status, age_days,
                                {"Deployment/" + name, "2 / " + std::to_string(max_replicas), std::to_string(current), status, "AGE"});
}

}  // namespace kelmo::kube::demo
