/*
 * Completes a demo snapshot in place, in two phases. First the pods, deployments, stateful sets,
 * services and ingresses already in it are given labels, specs and status fields, mostly through
 * set, which writes one member at a path. Then rows of further kinds are built from fixed values
 * and handed to the snapshot. The objects refer to each other by names, sizes and labels repeated
 * across functions, so changing one usually means changing its counterpart. build_kb_demo_objects
 * fixes the order, since endpoints are computed from the finished pods and services.
 */
#include "kube/demo/demo_dataset.h"

#include <chrono>

#include "core/rfc3339.h"

#include "kube/demo/demo_access_objects.h"
#include "kube/demo/demo_config_objects.h"
#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_controller_objects.h"
#include "kube/demo/demo_ports.h"
#include "kube/demo/demo_rows.h"
#include "kube/demo/demo_storage_objects.h"
#include "kube/demo/demo_workloads.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

// Sets a member by key: replaced in place when present, appended otherwise;
// a missing or null parent becomes an object first.
Json& member(Json& parent, const char* key) {
    // Any parent that is not an object is replaced, so a string or an array found here loses its
    // content; without this, operator[] with a key would throw on them.
    if (!parent.is_object()) parent = Json::object();
    return parent[key];
}

// Walks down the path, creating what is missing, and replaces the last member as a whole without
// merging. Setting status.qosClass on an object without a status first creates the status, and a
// later write to status.conditions leaves qosClass alone. The pointer moves one level down per
// key, because a reference could not be rebound.
void set(Json& object, std::initializer_list<const char*> path, Json value) {
    Json* cur = &object;
    for (const char* key : path) cur = &member(*cur, key);
    *cur = std::move(value);
}

// Returns null when the snapshot has no list of the kind. Using find means that asking does not
// add an empty list.
std::vector<ResourceRow>* kind_rows(ClusterSnapshot& s, ResourceKind kind) {
    auto it = s.lists.find(kind);
    return it == s.lists.end() ? nullptr : &it->second.edit();
}

// Gives each pod row the spec and status of the workload that owns it, found by the pod's name. It
// also adds the app label to the row, which the endpoints step relies on to match pods with
// service selectors.
void complete_pods(ClusterSnapshot& snap) {
    auto* pods = kind_rows(snap, ResourceKind::Pods);
    if (!pods) return;
    // Kept in a local for the whole loop, because t points into it.
    const auto templates = demo_workload_objects();
    for (auto& row : *pods) {
        const WorkloadTemplate* t = nullptr;
        // The rfind from position 0 is a starts-with test. The first match wins, so where one
        // prefix begins another, the longer one has to come earlier in the list.
        for (const auto& candidate : templates)
            if (row.name.rfind(candidate.pod_prefix, 0) == 0) {
                t = &candidate;
                break;
            }
        // A pod that belongs to no known workload keeps its row and object as they were.
        if (!t) continue;
        // Replicas of a StatefulSet each have their own claim, so the pod's name goes in to tell
        // them apart: the claims of postgres-cluster end in -0 and -1. Pods of other owners share
        // the template's volumes unchanged.
        const Json volumes = t->owner_kind == "StatefulSet" ? demo_replica_claims(t->volumes, row.name) : t->volumes;
        // Volumes may be something other than an array, such as null, in which case the containers
        // get an empty list of mounts.
        Json mounts = volumes.is_array() ? demo_volume_mounts(volumes) : Json::array();
        // Specs and statuses are both made from the row's containers, so the two lists in the
        // object describe the same ones.
        Json specs = demo_container_specs(row.containers, mounts, *t);
        Json statuses = demo_container_statuses(row.containers);
        Json& obj = row.object.edit();
        // The labels are copied out, extended and written back, because set replaces the whole
        // member and would drop the others. The contains checks come first since operator[] would
        // insert a null member where one is missing.
        Json labels = obj.contains("metadata") && obj["metadata"].contains("labels") ? obj["metadata"]["labels"] : Json::object();
        labels["app"] = t->app;
        set(obj, {"metadata", "labels"}, labels);
        set(obj, {"metadata", "ownerReferences"},
            demo_owner_references(t->owner_kind, t->owner_name, t->owner_kind == "Job" ? "batch/v1" : "apps/v1"));
        set(obj, {"metadata", "uid"}, row.id);
        set(obj, {"spec", "serviceAccountName"}, t->service_account);
        set(obj, {"spec", "containers"}, specs);
        set(obj, {"spec", "volumes"}, volumes);
        // Without an init image the member is left out altogether.
        if (t->init_image) set(obj, {"spec", "initContainers"}, demo_init_containers(*t->init_image));
        set(obj, {"status", "containerStatuses"}, statuses);
        set(obj, {"status", "qosClass"}, "Burstable");
        set(obj, {"status", "conditions"}, demo_condition_objects(row.conditions));
        // The row's labels are a list of pairs, not a map, so an unconditional append could leave
        // two app entries.
        bool has_app = false;
        for (const auto& [k, v] : row.labels)
            if (k == "app") has_app = true;
        if (!has_app) row.labels.emplace_back("app", t->app);
        // The row names the controller its object refers to: the name rule
        // alone gives the Postgres pods a StatefulSet "postgres-primary" that
        // does not exist, which "Controlled By" and the logs would follow.
        row.owner = t->owner_kind + "/" + t->owner_name;
    }
}

