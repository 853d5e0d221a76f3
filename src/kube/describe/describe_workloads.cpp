#include <algorithm>

#include "kube/describe/describe_kinds.h"
#include "kube/describe/describe_lists.h"
#include "kube/describe/pod_template.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

void controlled_by(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    if (auto owner = controller_text(o) ? controller_text(o) : row.owner) push_field(lines, 0, "Controlled By", *owner);
}

std::string replicas_text(const ResourceRow& row, const Json& o) {
    const std::int64_t d = json_integer_at(o, "/spec/replicas").value_or(row.desired.value_or(1));
    const std::int64_t a = json_integer_at(o, "/status/availableReplicas").value_or(row.ready.value_or(0));
    const std::int64_t t = json_integer_at(o, "/status/replicas").value_or(a);
    const std::int64_t u = json_integer_at(o, "/status/updatedReplicas").value_or(a);
    const std::int64_t unavailable = json_integer_at(o, "/status/unavailableReplicas").value_or(0);
    // d - a cannot overflow for counts a cluster stores; saturate anyway.
    const std::int64_t gap = (a < 0 && d > INT64_MAX + a) ? INT64_MAX : (a > 0 && d < INT64_MIN + a) ? INT64_MIN : d - a;
    const std::int64_t n = std::max({gap, unavailable, std::int64_t{0}});
    return std::to_string(d) + " desired | " + std::to_string(u) + " updated | " + std::to_string(t) + " total | " +
           std::to_string(a) + " available | " + std::to_string(n) + " unavailable";
}

}  // namespace

void describe_deployment(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    push_field(lines, 0, "Selector", selector_text(json_pointer_at(o, "/spec/selector")));
    push_field(lines, 0, "Replicas", replicas_text(row, o));
    const std::string strategy = json_scalar_text(o, "/spec/strategy/type").value_or("RollingUpdate");
    push_field(lines, 0, "StrategyType", strategy);
    push_field(lines, 0, "MinReadySeconds", json_display_at(o, "/spec/minReadySeconds").value_or("0"));
    if (strategy == "RollingUpdate")
        push_field(lines, 0, "RollingUpdateStrategy",
                   json_display_at(o, "/spec/strategy/rollingUpdate/maxUnavailable").value_or("25%") +
                       " max unavailable, " +
                       json_display_at(o, "/spec/strategy/rollingUpdate/maxSurge").value_or("25%") + " max surge");
    describe_pod_template(lines, o, row.containers);
    describe_conditions(lines, o, row.conditions);
}

WorkloadPodCounts workload_pod_counts(const ResourceRow& row, const ClusterSnapshot& snapshot) {
    WorkloadPodCounts counts;
    for (const auto& pod : snapshot.rows(ResourceKind::Pods)) {
        if (pod.ns != row.ns || !pod.owner) continue;
        const auto slash = pod.owner->find('/');
        if (slash == std::string::npos) continue;
        const std::string_view owner = std::string_view(*pod.owner).substr(slash + 1);
        const auto dash = owner.rfind('-');
        if (owner != row.name && (dash == std::string_view::npos || owner.substr(0, dash) != row.name)) continue;
        const auto& s = pod.status;
        if (s == "Error" || s == "Failed") ++counts.failed;
        else if (s == "Running") ++counts.running;
        else if (s == "Succeeded" || s == "Completed") ++counts.succeeded;
        else ++counts.waiting;
    }
    return counts;
}

void describe_replicated_set(DescribeLines& lines, const ResourceRow& row, const Json& o, const ClusterSnapshot& snapshot) {
    describe_metadata_header(lines, row, o);
    push_field(lines, 0, "Selector", selector_text(json_pointer_at(o, "/spec/selector")));
    controlled_by(lines, row, o);
    if (row.kind == ResourceKind::DaemonSets) {
        static const std::pair<const char*, const char*> kCounters[] = {
            {"Desired Number of Nodes Scheduled", "desiredNumberScheduled"},
            {"Current Number of Nodes Scheduled", "currentNumberScheduled"},
            {"Number of Nodes Scheduled with Up-to-date Pods", "updatedNumberScheduled"},
            {"Number of Nodes Scheduled with Available Pods", "numberAvailable"},
            {"Number of Nodes Misscheduled", "numberMisscheduled"},
        };
        for (const auto& [label, field] : kCounters) push_field(lines, 0, label, status_count_text(o, field));
    } else {
        const auto current = json_display_at(o, "/status/replicas")
                                 .value_or(row.ready ? std::to_string(*row.ready) : std::string("0"));
        const auto desired = json_display_at(o, "/spec/replicas")
                                 .value_or(row.desired ? std::to_string(*row.desired) : std::string("1"));
        push_field(lines, 0, "Replicas", current + " current / " + desired + " desired");
        if (auto service = json_scalar_text(o, "/spec/serviceName")) push_field(lines, 0, "Service Name", *service);
    }
    const auto c = workload_pod_counts(row, snapshot);
    push_field(lines, 0, "Pods Status",
               std::to_string(c.running) + " Running / " + std::to_string(c.waiting) + " Waiting / " +
                   std::to_string(c.succeeded) + " Succeeded / " + std::to_string(c.failed) + " Failed");
    describe_pod_template(lines, o, row.containers);
    describe_conditions(lines, o, row.conditions);
}

