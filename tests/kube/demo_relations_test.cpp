// The demo cluster read as one set of facts: every figure it shows follows
// from the others, the way a real cluster's would, apart from the fixed
// figures of the demo named where they are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "core/base64.h"
#include "core/rfc3339.h"
#include "kube/cluster_snapshot.h"
#include "kube/catalog/api_resource.h"
#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_logs.h"
#include "kube/demo/demo_resource_tables.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/logs/log_event.h"
#include "kube/metrics/usage_collection.h"
#include "kube/quantity.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

class DemoRelations : public ::testing::Test {
protected:
    static const ClusterSnapshot& snap() {
        static const ClusterSnapshot built = demo_snapshot();
        return built;
    }
    static const ResourceRow* row(ResourceKind kind, const std::string& name, const std::optional<std::string>& ns) {
        for (const auto& r : snap().rows(kind))
            if (r.name == name && r.ns == ns) return &r;
        return nullptr;
    }
    static std::vector<const ResourceRow*> pods_owned_by(const std::string& owner, const std::optional<std::string>& ns) {
        std::vector<const ResourceRow*> out;
        for (const auto& p : snap().rows(ResourceKind::Pods))
            if (p.owner == owner && p.ns == ns) out.push_back(&p);
        return out;
    }
};

std::int64_t json_count(const Json& o, std::initializer_list<std::string_view> path) {
    return json_int(o, path).value_or(-1);
}

bool pod_ready(const ResourceRow& pod) {
    if (pod.status != "Running" || pod.containers.empty()) return false;
    return std::all_of(pod.containers.begin(), pod.containers.end(), [](const ContainerInfo& c) { return c.ready; });
}

std::vector<std::string> container_names(const Json& containers) {
    std::vector<std::string> out;
    for (const auto& c : containers) out.push_back(c.value("name", ""));
    return out;
}

// "kind/name" of a pod row's owner, as the kind whose rows hold it.
std::optional<ResourceKind> owner_kind(const std::string& owner) {
    const std::string kind = owner.substr(0, owner.find('/'));
    if (kind == "ReplicaSet") return ResourceKind::ReplicaSets;
    if (kind == "StatefulSet") return ResourceKind::StatefulSets;
    if (kind == "DaemonSet") return ResourceKind::DaemonSets;
    if (kind == "Job") return ResourceKind::Jobs;
    if (kind == "Deployment") return ResourceKind::Deployments;
    if (kind == "CronJob") return ResourceKind::CronJobs;
    return std::nullopt;
}

