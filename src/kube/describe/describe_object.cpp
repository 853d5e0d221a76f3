/*
 * Produces the complete describe text of one row. The row's kind selects the function that writes
 * the main section, the events about the object follow, and the collected lines are rendered to a
 * string at the end. Kinds without a function of their own go through a generic writer that walks
 * the top-level members of the JSON. The lines live only for the duration of the call.
 */
#include "kube/describe/describe_object.h"

#include "kube/describe/describe_events.h"
#include "kube/describe/describe_kinds.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

void describe_generic(DescribeLines& lines, const ResourceRow& row, const Json& object) {
    describe_metadata_header(lines, row, object);
    if (auto v = json_scalar_text(object, "/apiVersion")) push_field(lines, 0, "API Version", *v);
    if (auto v = json_scalar_text(object, "/kind")) push_field(lines, 0, "Kind", *v);
    // items() on an array would run over its elements with their indexes as keys, so anything but
    // an object stops here, after the header fields.
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) {
        // The reduced-object marker is our own bookkeeping, not part of the object.
        if (key == "kind" || key == "metadata" || key == "apiVersion" || key == "kelmo.slim") continue;
        describe_json_entry(lines, 0, key, value);
    }
}

std::string describe_object(const ResourceRow& row, const ClusterSnapshot& snapshot) {
    DescribeLines lines;
    const Json& o = row.object;
    // A resource kind added without a case of its own lands in default and still gets a usable
    // text.
    switch (row.kind) {
        case ResourceKind::Nodes: describe_node(lines, row, o, snapshot); break;
        case ResourceKind::Namespaces: describe_namespace(lines, row, o); break;
        case ResourceKind::Events: describe_event(lines, row, o); break;
        case ResourceKind::Pods: describe_pod(lines, row, o); break;
        case ResourceKind::Deployments: describe_deployment(lines, row, o); break;
        case ResourceKind::DaemonSets:
        case ResourceKind::StatefulSets:
        case ResourceKind::ReplicaSets: describe_replicated_set(lines, row, o, snapshot); break;
        case ResourceKind::Jobs: describe_job(lines, row, o); break;
        case ResourceKind::CronJobs: describe_cron_job(lines, row, o); break;
        case ResourceKind::Services: describe_service(lines, row, o, snapshot); break;
        case ResourceKind::Ingresses: describe_ingress(lines, row, o); break;
        case ResourceKind::ConfigMaps: describe_config_map(lines, row, o); break;
        case ResourceKind::Secrets: describe_secret(lines, row, o); break;
        case ResourceKind::Hpas: describe_autoscaler(lines, row, o); break;
        case ResourceKind::Pvcs: describe_volume_claim(lines, row, o); break;
        case ResourceKind::Pvs: describe_persistent_volume(lines, row, o); break;
        case ResourceKind::ServiceAccounts: describe_service_account(lines, row, o); break;
        case ResourceKind::Roles:
        case ResourceKind::ClusterRoles: describe_role(lines, row, o); break;
        case ResourceKind::RoleBindings:
        case ResourceKind::ClusterRoleBindings: describe_role_binding(lines, row, o); break;
        // The one case that passes no object: this text is built from the row alone.
        case ResourceKind::HelmReleases: describe_helm_release(lines, row); break;
        default: describe_generic(lines, row, o); break;
    }
    // Must follow the switch so that the events come last. An event's own text gets no Events
    // section.
    if (row.kind != ResourceKind::Events) describe_events(lines, row, snapshot);
    return render_describe_lines(lines);
}

}  // namespace kelmo::kube
