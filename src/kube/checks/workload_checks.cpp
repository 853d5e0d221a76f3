// The checks of pods, deployments, stateful sets and daemon sets.
#include <fmt/format.h>

#include <algorithm>

#include "kube/checks/cluster_checks.h"
#include "kube/checks/object_references.h"
#include "kube/checks/pod_fields.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

constexpr Severity kInfo = Severity::Info, kWarn = Severity::Warning, kError = Severity::Error;

// One Ready condition of "False" or one container with ready=false is enough. A missing "ready" or
// a condition of "Unknown" is not taken as not ready.
bool not_ready(const ResourceRow& pod, const Json* statuses) {
    for (const auto& c : pod.conditions)
        if (c.type == "Ready" && c.status == "False") return true;
    if (statuses)
        for (const auto& s : *statuses)
            if (s.is_object() && bool_at(s, {"ready"}) == false) return true;
    return false;
}

void check_image(const ResourceRow& pod, const ContainerFields& c, const std::optional<std::string>& name,
                 std::vector<Finding>& out) {
    const auto& image = c.image;
    // An image with '@' is pinned by digest, so its tag does not matter.
    if (!image || image->empty() || image->find('@') != std::string_view::npos) return;
    std::string_view last = *image;
    // Only the part after the last slash is searched for a tag, because a registry may carry a
    // port: "registry:5000/team/web" leaves "web" and is reported as untagged, where the first
    // colon would have given a false tag.
    if (auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
    const auto colon = last.find(':');
    if (colon == std::string_view::npos) add_finding(out, pod, kWarn, name, "No image tag");
    else if (last.substr(colon + 1) == "latest") add_finding(out, pod, kWarn, name, "Uses the latest tag");
}

// Settings are taken in order of strength: a runAsUser, the container's before the pod's, decides
// alone, and only without one does runAsNonRoot count, again the container's first. So a pod-level
// runAsUser of 0 gives true even if the container sets runAsNonRoot. With nothing set the answer
// is true, since the image then chooses the user.
bool may_run_as_root(const ContainerFields& c, const Json* pod_context) {
    const Json* own = c.security_context;
    std::optional<std::int64_t> user = own ? int_at(*own, {"runAsUser"}) : std::nullopt;
    if (!user && pod_context) user = int_at(*pod_context, {"runAsUser"});
    if (user) return *user == 0;
    std::optional<bool> non_root = own ? bool_at(*own, {"runAsNonRoot"}) : std::nullopt;
    if (!non_root && pod_context) non_root = bool_at(*pod_context, {"runAsNonRoot"});
    return non_root != true;
}

// A map with at least one number or non-empty text.
bool resources_set(const Json* map) {
    if (!map || !map->is_object()) return false;
    // {"cpu": 0} counts as set, {"cpu": ""} and {} do not.
    for (const auto& v : *map)
        if (v.is_number() || (v.is_string() && !v.get_ref<const std::string&>().empty())) return true;
    return false;
}

void add_restarts(const ResourceRow& pod, std::string_view container, std::int64_t n, std::vector<Finding>& out) {
    // Fewer than 3 restarts give nothing, 3 to 9 a warning, 10 or more an error.
    if (n < 3) return;
    add_formatted_finding(out, pod, n > 9 ? kError : kWarn, std::string(container), fmt::format("{} restarts", n));
}

void check_restarts(const ResourceRow& pod, const Json* statuses, std::vector<Finding>& out) {
    // The object's statuses are used whenever there are some; the row's container list is the
    // fallback and is never mixed in. A status without a restartCount counts as 0.
    if (statuses && !statuses->empty()) {
        for (const auto& s : *statuses)
            add_restarts(pod, text_at(s, {"name"}).value_or(""), int_at(s, {"restartCount"}).value_or(0), out);
    } else {
        for (const auto& c : pod.containers) add_restarts(pod, c.name, c.restarts, out);
    }
}

}  // namespace