// Fills in what a deployment's object needs beyond its row: selector, pod template, replica counts
// and conditions. Unlike pods, deployments are matched by the exact app name, and one without a
// template is still completed, with the default service account and no volumes.
void complete_deployments(ClusterSnapshot& snap) {
    auto* rows = kind_rows(snap, ResourceKind::Deployments);
    if (!rows) return;
    const auto templates = demo_workload_objects();
    for (auto& row : *rows) {
        const WorkloadTemplate* t = nullptr;
        for (const auto& candidate : templates)
            if (candidate.app == row.name) {
                t = &candidate;
                break;
            }
        // The row's summary is passed on as the container image, so the pod template shows the
        // same image as the row.
        Json& obj = row.object.edit();
        set(obj, {"metadata", "labels"}, Json{{"app", row.name}});
        set(obj, {"metadata", "uid"}, row.id);
        set(obj, {"spec", "selector"}, Json{{"matchLabels", {{"app", row.name}}}});
        set(obj, {"spec", "template"},
            demo_pod_template(row.name, t ? t->service_account : "default", row.summary, t ? t->volumes : Json::array()));
        // A missing desired count is read as 1 and a missing ready count as 0, so a row with
        // neither shows one unavailable replica. The difference is held at zero: 2 desired and 1
        // ready gives 1, while 1 desired and 2 ready gives 0 and not -1.
        const std::int32_t desired = row.desired.value_or(1), ready = row.ready.value_or(0);
        set(obj, {"status", "replicas"}, desired);
        set(obj, {"status", "updatedReplicas"}, desired);
        set(obj, {"status", "unavailableReplicas"}, desired - ready > 0 ? desired - ready : 0);
        // Only the Available condition depends on the counts; Progressing is True either way.
        const bool short_of = desired > ready;
        set(obj, {"status", "conditions"},
            Json::array({{{"type", "Available"},
                          {"status", short_of ? "False" : "True"},
                          {"reason", short_of ? "MinimumReplicasUnavailable" : "MinimumReplicasAvailable"}},
                         {{"type", "Progressing"}, {"status", "True"}, {"reason", "NewReplicaSetAvailable"}}}));
    }
}

// Chooses image, service account and storage by the set's name, then writes them into the object.
// The sizes have to equal those of the claims in add_storage_autoscalers_and_policies: 100Gi for
// postgres-cluster, 10Gi for redis-cluster and 50Gi for prometheus-server.
void complete_statefulsets(ClusterSnapshot& snap) {
    auto* rows = kind_rows(snap, ResourceKind::StatefulSets);
    if (!rows) return;
    for (auto& row : *rows) {
        // The starting image is the one prometheus-server runs, which is why its branch below sets
        // no image.
        std::string image = "prom/prometheus:v2.54.1", account = "default";
        // Each claim template asks for what the claims made from it hold:
        // their storage classes allow no expansion, so a claim keeps the
        // size its template gave it.
        std::optional<std::pair<std::string, std::string>> claim;
        Json volumes = Json::array();
        // The comma joins two assignments into one statement, so both belong to the if. Kubernetes
        // names a claim after template, set and ordinal: data, postgres-cluster and 0 give
        // data-postgres-cluster-0, the name used for the claim row.
        if (row.name == "postgres-cluster") image = "postgres:16.4-alpine", claim = {"data", "100Gi"};
        else if (row.name == "redis-cluster") image = "redis:7.4-alpine", claim = {"redis-data", "10Gi"};
        else if (row.name == "prometheus-server") {
            claim = {"prometheus-data", "50Gi"};
            account = "prometheus";
            // Refers by name to the config map that merge_config_and_closing_service adds in the
            // observability namespace.
            volumes.push_back({{"name", "config"}, {"configMap", {{"name", "prometheus-config"}}}});
        }
        Json& obj = row.object.edit();
        set(obj, {"metadata", "labels"}, Json{{"app", row.name}});
        set(obj, {"metadata", "uid"}, row.id);
        set(obj, {"spec", "selector"}, Json{{"matchLabels", {{"app", row.name}}}});
        set(obj, {"spec", "template"}, demo_pod_template(row.name, account, image, std::move(volumes)));
        // A set without a claim gets no volumeClaimTemplates member at all.
        if (claim) {
            set(obj, {"spec", "volumeClaimTemplates"},
                Json::array({{{"metadata", {{"name", claim->first}}},
                              {"spec", {{"accessModes", Json::array({"ReadWriteOnce"})},
                                        {"resources", {{"requests", {{"storage", claim->second}}}}}}}}}));
        }
        set(obj, {"status", "replicas"}, row.desired.value_or(1));
        set(obj, {"status", "readyReplicas"}, row.ready.value_or(0));
    }
}

