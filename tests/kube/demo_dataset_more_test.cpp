/*
 * Checks the demo cluster data from two sides: the finished snapshot from demo_snapshot(), and the
 * single builders run on small hand-made input. Tests on the DemoDatasetMore fixture share one
 * snapshot, built on first use and read through const references, while the plain TEST cases build
 * their own ClusterSnapshot and may change it. Small helpers look up rows, list names and keys in
 * order, and decode base64. A further group of helpers evaluates RBAC: allowed() goes through the
 * bindings, role_allows() resolves the role they name, and rule_allows() judges one rule. Many
 * expectations compare dumped JSON or key lists, so the order of fields is part of what they pin
 * down.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/rfc3339.h"
#include "kube/demo/demo_access_objects.h"
#include "kube/demo/demo_config_objects.h"
#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_controller_objects.h"
#include "kube/demo/demo_dataset.h"
#include "kube/demo/demo_rows.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/demo/demo_storage_objects.h"
#include "kube/demo/demo_workloads.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

// Returns the first row of that kind with the name and ignores the namespace, so use it for names
// that are unique within their kind; "default" accounts, for instance, exist once per namespace.
// The reference points into the snapshot and lives as long as that does.
const ResourceRow& find(const ClusterSnapshot& s, ResourceKind k, std::string_view name) {
    for (const auto& r : s.rows(k))
        if (r.name == name) return r;
    // Throwing ends the test with the missing name in the message, and spares callers a null check
    // before they chain into .object.
    throw std::runtime_error("no row " + std::string(name));
}

// ordered_json iterates in insertion order, so comparing this list checks which fields exist and
// also the order in which they were written.
Texts keys(const Json& o) {
    Texts out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

// Keeps row order, so an equality check on the result catches a missing, an extra, a repeated and
// a reordered row alike.
Texts names(const ClusterSnapshot& s, ResourceKind k) {
    Texts out;
    for (const auto& r : s.rows(k)) out.push_back(r.name);
    return out;
}

// Each character adds six bits, and a byte is written as soon as eight are waiting. Two characters
// give 12 bits: one byte goes out and 4 bits stay for the next round.
std::string decode_base64(const std::string& in) {
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, acc = 0;
    for (char c : in) {
        // Padding ends the input; the bits still waiting at that point are filler and do not form
        // a byte.
        if (c == '=') break;
        acc = (acc << 6) | int(abc.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The shift leaves out the bits that still wait for their byte, and the mask cuts away
            // those already written.
            out.push_back(char((acc >> bits) & 0xff));
        }
    }
    return out;
}


// A small reading of the RBAC rules over the demo objects: enough to ask who
// may do what, the way the API server would answer.
struct Who {
    // ns counts for a ServiceAccount alone; for other kinds names_subject does not look at it, so
    // groups leave it empty.
    std::string kind, name, ns;
};
struct Ask {
    // A non-empty url turns the question into one about a URL, and group, resource and object_name
    // are then ignored. An empty group means the core API group, and an empty object_name means
    // that no single object is meant, as in a list.
    std::string verb, group, resource, ns, object_name, url;
};

// The star counts when it stands in the rule's list, not when it stands in the question. Anything
// but an array, null included, grants nothing.
bool holds(const Json& list, const std::string& value) {
    if (!list.is_array()) return false;
    for (const auto& v : list)
        if (v == "*" || v == value) return true;
    return false;
}

// Verb, group and resource must hold within the same rule; parts granted by different rules do not
// add up. That is why callers ask rule by rule and do not merge the lists first.
bool rule_allows(const Json& rule, const Ask& a) {
    if (!holds(rule.value("verbs", Json::array()), a.verb)) return false;
    // Decided before the resource checks, because a URL rule has no apiGroups. The URL must equal
    // an entry in full, unless the entry is a lone star.
    if (!a.url.empty()) return holds(rule.value("nonResourceURLs", Json::array()), a.url);
    // The contains check comes first because reading a missing key through a const Json is
    // undefined behaviour, and rules for URLs lack apiGroups. A rule that has apiGroups is
    // expected to have resources as well.
    if (!rule.contains("apiGroups") || !holds(rule["apiGroups"], a.group) || !holds(rule["resources"], a.resource)) return false;
    // A rule limited to resourceNames needs a named object. With ["api-gateway-config"], get on
    // that name passes, get on another name fails, and list without a name fails even though the
    // rule contains the verb list.
    return !rule.contains("resourceNames") || (!a.object_name.empty() && holds(rule["resourceNames"], a.object_name));
}

// The kind is part of the match, so a group and an account of the same name stay apart. Group
// membership is not worked out: to ask for a group, pass the group itself as Who.
bool names_subject(const Json& subjects, const Who& w) {
    for (const auto& s : subjects)
        if (s["kind"] == w.kind && s["name"] == w.name && (w.kind != "ServiceAccount" || s["namespace"] == w.ns)) return true;
    return false;
}

// Follows a roleRef to its role and asks its rules in turn. A reference to a role that does not
// exist grants nothing.
bool role_allows(const ClusterSnapshot& s, const Json& ref, const std::string& binding_ns, const Ask& a) {
    const bool cluster = ref["kind"] == "ClusterRole";
    for (const auto& role : s.rows(cluster ? ResourceKind::ClusterRoles : ResourceKind::Roles)) {
        // A Role is found in the binding's own namespace alone, so a Role of the same name
        // elsewhere must not match. A ClusterRole has no namespace and is matched by name.
        if (ref["name"] != role.name || (!cluster && role.ns != binding_ns)) continue;
        for (const auto& rule : role.object["rules"])
            if (rule_allows(rule, a)) return true;
    }
    return false;
}

// Access is granted as soon as one binding names the subject and leads to a rule that fits. RBAC
// has no denying rules, so the order of bindings cannot change the answer, and finding nothing
// means no.
bool allowed(const ClusterSnapshot& s, const Who& w, const Ask& a) {
    // A cluster-wide binding holds in whatever namespace is asked about, so a.ns is not compared.
    // The empty binding namespace fits because such a binding refers to a ClusterRole, for which
    // role_allows does not use it.
    for (const auto& b : s.rows(ResourceKind::ClusterRoleBindings))
        if (names_subject(b.object["subjects"], w) && role_allows(s, b.object["roleRef"], "", a)) return true;
    // URLs belong to no namespace, so a RoleBinding cannot grant them even when its ClusterRole
    // contains a URL rule.
    if (!a.url.empty()) return false;
    for (const auto& b : s.rows(ResourceKind::RoleBindings))
        if (b.ns == a.ns && names_subject(b.object["subjects"], w) && role_allows(s, b.object["roleRef"], *b.ns, a)) return true;
    // The binding's namespace sets the reach of the grant, even when it points at a ClusterRole:
    // edit bound in staging gives nothing in production.
    return false;
}

// Shared access to the complete demo snapshot, for tests that only read it.
class DemoDatasetMore : public ::testing::Test {
protected:
    static const ClusterSnapshot& snap() {
        // A function-local static is built on the first call and then kept, so the tests pay for
        // one build, and the references they get from find() stay valid. Being const, it cannot
        // carry changes from one test to the next.
        static const ClusterSnapshot built = demo_snapshot();
        return built;
    }
};

// Every workload of these kinds carries the same plain pod template: one
// container named after the workload, fixed resources, its account and volumes.
TEST_F(DemoDatasetMore, WorkloadsCarryThePlainPodTemplate) {
    // account is the expected serviceAccountName, with "default" for workloads without one of
    // their own, and volumes lists the volume names in template order.
    struct Case {
        ResourceKind kind;
        std::string name, account, image;
        Texts volumes;
    };
    const Case cases[] = {
        {ResourceKind::Deployments, "api-gateway", "api-gateway", product_image("kelmo/api-gateway:v2.14.3"), {"config", "tls"}},
        {ResourceKind::Deployments, "search-indexer", "default", product_image("kelmo/indexer:v1.9.0"), {}},
        {ResourceKind::Deployments, "checkout-worker", "default", product_image("kelmo/checkout:v4.2.1"), {"stripe"}},
        {ResourceKind::Deployments, "preview-web", "default", product_image("kelmo/web:pr-812"), {}},
        {ResourceKind::Deployments, "coredns", "coredns", kube_image("coredns/coredns:v1.11.3"), {"config-volume"}},
        {ResourceKind::Deployments, "cert-manager", "cert-manager", quay_image("jetstack/cert-manager-controller:v1.16.1"), {}},
        {ResourceKind::StatefulSets, "postgres-cluster", "default", "postgres:16.4-alpine", {}},
        {ResourceKind::StatefulSets, "redis-cluster", "default", "redis:7.4-alpine", {}},
        {ResourceKind::StatefulSets, "prometheus-server", "prometheus", "prom/prometheus:v2.54.1", {"config"}},
        {ResourceKind::Jobs, "billing-reconciler-289102", "default", product_image("kelmo/billing:v3.8.0"), {}},
    };
    // One container, named after the workload (a Job after its app), with the
    // workload's image and the plain requests and limits; the pods' own
    // containers are not counted into it.
    const std::string resources = R"("resources":{"requests":{"cpu":"250m","memory":"256Mi"},"limits":{"cpu":"1","memory":"1Gi"}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json& tmpl = find(snap(), c.kind, c.name).object["spec"]["template"];
        // A Job's name carries a run number, so its label and container use the app name instead:
        // billing-reconciler-289102 is expected as billing-reconciler.
        const std::string app = c.kind == ResourceKind::Jobs ? "billing-reconciler" : c.name;
        EXPECT_EQ(keys(tmpl), (Texts{"metadata", "spec"}));
        EXPECT_EQ(tmpl["metadata"].dump(), R"({"labels":{"app":")" + app + R"("}})");
        EXPECT_EQ(keys(tmpl["spec"]), (Texts{"serviceAccountName", "containers", "volumes"}));
        EXPECT_EQ(tmpl["spec"]["serviceAccountName"], c.account);
        // Comparing the dump of the whole array proves that there is one container and that it has
        // no fields beyond name, image and resources.
        EXPECT_EQ(tmpl["spec"]["containers"].dump(),
                  R"([{"name":")" + app + R"(","image":")" + c.image + R"(",)" + resources + "}]");
        // Workloads without volumes must hold an empty array and not null. The loop below would
        // run zero times for either, so the type needs its own check.
        ASSERT_TRUE(tmpl["spec"]["volumes"].is_array());
        Texts volumes;
        for (const auto& v : tmpl["spec"]["volumes"]) volumes.push_back(v["name"]);
        EXPECT_EQ(volumes, c.volumes);
    }
    // The loop compared volume names alone; these two checks pin the source behind the name, a
    // config map or a secret.
    EXPECT_EQ(find(snap(), ResourceKind::Deployments, "api-gateway").object["spec"]["template"]["spec"]["volumes"].dump(),
              R"([{"name":"config","configMap":{"name":"api-gateway-config"}},{"name":"tls","secret":{"secretName":"api-gateway-tls"}}])");
    EXPECT_EQ(find(snap(), ResourceKind::StatefulSets, "prometheus-server").object["spec"]["template"]["spec"]["volumes"].dump(),
              R"([{"name":"config","configMap":{"name":"prometheus-config"}}])");
    // The CronJob's runs get the same template as the Job it made.
    EXPECT_EQ(find(snap(), ResourceKind::CronJobs, "billing-reconciler").object["spec"]["jobTemplate"]["spec"]["template"],
              find(snap(), ResourceKind::Jobs, "billing-reconciler-289102").object["spec"]["template"]);
}

// Pods are completed from the first template their name begins with.
TEST(DemoPodObjects, UnmatchedPodsStayAndAnAppLabelIsNotRepeated) {
    // labels is what the row starts with and want_labels what it must end with; the labels inside
    // the object are checked separately through want_app.
    struct Case {
        const char* name;
        TextPairs labels;
        TextPairs want_labels;
        const char* want_app;  // the object's app label; null when the object stays as it was
    };
    // The second and third pod match the api-gateway template by name prefix. An app label already
    // on the row is kept, here "custom", while a missing one is added at the end, after env. The
    // object's label becomes the template's app in both cases.
    const Case cases[] = {
        {"zz-unknown-0", {{"env", "dev"}}, {{"env", "dev"}}, nullptr},
        {"api-gateway-7d9f4c8b6-zzzzz", {{"app", "custom"}, {"env", "dev"}}, {{"app", "custom"}, {"env", "dev"}}, "api-gateway"},
        {"api-gateway-7d9f4c8b6-yyyyy", {{"env", "dev"}}, {{"env", "dev"}, {"app", "api-gateway"}}, "api-gateway"},
    };
    ClusterSnapshot s;
    // The three rows start from this same object, so differences afterwards come from the row's
    // name. Its label "custom" shows whether the build replaced it.
    const Json object = {{"apiVersion", "v1"}, {"kind", "Pod"}, {"metadata", {{"labels", {{"app", "custom"}}}}}};
    for (const auto& c : cases) {
        ResourceRow r;
        r.name = c.name;
        r.id = std::string("pod-") + c.name;
        r.labels = c.labels;
        r.object = object;
        s.lists[ResourceKind::Pods].push_back(r);
    }
    build_kb_demo_objects(s);
    // Rows are paired with cases by index, which relies on the build leaving the pods in the order
    // they were given.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto& row = s.rows(ResourceKind::Pods)[i];
        EXPECT_EQ(row.labels, c.want_labels);
        if (!c.want_app) {
            // Comparing the whole object shows that an unmatched pod gets no uid, spec or status
            // either.
            EXPECT_EQ(row.object, object);
            continue;
        }
        EXPECT_EQ(row.object["metadata"]["labels"]["app"], c.want_app);
        // The object's uid is taken from the row's id, so the two identify the same pod.
        EXPECT_EQ(row.object["metadata"]["uid"], row.id);
    }
}

// The new claim name is the old one up to its last dash, then a dash, then whatever follows the
// pod's last dash. data-postgres-cluster-0 with pod postgres-cluster-1 becomes
// data-postgres-cluster-1.
TEST(DemoPodObjects, ReplicaClaimsTakeThePodsOrdinal) {
    // Takes Json instead of a string so that a case can pass a claim name of the wrong type.
    const auto claim = [](Json name) { return Json{{"name", "data"}, {"persistentVolumeClaim", {{"claimName", std::move(name)}}}}; };
    struct Case {
        const char* what;
        Json volumes;
        const char* pod;
        Json want;
    };
    const Json config = {{"name", "config"}, {"configMap", {{"name", "c"}}}};
    // The edge cases follow from the same rule. A claim without a dash has nothing before it to
    // keep, so "data" with p-2 gives "-2", and a claim name that is no string is treated the same
    // way. A pod without a dash supplies its whole name. Volumes without a claim, and a volumes
    // value that is no array, come back unchanged.
    const Case cases[] = {
        {"ordinal replaces the last part", Json::array({claim("data-postgres-cluster-0")}), "postgres-cluster-1",
         Json::array({claim("data-postgres-cluster-1")})},
        {"pod name without a dash is the ordinal", Json::array({claim("data-x-0")}), "solo", Json::array({claim("data-x-solo")})},
        {"claim without a dash", Json::array({claim("data")}), "p-2", Json::array({claim("-2")})},
        {"claim name not a string", Json::array({claim(42)}), "p-3", Json::array({claim("-3")})},
        {"other volumes stay", Json::array({config, claim("a-0")}), "p-4", Json::array({config, claim("a-4")})},
        {"volumes not an array", Json("none"), "p-5", Json("none")},
    };
    for (const auto& c : cases) EXPECT_EQ(demo_replica_claims(c.volumes, c.pod), c.want) << c.what;
    // Mounts are derived from the volumes, and a value that is no array yields none instead of
    // failing.
    EXPECT_TRUE(demo_volume_mounts(Json("none")).empty());
}

// Services and Ingresses are completed by name, ports and type alone, and a
// second pass changes nothing.
TEST(DemoServiceObjects, PortsTypesAndNamesFollowTheRowsExactly) {
    struct Case {
        // detail goes into the row's summary, from which the ports are read; type goes into both
        // the row's status and the object's spec; app is the expected label and selector.
        const char* name;
        const char* detail;
        const char* type;
        Texts cells;
        const char* app;
        const char* ports;
        const char* status;  // dump of the status member; null when none
    };
    // "443:8443/TCP" splits into port and targetPort, while "80/TCP" uses 80 for both. Entries
    // without numbers are dropped, leaving an empty list. A status appears for the exact type
    // "LoadBalancer" alone, so other case or a trailing space gives none, and with no third cell
    // its hostname is empty. postgres-primary selects postgres-cluster; the other names select
    // themselves.
    const Case cases[] = {
        {"empty", "", "ClusterIP", {"ClusterIP", "10.0.0.1"}, "empty", "[]", nullptr},
        {"words", "http/TCP, x:y/TCP", "ClusterIP", {"ClusterIP", "10.0.0.2"}, "words", "[]", nullptr},
        {"two-cells", "443:8443/TCP", "LoadBalancer", {"LoadBalancer", "10.0.0.3"}, "two-cells",
         R"([{"port":443,"targetPort":8443,"protocol":"TCP"}])", R"({"loadBalancer":{"ingress":[{"hostname":""}]}})"},
        {"lower", "80/TCP", "loadbalancer", {"loadbalancer", "10.0.0.4", "lb.example"}, "lower",
         R"([{"port":80,"targetPort":80,"protocol":"TCP"}])", nullptr},
        {"trailing", "80/TCP", "LoadBalancer ", {"LoadBalancer ", "10.0.0.5", "lb.example"}, "trailing",
         R"([{"port":80,"targetPort":80,"protocol":"TCP"}])", nullptr},
        {"postgres-primary", "5432/TCP", "ClusterIP", {"ClusterIP", "10.0.0.6"}, "postgres-cluster",
         R"([{"port":5432,"targetPort":5432,"protocol":"TCP"}])", nullptr},
        {"postgres-replica", "5432/TCP", "ClusterIP", {"ClusterIP", "10.0.0.7"}, "postgres-replica",
         R"([{"port":5432,"targetPort":5432,"protocol":"TCP"}])", nullptr},
    };
    ClusterSnapshot s;
    for (const auto& c : cases) {
        ResourceRow r;
        r.name = c.name;
        r.ns = "prod";
        r.id = std::string("svc-") + c.name;
        r.summary = c.detail;
        r.status = c.type;
        r.cells = c.cells;
        r.object = {{"apiVersion", "v1"}, {"kind", "Service"}, {"metadata", {{"name", c.name}}}, {"spec", {{"type", c.type}}}};
        s.lists[ResourceKind::Services].push_back(r);
    }
    // Builds a bare Ingress with an empty spec. A fresh one also serves below as the expected
    // value for the row that must stay untouched.
    const auto ingress = [](const char* name, const char* ns) {
        ResourceRow r;
        r.name = name;
        r.ns = ns;
        r.object = {{"apiVersion", "networking.k8s.io/v1"}, {"kind", "Ingress"}, {"metadata", {{"name", name}}}, {"spec", Json::object()}};
        return r;
    };
    // The first shows that the namespace plays no part in the match, the second that api-public
    // must be the full name and not just a prefix.
    s.lists[ResourceKind::Ingresses] = {ingress("api-public", "other"), ingress("api-public-2", "prod")};
    build_kb_demo_objects(s);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const Json& o = s.rows(ResourceKind::Services)[i].object;
        EXPECT_EQ(o["metadata"]["labels"].dump(), R"({"app":")" + std::string(c.app) + R"("})");
        EXPECT_EQ(o["spec"]["selector"].dump(), R"({"app":")" + std::string(c.app) + R"("})");
        // The dump tells an empty array from a missing or null member, which matters for the
        // services without usable ports.
        EXPECT_EQ(o["spec"]["ports"].dump(), c.ports);
        EXPECT_EQ(o["spec"]["sessionAffinity"], "None");
        // Without a load balancer the member must be absent altogether; an empty status object
        // would fail here.
        if (c.status) EXPECT_EQ(o["status"].dump(), c.status);
        else EXPECT_FALSE(o.contains("status"));
    }
    const Json& api = s.rows(ResourceKind::Ingresses)[0].object;
    EXPECT_EQ(keys(api["spec"]), (Texts{"tls", "rules"}));
    EXPECT_EQ(api["status"]["loadBalancer"]["ingress"][0]["hostname"], std::string(kIngressLbHost));
    EXPECT_EQ(s.rows(ResourceKind::Ingresses)[1].object, ingress("api-public-2", "prod").object);

    // Reads s at the time of the call, so the same lambda gives the state before and after the
    // second build.
    const auto objects = [&] {
        Json out = Json::array();
        // The closing service joins after this stretch, so only the given rows count.
        for (std::size_t i = 0; i < std::size(cases); ++i) out.push_back(s.rows(ResourceKind::Services)[i].object);
        for (const auto& r : s.rows(ResourceKind::Ingresses)) out.push_back(r.object);
        return out.dump();
    };
    const std::string once = objects();
    // Building again over finished rows must give the same text. That fails if a step appends to
    // what it finds, for example by adding ports or labels twice.
    build_kb_demo_objects(s);
    EXPECT_EQ(objects(), once);
}

TEST_F(DemoDatasetMore, ReplicaSetsFollowTheirCounts) {
    struct Case {
        const char* name;
        const char* status;
        Texts cells;
        // desired and ready are also the source for the numbers checked in cells, spec and status,
        // so the forms must agree for each set.
        std::int32_t desired, ready;
    };
    // The cells hold three counts, the status and the age. checkout-worker has 2 desired and 1
    // ready, so it reads 2, 2, 1 and Progressing; zero desired reads Scaled Down and not Ready.
    const Case cases[] = {
        {"api-gateway-7d9f4c8b6", "Ready", {"3", "3", "3", "Ready", "18h"}, 3, 3},
        {"api-gateway-5c47b9d8f", "Scaled Down", {"0", "0", "0", "Scaled Down", "9d"}, 0, 0},
        {"search-indexer-6b8d9f4c", "Ready", {"2", "2", "2", "Ready", "3d"}, 2, 2},
        {"checkout-worker-5f9b8c7d", "Progressing", {"2", "2", "1", "Progressing", "4d"}, 2, 1},
        {"preview-web-9c4d2e1f", "Progressing", {"1", "1", "0", "Progressing", "2m"}, 1, 0},
        {"coredns-7db6d8ff4d", "Ready", {"2", "2", "2", "Ready", "30d"}, 2, 2},
        {"cert-manager-6c8f9b4d", "Ready", {"1", "1", "1", "Ready", "25d"}, 1, 1},
    };
    Texts expected_names;
    for (const auto& c : cases) expected_names.push_back(c.name);
    // Compared as a full list first, because the loop below looks rows up by name and would not
    // notice an extra one.
    EXPECT_EQ(names(snap(), ResourceKind::ReplicaSets), expected_names);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& row = find(snap(), ResourceKind::ReplicaSets, c.name);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.cells, c.cells);
        EXPECT_EQ(row.desired, c.desired);
        EXPECT_EQ(row.ready, c.ready);
        const std::string app = row.object["metadata"]["labels"]["app"];
        // The owner is built from the object's app label and not cut from the set's name, which
        // ends in a hash.
        EXPECT_EQ(row.owner, "Deployment/" + app);
        EXPECT_EQ(row.object["spec"]["replicas"], c.desired);
        // status.replicas follows the desired count while availableReplicas follows the ready one:
        // for preview-web-9c4d2e1f that is 1 and 0.
        EXPECT_EQ(row.object["status"]["replicas"], c.desired);
        EXPECT_EQ(row.object["status"]["availableReplicas"], c.ready);
        EXPECT_EQ(row.id, "kbdemo-replicasets-" + *row.ns + "-" + c.name);
    }
    // This set belongs to the earlier revision of api-gateway. It shares the app label and owner
    // with the current set but differs in image, account and volumes.
    const auto& old = find(snap(), ResourceKind::ReplicaSets, "api-gateway-5c47b9d8f");
    EXPECT_EQ(keys(old.object["metadata"]),
              (Texts{"name", "namespace", "labels", "ownerReferences", "creationTimestamp", "uid"}));
    EXPECT_EQ(old.object["metadata"]["ownerReferences"][0]["uid"], "demo-Deployment-api-gateway");
    // The old revision keeps a plain template: the default account, no
    // volumes, one container named after its app, with the old image.
    EXPECT_EQ(old.object["spec"]["template"]["spec"]["serviceAccountName"], "default");
    EXPECT_EQ(old.object["spec"]["template"]["spec"]["volumes"], Json::array());
    // ASSERT stops the test here if the list is empty, since the lines below read element 0.
    ASSERT_EQ(old.object["spec"]["template"]["spec"]["containers"].size(), 1u);
    EXPECT_EQ(old.object["spec"]["template"]["spec"]["containers"][0]["name"], "api-gateway");
    EXPECT_EQ(old.object["spec"]["template"]["metadata"]["labels"]["app"], "api-gateway");
    // A substring search, so the test fixes the repository and tag but not what stands in front of
    // them. The tag is one patch below the v2.14.3 of the live Deployment.
    EXPECT_TRUE(old.object["spec"]["template"]["spec"]["containers"][0]["image"].get<std::string>().find(
                    "kelmo/api-gateway:v2.14.2") != std::string::npos);
}

TEST_F(DemoDatasetMore, DaemonSetsRunOnAllFourNodes) {
    EXPECT_EQ(names(snap(), ResourceKind::DaemonSets), (Texts{"ingress-nginx-controller", "kube-proxy", "aws-node"}));
    for (const auto& row : snap().rows(ResourceKind::DaemonSets)) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.status, "Ready");
        // The last cell is the age, which differs from set to set, so it is cut off before the
        // shared cells are compared.
        EXPECT_EQ(Texts(row.cells.begin(), row.cells.end() - 1), (Texts{"4", "4", "4", "Ready"}));
        // Unlike ReplicaSets, these rows leave the optional desired count and owner unset; their
        // counts appear in the cells and the status object.
        EXPECT_FALSE(row.desired.has_value());
        EXPECT_FALSE(row.owner.has_value());
        EXPECT_EQ(keys(row.object["status"]), (Texts{"desiredNumberScheduled", "currentNumberScheduled", "updatedNumberScheduled",
                                                     "numberAvailable", "numberReady", "numberMisscheduled"}));
        EXPECT_EQ(row.object["status"]["numberMisscheduled"], 0);
        // The pod template is the plain one, its label and its one container
        // named after the DaemonSet itself, with no volumes.
        const Json& tmpl = row.object["spec"]["template"];
        EXPECT_EQ(tmpl["metadata"]["labels"]["app"], row.name);
        ASSERT_EQ(tmpl["spec"]["containers"].size(), 1u);
        EXPECT_EQ(tmpl["spec"]["containers"][0]["name"], row.name);
        EXPECT_EQ(tmpl["spec"]["volumes"], Json::array());
    }
    const auto& nginx = find(snap(), ResourceKind::DaemonSets, "ingress-nginx-controller");
    EXPECT_EQ(nginx.object["metadata"]["labels"]["app"], "ingress-nginx");
    EXPECT_EQ(nginx.object["spec"]["selector"]["matchLabels"]["app"], "ingress-nginx");
    EXPECT_EQ(nginx.object["spec"]["template"]["metadata"]["labels"]["app"], "ingress-nginx-controller");
    EXPECT_EQ(nginx.object["spec"]["template"]["spec"]["serviceAccountName"], "ingress-nginx");
    EXPECT_EQ(nginx.cells.back(), "19d");
    const auto& proxy = find(snap(), ResourceKind::DaemonSets, "kube-proxy");
    EXPECT_EQ(proxy.object["spec"]["selector"]["matchLabels"]["app"], "kube-proxy");
    EXPECT_EQ(proxy.object["metadata"]["uid"], "demo-daemonsets-kube-system-kube-proxy");
}

TEST_F(DemoDatasetMore, JobIsOwnedByItsCronJob) {
    // Both sizes are asserted because the test goes on to read row 0 of each list.
    ASSERT_EQ(snap().rows(ResourceKind::Jobs).size(), 1u);
    ASSERT_EQ(snap().rows(ResourceKind::CronJobs).size(), 1u);
    const auto& job = snap().rows(ResourceKind::Jobs)[0];
    EXPECT_EQ(job.id, "kbdemo-jobs-production-billing-reconciler-289102");
    EXPECT_EQ(job.object["metadata"]["uid"], "demo-jobs-production-billing-reconciler-289102");
    EXPECT_EQ(job.cells, (Texts{"1/1", "72s", "Complete", "2h"}));
    EXPECT_EQ(job.owner, "CronJob/billing-reconciler");
    const Json& ref = job.object["metadata"]["ownerReferences"][0];
    EXPECT_EQ(ref["uid"], "demo-CronJob-billing-reconciler");
    EXPECT_EQ(ref["controller"], true);
    EXPECT_EQ(keys(job.object["spec"]), (Texts{"completions", "parallelism", "template"}));
    // The run started when the Job was made and took its 72 seconds.
    auto start = core::parse_rfc3339(job.object["status"]["startTime"].get<std::string>());
    auto done = core::parse_rfc3339(job.object["status"]["completionTime"].get<std::string>());
    // Both results must be good before they are dereferenced below, so this has to be an ASSERT
    // and not an EXPECT.
    ASSERT_TRUE(start.ok() && done.ok());
    // The 72 seconds must equal the "72s" cell checked above, so a change to the run time has to
    // touch both.
    EXPECT_EQ(*done - *start, std::chrono::seconds(72));
    // The row's created is in whole seconds since the epoch, so the parsed time is cut down to
    // seconds before comparing.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(start->time_since_epoch()).count(), job.created);
    EXPECT_EQ(job.object["status"]["conditions"].dump(), R"([{"type":"Complete","status":"True"}])");

    const auto& cron = snap().rows(ResourceKind::CronJobs)[0];
    EXPECT_EQ(cron.id, "kbdemo-cronjobs-production-billing-reconciler");
    EXPECT_NE(cron.object["metadata"]["uid"], ref["uid"]);
    EXPECT_EQ(cron.cells, (Texts{"0 */2 * * *", "0", "2h", "Active", "40d"}));
    EXPECT_EQ(keys(cron.object["spec"]), (Texts{"schedule", "concurrencyPolicy", "suspend", "jobTemplate"}));
    EXPECT_EQ(cron.object["spec"]["suspend"], false);
    // The job template holds nothing but a spec, and that spec nothing but the pod template:
    // completions and parallelism belong to the Job alone.
    EXPECT_EQ(keys(cron.object["spec"]["jobTemplate"]), (Texts{"spec"}));
    EXPECT_EQ(keys(cron.object["spec"]["jobTemplate"]["spec"]), (Texts{"template"}));
    EXPECT_FALSE(cron.owner.has_value());
}