TEST_F(DemoRelations, EveryOwnerExistsListsAndLabelsItsPods) {
    for (const auto& kind : {ResourceKind::Pods, ResourceKind::ReplicaSets, ResourceKind::Jobs}) {
        for (const auto& r : snap().rows(kind)) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(r.owner.has_value());
            const auto k = owner_kind(*r.owner);
            ASSERT_TRUE(k.has_value()) << *r.owner;
            const ResourceRow* owner = row(*k, r.owner->substr(r.owner->find('/') + 1), r.ns);
            ASSERT_NE(owner, nullptr) << *r.owner;
            // The object names the same controller as the row.
            const Json& ref = r.object["metadata"]["ownerReferences"][0];
            EXPECT_EQ(ref.value("kind", "") + "/" + ref.value("name", ""), *r.owner);
            // The demo's fixed ages: a Deployment's is that of its last
            // rollout, younger than its old ReplicaSet, and the preview's
            // ReplicaSet reads 0.002 days beside its Deployment's 2m.
            const bool older_than_owner = r.name == "api-gateway-5c47b9d8f" || r.name == "preview-web-9c4d2e1f";
            EXPECT_EQ(r.created >= owner->created, !older_than_owner) << "made before its owner " << *r.owner;
            // The owner's selector picks the object, and its template carries the labels it selects.
            const Json* selector = json_at(owner->object, {"spec", "selector", "matchLabels"});
            if (*k != ResourceKind::Jobs && *k != ResourceKind::CronJobs) {  // the batch kinds select by their own uid
                ASSERT_NE(selector, nullptr);
                // The ingress controller's plain template is named after the
                // DaemonSet, not after its selector's shorter label.
                const bool named_template = owner->name == "ingress-nginx-controller";
                for (auto it = selector->begin(); it != selector->end(); ++it) {
                    EXPECT_EQ(r.object["metadata"]["labels"].value(it.key(), ""), it.value().get<std::string>()) << it.key();
                    if (!named_template) {
                        EXPECT_EQ(owner->object["spec"]["template"]["metadata"]["labels"].value(it.key(), ""), it.value().get<std::string>());
                    }
                }
            }
            if (kind == ResourceKind::Pods) {
                // A pod carries its owner's template label, the one tie the
                // batch kinds have too; its containers are its own, richer
                // than the plain template.
                const Json* labels = json_at(owner->object, {"spec", "template", "metadata", "labels"});
                ASSERT_NE(labels, nullptr);
                if (owner->name != "ingress-nginx-controller") {  // its template is named after the DaemonSet
                    EXPECT_EQ(r.object["metadata"]["labels"].value("app", ""), labels->value("app", "?"));
                }
            }
        }
    }
    // Replica counts are fixed figures of the demo, not counted from its
    // fourteen pods: these controllers count one ready replica more than
    // the pods that stand for them.
    const std::set<std::string> one_pod_short = {"search-indexer-6b8d9f4c", "checkout-worker-5f9b8c7d", "coredns-7db6d8ff4d"};
    for (const auto& rs : snap().rows(ResourceKind::ReplicaSets)) {
        SCOPED_TRACE(rs.name);
        const auto pods = pods_owned_by("ReplicaSet/" + rs.name, rs.ns);
        const std::int64_t short_by = one_pod_short.count(rs.name);
        EXPECT_EQ(std::int64_t(pods.size()) + short_by, json_count(rs.object, {"spec", "replicas"}));
        EXPECT_EQ(std::count_if(pods.begin(), pods.end(), [](auto* p) { return pod_ready(*p); }) + short_by,
                  json_count(rs.object, {"status", "readyReplicas"}));
    }
    for (const auto& d : snap().rows(ResourceKind::Deployments)) {
        SCOPED_TRACE(d.name);
        std::int64_t replicas = 0, ready = 0;
        for (const auto& rs : snap().rows(ResourceKind::ReplicaSets))
            if (rs.owner == "Deployment/" + d.name && rs.ns == d.ns) {
                replicas += json_count(rs.object, {"spec", "replicas"});
                ready += json_count(rs.object, {"status", "readyReplicas"});
            }
        EXPECT_EQ(replicas, d.desired.value_or(-1));
        EXPECT_EQ(ready, d.ready.value_or(-1));
    }
    for (const auto& sts : snap().rows(ResourceKind::StatefulSets)) {
        SCOPED_TRACE(sts.name);
        const auto pods = pods_owned_by("StatefulSet/" + sts.name, sts.ns);
        const std::int64_t short_by = sts.name == "redis-cluster" ? 2 : 0;  // Redis reads 3/3 beside its one pod
        EXPECT_EQ(std::int64_t(pods.size()) + short_by, sts.desired.value_or(-1));
        EXPECT_EQ(std::count_if(pods.begin(), pods.end(), [](auto* p) { return pod_ready(*p); }) + short_by, sts.ready.value_or(-1));
        // Pods are named after their set (the Postgres ones after their
        // role), and each mounts its own claim of the set's claim template.
        for (const auto* p : pods) {
            const std::string ordinal = p->name.substr(p->name.rfind('-') + 1);
            if (sts.name == "postgres-cluster") {
                EXPECT_EQ(p->name, ordinal == "0" ? "postgres-primary-0" : "postgres-replica-1");
            } else {
                EXPECT_EQ(p->name.rfind(sts.name + "-", 0), 0u) << p->name;
            }
            const std::string claim_template = sts.object["spec"]["volumeClaimTemplates"][0]["metadata"]["name"];
            const std::string claim = claim_template + "-" + sts.name + "-" + ordinal;
            ASSERT_NE(row(ResourceKind::Pvcs, claim, p->ns), nullptr) << claim;
            EXPECT_EQ(row(ResourceKind::Pvcs, claim, p->ns)->object["spec"]["resources"]["requests"]["storage"],
                      sts.object["spec"]["volumeClaimTemplates"][0]["spec"]["resources"]["requests"]["storage"]);
        }
    }
    const auto& nodes = snap().rows(ResourceKind::Nodes);
    for (const auto& ds : snap().rows(ResourceKind::DaemonSets)) {
        SCOPED_TRACE(ds.name);
        const auto pods = pods_owned_by("DaemonSet/" + ds.name, ds.ns);
        // Every DaemonSet reads one pod per node, a fixed figure: the demo
        // lists one pod of the ingress controller and none of the others.
        const std::size_t listed = ds.name == "ingress-nginx-controller" ? 1 : 0;
        EXPECT_EQ(pods.size(), listed);
        EXPECT_EQ(std::int64_t(nodes.size()), json_count(ds.object, {"status", "desiredNumberScheduled"}));
        EXPECT_EQ(std::count_if(pods.begin(), pods.end(), [](auto* p) { return pod_ready(*p); }), std::int64_t(listed));
        EXPECT_EQ(std::int64_t(nodes.size()), json_count(ds.object, {"status", "numberReady"}));
        std::set<std::string> on;
        for (const auto* p : pods) on.insert(p->object["spec"].value("nodeName", ""));
        EXPECT_EQ(on.size(), listed) << "each listed pod on a node of its own";
    }
    for (const auto& hpa : snap().rows(ResourceKind::Hpas)) {
        const ResourceRow* target = row(ResourceKind::Deployments, hpa.object["spec"]["scaleTargetRef"]["name"], hpa.ns);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(json_count(hpa.object, {"status", "currentReplicas"}), target->desired.value_or(-1)) << hpa.name;
        EXPECT_GE(target->desired.value_or(-1), json_count(hpa.object, {"spec", "minReplicas"}));
    }
}