// Rebuilds each service's ports from the row text and gives it the selector that endpoints are
// later computed from. Among the ingresses only api-public is filled in.
void complete_services_and_ingress(ClusterSnapshot& snap) {
    if (snap.lists.empty()) return;
    if (auto* services = kind_rows(snap, ResourceKind::Services)) {
        for (auto& row : *services) {
            // The service postgres-primary has no workload of its own name; it has to select the
            // pods labelled postgres-cluster, or it would end up without endpoints.
            const std::string app = row.name == "postgres-primary" ? "postgres-cluster" : row.name;
            Json ports = Json::array();
            const std::string& text = row.summary;
            size_t start = 0;
            // Splits the summary at each comma and space. In "443/TCP, 9090/TCP" the first
            // separator is at 7, so the next piece starts at 9; no separator follows, the piece
            // runs to the end at 17, and start becomes 19, which ends the loop. An empty summary
            // skips the loop and leaves an empty port list.
            while (start <= text.size() && !text.empty()) {
                size_t sep = text.find(", ", start);
                if (sep == std::string::npos) sep = text.size();
                // A piece that does not parse as a port yields no value and is skipped.
                if (auto p = service_port_from_row_text(std::string_view(text).substr(start, sep - start))) ports.push_back(*p);
                start = sep + 2;
            }
            Json& obj = row.object.edit();
            set(obj, {"metadata", "labels"}, Json{{"app", app}});
            set(obj, {"metadata", "uid"}, row.id);
            set(obj, {"spec", "selector"}, Json{{"app", app}});
            set(obj, {"spec", "ports"}, ports);
            set(obj, {"spec", "sessionAffinity"}, "None");
            // The row's status holds the service type. For this type the third cell is the
            // external address, copied into the object so both show the same host; a row with
            // fewer cells gives an empty hostname.
            if (row.status == "LoadBalancer") {
                const std::string external = row.cells.size() >= 3 ? row.cells[2] : std::string();
                set(obj, {"status", "loadBalancer"}, Json{{"ingress", Json::array({{{"hostname", external}}})}});
            }
        }
    }
    if (auto* ingresses = kind_rows(snap, ResourceKind::Ingresses)) {
        for (auto& row : *ingresses) {
            if (row.name != "api-public") continue;
            // Builds one host rule that sends every path to a single service, since a Prefix match
            // on "/" covers them all.
            auto rule = [](std::string_view host, const char* service, int port) {
                return Json{{"host", std::string(host)},
                            {"http",
                             {{"paths", Json::array({{{"path", "/"},
                                                      {"pathType", "Prefix"},
                                                      {"backend", {{"service", {{"name", service}, {"port", {{"number", port}}}}}}}}})}}}};
            };
            // The TLS secret is named here and created in merge_config_and_closing_service, so a
            // rename has to touch both.
            Json& obj = row.object.edit();
            set(obj, {"spec", "tls"}, Json::array({{{"hosts", Json::array({std::string(kApiHost)})}, {"secretName", "api-kelmo-dev-tls"}}}));
            set(obj, {"spec", "rules"}, Json::array({rule(kApiHost, "api-gateway", 443), rule(kConsoleHost, "console-web", 80)}));
            set(obj, {"status", "loadBalancer"}, Json{{"ingress", Json::array({{{"hostname", std::string(kIngressLbHost)}}})}});
        }
    }
}


// The demo developer named as a User subject.
constexpr const char* kDemoDeveloper = "ana@dev.example";