// Reads the fields for this one call. A pass with several checks should read them once and hand
// them to the overload below.
void check_pod(const ResourceRow& pod, std::vector<Finding>& out) { check_pod(pod, read_pod_fields(pod.object), out); }

// Appends findings in a fixed order: the pod's phase, then its containers with the init ones
// first, then restarts. `fields` must have been read from this pod's object, since names and
// contexts in it are views into that object.
void check_pod(const ResourceRow& pod, const PodFields& fields, std::vector<Finding>& out) {
    const Json* statuses = fields.container_statuses;
    const std::string& phase = pod.status;
    // Set for pods that ran to their end; it turns off only the probe findings below, while image,
    // privilege and resource checks still apply.
    bool finished = false;
    if (phase == "Running") {
        if (not_ready(pod, statuses)) add_finding(out, pod, kError, std::nullopt, "Running but not ready");
    } else if (phase == "Pending" || phase == "ContainerCreating") {
        add_finding(out, pod, kWarn, std::nullopt, phase);
    } else if (phase == "Succeeded" || phase == "Completed") {
        finished = true;
    } else {
        // Any status not listed above is an error and becomes the message itself, as "Failed"
        // does.
        add_finding(out, pod, kError, std::nullopt, phase);
    }

    std::vector<std::string_view> init_names;
    for (const auto& c : fields.init_containers)
        if (c.name) init_names.push_back(*c.name);
    // Ephemeral containers are read into the fields but not checked here.
    for (const auto* list : {&fields.init_containers, &fields.containers}) {
        for (const auto& c : *list) {
            // A container without a name is reported as "container".
            const std::optional<std::string> name = std::string(c.name.value_or("container"));
            // Init containers are spared the resource and probe checks. They are told by name, so
            // an entry without a name is treated as a regular container.
            const bool init = c.name && std::find(init_names.begin(), init_names.end(), *c.name) != init_names.end();
            check_image(pod, c, name, out);
            // Comparing the optional with true means an unset or wrongly typed value is not
            // reported as privileged.
            if (c.security_context && bool_at(*c.security_context, {"privileged"}) == true)
                add_finding(out, pod, kError, name, "Privileged");
            if (may_run_as_root(c, fields.security_context)) add_finding(out, pod, kWarn, name, "May run as root");
            if (!init) {
                // No "resources" object at all gives the same two findings as one with empty
                // requests and limits.
                if (!c.resources) {
                    add_finding(out, pod, kWarn, name, "No resource requests");
                    add_finding(out, pod, kInfo, name, "No resource limits");
                } else {
                    if (!resources_set(json_at(*c.resources, {"requests"})))
                        add_finding(out, pod, kWarn, name, "No resource requests");
                    if (!resources_set(json_at(*c.resources, {"limits"})))
                        add_finding(out, pod, kInfo, name, "No resource limits");
                }
            }
            // One missing probe is an info, both missing a warning.
            if (!init && !finished) {
                const bool live = c.liveness_probe, ready = c.readiness_probe;
                if (live && !ready) add_finding(out, pod, kInfo, name, "No readiness probe");
                else if (!live && ready) add_finding(out, pod, kInfo, name, "No liveness probe");
                else if (!live && !ready) add_finding(out, pod, kWarn, name, "No probes");
            }
        }
    }
    check_restarts(pod, statuses, out);
}