TEST_F(DemoRelations, PodsAgreeWithTheirNodesVolumesAccountsAndTexts) {
    std::map<std::string, const ResourceRow*> nodes;
    for (const auto& n : snap().rows(ResourceKind::Nodes)) nodes[n.name.substr(0, n.name.find('.'))] = &n;
    for (const auto& p : snap().rows(ResourceKind::Pods)) {
        SCOPED_TRACE(p.name);
        // The app container, then the sidecar; both share the pod's ready flag.
        ASSERT_FALSE(p.containers.empty());
        for (const auto& c : p.containers) EXPECT_EQ(c.ready, p.containers[0].ready) << c.name;
        EXPECT_EQ(p.cells[3].rfind(p.status + " | ", 0), 0u) << p.cells[3];
        EXPECT_EQ(container_names(p.object["spec"]["containers"]).size(), p.containers.size());
        EXPECT_EQ(p.object["status"]["phase"], p.status);
        const std::string node = p.object["spec"].value("nodeName", "");
        // The pending pod has its node but no address yet.
        EXPECT_EQ(p.object["status"].contains("podIP"), p.status != "Pending");
        ASSERT_TRUE(nodes.count(node)) << node;
        // The demo's fixed ages put the Postgres primary (21d) on the GPU node (14d).
        EXPECT_EQ(p.created >= nodes[node]->created, p.name != "postgres-primary-0") << "older than its node " << node;
        const std::string account = p.object["spec"].value("serviceAccountName", "");
        EXPECT_NE(row(ResourceKind::ServiceAccounts, account, p.ns), nullptr) << account;
        for (const auto& v : p.object["spec"]["volumes"]) {
            if (auto m = json_string(v, {"configMap", "name"})) {
                EXPECT_NE(row(ResourceKind::ConfigMaps, *m, p.ns), nullptr) << *m;
            }
            if (auto s = json_string(v, {"secret", "secretName"})) {
                EXPECT_NE(row(ResourceKind::Secrets, *s, p.ns), nullptr) << *s;
            }
            if (auto c = json_string(v, {"persistentVolumeClaim", "claimName"})) {
                EXPECT_NE(row(ResourceKind::Pvcs, *c, p.ns), nullptr) << *c;
            }
        }
        // Its containers' usage is the demo's fixed curves by position, whatever the pod's row says.
        std::vector<std::string> names;
        for (const auto& c : p.containers) names.push_back(c.name);
        const PodUsage usage = demo_pod_usage(names, UsageRange::Hour);
        ASSERT_EQ(usage.containers.size(), names.size());
        for (std::size_t i = 0; i < usage.containers.size(); ++i) {
            const auto& u = usage.containers[i];
            EXPECT_EQ(*u.ephemeral_storage, 88080384.0 / double(i + 1)) << names[i];
            EXPECT_EQ(*u.cpu_throttled, i == 0 ? 0.12 : 0.0) << names[i];
            EXPECT_EQ(*u.cpu, u.cpu_history.back()) << names[i];
            EXPECT_EQ(u.memory_history.size(), 60u) << names[i];
        }
        // The same network rates for every pod, whatever its state.
        EXPECT_EQ(usage.network_rx, 182000.0) << p.name;
        EXPECT_EQ(usage.network_tx, 64000.0) << p.name;
        // A container's log says what its state says: nothing before it (or
        // its pod) started, no healthy end while it or its app crash-loops or
        // once the pod completed, and a sidecar's lines of its own.
        const bool app_crashing = !p.containers.empty() && p.containers.front().state == "CrashLoopBackOff";
        for (const auto& c : p.containers) {
            const auto lines = demo_log_lines(p, c.name);
            if (c.state == "Pending" || p.status == "Pending") {
                EXPECT_TRUE(lines.empty()) << c.name;
                continue;
            }
            ASSERT_FALSE(lines.empty()) << c.name;
            const bool healthy_end = lines.back().text.find("ready=true") != std::string::npos;
            EXPECT_EQ(healthy_end, !app_crashing && p.status != "Completed") << c.name << ": " << lines.back().text;
            if (&c != &p.containers.front()) {
                EXPECT_NE(lines.front().text, demo_log_lines(p, p.containers.front().name).front().text) << c.name;
            }
        }
    }
    // Node agents and Services: a Service's Endpoints hold its running pods.
    for (const auto& ep : snap().rows(ResourceKind::Endpoints)) {
        const ResourceRow* svc = row(ResourceKind::Services, ep.name, ep.ns);
        ASSERT_NE(svc, nullptr);
        std::size_t selected = 0;
        for (const auto& p : snap().rows(ResourceKind::Pods)) {
            bool all = p.ns == svc->ns && p.status == "Running";
            for (auto it = svc->object["spec"]["selector"].begin(); all && it != svc->object["spec"]["selector"].end(); ++it)
                all = it.value() == p.object["metadata"]["labels"].value(it.key(), "");
            selected += all;
        }
        const Json& subsets = ep.object["subsets"];
        EXPECT_EQ(subsets.empty() ? 0u : subsets[0]["addresses"].size(), selected) << ep.name;
    }
}