// Adds the ReplicaSets behind the deployments and the per-node DaemonSets from fixed values.
void add_replica_and_daemon_sets(ClusterSnapshot& snap) {
    struct Rs {
        const char* name;
        const char* ns;
        const char* app;
        std::string image;
        std::uint32_t desired, ready;
        double age;
    };
    // Ages are in days: 0.75 is 18 hours and 0.002 is just under three minutes. api-gateway has
    // two sets, as after a rollout: the newer runs 3 replicas, while the previous image's set
    // stays at 0 and reads Scaled Down. checkout-worker with 1 of 2 and preview-web with 0 of 1
    // read Progressing.
    const Rs replica_sets[] = {
        {"api-gateway-7d9f4c8b6", "production", "api-gateway", product_image("kelmo/api-gateway:v2.14.3"), 3, 3, 0.75},
        {"api-gateway-5c47b9d8f", "production", "api-gateway", product_image("kelmo/api-gateway:v2.14.2"), 0, 0, 9},
        {"search-indexer-6b8d9f4c", "production", "search-indexer", product_image("kelmo/indexer:v1.9.0"), 2, 2, 3},
        {"checkout-worker-5f9b8c7d", "production", "checkout-worker", product_image("kelmo/checkout:v4.2.1"), 2, 1, 4},
        {"preview-web-9c4d2e1f", "staging", "preview-web", product_image("kelmo/web:pr-812"), 1, 0, 0.002},
        {"coredns-7db6d8ff4d", "kube-system", "coredns", kube_image("coredns/coredns:v1.11.3"), 2, 2, 30},
        {"cert-manager-6c8f9b4d", "cert-manager", "cert-manager", quay_image("jetstack/cert-manager-controller:v1.16.1"), 1, 1, 25},
    };
    std::vector<ResourceRow> rs_rows;
    for (const auto& r : replica_sets)
        rs_rows.push_back(demo_replica_set_objects(r.name, r.ns, r.app, r.image, r.desired, r.ready, r.age));
    snap.set_rows_if_empty(ResourceKind::ReplicaSets, std::move(rs_rows));

    // Every DaemonSet reads 4 of 4 (one pod per node): a fixed figure of the
    // demo, like its summary, not counted from the fourteen demo pods.
    std::vector<ResourceRow> ds_rows;
    ds_rows.push_back(demo_daemon_set_objects("ingress-nginx-controller", "ingress-nginx", "ingress-nginx",
                                              kube_image("ingress-nginx/controller:v1.11.3"), 19));
    ds_rows.push_back(demo_daemon_set_objects("kube-proxy", "kube-system", "kube-proxy", addon_image("eks/kube-proxy:v1.32.0"), 30));
    ds_rows.push_back(demo_daemon_set_objects("aws-node", "kube-system", "aws-node", addon_image("amazon-k8s-cni:v1.19.0"), 30));
    snap.set_rows_if_empty(ResourceKind::DaemonSets, std::move(ds_rows));
}

// Takes seconds since the Unix epoch, the unit in which a row keeps its creation time.
std::string unix_text(std::int64_t unix) { return core::format_rfc3339(core::UtcTime(std::chrono::seconds(unix))); }

// Adds one finished run of the billing job and the cron job that owns it. The run is placed two
// hours back, in line with the schedule of every second hour, and its start time serves as the
// cron job's last schedule time.
void add_job_and_cron_job(ClusterSnapshot& snap) {
    const std::string image = product_image("kelmo/billing:v3.8.0");
    // Called once for the job and once for the cron job, so the run and the template it comes from
    // have equal pod specs.
    const auto pod_template = [&] { return demo_pod_template("billing-reconciler", "default", image, Json::array()); };
    Json job = {{"apiVersion", "batch/v1"},
                {"kind", "Job"},
                {"metadata",
                 {{"name", "billing-reconciler-289102"},
                  {"namespace", "production"},
                  {"labels", {{"app", "billing-reconciler"}}},
                  {"ownerReferences", demo_owner_references("CronJob", "billing-reconciler", "batch/v1")}}},
                {"spec", {{"completions", 1}, {"parallelism", 1}, {"template", pod_template()}}},
                {"status", {{"succeeded", 1}}}};
    std::vector<ResourceRow> jobs;
    // The age of 1/12 day is two hours, the same span as the 2h in the cron job's cells.
    jobs.push_back(demo_object_metadata(ResourceKind::Jobs, std::move(job), "Complete", 1.0 / 12.0,
                                        {"1/1", "72s", "Complete", "AGE"}));
    // The run's times follow its creation (it started then and took 72
    // seconds): a fixed day would contradict the creation time that
    // describe and YAML show beside it.
    const std::int64_t started = jobs.back().created;
    // The status can be completed only now, because the start time is known once the row has been
    // built. The reference points into the last row of jobs and must not be used after the list is
    // moved away below.
    Json& status = jobs.back().object.edit()["status"];
    status["startTime"] = unix_text(started);
    // The 72 seconds must agree with the 72s in the row's duration cell.
    status["completionTime"] = unix_text(started + 72);
    status["conditions"] = Json::array({{{"type", "Complete"}, {"status", "True"}}});
    snap.set_rows_if_empty(ResourceKind::Jobs, std::move(jobs));

    Json job_spec = Json::object();
    job_spec["template"] = pod_template();
    Json job_template = Json::object();
    job_template["spec"] = std::move(job_spec);
    // The last schedule time is the start of the run above, so the cron job and its job tell the
    // same story.
    Json cron = {{"apiVersion", "batch/v1"},
                 {"kind", "CronJob"},
                 {"metadata", {{"name", "billing-reconciler"}, {"namespace", "production"}, {"labels", {{"app", "billing-reconciler"}}}}},
                 {"spec",
                  {{"schedule", "0 */2 * * *"},
                   {"concurrencyPolicy", "Forbid"},
                   {"suspend", false},
                   {"jobTemplate", std::move(job_template)}}},
                 {"status", {{"lastScheduleTime", unix_text(started)}}}};
    std::vector<ResourceRow> crons;
    crons.push_back(demo_object_metadata(ResourceKind::CronJobs, std::move(cron), "Active", 40,
                                         {"0 */2 * * *", "0", "2h", "Active", "AGE"}));
    snap.set_rows_if_empty(ResourceKind::CronJobs, std::move(crons));
}