namespace {

// The workload's labels by name; values that are no text read as empty.
std::vector<std::pair<std::string, std::string>> workload_labels(const ResourceRow& w) {
    // The labels of the pods the workload makes come first; the selector's matchLabels stand in
    // when the template has none.
    const Json* labels = json_at(w.object, {"spec", "template", "metadata", "labels"});
    if (!labels || !labels->is_object() || labels->empty()) labels = json_at(w.object, {"spec", "selector", "matchLabels"});
    std::vector<std::pair<std::string, std::string>> out;
    if (!labels || !labels->is_object()) return out;
    for (auto it = labels->begin(); it != labels->end(); ++it)
        out.emplace_back(it.key(), it->is_string() ? it->get<std::string>() : std::string());
    return out;
}

bool budget_covers(const Json& pdb, const ResourceRow& w, const std::vector<std::pair<std::string, std::string>>& labels) {
    const auto ns = text_at(pdb, {"metadata", "namespace"});
    // Both must name the same namespace or both have none; a budget in "a" never covers a workload
    // in "b".
    if (ns ? (!w.ns || *w.ns != *ns) : w.ns.has_value()) return false;
    const Json* match = json_at(pdb, {"spec", "selector", "matchLabels"});
    if (!match || !match->is_object() || match->empty()) return false;
    for (auto it = match->begin(); it != match->end(); ++it) {
        auto label = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == it.key(); });
        // All members must hold. A text value needs a label of that name with the same value; a
        // value that is no text is met only by a workload without that label.
        if (it->is_string()) {
            if (label == labels.end() || label->second != it->get_ref<const std::string&>()) return false;
        } else if (label != labels.end()) {
            return false;
        }
    }
    return true;
}

}  // namespace

void check_replicated_workload(const ResourceRow& w, const PdbList* pdbs, std::vector<Finding>& out) {
    // The row's counts go before the object's. Kubernetes takes a missing spec.replicas as 1 and
    // leaves readyReplicas out when it is zero, hence the two defaults.
    const std::int64_t desired = w.desired ? std::int64_t{*w.desired} : int_at(w.object, {"spec", "replicas"}).value_or(1);
    const std::int64_t ready = w.ready ? std::int64_t{*w.ready} : int_at(w.object, {"status", "readyReplicas"}).value_or(0);
    // With 3 desired, 0 ready is the error "(0/3)" and 2 ready the warning "1 of 3 replicas
    // unavailable". With 0 desired neither branch applies and only "Scaled to zero" follows.
    if (desired > 0 && ready == 0)
        add_formatted_finding(out, w, kError, std::nullopt, fmt::format("No replicas available (0/{})", desired));
    else if (ready < desired)
        add_formatted_finding(out, w, kWarn, std::nullopt,
                              fmt::format("{} of {} replicas unavailable", desired - ready, desired));
    if (desired == 0) add_finding(out, w, kInfo, std::nullopt, "Scaled to zero");
    // A null `pdbs` skips the check, while an empty list means there are no budgets and every
    // workload of two or more replicas is reported. A single replica is left alone.
    if (pdbs && desired >= 2) {
        const auto labels = workload_labels(w);
        // One covering budget is enough; the labels are read once, outside the loop over the
        // budgets.
        const bool covered = std::any_of(pdbs->begin(), pdbs->end(), [&](const Json& p) { return budget_covers(p, w, labels); });
        if (!covered) add_finding(out, w, kWarn, std::nullopt, "No PodDisruptionBudget");
    }
}

void check_daemon_set(const ResourceRow& ds, std::vector<Finding>& out) {
    const std::int64_t desired = int_at(ds.object, {"status", "desiredNumberScheduled"}).value_or(0);
    // A missing numberReady counts as all ready and gives no finding, unlike the zero that
    // check_replicated_workload assumes. With 4 desired, an explicit 0 is an error and 3 gives "1
    // of 4 pods not ready".
    const std::int64_t ready = int_at(ds.object, {"status", "numberReady"}).value_or(desired);
    if (desired > 0 && ready == 0)
        add_formatted_finding(out, ds, kError, std::nullopt, fmt::format("No pods ready (0/{})", desired));
    else if (ready < desired)
        add_formatted_finding(out, ds, kWarn, std::nullopt, fmt::format("{} of {} pods not ready", desired - ready, desired));
    // Judged apart from readiness, so a daemon set with all pods ready can still get this warning.
    if (int_at(ds.object, {"status", "numberMisscheduled"}).value_or(0) > 0)
        add_finding(out, ds, kWarn, std::nullopt, "Pods on nodes they shouldn't be on");
}

}  // namespace kelmo::kube