// What a row shows of its data (the table's key count, the Overview's
// entries) is what its object holds for YAML and Describe; a secret's
// values are its object's, decoded.
TEST_F(DemoRelations, DataRowsShowWhatTheirObjectsHold) {
    const struct {
        ResourceKind kind;
        std::size_t count_cell;  // the cell that counts the keys
        const char* count_suffix;
    } kinds[] = {{ResourceKind::ConfigMaps, 0, " keys"}, {ResourceKind::Secrets, 1, ""}};
    for (const auto& k : kinds) {
        ASSERT_FALSE(snap().rows(k.kind).empty());
        for (const auto& r : snap().rows(k.kind)) {
            SCOPED_TRACE(r.name);
            const Json& data = r.object["data"];
            TextPairs held;
            for (auto it = data.begin(); it != data.end(); ++it) {
                std::string value = it.value().get<std::string>();
                if (k.kind == ResourceKind::Secrets) {
                    auto bytes = core::base64_decode(value);
                    ASSERT_TRUE(bytes.ok()) << it.key();
                    value.assign(bytes->begin(), bytes->end());
                }
                held.emplace_back(it.key(), value);
            }
            EXPECT_EQ(held, r.data);
            EXPECT_EQ(r.cells.at(k.count_cell), std::to_string(data.size()) + k.count_suffix);
            // The metadata the inspector and Describe show from the row is the YAML's too.
            const Json& meta = r.object["metadata"];
            EXPECT_EQ(meta.value("name", ""), r.name);
            EXPECT_EQ(meta.value("namespace", ""), r.ns.value_or(""));
            TextPairs labels;
            if (meta.contains("labels"))
                for (auto it = meta["labels"].begin(); it != meta["labels"].end(); ++it)
                    labels.emplace_back(it.key(), it.value().get<std::string>());
            EXPECT_EQ(labels, r.labels);
            auto created = core::parse_rfc3339(meta.value("creationTimestamp", ""));
            ASSERT_TRUE(created.ok()) << meta.dump();
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(created->time_since_epoch()).count(), r.created);
        }
    }
    // The entries a reader meets first, with the values the rows give.
    const struct {
        ResourceKind kind;
        const char* name;
        const char* key;
        const char* value;
    } entries[] = {
        {ResourceKind::ConfigMaps, "api-gateway-config", "UPSTREAM_TIMEOUT_MS", "3500"},
        {ResourceKind::ConfigMaps, "api-gateway-config", "LOG_LEVEL", "info"},
        {ResourceKind::Secrets, "postgres-credentials", "POSTGRES_USER", "kelmo_admin"},
        {ResourceKind::Secrets, "postgres-credentials", "POSTGRES_DB", "kelmo_prod"},
    };
    for (const auto& e : entries) {
        const ResourceRow* r = row(e.kind, e.name, e.kind == ResourceKind::Secrets ? "data-platform" : "production");
        ASSERT_NE(r, nullptr) << e.name;
        EXPECT_EQ(r->object["metadata"].value("uid", ""), r->id) << "the inspector's UID is the YAML's";
        EXPECT_NE(std::find(r->data.begin(), r->data.end(), std::pair<std::string, std::string>(e.key, e.value)), r->data.end())
            << e.name << " " << e.key;
    }
}