// Computes endpoints from the services and pods as completed so far, then lists the service
// accounts: the default one of each namespace first, the named ones after them.
void add_endpoints_and_accounts(ClusterSnapshot& snap) {
    std::vector<ResourceRow> endpoints;
    // The results go to a separate list, since the services and the snapshot are still being read
    // during the call.
    demo_endpoints_objects(snap.rows(ResourceKind::Services), snap, endpoints);
    snap.set_rows_if_empty(ResourceKind::Endpoints, std::move(endpoints));

    struct Sa {
        const char* name;
        const char* ns;
        double age;
    };
    // The RBAC bindings refer to these accounts by name and namespace, so renaming one here leaves
    // its binding pointing at nothing. legacy-batch, kube-proxy and aws-node appear in no binding.
    const Sa accounts[] = {{"api-gateway", "production", 30}, {"ci-deployer", "production", 60},
                           {"legacy-batch", "staging", 90},   {"coredns", "kube-system", 42},
                           {"kube-proxy", "kube-system", 42},  {"aws-node", "kube-system", 42},
                           {"prometheus", "observability", 11}, {"ingress-nginx", "ingress-nginx", 19},
                           {"cert-manager", "cert-manager", 25}};
    std::vector<ResourceRow> rows;
    demo_service_accounts(snap.namespace_names, rows);
    for (const auto& a : accounts) {
        Json object = {{"apiVersion", "v1"}, {"kind", "ServiceAccount"}, {"metadata", {{"name", a.name}, {"namespace", a.ns}}}};
        rows.push_back(demo_object_metadata(ResourceKind::ServiceAccounts, std::move(object), "Active", a.age, {"0", "AGE"}));
    }
    snap.set_rows_if_empty(ResourceKind::ServiceAccounts, std::move(rows));
}

using Texts = std::vector<std::string>;

// A rule for URL paths such as /metrics, which have no API group or resource. Kubernetes honours
// such rules only in cluster roles, and only those use it here.
Json non_resource_rule(const char* url, const char* verb) {
    Json rule = Json::object();
    rule["nonResourceURLs"] = Json::array({url});
    rule["verbs"] = Json::array({verb});
    return rule;
}

// For users and groups, which belong to the RBAC API group and have no namespace. Service accounts
// do have one and are built by demo_service_account_subject.
Json subject(const char* kind, const char* name) {
    Json s = Json::object();
    s["kind"] = kind;
    s["name"] = name;
    s["apiGroup"] = "rbac.authorization.k8s.io";
    return s;
}

