// Objects from a hostile API server (one JSON object, or an array of them)
// taken as every kind the snapshot lists: their rows, and what is read from
// rows and objects: checks, X-ray, RBAC, describe texts and YAML, Argo CD,
// Helm releases and revisions, logs, exec statuses, metrics and reviews.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/value_depth.h"
#include "kube/argo/argo_tree.h"
#include "kube/argo_app.h"
#include "kube/checks/cluster_checks.h"
#include "kube/checks/pdb_fetch.h"
#include "kube/cluster_snapshot.h"
#include "kube/describe/describe_object.h"
#include "kube/describe/object_yaml.h"
#include "kube/dynamic_objects.h"
#include "kube/exec_stream.h"
#include "kube/field_readers.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_release.h"
#include "kube/helm_revision.h"
#include "kube/helm_rows.h"
#include "kube/kind_rows.h"
#include "kube/logs/log_stream.h"
#include "kube/logs/pod_selector.h"
#include "kube/metrics/kubelet_stats.h"
#include "kube/pod_node_rows.h"
#include "kube/rbac/access_review.h"
#include "kube/rbac/rbac_rules.h"
#include "kube/snapshot_arms.h"
#include "kube/workload_rows.h"
#include "kube/xray/xray_tree.h"
#include "../support/row_builders.h"

namespace {

using namespace kelmo::kube;
using Json = nlohmann::ordered_json;
// Parses the input once, copies up to eight objects out of it, and gives the same copies to each
// row builder, so an object is listed under kinds it may not belong to. The filled snapshot goes
// to read_snapshot together with the whole document, and the copies go to read_objects. Results
// are thrown away, so an input fails by crashing, hanging or tripping a sanitizer, not by giving a
// wrong value. Nothing here catches exceptions, so one that escapes a reader also ends the run.
constexpr ResourceKind kXrayKinds[] = {ResourceKind::Pods,     ResourceKind::Deployments, ResourceKind::DaemonSets,
                                       ResourceKind::StatefulSets, ResourceKind::ReplicaSets, ResourceKind::Jobs,
                                       ResourceKind::CronJobs, ResourceKind::Services, ResourceKind::Ingresses,
                                       ResourceKind::Endpoints, ResourceKind::Pvcs};

// Runs after the lists are filled, since its readers take the whole snapshot and can follow one
// kind's rows to another's.
void read_snapshot(const ClusterSnapshot& snap, const Json& doc) {
    (void)run_cluster_checks(snap, nullptr, std::nullopt);
    // Works on the document itself, not the capped copies; when it gives nothing, the checks have
    // run only in the form above, without budgets.
    if (auto pdbs = pdb_items(doc)) (void)run_cluster_checks(snap, &*pdbs, std::string("default"));
    for (ResourceKind kind : kXrayKinds) {
        for (const auto& root : build_xray_roots(snap, kind, std::nullopt)) {
            (void)xray_node_count(root);
            (void)xray_worst_status(root);
        }
    }
    const auto subjects = rbac::all_subjects(snap);
    // One binding can name many subjects and each lookup takes the whole snapshot, so the cap
    // bounds the work for one input.
    for (std::size_t i = 0; i < subjects.size() && i < 8; ++i)
        for (const auto& rule : rbac::rules_for_subject(snap, subjects[i])) (void)rbac::rule_resource_text(rule);
    // A Role and a ClusterRole can share a name, so the kind goes along as text with the name and
    // namespace.
    for (const auto kind : {ResourceKind::Roles, ResourceKind::ClusterRoles})
        for (const auto& role : snap.rows(kind))
            (void)rbac::bindings_for_role(snap, kind == ResourceKind::Roles ? "Role" : "ClusterRole", role.name, role.ns);
    // Walks the lists themselves, not a fixed table of kinds, so a builder added to kRowBuilders
    // is covered here too, as are the Argo CD and Helm rows.
    for (const auto& [kind, rows] : snap.lists) {
        for (const auto& row : rows) {
            (void)describe_object(row, snap);
            (void)resource_yaml(row, true);
        }
    }
}

// Gives each object to the single-object readers whatever its kind, then the full set to those
// that group or add up.
void read_objects(const std::vector<Json>& objects) {
    std::vector<ArgoAppSummary> summaries;
    for (const auto& o : objects) {
        summaries.push_back(summarize_argo_app(o));
        (void)short_revision(o);
        (void)read_release_payload(o);
        (void)release_hook_events(o);
        (void)release_manifest(o);
        (void)rollback_release_record(o, o, "2026-01-01T00:00:00Z");
        (void)release_record_replacement(o, o, 1767225600);
        (void)containers_to_stream(o, std::nullopt);
        // These names come from the object itself; the fixed "app" below may be one it does not
        // have.
        for (const auto& name : containers_to_stream(o, std::nullopt)) (void)container_start_info(o, name);
        (void)container_start_info(o, "app");
        (void)pod_selector_text(o);
        (void)rbac::access_review_answer(o);
        (void)pod_metrics_from_object(o);
        (void)pod_stats_from_summary(o, "default", "web");
        (void)exit_event(o.dump(-1, ' ', false, Json::error_handler_t::replace));
        (void)object_ref_text(o);
        (void)hook_event_names(o);
        (void)status_conditions(o);
        (void)first_owner_reference(o);
        (void)rbac::subject_from_json(o, std::string("default"));
    }
    // Grouping needs the summaries of all the objects, so it waits for the loop to end.
    const auto groups = build_argo_app_tree(summaries);
    (void)layout_argo_app_tree(groups);
    (void)release_revisions_from_secrets(objects, "web");
    (void)pod_usage_from_metrics(objects);
    (void)node_usage_from_metrics(objects);
    (void)crd_instance_rows(objects);
    // One total takes all the summaries under the same node name, so from the second object on the
    // node may already have data.
    KubeletUsage usage;
    for (const auto& o : objects) add_kubelet_summary(usage, "node-a", o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The client refuses answers nested deeper than its readers go, as here.
    if (kelmo::core::json_text_too_deep(text)) return 0;
    // With exceptions off, malformed text gives a discarded value instead of a throw.
    const Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) return 0;
    std::vector<Json> objects;
    if (doc.is_array()) {
        for (const auto& item : doc) {
            // Each object goes through every builder, so the cap keeps the cost down: an array of
            // twenty gives its first eight.
            if (objects.size() == 8) break;
            objects.push_back(item);
        }
    } else {
        // A bare number, string or null also lands here, so the readers must cope with a value
        // that is not an object.
        objects.push_back(doc);
    }
    ClusterSnapshot snap;
    for (const auto& [kind, build] : kelmo::test::kRowBuilders) {
        // The entry is made even when there are no objects, so the input [] still gives these
        // kinds, with empty lists.
        auto& rows = snap.lists[kind];
        for (const auto& o : objects) rows.push_back(build(o));
    }
    // This and the next builder need the whole set at once; assigning replaces any rows the loop
    // above put under the same kind.
    snap.lists[ResourceKind::ArgoApps] = collect_argo_app_rows(objects);
    snap.lists[ResourceKind::HelmReleases] = helm_release_rows(objects);
    read_snapshot(snap, doc);
    read_objects(objects);
    return 0;
}