void describe_job(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    controlled_by(lines, row, o);
    push_field(lines, 0, "Parallelism", json_display_at(o, "/spec/parallelism").value_or("1"));
    push_field(lines, 0, "Completions", json_display_at(o, "/spec/completions").value_or("1"));
    push_field(lines, 0, "Completion Mode", json_scalar_text(o, "/spec/completionMode").value_or("NonIndexed"));
    if (auto start = json_scalar_text(o, "/status/startTime")) push_field(lines, 0, "Start Time", *start);
    if (auto done = json_scalar_text(o, "/status/completionTime")) push_field(lines, 0, "Completed At", *done);
    push_field(lines, 0, "Pods Statuses",
               status_count_text(o, "active") + " Active (" + status_count_text(o, "ready") + " Ready) / " +
                   status_count_text(o, "succeeded") + " Succeeded / " + status_count_text(o, "failed") + " Failed");
    describe_pod_template(lines, o, row.containers);
}

void describe_cron_job(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    push_field(lines, 0, "Schedule",
               json_scalar_text(o, "/spec/schedule").value_or(row.cells.empty() ? std::string() : row.cells[0]));
    push_field(lines, 0, "Concurrency Policy", json_scalar_text(o, "/spec/concurrencyPolicy").value_or("Allow"));
    push_field(lines, 0, "Suspend", json_display_at(o, "/spec/suspend").value_or("False"));
    push_field(lines, 0, "Successful Job History Limit", json_display_at(o, "/spec/successfulJobsHistoryLimit").value_or("3"));
    push_field(lines, 0, "Failed Job History Limit", json_display_at(o, "/spec/failedJobsHistoryLimit").value_or("1"));
    push_field(lines, 0, "Last Schedule Time", json_scalar_text(o, "/status/lastScheduleTime").value_or("<unset>"));
    std::string active;
    if (const Json* list = json_pointer_at(o, "/status/active"); list && list->is_array())
        for (const auto& j : *list)
            if (const Json* name = j.is_object() ? json_pointer_at(j, "/name") : nullptr; name && name->is_string())
                active += (active.empty() ? "" : ", ") + name->get<std::string>();
    push_field(lines, 0, "Active Jobs", active.empty() ? std::string("<none>") : active);
    describe_pod_template(lines, o, row.containers);
}

void describe_autoscaler(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    if (const Json* target = json_pointer_at(o, "/spec/scaleTargetRef")) {
        const auto part = [&](const char* key) {
            const Json* m = target->is_object() ? json_pointer_at(*target, key) : nullptr;
            return m ? json_display_text(*m) : std::string();
        };
        push_field(lines, 0, "Reference", part("/kind") + "/" + part("/name"));
    }
    if (const Json* metrics = json_pointer_at(o, "/spec/metrics"); metrics && metrics->is_array() && !metrics->empty())
        push_field(lines, 0, "Metrics", joined_element_texts(o, "/spec/metrics", "\n", "", hpa_metric_text));
    push_field(lines, 0, "Min replicas", json_display_at(o, "/spec/minReplicas").value_or("1"));
    push_field(lines, 0, "Max replicas", json_display_at(o, "/spec/maxReplicas").value_or(""));
    push_field(lines, 0, json_display_at(o, "/spec/scaleTargetRef/kind").value_or("Deployment") + " pods",
               json_display_at(o, "/status/currentReplicas").value_or("0") + " current / " +
                   json_display_at(o, "/status/desiredReplicas").value_or("0") + " desired");
    describe_conditions(lines, o, row.conditions);
}

}  // namespace kelmo::kube