// A pod's containers and their states, as its row lists them for the table,
// Overview and X-ray, are its object's: the same names in its spec and its
// statuses, each status in the state its row names, and nothing running in
// a pod that waits or has completed.
TEST_F(DemoRelations, PodRowsListTheContainersTheirObjectsRun) {
    const auto state_of = [](const Json& status) -> std::string {
        const Json& s = status["state"];
        if (s.contains("running")) return "Running";
        if (s.contains("terminated")) return "Completed";
        if (s.contains("waiting")) return s["waiting"].value("reason", "") == "ContainerCreating" ? "Pending" : s["waiting"].value("reason", "");
        return "";
    };
    for (const auto& p : snap().rows(ResourceKind::Pods)) {
        SCOPED_TRACE(p.name);
        std::vector<std::string> names, states;
        for (const auto& c : p.containers) {
            names.push_back(c.name);
            states.push_back(c.state);
        }
        EXPECT_EQ(container_names(p.object["spec"]["containers"]), names);
        const Json& statuses = p.object["status"]["containerStatuses"];
        EXPECT_EQ(container_names(statuses), names);
        std::vector<std::string> held;
        for (const auto& s : statuses) held.push_back(state_of(s));
        EXPECT_EQ(held, states);
        // Beside an app that waits or has completed only the sidecar runs.
        if (p.status == "Pending" || p.status == "Completed") {
            EXPECT_EQ(std::count(states.begin(), states.end(), "Running"), 1);
            EXPECT_EQ(states.back(), "Running");
        }
        // Every demo pod runs both containers, whatever its ready text counts.
        EXPECT_EQ(names.size(), 2u) << p.cells[3];
    }
    // Pods of every kind of workload, the waiting and the completed pod among them.
    const struct {
        const char* pod;
        const char* ns;
        std::vector<std::string> containers;
        const char* ready;
    } pods[] = {
        {"api-gateway-7d9f4c8b6-xk2lp", "production", {"api", "envoy-sidecar"}, "2/2"},
        {"postgres-replica-1", "data-platform", {"postgres", "envoy-sidecar"}, "2/2"},
        {"prometheus-server-0", "observability", {"prometheus", "envoy-sidecar"}, "2/2"},
        {"coredns-7db6d8ff4d-5kz2n", "kube-system", {"coredns", "envoy-sidecar"}, "1/1"},
        {"checkout-worker-5f9b8c7d-l2w8j", "production", {"checkout", "envoy-sidecar"}, "0/1"},
        {"billing-reconciler-289102-q9f2x", "production", {"billing", "envoy-sidecar"}, "0/1"},
        {"preview-web-9c4d2e1f-m8x3a", "staging", {"preview", "envoy-sidecar"}, "0/1"},
    };
    for (const auto& c : pods) {
        const ResourceRow* p = row(ResourceKind::Pods, c.pod, c.ns);
        ASSERT_NE(p, nullptr) << c.pod;
        EXPECT_EQ(container_names(p->object["spec"]["containers"]), c.containers) << c.pod;
        EXPECT_EQ(p->cells[3], p->status + " | " + c.ready) << c.pod;
    }
    // Where a pod runs: the NODE cell is its object's nodeName; the pending pod has no address, the
    // dash being the table's only.
    for (const auto& p : snap().rows(ResourceKind::Pods)) {
        SCOPED_TRACE(p.name);
        const bool scheduled = p.cells.at(1) != "\u2014";
        EXPECT_TRUE(scheduled);
        EXPECT_EQ(p.object["spec"].contains("nodeName"), scheduled);
        EXPECT_EQ(p.object["status"].contains("podIP"), p.status != "Pending");
        EXPECT_EQ(p.object["spec"]["nodeName"], p.cells.at(1));
        EXPECT_NE(p.object["status"].value("podIP", ""), "\u2014");
    }
    const struct {
        const char* pod;
        const char* ns;
        const char* node;
    } placed[] = {
        {"preview-web-9c4d2e1f-m8x3a", "staging", "ip-10-78-136-9"},
        {"api-gateway-7d9f4c8b6-xk2lp", "production", "ip-10-78-132-156"},
    };
    for (const auto& c : placed) {
        const ResourceRow* p = row(ResourceKind::Pods, c.pod, c.ns);
        ASSERT_NE(p, nullptr) << c.pod;
        EXPECT_EQ(p->object["spec"].value("nodeName", ""), c.node ? c.node : "") << c.pod;
    }
}