// Adds roles, cluster roles and the bindings that grant them. Bindings refer to roles by name
// only, so a role's name has to be spelled the same in both places. The type of the fourth
// argument selects the overload of demo_rbac_objects: a list of rules makes a role, a text makes a
// binding.
void add_rbac(ClusterSnapshot& snap) {
    const Texts read = {"get", "list", "watch"};
    const Texts all = {"*"};
    const Texts write = {"create", "delete", "get", "list", "patch", "update", "watch"};
    // Left empty on purpose: it stands for no namespace, as cluster-wide objects have none.
    const std::optional<std::string> cluster;

    // Written out by hand because demo_policy_rule has no place for resourceNames, which narrows
    // the rule to the single config map api-gateway-config.
    Json named = Json::object();
    named["apiGroups"] = Json::array({""});
    named["resources"] = Json::array({"configmaps"});
    named["resourceNames"] = Json::array({"api-gateway-config"});
    named["verbs"] = Json::array({"get", "watch", "list"});
    std::vector<ResourceRow> roles;
    // An empty API group means the core group, home of pods, config maps and secrets; deployments
    // and replica sets belong to apps.
    roles.push_back(demo_rbac_objects(ResourceKind::Roles, "deployer", "production",
                                      {demo_policy_rule("apps", {"deployments", "replicasets"}, {"get", "list", "watch", "update", "patch"}),
                                       demo_policy_rule("", {"pods", "pods/log"}, read),
                                       demo_policy_rule("", {"configmaps", "secrets"}, {"get", "list", "create", "update"})},
                                      60));
    roles.push_back(demo_rbac_objects(ResourceKind::Roles, "api-gateway-config-reader", "production", {named}, 30));
    roles.push_back(demo_rbac_objects(ResourceKind::Roles, "preview-manager", "staging",
                                      {demo_policy_rule("apps", {"deployments"}, all),
                                       demo_policy_rule("", {"services", "pods"}, all)},
                                      50));
    snap.set_rows_if_empty(ResourceKind::Roles, std::move(roles));

    // Shared by view and edit, so both cover the same workload kinds and differ in the verbs.
    const Texts workloads = {"deployments", "statefulsets", "daemonsets", "replicasets"};
    std::vector<ResourceRow> cluster_roles;
    // Two rules are needed for full access, since a wildcard over resources does not cover URL
    // paths that are not resources.
    cluster_roles.push_back(demo_rbac_objects(ResourceKind::ClusterRoles, "cluster-admin", cluster,
                                              {demo_policy_rule("*", all, all), non_resource_rule("*", "*")}, 42));
    // Secrets are left out of the read-only role, while edit below includes them.
    cluster_roles.push_back(demo_rbac_objects(
        ResourceKind::ClusterRoles, "view", cluster,
        {demo_policy_rule("", {"pods", "services", "endpoints", "configmaps", "persistentvolumeclaims", "serviceaccounts", "events"}, read),
         demo_policy_rule("apps", workloads, read), demo_policy_rule("batch", {"jobs", "cronjobs"}, read)},
        42));
    cluster_roles.push_back(demo_rbac_objects(
        ResourceKind::ClusterRoles, "edit", cluster,
        {demo_policy_rule("", {"pods", "services", "configmaps", "secrets", "persistentvolumeclaims"}, write),
         demo_policy_rule("apps", workloads, write), demo_policy_rule("", {"pods/exec", "pods/portforward"}, {"create"})},
        42));
    cluster_roles.push_back(demo_rbac_objects(
        ResourceKind::ClusterRoles, "prometheus", cluster,
        {demo_policy_rule("", {"nodes", "nodes/metrics", "services", "endpoints", "pods"}, read), non_resource_rule("/metrics", "get")},
        11));
    cluster_roles.push_back(demo_rbac_objects(
        ResourceKind::ClusterRoles, "cert-manager-controller", cluster,
        {demo_policy_rule(std::string(kCertManagerGroup), {"certificates", "certificaterequests", "issuers", "clusterissuers"},
                          {"get", "list", "watch", "update"}),
         demo_policy_rule("", {"secrets"}, {"get", "list", "watch", "create", "update", "delete"})},
        25));
    // A status is a subresource with permissions of its own: this role may update ingresses/status
    // but only read the ingresses themselves.
    cluster_roles.push_back(demo_rbac_objects(
        ResourceKind::ClusterRoles, "ingress-nginx", cluster,
        {demo_policy_rule("", {"configmaps", "endpoints", "nodes", "pods", "secrets"}, {"list", "watch"}),
         demo_policy_rule("networking.k8s.io", {"ingresses", "ingressclasses"}, read),
         demo_policy_rule("networking.k8s.io", {"ingresses/status"}, {"update"})},
        19));
    cluster_roles.push_back(demo_rbac_objects(ResourceKind::ClusterRoles, "system:coredns", cluster,
                                              {demo_policy_rule("", {"endpoints", "services", "pods", "namespaces"}, {"list", "watch"}),
                                               demo_policy_rule("discovery.k8s.io", {"endpointslices"}, {"list", "watch"})},
                                              42));
    snap.set_rows_if_empty(ResourceKind::ClusterRoles, std::move(cluster_roles));

    const auto sa = [](const char* name, const char* ns) { return demo_service_account_subject(name, ns); };
    std::vector<ResourceRow> bindings;
    bindings.push_back(demo_rbac_objects(ResourceKind::RoleBindings, "ci-deployer", "production", "Role", "deployer",
                                         Json::array({sa("ci-deployer", "production"), subject("User", kDemoDeveloper)}), 60));
    bindings.push_back(demo_rbac_objects(ResourceKind::RoleBindings, "api-gateway-config", "production", "Role",
                                         "api-gateway-config-reader", Json::array({sa("api-gateway", "production")}), 30));
    // A RoleBinding may refer to a ClusterRole, and then grants its rules only inside the
    // binding's namespace. Here an account that lives in production gets edit rights in staging
    // and nowhere else through this binding.
    bindings.push_back(demo_rbac_objects(ResourceKind::RoleBindings, "ci-deployer-edit", "staging", "ClusterRole", "edit",
                                         Json::array({sa("ci-deployer", "production")}), 50));
    // Together with the cluster-wide view binding below, the on-call group can read in every
    // namespace but edit in production only.
    bindings.push_back(demo_rbac_objects(ResourceKind::RoleBindings, "oncall-edit", "production", "ClusterRole", "edit",
                                         Json::array({subject("Group", "platform-oncall")}), 40));
    snap.set_rows_if_empty(ResourceKind::RoleBindings, std::move(bindings));

    std::vector<ResourceRow> cluster_bindings;
    // Fixes what the cluster bindings have in common: no namespace and a ClusterRole as target. It
    // appends to cluster_bindings by reference, so its calls have to come before that list is
    // moved into the snapshot.
    const auto cluster_binding = [&](const char* name, double age, const char* role, Json subjects) {
        cluster_bindings.push_back(
            demo_rbac_objects(ResourceKind::ClusterRoleBindings, name, cluster, "ClusterRole", role, std::move(subjects), age));
    };
    cluster_binding("cluster-admin", 42, "cluster-admin", Json::array({subject("Group", "system:masters")}));
    cluster_binding("platform-oncall-view", 40, "view",
                    Json::array({subject("Group", "platform-oncall"), subject("User", kDemoDeveloper)}));
    cluster_binding("prometheus", 11, "prometheus", Json::array({sa("prometheus", "observability")}));
    cluster_binding("cert-manager-controller", 25, "cert-manager-controller", Json::array({sa("cert-manager", "cert-manager")}));
    cluster_binding("ingress-nginx", 19, "ingress-nginx", Json::array({sa("ingress-nginx", "ingress-nginx")}));
    cluster_binding("system:coredns", 42, "system:coredns", Json::array({sa("coredns", "kube-system")}));
    snap.set_rows_if_empty(ResourceKind::ClusterRoleBindings, std::move(cluster_bindings));
}