TEST_F(DemoDatasetMore, EndpointsFollowTheServicesOfTheirStretch) {
    // legacy-billing comes later, so it has no Endpoints.
    EXPECT_EQ(names(snap(), ResourceKind::Endpoints),
              (Texts{"api-gateway", "search-indexer", "postgres-primary", "redis-cluster", "prometheus-server"}));
    const auto& gw = find(snap(), ResourceKind::Endpoints, "api-gateway");
    EXPECT_EQ(gw.status, "Ready");
    // Pairs of pod address and target port, joined by a comma and a space. The subsets below must
    // hold the same addresses in the same order.
    EXPECT_EQ(gw.cells[0], "10.78.14.21:8443, 10.78.18.92:8443, 10.78.11.44:8443");
    EXPECT_EQ(gw.cells[2], "30d");
    EXPECT_EQ(gw.object["subsets"].dump(),
              R"([{"addresses":[{"ip":"10.78.14.21"},{"ip":"10.78.18.92"},{"ip":"10.78.11.44"}],"ports":[{"port":8443}]}])");
    EXPECT_EQ(keys(gw.object["metadata"]), (Texts{"name", "namespace", "creationTimestamp", "uid"}));
    const auto& pg = find(snap(), ResourceKind::Endpoints, "postgres-primary");
    EXPECT_EQ(pg.cells[0], "10.78.24.10:5432, 10.78.24.11:5432");
}