TEST_F(DemoRelations, NodesCountsAgesAndQuantities) {
    const auto& s = snap();
    // The overview's figures equal the rows they count.
    const auto& pods = s.rows(ResourceKind::Pods);
    auto with = [&](const char* word) { return std::count_if(pods.begin(), pods.end(), [&](auto& p) { return p.status == word; }); };
    EXPECT_EQ(s.summary.pods, pods.size());
    EXPECT_EQ(std::int64_t(s.summary.pods_running), with("Running"));
    EXPECT_EQ(std::int64_t(s.summary.pods_pending), with("Pending"));
    EXPECT_EQ(std::int64_t(s.summary.pods_succeeded), with("Completed"));
    EXPECT_EQ(s.summary.pods_running + s.summary.pods_pending + s.summary.pods_succeeded + s.summary.pods_failed, pods.size());
    EXPECT_EQ(s.summary.daemonsets, s.rows(ResourceKind::DaemonSets).size());
    EXPECT_EQ(s.summary.statefulsets, s.rows(ResourceKind::StatefulSets).size());
    EXPECT_EQ(s.summary.services, s.rows(ResourceKind::Services).size());
    EXPECT_EQ(s.summary.ingresses, s.rows(ResourceKind::Ingresses).size());
    EXPECT_EQ(s.summary.helm_releases, s.rows(ResourceKind::HelmReleases).size());
    EXPECT_EQ(s.summary.crds, s.rows(ResourceKind::Crds).size());
    EXPECT_EQ(s.summary.namespaces, s.rows(ResourceKind::Namespaces).size());
    const auto& events = s.rows(ResourceKind::Events);
    EXPECT_EQ(std::int64_t(s.summary.warnings),
              std::count_if(events.begin(), events.end(), [](auto& e) { return e.status == "Warning"; }));

    double cores = 0, gib = 0;
    for (const auto& n : s.rows(ResourceKind::Nodes)) {
        SCOPED_TRACE(n.name);
        const Json& cap = n.object["status"]["capacity"];
        // The memory capacity is the text the cell shows, "32 GiB".
        const double cpu = parse_cpu_cores(cap.value("cpu", "")), memory = std::strtod(cap.value("memory", "").c_str(), nullptr);
        ASSERT_GT(cpu, 0);
        ASSERT_GT(memory, 0);
        cores += cpu;
        gib += memory;
        // The CPU and memory in use that the gauges add up come from the node's capacity.
        EXPECT_EQ(n.cells[2], cap.value("cpu", "") + " vCPU");
        EXPECT_EQ(n.cells[3], cap.value("memory", ""));
        EXPECT_NEAR(n.usage->cpu_cores, n.usage->cpu_percent / 100 * cpu, 1e-4);
        EXPECT_NEAR(n.usage->memory_gib, n.usage->memory_percent / 100 * memory, 1e-3);
        // Its zone lies in the region of its name.
        const std::string region = n.name.substr(n.name.find('.') + 1, std::string("us-west-1").size());
        ASSERT_FALSE(n.labels.empty());
        EXPECT_EQ(n.labels.back().first, "topology.kubernetes.io/zone");
        EXPECT_EQ(n.labels.back().second.rfind(region, 0), 0u);
    }
    EXPECT_DOUBLE_EQ(s.summary.cpu_cores, cores);
    EXPECT_DOUBLE_EQ(s.summary.memory_gib, gib);

    // Every namespaced object lives in a namespace of the cluster. (The
    // namespaces' own ages are fixed, 42 days for the first and 3 fewer for
    // each next one, so what they hold is not measured against them.)
    std::set<std::string> namespaces;
    for (const auto& ns : s.rows(ResourceKind::Namespaces)) namespaces.insert(ns.name);
    for (const auto& [kind, rows] : s.lists) {
        if (kind == ResourceKind::ArgoApps) continue;  // Argo CD's own installation is not part of this cluster
        for (const auto& r : rows) {
            if (r.ns) {
                EXPECT_TRUE(namespaces.count(*r.ns)) << r.name << " in " << *r.ns;
            }
        }
    }
    // An event follows the object it speaks of.
    for (const auto& e : events) {
        const std::string object = e.cells[1];
        const auto kind = object.rfind("Pod/", 0) == 0       ? ResourceKind::Pods
                          : object.rfind("Service/", 0) == 0 ? ResourceKind::Services
                                                             : ResourceKind::Deployments;
        const ResourceRow* about = row(kind, object.substr(object.find('/') + 1), e.ns);
        ASSERT_NE(about, nullptr) << object;
        // The scheduler's complaint is dated 20 s before its two-minute-old
        // pod; both read "2m".
        if (e.status == "Warning" && e.cells[0] == "FailedScheduling") continue;
        EXPECT_GE(e.created, about->created) << e.name;
    }

    // Every quantity the objects hold reads as a quantity.
    auto quantities = [](const Json& containers) {
        for (const auto& c : containers)
            for (const char* side : {"requests", "limits"})
                for (const auto& [k, v] : c["resources"][side].items()) EXPECT_TRUE(parse_kube_quantity(v.get<std::string>()).has_value()) << k;
    };
    for (const auto& p : pods) quantities(p.object["spec"]["containers"]);
    for (auto kind : {ResourceKind::Deployments, ResourceKind::ReplicaSets, ResourceKind::StatefulSets, ResourceKind::DaemonSets,
                      ResourceKind::Jobs})
        for (const auto& w : s.rows(kind)) quantities(w.object["spec"]["template"]["spec"]["containers"]);
    for (const auto& c : s.rows(ResourceKind::Pvcs))
        EXPECT_TRUE(parse_kube_quantity(c.object["spec"]["resources"]["requests"].value("storage", "")).has_value());
    // Config maps and secrets hold what their rows list, but for the
    // snapshot's own two, whose objects hold fewer entries than their rows.
    for (auto kind : {ResourceKind::ConfigMaps, ResourceKind::Secrets})
        for (const auto& r : s.rows(kind))
            if (r.id != "cm-api" && r.id != "sec-db") {
                EXPECT_EQ(r.object["data"].size(), r.data.size()) << r.name;
            }
}