// Adds claims, volumes, storage classes, autoscalers and network policies. Each bound claim has
// exactly one volume further down, and the pair must agree on volume name, size and age.
void add_storage_autoscalers_and_policies(ClusterSnapshot& snap) {
    std::vector<ResourceRow> claims;
    claims.push_back(demo_volume_claim_objects("data-postgres-cluster-0", "data-platform", "pvc-3f9a1c2e", "100Gi", "gp3", "Bound", 21));
    claims.push_back(demo_volume_claim_objects("data-postgres-cluster-1", "data-platform", "pvc-8b21d7f4", "100Gi", "gp3", "Bound", 21));
    claims.push_back(demo_volume_claim_objects("redis-data-redis-cluster-0", "data-platform", "pvc-c41e9a07", "10Gi", "gp3", "Bound", 14));
    claims.push_back(demo_volume_claim_objects("prometheus-data-prometheus-server-0", "observability", "pvc-5d0b6e93", "50Gi", "gp3",
                                               "Bound", 11));
    // The one claim without a volume: its name for the volume is empty, it is Pending, and its
    // class io2-fast is not among the storage classes added below.
    claims.push_back(demo_volume_claim_objects("preview-scratch", "staging", "", "20Gi", "io2-fast", "Pending", 0.01));
    snap.set_rows_if_empty(ResourceKind::Pvcs, std::move(claims));

    std::vector<ResourceRow> volumes;
    // The third argument points back to the claim as namespace/name, the reverse of the volume
    // name given in the claim.
    volumes.push_back(demo_volume_objects("pvc-3f9a1c2e", "100Gi", "data-platform/data-postgres-cluster-0", 21));
    volumes.push_back(demo_volume_objects("pvc-8b21d7f4", "100Gi", "data-platform/data-postgres-cluster-1", 21));
    volumes.push_back(demo_volume_objects("pvc-c41e9a07", "10Gi", "data-platform/redis-data-redis-cluster-0", 14));
    volumes.push_back(demo_volume_objects("pvc-5d0b6e93", "50Gi", "observability/prometheus-data-prometheus-server-0", 11));
    snap.set_rows_if_empty(ResourceKind::Pvs, std::move(volumes));

    std::vector<ResourceRow> classes;
    classes.push_back(demo_storage_class_objects("gp3", true));
    classes.push_back(demo_storage_class_objects("gp2", false));
    snap.set_rows_if_empty(ResourceKind::StorageClasses, std::move(classes));

    std::vector<ResourceRow> autoscalers;
    // The replica counts match the ReplicaSets: api-gateway runs 3 of at most 3 and reads AtMax,
    // checkout-worker runs 2 of at most 8 and reads Scaling.
    autoscalers.push_back(demo_autoscaler_objects("api-gateway", 3, 3, 91, 30));
    autoscalers.push_back(demo_autoscaler_objects("checkout-worker", 8, 2, 34, 4));
    snap.set_rows_if_empty(ResourceKind::Hpas, std::move(autoscalers));

    // An empty pod selector picks every pod of the namespace, and listing Ingress without any
    // ingress rule admits no inbound traffic to them.
    Json deny = {{"apiVersion", "networking.k8s.io/v1"},
                 {"kind", "NetworkPolicy"},
                 {"metadata", {{"name", "default-deny"}, {"namespace", "production"}}},
                 {"spec", {{"podSelector", Json::object()}, {"policyTypes", Json::array({"Ingress"})}}}};
    Json peer = Json::object();
    // Kubernetes puts this label, holding the namespace's own name, on each namespace, so a
    // namespace can be selected by name.
    peer["namespaceSelector"] = {{"matchLabels", {{"kubernetes.io/metadata.name", "ingress-nginx"}}}};
    Json from = Json::object();
    from["from"] = Json::array({std::move(peer)});
    // Network policies add up, so this one opens api-gateway to pods of the ingress-nginx
    // namespace although default-deny covers the same pods.
    Json allow = {{"apiVersion", "networking.k8s.io/v1"},
                  {"kind", "NetworkPolicy"},
                  {"metadata", {{"name", "allow-ingress-nginx"}, {"namespace", "production"}}},
                  {"spec",
                   {{"podSelector", {{"matchLabels", {{"app", "api-gateway"}}}}},
                    {"policyTypes", Json::array({"Ingress"})},
                    {"ingress", Json::array({std::move(from)})}}}};
    std::vector<ResourceRow> policies;
    policies.push_back(demo_object_metadata(ResourceKind::NetworkPolicies, std::move(deny), "Active", 30, {"(all pods)", "Ingress", "AGE"}));
    policies.push_back(
        demo_object_metadata(ResourceKind::NetworkPolicies, std::move(allow), "Active", 30, {"app=api-gateway", "Ingress", "AGE"}));
    snap.set_rows_if_empty(ResourceKind::NetworkPolicies, std::move(policies));
}