// The pods share the name "p", so selection in these tests can depend on namespace, status, labels
// and address alone. ip is Json so that a case can pass null for a pod without an address.
ResourceRow pod(const char* ns, const char* status, TextPairs labels, Json ip) {
    ResourceRow r;
    r.kind = ResourceKind::Pods;
    r.name = "p";
    // A null pointer leaves ns unset, which differs from an empty string.
    if (ns) r.ns = ns;
    r.status = status;
    r.labels = std::move(labels);
    r.object = {{"status", {{"podIP", std::move(ip)}}}};
    return r;
}

// created is in seconds since the epoch and feeds the age shown on the Endpoints row; spec is
// taken as given, so it may lack a selector or ports.
ResourceRow service(const char* ns, Json spec, std::int64_t created) {
    ResourceRow r;
    r.kind = ResourceKind::Services;
    r.name = "svc";
    if (ns) r.ns = ns;
    r.created = created;
    r.object = {{"spec", std::move(spec)}};
    return r;
}

TEST(DemoEndpoints, SelectionAndPortRules) {
    // The real clock is needed because the builder turns created into an age measured from the
    // current time.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ClusterSnapshot s;
    // For the selector app=web in prod, the first and sixth pod qualify. The others each miss one
    // condition: not Running (Pending and CrashLoopBackOff), another namespace, no address, or no
    // namespace at all.
    s.lists[ResourceKind::Pods] = {
        pod("prod", "Running", {{"app", "web"}, {"tier", "a"}}, "10.0.0.1"),
        pod("prod", "Pending", {{"app", "web"}}, "10.0.0.2"),
        pod("prod", "CrashLoopBackOff", {{"app", "web"}}, "10.0.0.3"),
        pod("other", "Running", {{"app", "web"}}, "10.0.0.4"),
        pod("prod", "Running", {{"app", "web"}}, nullptr),
        pod("prod", "Running", {{"app", "web"}}, "10.0.0.6"),
        pod(nullptr, "Running", {{"app", "web"}}, "10.0.0.7"),
    };
    struct Case {
        const char* label;
        ResourceRow svc;
        std::string text;
        std::string subsets;
    };
    const Json web_selector = {{"app", "web"}};
    // A missing target port falls back to 80, and a named one is printed as JSON, hence the quotes
    // around http. With two selector pairs both must match, which leaves 10.0.0.1. A missing,
    // empty or malformed selector picks no pods, not every pod, and then the text is a dash and
    // the subsets are empty.
    const Case cases[] = {
        {"numeric target port", service("prod", {{"selector", web_selector}, {"ports", Json::array({{{"targetPort", 8080}}})}}, now),
         "10.0.0.1:8080, 10.0.0.6:8080",
         R"([{"addresses":[{"ip":"10.0.0.1"},{"ip":"10.0.0.6"}],"ports":[{"port":8080}]}])"},
        {"named target port", service("prod", {{"selector", web_selector}, {"ports", Json::array({{{"targetPort", "http"}}})}}, now),
         "10.0.0.1:\"http\", 10.0.0.6:\"http\"", R"([{"addresses":[{"ip":"10.0.0.1"},{"ip":"10.0.0.6"}],"ports":[{"port":"http"}]}])"},
        {"no target port", service("prod", {{"selector", {{"app", "web"}, {"tier", "a"}}}}, now), "10.0.0.1:80",
         R"([{"addresses":[{"ip":"10.0.0.1"}],"ports":[{"port":80}]}])"},
        {"no selector", service("prod", Json::object(), now), "\u2014", "[]"},
        {"empty selector", service("prod", {{"selector", Json::object()}}, now), "\u2014", "[]"},
        {"selector not an object", service("prod", {{"selector", "app=web"}}, now), "\u2014", "[]"},
        {"number in selector", service("prod", {{"selector", {{"app", 5}}}}, now), "\u2014", "[]"},
        {"no match", service("prod", {{"selector", {{"app", "api"}}}}, now), "\u2014", "[]"},
        {"both without namespace", service(nullptr, {{"selector", web_selector}}, now), "10.0.0.7:80",
         R"([{"addresses":[{"ip":"10.0.0.7"}],"ports":[{"port":80}]}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<ResourceRow> out;
        demo_endpoints_objects({c.svc}, s, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, ResourceKind::Endpoints);
        EXPECT_EQ(out[0].cells[0], c.text);
        // The status follows from the result: without addresses it is NotReady. Cell 1 repeats it.
        EXPECT_EQ(out[0].status, c.subsets == "[]" ? "NotReady" : "Ready");
        EXPECT_EQ(out[0].cells[1], out[0].status);
        EXPECT_EQ(out[0].object["subsets"].dump(), c.subsets);
    }

    std::vector<ResourceRow> out;
    // One hour ahead of now, with neither namespace nor selector, to cover the odd values of a
    // single row at once.
    demo_endpoints_objects({service(nullptr, Json::object(), now + 3600)}, s, out);
    // A service without a namespace leaves the key in the metadata with a null value, while the
    // row's own ns stays unset.
    EXPECT_TRUE(out[0].object["metadata"]["namespace"].is_null());
    EXPECT_FALSE(out[0].ns.has_value());
    EXPECT_EQ(out[0].age, "0s");  // a service from the future counts as brand new
    // Emptied first, so that the check below proves that no services give no rows.
    out.clear();
    demo_endpoints_objects({}, s, out);
    EXPECT_TRUE(out.empty());
}

TEST_F(DemoDatasetMore, ServiceAccountsAndRbacObjects) {
    const auto& accounts = snap().rows(ResourceKind::ServiceAccounts);
    // One "default" account for each namespace, followed by nine named ones. With seven namespaces
    // that makes the 16 of the next line.
    ASSERT_EQ(accounts.size(), snap().namespace_names.size() + 9);
    ASSERT_EQ(accounts.size(), 16u);
    for (size_t i = 0; i < snap().namespace_names.size(); ++i) {
        EXPECT_EQ(accounts[i].name, "default");
        EXPECT_EQ(accounts[i].ns, snap().namespace_names[i]);
        EXPECT_EQ(accounts[i].cells, (Texts{"0", "42d"}));
    }
    // Indexes 0 to 6 are the default accounts, so 7 is the first named one. Adding a namespace to
    // the demo shifts this index and the total above.
    EXPECT_EQ(accounts[7].name, "api-gateway");
    EXPECT_EQ(accounts.back().id, "kbdemo-serviceaccounts-cert-manager-cert-manager");

    EXPECT_EQ(names(snap(), ResourceKind::Roles), (Texts{"deployer", "api-gateway-config-reader", "preview-manager"}));
    EXPECT_EQ(names(snap(), ResourceKind::ClusterRoles),
              (Texts{"cluster-admin", "view", "edit", "prometheus", "cert-manager-controller", "ingress-nginx", "system:coredns"}));
    EXPECT_EQ(names(snap(), ResourceKind::RoleBindings), (Texts{"ci-deployer", "api-gateway-config", "ci-deployer-edit", "oncall-edit"}));
    EXPECT_EQ(names(snap(), ResourceKind::ClusterRoleBindings),
              (Texts{"cluster-admin", "platform-oncall-view", "prometheus", "cert-manager-controller", "ingress-nginx", "system:coredns"}));

    struct Cells {
        ResourceKind kind;
        const char* name;
        Texts cells;
    };
    // Role cells are the number of rules and the age; binding cells are the role reference, the
    // number of subjects and the age. ci-deployer therefore reads Role/deployer with 2 subjects.
    const Cells cells[] = {
        {ResourceKind::Roles, "deployer", {"3", "60d"}},
        {ResourceKind::Roles, "api-gateway-config-reader", {"1", "30d"}},
        {ResourceKind::ClusterRoles, "cluster-admin", {"2", "42d"}},
        {ResourceKind::ClusterRoles, "prometheus", {"2", "11d"}},
        {ResourceKind::ClusterRoles, "ingress-nginx", {"3", "19d"}},
        {ResourceKind::RoleBindings, "ci-deployer", {"Role/deployer", "2", "60d"}},
        {ResourceKind::RoleBindings, "ci-deployer-edit", {"ClusterRole/edit", "1", "50d"}},
        {ResourceKind::RoleBindings, "oncall-edit", {"ClusterRole/edit", "1", "40d"}},
        {ResourceKind::ClusterRoleBindings, "platform-oncall-view", {"ClusterRole/view", "2", "40d"}},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.name);
        const auto& row = find(snap(), c.kind, c.name);
        EXPECT_EQ(row.cells, c.cells);
        EXPECT_EQ(row.status, "Active");
    }

    const auto& admin = find(snap(), ResourceKind::ClusterRoles, "cluster-admin");
    EXPECT_FALSE(admin.ns.has_value());
    // The id is put together from kind, namespace and name. A cluster-scoped object has an empty
    // namespace part, which leaves two dashes in a row.
    EXPECT_EQ(admin.id, "kbdemo-clusterroles--cluster-admin");
    // For a cluster-scoped object the namespace key is left out of the metadata, not set to null.
    EXPECT_EQ(keys(admin.object["metadata"]), (Texts{"name", "creationTimestamp", "uid"}));
    EXPECT_EQ(admin.object["rules"].dump(),
              R"([{"apiGroups":["*"],"resources":["*"],"verbs":["*"]},{"nonResourceURLs":["*"],"verbs":["*"]}])");
    EXPECT_EQ(find(snap(), ResourceKind::Roles, "api-gateway-config-reader").object["rules"].dump(),
              R"([{"apiGroups":[""],"resources":["configmaps"],"resourceNames":["api-gateway-config"],"verbs":["get","watch","list"]}])");
    EXPECT_EQ(find(snap(), ResourceKind::ClusterRoles, "prometheus").object["rules"][1].dump(),
              R"({"nonResourceURLs":["/metrics"],"verbs":["get"]})");
    EXPECT_EQ(find(snap(), ResourceKind::Roles, "deployer").object["rules"][1].dump(),
              R"({"apiGroups":[""],"resources":["pods","pods/log"],"verbs":["get","list","watch"]})");

    // The binding lives in staging but names an account from production. The grant holds where the
    // binding is, so a pipeline account can get rights in another namespace.
    const auto& edit = find(snap(), ResourceKind::RoleBindings, "ci-deployer-edit");
    EXPECT_EQ(edit.ns, "staging");
    EXPECT_EQ(edit.object["roleRef"].dump(), R"({"apiGroup":"rbac.authorization.k8s.io","kind":"ClusterRole","name":"edit"})");
    EXPECT_EQ(edit.object["subjects"].dump(), R"([{"kind":"ServiceAccount","name":"ci-deployer","namespace":"production"}])");
    // A subject that is not a service account has an apiGroup where an account has its namespace.
    // names_subject depends on this difference.
    const Json& dev = find(snap(), ResourceKind::RoleBindings, "ci-deployer").object["subjects"][1];
    EXPECT_EQ(keys(dev), (Texts{"kind", "name", "apiGroup"}));
    EXPECT_EQ(dev["name"].get<std::string>().size(), 15u);
    // The same subject must appear in both bindings, so the names are compared with each other
    // instead of being written out.
    EXPECT_EQ(find(snap(), ResourceKind::ClusterRoleBindings, "platform-oncall-view").object["subjects"][1]["name"], dev["name"]);
    EXPECT_EQ(keys(find(snap(), ResourceKind::ClusterRoleBindings, "cluster-admin").object),
              (Texts{"apiVersion", "kind", "metadata", "roleRef", "subjects"}));
}