// The inventory of the other resource types speaks of the same cluster: its
// leases are held by its pods and nodes, its certificates name its secrets.
TEST_F(DemoRelations, TheOtherResourceTypesCountTheSameCluster) {
    const auto& s = snap();
    auto objects = [](const char* group, const char* plural) {
        return demo_resource_objects(make_catalogue_entry(group, "v1", "", plural, {}, true));
    };
    std::set<std::string> namespaces;
    for (const auto& ns : s.rows(ResourceKind::Namespaces)) namespaces.insert(ns.name);

    // A lease is held by a pod or a node of the cluster.
    for (const auto& lease : objects("coordination.k8s.io", "leases")) {
        const std::string holder = lease["spec"]["holderIdentity"];
        SCOPED_TRACE(holder);
        const std::string node = holder.substr(0, holder.find('_'));
        bool found = row(ResourceKind::Pods, holder, lease["metadata"]["namespace"].get<std::string>()) != nullptr;
        for (const auto& n : s.rows(ResourceKind::Nodes)) found = found || n.name.rfind(node + ".", 0) == 0 || n.name == node;
        EXPECT_TRUE(found);
    }

    // A ready certificate's secret exists in its namespace; one still issuing
    // says its secret does not exist, and it does not. Every object is in a
    // namespace of the cluster.
    for (const auto& cert : objects(std::string(kCertManagerGroup).c_str(), "certificates")) {
        const bool ready = cert["status"]["conditions"][0].value("status", "") == "True";
        const std::string ns = cert["metadata"]["namespace"];
        EXPECT_EQ(row(ResourceKind::Secrets, cert["spec"]["secretName"], ns) != nullptr, ready) << cert["metadata"]["name"];
    }
    for (auto [group, plural] : {std::pair{"", "limitranges"}, {"", "resourcequotas"}, {"policy", "poddisruptionbudgets"},
                                 {"discovery.k8s.io", "endpointslices"},
                                 {"coordination.k8s.io", "leases"}})
        for (const auto& o : objects(group, plural)) {
            const std::string ns = o["metadata"]["namespace"];
            EXPECT_TRUE(namespaces.count(ns)) << o["metadata"]["name"] << " in " << ns;
        }
}

}  // namespace
}  // namespace kelmo::kube::demo