// Adds config maps, secrets and one more service with merge_rows, where the other steps use
// set_rows_if_empty. Several names here are referred to by objects completed earlier.
void merge_config_and_closing_service(ClusterSnapshot& snap) {
    const std::string corefile = ".:53 {\n"
                                 "    errors\n"
                                 "    health\n"
                                 "    kubernetes cluster.local in-addr.arpa ip6.arpa\n"
                                 "    forward . /etc/resolv.conf\n"
                                 "    cache 30\n"
                                 "}";
    std::vector<ResourceRow> maps;
    maps.push_back(demo_config_map_objects("coredns", "kube-system", {{"Corefile", corefile}}, 42));
    // The prometheus-server pod template mounts its config volume from the map of this name.
    maps.push_back(demo_config_map_objects("prometheus-config", "observability", {{"prometheus.yml", "global:\n  scrape_interval: 30s\n"}}, 11));
    maps.push_back(demo_config_map_objects("feature-flags-legacy", "production", {{"ENABLE_V1_CHECKOUT", "false"}, {"BETA_SEARCH", "true"}}, 120));
    snap.merge_rows(ResourceKind::ConfigMaps, std::move(maps));

    const Texts tls = {"tls.crt", "tls.key"};
    std::vector<ResourceRow> secrets;
    secrets.push_back(demo_secret_objects("api-gateway-tls", "production", "kubernetes.io/tls", tls, 28));
    // Named by the TLS section of the api-public ingress.
    secrets.push_back(demo_secret_objects("api-kelmo-dev-tls", "production", "kubernetes.io/tls", tls, 28));
    secrets.push_back(demo_secret_objects("checkout-stripe", "production", "Opaque", {"STRIPE_API_KEY"}, 90));
    secrets.push_back(demo_secret_objects("old-registry-creds", "staging", "kubernetes.io/dockerconfigjson", {".dockerconfigjson"}, 200));
    snap.merge_rows(ResourceKind::Secrets, std::move(secrets));

    Json port = Json::object();
    port["port"] = 8080;
    port["targetPort"] = 8080;
    port["protocol"] = "TCP";
    // The service steps have already run by now, so the object has to bring its own labels,
    // selector and ports.
    Json service = {{"apiVersion", "v1"},
                    {"kind", "Service"},
                    {"metadata", {{"name", "legacy-billing"}, {"namespace", "production"}, {"labels", {{"app", "legacy-billing"}}}}},
                    {"spec",
                     {{"type", "ClusterIP"},
                      {"clusterIP", "172.20.77.31"},
                      {"selector", {{"app", "legacy-billing"}}},
                      {"ports", Json::array({std::move(port)})}}}};
    std::vector<ResourceRow> services;
    // The cluster IP and the port repeat the values in the object's spec and have to be changed
    // along with them.
    services.push_back(demo_object_metadata(ResourceKind::Services, std::move(service), "ClusterIP", 64,
                                            {"ClusterIP", "172.20.77.31", std::string(kMissing), "8080/TCP", "AGE"}));
    snap.merge_rows(ResourceKind::Services, std::move(services));
}

}  // namespace

// The four complete steps come first, as they work on rows already present. A kind that the
// snapshot does not list is skipped there, while the add steps run regardless.
void build_kb_demo_objects(ClusterSnapshot& snap) {
    complete_pods(snap);
    complete_deployments(snap);
    complete_statefulsets(snap);
    complete_services_and_ingress(snap);
    add_replica_and_daemon_sets(snap);
    add_job_and_cron_job(snap);
    // Must follow the pod and service steps: without their app labels and selectors no pod would
    // match a service.
    add_endpoints_and_accounts(snap);
    add_rbac(snap);
    add_storage_autoscalers_and_policies(snap);
    // Runs after the endpoints were computed, so legacy-billing takes no part in that step.
    merge_config_and_closing_service(snap);
    // Counted last, so that the total includes the service merged just before.
    snap.summary.services = snap.rows(ResourceKind::Services).size();
}

}  // namespace kelmo::kube::demo