TEST_F(DemoDatasetMore, RbacAnswersAccessQuestions) {
    // Groups leave ns empty because names_subject reads it for service accounts alone.
    const Who ci{"ServiceAccount", "ci-deployer", "production"}, gateway{"ServiceAccount", "api-gateway", "production"},
        oncall{"Group", "platform-oncall", ""}, prometheus{"ServiceAccount", "prometheus", "observability"},
        masters{"Group", "system:masters", ""}, batch{"ServiceAccount", "legacy-batch", "staging"};
    struct Case {
        const char* label;
        Who who;
        Ask ask;
        bool expected;
    };
    // Several cases come in pairs that differ in one field, to show which field decides. Deleting
    // deployments is refused for ci in production and granted in staging, through the edit binding
    // there. Reading a config map by the listed name passes, another name fails. /metrics is open
    // to get but not to post.
    const Case cases[] = {
        {"ci updates deployments", ci, {"update", "apps", "deployments", "production", "", ""}, true},
        {"ci patches deployments", ci, {"patch", "apps", "deployments", "production", "", ""}, true},
        {"ci cannot delete in production", ci, {"delete", "apps", "deployments", "production", "", ""}, false},
        {"ci deletes in staging", ci, {"delete", "apps", "deployments", "staging", "", ""}, true},
        {"ci nothing elsewhere", ci, {"get", "", "pods", "kube-system", "", ""}, false},
        {"gateway reads its config", gateway, {"get", "", "configmaps", "production", "api-gateway-config", ""}, true},
        {"gateway reads no other config", gateway, {"get", "", "configmaps", "production", "feature-flags-legacy", ""}, false},
        {"gateway cannot list configs", gateway, {"list", "", "configmaps", "production", "", ""}, false},
        {"oncall execs in production", oncall, {"create", "", "pods/exec", "production", "", ""}, true},
        {"oncall views elsewhere", oncall, {"list", "batch", "cronjobs", "staging", "", ""}, true},
        {"oncall no exec elsewhere", oncall, {"create", "", "pods/exec", "staging", "", ""}, false},
        {"oncall no secrets by view", oncall, {"get", "", "secrets", "staging", "", ""}, false},
        {"prometheus scrapes", prometheus, {"get", "", "", "", "", "/metrics"}, true},
        {"prometheus reads nodes", prometheus, {"list", "", "nodes", "", "", ""}, true},
        {"prometheus cannot post metrics", prometheus, {"post", "", "", "", "", "/metrics"}, false},
        {"masters do anything", masters, {"delete", "apps", "statefulsets", "data-platform", "", ""}, true},
        {"masters reach any url", masters, {"get", "", "", "", "", "/healthz"}, true},
        {"legacy-batch may do nothing", batch, {"get", "", "pods", "staging", "", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(allowed(snap(), c.who, c.ask), c.expected);
    }
}

TEST(DemoRbac, BindingWithoutASubjectListCountsNone) {
    // A null subjects value must count as 0 and not as one entry. The last argument is an age in
    // days and shows up as "1d".
    auto row = demo_rbac_objects(ResourceKind::ClusterRoleBindings, "b", std::nullopt, "ClusterRole", "view", Json(nullptr), 1);
    EXPECT_EQ(row.cells, (Texts{"ClusterRole/view", "0", "1d"}));
    EXPECT_EQ(row.object["kind"], "ClusterRoleBinding");
    // This call selects the overload for roles, which takes rules in place of a role reference and
    // subjects.
    auto role = demo_rbac_objects(ResourceKind::Roles, "r", std::string("ns"), {}, 1);
    EXPECT_EQ(role.cells, (Texts{"0", "1d"}));
    // No rules must give an empty array, because readers such as role_allows loop over it as a
    // list.
    EXPECT_EQ(role.object["rules"], Json::array());
    EXPECT_EQ(keys(role.object["metadata"]), (Texts{"name", "namespace", "creationTimestamp", "uid"}));
}

TEST_F(DemoDatasetMore, StorageObjects) {
    EXPECT_EQ(names(snap(), ResourceKind::Pvcs),
              (Texts{"data-postgres-cluster-0", "data-postgres-cluster-1", "redis-data-redis-cluster-0",
                     "prometheus-data-prometheus-server-0", "preview-scratch"}));
    EXPECT_EQ(names(snap(), ResourceKind::Pvs), (Texts{"pvc-3f9a1c2e", "pvc-8b21d7f4", "pvc-c41e9a07", "pvc-5d0b6e93"}));
    for (const auto& claim : snap().rows(ResourceKind::Pvcs)) {
        SCOPED_TRACE(claim.name);
        // The one claim that is still pending. It has no volume, so the cross-checks below cannot
        // hold for it, and find() would throw on its empty volume name.
        if (claim.name == "preview-scratch") continue;
        EXPECT_EQ(claim.status, "Bound");
        // A bound claim reports exactly the size it asked for.
        EXPECT_EQ(claim.object["status"]["capacity"]["storage"], claim.object["spec"]["resources"]["requests"]["storage"]);
        // Each bound claim and its volume name each other.
        const auto& volume = find(snap(), ResourceKind::Pvs, claim.object["spec"]["volumeName"].get<std::string>());
        EXPECT_EQ(volume.object["spec"]["claimRef"]["name"], claim.name);
        EXPECT_EQ(volume.object["spec"]["claimRef"]["namespace"], *claim.ns);
    }
    const auto& scratch = find(snap(), ResourceKind::Pvcs, "preview-scratch");
    // An unbound claim shows a dash in the volume cell, while the object below keeps an empty
    // volumeName.
    EXPECT_EQ(scratch.cells, (Texts{"\u2014", "20Gi", "io2-fast", "Pending", "14m"}));
    EXPECT_EQ(scratch.object["spec"]["volumeName"], "");
    // The key must exist with a null value. Testing contains first keeps the next line from
    // reading a missing key.
    EXPECT_TRUE(scratch.object["status"].contains("capacity"));
    EXPECT_TRUE(scratch.object["status"]["capacity"].is_null());
    EXPECT_EQ(find(snap(), ResourceKind::Pvcs, "data-postgres-cluster-0").object["metadata"]["uid"],
              "demo-pvc-data-platform-data-postgres-cluster-0");

    const auto& redis = find(snap(), ResourceKind::Pvs, "pvc-c41e9a07");
    EXPECT_FALSE(redis.ns.has_value());
    EXPECT_EQ(redis.cells, (Texts{"10Gi", "RWO", "Delete", "data-platform/redis-data-redis-cluster-0", "Bound", "14d"}));
    // The handle is the fixed text "vol-0" followed by the volume's name.
    EXPECT_EQ(redis.object["spec"]["csi"]["volumeHandle"], "vol-0pvc-c41e9a07");
    EXPECT_EQ(find(snap(), ResourceKind::Pvs, "pvc-3f9a1c2e").object["metadata"]["uid"], "demo-pv--pvc-3f9a1c2e");

    const auto& gp3 = find(snap(), ResourceKind::StorageClasses, "gp3");
    const auto& gp2 = find(snap(), ResourceKind::StorageClasses, "gp2");
    EXPECT_EQ(gp3.status, "Default");
    EXPECT_EQ(gp2.status, "Active");
    // The annotations key exists on the default class alone; gp2 has no empty one. The status
    // "Default" and the annotation must change together if another class becomes the default.
    EXPECT_EQ(keys(gp3.object["metadata"]), (Texts{"name", "annotations", "creationTimestamp", "uid"}));
    EXPECT_EQ(keys(gp2.object["metadata"]), (Texts{"name", "creationTimestamp", "uid"}));
    EXPECT_EQ(gp3.id, "kbdemo-storageclasses--gp3");
    // The class that provisions volumes and the volumes themselves must name the same driver.
    EXPECT_EQ(gp3.object["provisioner"], redis.object["spec"]["csi"]["driver"]);
    EXPECT_EQ(gp3.cells.back(), "42d");
    EXPECT_EQ(gp3.annotations, (TextPairs{{"storageclass.kubernetes.io/is-default-class", "true"}}));
}

// The claim text is namespace/name. The part before the first slash is the namespace and the rest,
// further slashes included, is the name, so a/b/c gives "a" and "b/c". Without a slash the
// namespace is empty and the whole text is the name.
TEST(DemoStorage, ClaimReferenceSplitsAtTheFirstSlash) {
    struct Case {
        const char* claim;
        const char* ns;
        const char* name;
    };
    const Case cases[] = {{"a/b", "a", "b"}, {"a/b/c", "a", "b/c"}, {"plain", "", "plain"}, {"/x", "", "x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        auto row = demo_volume_objects("v", "1Gi", c.claim, 1);
        EXPECT_EQ(row.object["spec"]["claimRef"].dump(), Json({{"namespace", c.ns}, {"name", c.name}}).dump());
        // The cell shows the claim text as it was passed in, not put together again from the two
        // parts.
        EXPECT_EQ(row.cells[3], c.claim);
    }
    // Only "Bound" exactly gives a capacity.
    EXPECT_TRUE(demo_volume_claim_objects("c", "n", "v", "1Gi", "gp3", "bound", 1).object["status"]["capacity"].is_null());
}

TEST_F(DemoDatasetMore, AutoscalersAndNetworkPolicies) {
    const auto& gw = find(snap(), ResourceKind::Hpas, "api-gateway");
    // AtMax results from the current count reaching the maximum, here 3 of 3. checkout-worker runs
    // 2 with a maximum of 8 and so reads Scaling.
    EXPECT_EQ(gw.status, "AtMax");
    EXPECT_EQ(gw.cells, (Texts{"Deployment/api-gateway", "2 / 3", "3", "AtMax", "30d"}));
    // At the limit the one condition is ScalingLimited, which must agree with the AtMax status of
    // the row.
    EXPECT_EQ(gw.object["status"]["conditions"].dump(), R"([{"type":"ScalingLimited","status":"True","reason":"TooManyReplicas"}])");
    EXPECT_EQ(gw.object["status"]["currentMetrics"][0]["resource"]["current"]["averageUtilization"], 91);
    EXPECT_EQ(gw.id, "kbdemo-hpa-production-api-gateway");
    const auto& checkout = find(snap(), ResourceKind::Hpas, "checkout-worker");
    EXPECT_EQ(checkout.cells, (Texts{"Deployment/checkout-worker", "2 / 8", "2", "Scaling", "4d"}));
    EXPECT_EQ(checkout.object["status"]["conditions"][0]["reason"], "DesiredWithinRange");
    EXPECT_EQ(checkout.object["spec"]["metrics"].dump(),
              R"([{"type":"Resource","resource":{"name":"cpu","target":{"type":"Utilization","averageUtilization":70}}}])");
    // Above the maximum still reads as pinned.
    EXPECT_EQ(demo_autoscaler_objects("x", 3, 4, 50, 1).status, "AtMax");

    EXPECT_EQ(names(snap(), ResourceKind::NetworkPolicies), (Texts{"default-deny", "allow-ingress-nginx"}));
    const auto& deny = find(snap(), ResourceKind::NetworkPolicies, "default-deny");
    // An empty podSelector selects every pod of the namespace, and the policy type Ingress without
    // an ingress rule lets no traffic in. The cell spells the empty selector out as "(all pods)".
    EXPECT_EQ(deny.object["spec"].dump(), R"({"podSelector":{},"policyTypes":["Ingress"]})");
    EXPECT_EQ(deny.cells, (Texts{"(all pods)", "Ingress", "30d"}));
    const auto& allow = find(snap(), ResourceKind::NetworkPolicies, "allow-ingress-nginx");
    // Network policies add up, so this one opens api-gateway to the ingress-nginx namespace while
    // default-deny stays in force for the rest.
    EXPECT_EQ(allow.object["spec"].dump(),
              R"({"podSelector":{"matchLabels":{"app":"api-gateway"}},"policyTypes":["Ingress"],)"
              R"("ingress":[{"from":[{"namespaceSelector":{"matchLabels":{"kubernetes.io/metadata.name":"ingress-nginx"}}}]}]})");
    EXPECT_EQ(allow.cells, (Texts{"app=api-gateway", "Ingress", "30d"}));
}

TEST_F(DemoDatasetMore, ConfigMapsSecretsAndTheClosingService) {
    EXPECT_EQ(names(snap(), ResourceKind::ConfigMaps),
              (Texts{"api-gateway-config", "coredns", "prometheus-config", "feature-flags-legacy"}));
    EXPECT_EQ(names(snap(), ResourceKind::Secrets),
              (Texts{"postgres-credentials", "api-gateway-tls", "api-kelmo-dev-tls", "checkout-stripe", "old-registry-creds"}));

    const auto& coredns = find(snap(), ResourceKind::ConfigMaps, "coredns");
    const std::string corefile = coredns.object["data"]["Corefile"];
    // Six line breaks and no final one, as the check of the last two characters shows, make seven
    // lines.
    EXPECT_EQ(std::count(corefile.begin(), corefile.end(), '\n'), 6);
    // rfind with start position 0 can match at the very beginning alone, so this is a test for a
    // prefix.
    EXPECT_EQ(corefile.rfind(".:53 {\n    errors\n    health\n    kubernetes ", 0), 0u);
    EXPECT_EQ(corefile.substr(corefile.size() - 2), "\n}");
    EXPECT_EQ(coredns.cells, (Texts{"1 keys", "42d"}));
    EXPECT_FALSE(coredns.sensitive);
    const auto& flags = find(snap(), ResourceKind::ConfigMaps, "feature-flags-legacy");
    // The row's data and the object's data hold the same keys in the same order, and the pair list
    // makes that order part of the comparison.
    EXPECT_EQ(flags.data, (TextPairs{{"ENABLE_V1_CHECKOUT", "false"}, {"BETA_SEARCH", "true"}}));
    EXPECT_EQ(keys(flags.object["data"]), (Texts{"ENABLE_V1_CHECKOUT", "BETA_SEARCH"}));
    EXPECT_EQ(find(snap(), ResourceKind::ConfigMaps, "prometheus-config").object["data"]["prometheus.yml"],
              "global:\n  scrape_interval: 30s\n");

    const auto& secrets = snap().rows(ResourceKind::Secrets);
    // Starts at 1, so postgres-credentials, the first row, is not covered by these checks.
    for (size_t i = 1; i < secrets.size(); ++i) {
        const auto& s = secrets[i];
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(s.sensitive);
        // For a Secret the status column carries its type, which also appears as the first cell.
        EXPECT_EQ(s.status, s.object["type"].get<std::string>());
        EXPECT_EQ(keys(s.object), (Texts{"apiVersion", "kind", "type", "metadata", "data"}));
        // Equal sizes make sure that neither the row nor the object holds a key the other lacks in
        // number, before the values are looked at one by one.
        ASSERT_EQ(s.data.size(), s.object["data"].size());
        // The object stores values in base64, as Kubernetes does, while the row's data stores them
        // as plain text; both must come to the same placeholder.
        for (const auto& [key, value] : s.object["data"].items()) EXPECT_EQ(decode_base64(value.get<std::string>()), "redacted");
        for (const auto& [key, value] : s.data) EXPECT_EQ(value, "redacted");
    }
    EXPECT_EQ(find(snap(), ResourceKind::Secrets, "api-gateway-tls").cells, (Texts{"kubernetes.io/tls", "2", "28d"}));
    EXPECT_EQ(find(snap(), ResourceKind::Secrets, "old-registry-creds").cells, (Texts{"kubernetes.io/dockerconfigjson", "1", "200d"}));

    const auto& services = snap().rows(ResourceKind::Services);
    ASSERT_EQ(services.size(), 6u);
    // The counter in the summary has to grow along with the list when the closing service is
    // added.
    EXPECT_EQ(snap().summary.services, 6u);
    // The closing service is appended last, after the Endpoints were derived, which is why it has
    // none.
    const auto& legacy = services.back();
    EXPECT_EQ(legacy.name, "legacy-billing");
    EXPECT_EQ(legacy.id, "kbdemo-services-production-legacy-billing");
    EXPECT_EQ(legacy.object["metadata"]["uid"], "demo-services-production-legacy-billing");
    // The ports checked below cannot come from the summary text here, since it is empty; this
    // service brings its own.
    EXPECT_TRUE(legacy.summary.empty());
    EXPECT_EQ(legacy.cells, (Texts{"ClusterIP", "172.20.77.31", "\u2014", "8080/TCP", "64d"}));
    EXPECT_FALSE(legacy.object->contains("status"));
    EXPECT_EQ(legacy.object["spec"]["ports"].dump(), R"([{"port":8080,"targetPort":8080,"protocol":"TCP"}])");
}

TEST(DemoConfig, EmptyListsAndPlaceholderValues) {
    auto map = demo_config_map_objects("m", "n", {}, 1);
    EXPECT_EQ(map.cells, (Texts{"0 keys", "1d"}));
    // No entries must still give an empty object and not null, so that code walking the keys needs
    // no special case.
    EXPECT_TRUE(map.object["data"].is_object() && map.object["data"].empty());
    auto secret = demo_secret_objects("s", "n", "Opaque", {}, 1);
    EXPECT_EQ(secret.cells, (Texts{"Opaque", "0", "1d"}));
    EXPECT_TRUE(secret.data.empty());
    EXPECT_TRUE(secret.object["data"].is_object() && secret.object["data"].empty());
    // The caller passes key names alone and has no way to hand in a value; the builder fills in
    // the placeholder.
    auto one = demo_secret_objects("s", "n", "Opaque", {"password"}, 1);
    EXPECT_EQ(one.object["data"]["password"], "cmVkYWN0ZWQ=");
}

// The id plays no part in matching, so tests use it to tell which of several rows with the same
// name survived.
ResourceRow named(const char* name, std::optional<std::string> ns, const char* id) {
    ResourceRow r;
    r.name = name;
    r.ns = std::move(ns);
    r.id = id;
    return r;
}

TEST(DemoMerge, RowsMatchByNameAndNamespaceOnly) {
    ClusterSnapshot s;
    // One row with a namespace and one without, so both forms of match are covered: equal
    // namespaces, and both unset.
    s.lists[ResourceKind::Secrets] = {named("a", std::string("ns"), "old"), named("c", std::nullopt, "old-c")};
    s.merge_rows(ResourceKind::Secrets, {named("a", std::string("ns"), "new"),      // same name and namespace: dropped
                                         named("a", std::nullopt, "scoped"),        // no namespace: a different row
                                         named("a", std::string("other"), "other"),  // other namespace: appended
                                         named("c", std::nullopt, "new-c"),         // both cluster-scoped: dropped
                                         named("d", std::string("ns"), "d1"),
                                         named("d", std::string("ns"), "d2")});  // duplicate within the call: dropped
    Texts ids;
    for (const auto& r : s.rows(ResourceKind::Secrets)) ids.push_back(r.id);
    // Rows already present stay in front and win over incoming ones; the new rows follow in the
    // order of the call. Of the two rows named d, the first is kept.
    EXPECT_EQ(ids, (Texts{"old", "old-c", "scoped", "other", "d1"}));
    // The same rule holds for a kind that had no list yet: the call creates it and still drops its
    // own duplicates.
    s.merge_rows(ResourceKind::Roles, {named("x", std::nullopt, "x1"), named("x", std::nullopt, "x2")});
    ASSERT_EQ(s.rows(ResourceKind::Roles).size(), 1u);
    EXPECT_EQ(s.rows(ResourceKind::Roles)[0].id, "x1");
}

TEST(DemoDatasetKinds, PresentKindsKeepTheirRowsAndEmptySnapshotsStillFill) {
    ClusterSnapshot s;
    ResourceRow mine;
    mine.name = "mine";
    mine.kind = ResourceKind::ReplicaSets;
    // A list that already has rows is left as it is for this kind: none of the demo ReplicaSets
    // may join "mine".
    s.lists[ResourceKind::ReplicaSets] = {mine};
    s.lists[ResourceKind::Pvs] = {};  // an empty entry still receives the built rows
    ResourceRow cm;
    cm.name = "coredns";
    cm.ns = "kube-system";
    // A marker that the builder does not write, so finding it afterwards proves that the object
    // was neither replaced nor refilled.
    cm.object = {{"kept", true}};
    s.lists[ResourceKind::ConfigMaps] = {cm};
    // The default service accounts are made per namespace, so these two names lead to the 2 + 9
    // accounts expected below.
    s.namespace_names = {"a", "b"};
    s.lists[ResourceKind::Namespaces] = demo_namespace_rows({"a", "b"}, 100'000'000);
    build_kb_demo_objects(s);

    EXPECT_EQ(names(s, ResourceKind::ReplicaSets), (Texts{"mine"}));
    EXPECT_EQ(s.rows(ResourceKind::Pvs).size(), 4u);
    EXPECT_EQ(s.rows(ResourceKind::DaemonSets).size(), 3u);
    EXPECT_EQ(s.rows(ResourceKind::ServiceAccounts).size(), 2u + 9u);
    EXPECT_EQ(s.rows(ResourceKind::ClusterRoleBindings).size(), 6u);
    EXPECT_EQ(s.rows(ResourceKind::NetworkPolicies).size(), 2u);
    // No services yet: no Endpoints, and the closing service is the only one.
    EXPECT_TRUE(s.rows(ResourceKind::Endpoints).empty());
    EXPECT_EQ(names(s, ResourceKind::Services), (Texts{"legacy-billing"}));
    EXPECT_EQ(s.summary.services, 1u);
    // The merge keeps the present coredns map with its object.
    EXPECT_EQ(names(s, ResourceKind::ConfigMaps), (Texts{"coredns", "prometheus-config", "feature-flags-legacy"}));
    EXPECT_EQ(s.rows(ResourceKind::ConfigMaps)[0].object["kept"], true);
    // Asked of the map itself, because no Pods entry may be created at all, and an empty list
    // would not show the difference.
    EXPECT_FALSE(s.lists.count(ResourceKind::Pods));
}

}  // namespace
}  // namespace kelmo::kube::demo
