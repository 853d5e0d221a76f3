// Edge cases of the per-kind describe sections, as tables of small objects
// and rows against the value of one field or the presence of a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kube/describe/describe_kinds.h"
#include "kube/describe/describe_object.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using Section = std::function<void(DescribeLines&, const ResourceRow&, const Json&)>;

// Stands for an absent field, which must stay distinct from a field written with an empty value:
// an autoscaler's Max replicas is "", while its Metrics has no line.
constexpr const char* kNoLine = "<no line>";

// The first line with this label at exactly this level wins. For labels that repeat, such as the
// State of several containers, the result is therefore the earliest one.
std::string field(const DescribeLines& lines, std::string_view label, unsigned level = 0) {
    for (const auto& l : lines)
        if (l.field && l.label == label && l.level == level) return l.value;
    return kNoLine;
}

// Looks at lines that are not fields and compares the whole value, so a container's heading is
// found as "x:" and not as "x".
bool has_text(const DescribeLines& lines, std::string_view text) {
    for (const auto& l : lines)
        if (!l.field && l.value == text) return true;
    return false;
}

// A case has two inputs: object is the JSON text of the resource, and tweak fills the row's own
// members, which is how the tables reach values taken from the row when the object lacks them. The
// level comes last with a default, so that cases at the margin can omit it.
struct FieldCase {
    const char* object;
    std::function<void(ResourceRow&)> tweak;  // may be empty
    const char* label;
    const char* value;  // kNoLine: the field is not written
    unsigned level = 0;
};

// Runs one section over a fresh row for each case, so nothing set by one tweak reaches the next.
// The row is named web in shop, has no kind, and passes its own parsed object as the section's
// third argument. A section that needs a kind or a snapshot has to be wrapped in a lambda with
// this signature.
void check(const Section& section, const std::vector<FieldCase>& cases) {
    for (const auto& c : cases) {
        ResourceRow row;
        row.name = "web";
        row.ns = "shop";
        row.object = Json::parse(c.object);
        // Cases written with {} hold an empty function, and calling one would throw
        // std::bad_function_call.
        if (c.tweak) c.tweak(row);
        DescribeLines lines;
        section(lines, row, row.object);
        EXPECT_EQ(field(lines, c.label, c.level), c.value) << c.label << " of " << c.object;
    }
}

// The image follows from the name: record("a", "Running") has the image a:1. Requests, limits,
// ports and readiness keep their defaults until the test sets them.
ContainerInfo record(std::string name, std::string state, std::string detail = {}) {
    ContainerInfo c;
    c.name = std::move(name);
    c.image = c.name + ":1";
    c.state = std::move(state);
    c.state_detail = std::move(detail);
    return c;
}

TEST(DescribeKinds, Pod) {
    check(describe_pod, {
        {"{}", {}, "Node", "<none>"},
        {R"({"status":{"hostIP":"10.0.0.4"}})", {}, "Node", "<none>/10.0.0.4"},
        {"{}", {}, "Service Account", "default"},
        {R"({"spec":{"priority":0}})", {}, "Priority", "0"},
        {"{}", {}, "Priority", kNoLine},
        {"{}", {}, "Tolerations", "<none>"},
        {"{}", {}, "Node-Selectors", "<none>"},
        {"{}", [](ResourceRow& r) { r.status = "Pending"; }, "Status", "Pending"},
        {"{}", [](ResourceRow& r) { r.owner = "Job/x"; }, "Controlled By", "Job/x"},
        {"{}", {}, "IP", "<none>"},
    });
    // Compact form: no spec containers, or fewer than the row has.
    for (const char* object : {"{}", R"({"spec":{"containers":[{"name":"a"}]}})", R"({"spec":{"containers":{}}})"}) {
        // The three objects have no spec, one container against the row's two, and a containers
        // value that is not an array. They must give the same text, built from the row's records.
        ResourceRow row;
        row.name = "p";
        row.object = Json::parse(object);
        // The detail of a repeats its state, so no Reason line is expected; the detail of b
        // differs from its state and gets one. Likewise a has just a CPU request and b just a
        // memory limit, so one block appears for each, with a dash for the amount that is not set.
        auto a = record("a", "Waiting", "Waiting");
        a.cpu_request = "100m";
        a.ports = {"80/TCP", "9090/TCP"};
        auto b = record("b", "Waiting", "CrashLoopBackOff");
        b.memory_limit = "1Gi";
        b.restarts = 7;
        b.ready = true;
        row.containers = {a, b};
        DescribeLines l;
        describe_pod(l, row, row.object);
        const auto from = std::find_if(l.begin(), l.end(), [](const DescribeLine& x) { return x.value == "Containers:"; });
        // Searching on from the first hit keeps the two iterators in order, so they form a valid
        // range even if no Volumes line follows; it then runs to the end.
        const auto to = std::find_if(from, l.end(), [](const DescribeLine& x) { return x.label == "Volumes"; });
        // Values are aligned within a run of neighbouring fields. In b the deeper Reason line
        // splits the run, so Image and State get a narrower column than Ready and Restart Count
        // below it.
        EXPECT_EQ(render_describe_lines(DescribeLines(from, to)),
                  "Containers:\n"
                  "  a:\n"
                  "    Image:          a:1\n"
                  "    Ports:          80/TCP, 9090/TCP\n"
                  "    State:          Waiting\n"
                  "    Ready:          False\n"
                  "    Restart Count:  0\n"
                  "    Requests:\n"
                  "      cpu:     100m\n"
                  "      memory:  \u2014\n"
                  "  b:\n"
                  "    Image:  b:1\n"
                  "    State:  Waiting\n"
                  "      Reason:  CrashLoopBackOff\n"
                  "    Ready:          True\n"
                  "    Restart Count:  7\n"
                  "    Limits:\n"
                  "      cpu:     \u2014\n"
                  "      memory:  1Gi\n")
            << object;
        EXPECT_FALSE(has_text(l, "Init Containers:"));
    }
    ResourceRow row;
    row.name = "p";
    // Here the spec has more containers than the row, so its own list is used. x comes first but
    // has no record and must write no State line, or field() would find that one before the State
    // of a. An empty initContainers list must not leave a heading.
    row.object = Json::parse(R"({"spec":{"initContainers":[],"containers":[{"name":"x"},{"name":"a"}]}})");
    row.containers = {record("a", "Running")};
    DescribeLines l;
    describe_pod(l, row, row.object);
    EXPECT_FALSE(has_text(l, "Init Containers:"));
    EXPECT_TRUE(has_text(l, "x:"));
    EXPECT_EQ(field(l, "State", 2), "Running") << "only a has a row record";
}

TEST(DescribeKinds, DeploymentAndReplicatedSets) {
    const auto desired = [](ResourceRow& r) { r.desired = 4; };
    // Without their own status numbers, updated and total follow available, and unavailable is
    // desired less available: 3 - 2 = 1. With 1 desired and 3 available it stops at 0 and does not
    // go negative. A replicas value that is not a whole number is passed over: 2.5 gives way to
    // the row's 4, and "2", with nothing in the row, to the default of 1.
    check(describe_deployment, {
        {R"({"spec":{"replicas":3},"status":{"availableReplicas":2}})", {}, "Replicas",
         "3 desired | 2 updated | 2 total | 2 available | 1 unavailable"},
        {R"({"spec":{"replicas":3},"status":{"availableReplicas":2,"unavailableReplicas":2,"replicas":4,"updatedReplicas":1}})",
         {}, "Replicas", "3 desired | 1 updated | 4 total | 2 available | 2 unavailable"},
        {R"({"spec":{"replicas":1},"status":{"availableReplicas":3}})", {}, "Replicas",
         "1 desired | 3 updated | 3 total | 3 available | 0 unavailable"},
        {R"({"spec":{"replicas":2.5}})", desired, "Replicas", "4 desired | 0 updated | 0 total | 0 available | 4 unavailable"},
        {R"({"spec":{"replicas":"2"}})", {}, "Replicas", "1 desired | 0 updated | 0 total | 0 available | 1 unavailable"},
        {"{}", [](ResourceRow& r) { r.ready = 1; }, "Replicas", "1 desired | 1 updated | 1 total | 1 available | 0 unavailable"},
        {R"({"spec":{"strategy":{"type":"Recreate"}}})", {}, "RollingUpdateStrategy", kNoLine},
        {"{}", {}, "StrategyType", "RollingUpdate"},
        {"{}", {}, "RollingUpdateStrategy", "25% max unavailable, 25% max surge"},
        {R"({"spec":{"strategy":{"rollingUpdate":{"maxSurge":1,"maxUnavailable":"30%"}}}})", {}, "RollingUpdateStrategy",
         "30% max unavailable, 1 max surge"},
        {R"({"spec":{"minReadySeconds":10}})", {}, "MinReadySeconds", "10"},
        {"{}", {}, "Selector", "<none>"},
    });
    const ClusterSnapshot empty;
    // describe_replicated_set chooses its fields by the row's kind, which check() leaves unset, so
    // the wrapper sets it on a copy of the const row. The kind is captured by value because the
    // parameter is gone by the time the section runs; the empty snapshot is a local of the test
    // and outlives it.
    const auto replicated = [&](ResourceKind kind) {
        return [&, kind](DescribeLines& l, const ResourceRow& r, const Json& o) {
            ResourceRow copy = r;
            copy.kind = kind;
            describe_replicated_set(l, copy, o, empty);
        };
    };
    check(replicated(ResourceKind::ReplicaSets), {
        {R"({"spec":{"replicas":3}})", {}, "Replicas", "0 current / 3 desired"},
        {"{}", [](ResourceRow& r) { r.ready = 2, r.desired = 5; }, "Replicas", "2 current / 5 desired"},
        {"{}", {}, "Replicas", "0 current / 1 desired"},
        {"{}", {}, "Service Name", kNoLine},
        {"{}", {}, "Pods Status", "0 Running / 0 Waiting / 0 Succeeded / 0 Failed"},
    });
    // A daemon set counts nodes, so it has no Replicas line, and counts missing from the status
    // read 0.
    check(replicated(ResourceKind::DaemonSets), {
        {"{}", {}, "Desired Number of Nodes Scheduled", "0"},
        {"{}", {}, "Number of Nodes Misscheduled", "0"},
        {"{}", {}, "Replicas", kNoLine},
        {R"({"status":{"numberAvailable":2}})", {}, "Number of Nodes Scheduled with Available Pods", "2"},
    });

    ClusterSnapshot s;
    const auto pod = [](std::optional<std::string> ns, std::optional<std::string> owner, std::string status) {
        ResourceRow p;
        p.ns = std::move(ns);
        p.owner = std::move(owner);
        p.status = std::move(status);
        return p;
    };
    // Four of these pods count, one for each state. The others drop out for another namespace, an
    // owner without its kind, the owner webx-1, or no namespace at all.
    s.lists[ResourceKind::Pods] = {
        pod("shop", "ReplicaSet/web-7d4f9", "Running"), pod("other", "ReplicaSet/web-7d4f9", "Running"),
        pod("shop", "ReplicaSet/web-7d4f9", "Completed"), pod("shop", "ReplicaSet/web-7d4f9", "Error"),
        pod("shop", "ReplicaSet/web-7d4f9", "CrashLoopBackOff"), pod("shop", "web-7d4f9", "Running"),
        pod("shop", "ReplicaSet/webx-1", "Running"), pod(std::nullopt, "ReplicaSet/web-7d4f9", "Running"),
    };
    ResourceRow set;
    set.ns = "shop";
    // Both names must find the same four pods: web-7d4f9 equals the owner's name, and web matches
    // it as the part before a hyphen. webx-1 also begins with web, but no hyphen follows there, so
    // it must stay out.
    for (const char* name : {"web-7d4f9", "web"}) {
        set.name = name;
        const auto c = workload_pod_counts(set, s);
        EXPECT_EQ(c.running, 1u) << name;
        EXPECT_EQ(c.succeeded, 1u) << name;
        EXPECT_EQ(c.failed, 1u) << name;
        EXPECT_EQ(c.waiting, 1u) << name;
    }
}

TEST(DescribeKinds, JobsCronJobsAndAutoscalers) {
    check(describe_job, {
        {"{}", {}, "Parallelism", "1"},
        {"{}", {}, "Completions", "1"},
        {"{}", {}, "Completion Mode", "NonIndexed"},
        {"{}", {}, "Start Time", kNoLine},
        {"{}", {}, "Completed At", kNoLine},
        {"{}", {}, "Pods Statuses", "0 Active (0 Ready) / 0 Succeeded / 0 Failed"},
        {R"({"status":{"active":2,"ready":1,"failed":3}})", {}, "Pods Statuses", "2 Active (1 Ready) / 0 Succeeded / 3 Failed"},
    });
    // The spelling of Suspend tells where it came from: false is the object's own value, False the
    // default. In the list of active jobs the entry 7 is not an object and is passed over, which
    // leaves "a, b".
    check(describe_cron_job, {
        {"{}", [](ResourceRow& r) { r.cells = {"*/5 * * * *"}; }, "Schedule", "*/5 * * * *"},
        {"{}", {}, "Schedule", ""},
        {"{}", {}, "Last Schedule Time", "<unset>"},
        {"{}", {}, "Active Jobs", "<none>"},
        {R"({"status":{"active":[{"name":"a"},7,{"name":"b"}]}})", {}, "Active Jobs", "a, b"},
        {R"({"spec":{"suspend":false}})", {}, "Suspend", "false"},
        {"{}", {}, "Suspend", "False"},
        {"{}", {}, "Concurrency Policy", "Allow"},
        {"{}", {}, "Successful Job History Limit", "3"},
        {"{}", {}, "Failed Job History Limit", "1"},
    });
    // The target's kind becomes part of a label, as in "StatefulSet pods"; without a target that
    // label falls back to Deployment and Reference is not written. A target that is present but is
    // not an object still writes Reference, with both halves empty.
    check(describe_autoscaler, {
        {R"({"spec":{"scaleTargetRef":{"kind":"StatefulSet","name":"db"}}})", {}, "Reference", "StatefulSet/db"},
        {R"({"spec":{"scaleTargetRef":{"kind":"StatefulSet","name":"db"}}})", {}, "StatefulSet pods", "0 current / 0 desired"},
        {R"({"spec":{"scaleTargetRef":"x"}})", {}, "Reference", "/"},
        {"{}", {}, "Reference", kNoLine},
        {"{}", {}, "Deployment pods", "0 current / 0 desired"},
        {"{}", {}, "Max replicas", ""},
        {"{}", {}, "Min replicas", "1"},
        {"{}", {}, "Metrics", kNoLine},
    });
}

TEST(DescribeKinds, NodesAndNamespaces) {
    const ClusterSnapshot none;
    // Binds an empty snapshot, so the cases below depend on the node alone and its pod count is 0.
    const auto node = [&](DescribeLines& l, const ResourceRow& r, const Json& o) { describe_node(l, r, o, none); };
    // Unschedulable needs a JSON boolean: the string "true" still reads as false.
    check(node, {
        {"{}", {}, "Non-terminated Pods", "(0 in total)"},
        {"{}", {}, "Taints", "<none>"},
        {"{}", {}, "Addresses", kNoLine},
        {"{}", {}, "Roles", "<none>"},
        {R"({"spec":{"unschedulable":"true"}})", {}, "Unschedulable", "false"},
        {R"({"spec":{"unschedulable":true}})", {}, "Unschedulable", "true"},
        {R"({"status":{"capacity":{"hugepages-2Mi":"0"}}})", {}, "hugepages-2Mi", "0", 1},
        {R"({"status":{"nodeInfo":{"kubeletVersion":"v1"}}})", {}, "Kubelet Version", "v1", 1},
    });
    ClusterSnapshot s;
    const auto pod = [](std::string name, const char* node_name, std::string status, std::vector<ContainerInfo> c = {}) {
        ResourceRow p;
        p.name = std::move(name);
        p.ns = "shop";
        p.status = std::move(status);
        p.age = "1h";
        p.object = Json{{"spec", {{"nodeName", node_name}}}};
        p.containers = std::move(c);
        return p;
    };
    // The sums for the pod "short": 100m + 0.25 CPU = 350m, and 128Mi + 1Gi = 128 + 1024 = 1152Mi.
    // The limit "junk" can't be read as an amount and adds nothing.
    ContainerInfo a, b;
    a.cpu_request = "100m", a.memory_request = "128Mi", a.cpu_limit = "junk";
    b.cpu_request = "0.25", b.memory_request = "1Gi";
    // The node is node-1.example. A pod on "node-1" belongs to it, as that is the name up to the
    // first dot; "node" is a mere prefix and does not. A completed pod is left out, while a
    // crashing one still holds its place on the node.
    s.lists[ResourceKind::Pods] = {pod("short", "node-1", "Running", {a, b}), pod("prefix", "node", "Running"),
                                   pod("done", "node-1.example", "Completed"), pod("crash", "node-1.example", "CrashLoopBackOff")};
    ResourceRow n;
    n.name = "node-1.example";
    // The node states no capacity, so 350m and 1152Mi stand without a percentage, while a zero
    // amount still reads "0 (0%)".
    EXPECT_EQ(node_pod_rows(n, s), (std::vector<std::vector<std::string>>{
                                       {"shop", "short", "350m", "0 (0%)", "1152Mi", "0 (0%)", "1h"},
                                       {"shop", "crash", "0 (0%)", "0 (0%)", "0 (0%)", "0 (0%)", "1h"}}));
    check(describe_namespace, {
        {"{}", [](ResourceRow& r) { r.status = "Terminating"; }, "Status", "Terminating"},
        {R"({"status":{"phase":"Active"}})", {}, "Status", "Active"},
    });
}

TEST(DescribeKinds, ServicesAndIngresses) {
    ClusterSnapshot s;
    ResourceRow ep;
    ep.name = "web";
    ep.ns = "shop";
    ep.object = Json::parse(R"({"subsets":[{"addresses":[{"ip":"10.0.0.1"},{"ip":"10.0.0.2"}],"ports":[{"port":8080},{"port":9090}]},
        {"addresses":[{"hostname":"h"}]}]})");
    ResourceRow other = ep;
    other.ns = "prod";
    s.lists[ResourceKind::Endpoints] = {other, ep};
    const ClusterSnapshot none;
    // The inner lambda refers to the caller's snapshot and not to a copy, so a snapshot passed
    // here must live until check() returns.
    const auto service = [&](const ClusterSnapshot& snap) {
        return [&snap](DescribeLines& l, const ResourceRow& r, const Json& o) { describe_service(l, r, o, snap); };
    };
    // The selector is sorted by key whatever its order in the object. A port without a protocol is
    // TCP, and TargetPort falls back to the port itself. With no ports in the object the row's
    // fourth cell gives the Port line, and no TargetPort is written. A load balancer entry whose
    // hostname is not text is dropped, even though it has an address.
    check(service(none), {
        {"{}", {}, "Selector", "<none>"},
        {R"({"spec":{"selector":{"tier":"front","app":"web"}}})", {}, "Selector", "app=web,tier=front"},
        {R"({"spec":{"clusterIP":"None"}})", {}, "IP", "None"},
        {"{}", [](ResourceRow& r) { r.cells = {"ClusterIP", "10.0.0.9"}; }, "IP", "10.0.0.9"},
        {"{}", {}, "IP", "<none>"},
        {R"({"spec":{"ports":[{"port":80}]}})", {}, "Port", "<unset>  80/TCP"},
        {R"({"spec":{"ports":[{"port":80,"protocol":"UDP"}]}})", {}, "TargetPort", "80/UDP"},
        {R"({"spec":{"ports":[7]}})", {}, "Port", "<unset>  /TCP"},
        {"{}", [](ResourceRow& r) { r.cells = {"a", "b", "c", "80/TCP"}; }, "Port", "80/TCP"},
        {"{}", [](ResourceRow& r) { r.cells = {"a", "b", "c", "80/TCP"}; }, "TargetPort", kNoLine},
        {"{}", {}, "Endpoints", "<none>"},
        {"{}", {}, "Session Affinity", "None"},
        {"{}", {}, "IP Family Policy", "SingleStack"},
        {R"({"status":{"loadBalancer":{"ingress":[{"hostname":"lb"},{"ip":"1.2.3.4"},{"hostname":7,"ip":"5.6.7.8"}]}}})", {},
         "LoadBalancer Ingress", "lb, 1.2.3.4"},
    });
    // Addresses are joined with one port before the next port starts, so both 8080 texts come
    // first. The labelled line holds two of them, and its trailing comma shows that the list goes
    // on.
    check(service(s), {{"{}", {}, "Endpoints", "10.0.0.1:8080,10.0.0.2:8080,"}});
    using Texts = std::vector<std::string>;
    // Without ports the bare addresses are given. A port entry with no port value is skipped, and
    // a port given as text is kept. An address that is not text leaves its part empty, hence
    // ":80", and addresses that are not ready stay out. The last case has an entry that is not an
    // object and a subset without addresses, which give nothing.
    for (const auto& [subsets, want] : std::vector<std::pair<const char*, Texts>>{
             {R"([{"addresses":[{"ip":"10.0.0.1"},{"ip":"10.0.0.2"}]}])", {"10.0.0.1", "10.0.0.2"}},
             {R"([{"addresses":[{"ip":"10.0.0.1"}],"ports":[{"name":"x"},{"port":"metrics"}]}])", {"10.0.0.1:metrics"}},
             {R"([{"addresses":[{"ip":7}],"notReadyAddresses":[{"ip":"10.0.0.3"}],"ports":[{"port":80}]}])", {":80"}},
             {R"([5,{"ports":[{"port":80}]}])", {}},
         })
        EXPECT_EQ(endpoint_address_texts(Json::parse(subsets)), want) << subsets;

    check(describe_ingress, {
        {"{}", {}, "Default backend", "<default>"},
        {R"({"spec":{"defaultBackend":{"service":{"name":"web","port":{"number":80}}}}})", {}, "Default backend", "web:80"},
        {R"({"spec":{"defaultBackend":{"service":{"name":"web","port":{"name":"http"}}}}})", {}, "Default backend", "web:http"},
        {"{}", {}, "Address", ""},
        {"{}", [](ResourceRow& r) { r.cells = {"nginx", "a", "1.2.3.4"}; }, "Address", "1.2.3.4"},
        {"{}", {}, "Ingress Class", "<none>"},
        {"{}", {}, "TLS", kNoLine},
    });
    ResourceRow ing;
    ing.cells = {"nginx", "a, b"};
    // With no rules in the object, the hosts come from the row's second cell: "a, b" is split into
    // two rows, with / as the path and a dash for the unknown backend.
    EXPECT_EQ(ingress_rule_rows(ing, Json::object()),
              (std::vector<std::vector<std::string>>{{"a", "/", "\u2014"}, {"b", "/", "\u2014"}}));
    // Once the object has rules, the row's hosts are ignored. The first rule has neither host nor
    // path and gets * and /, and its empty backend leaves just the colon between service and port.
    // The second rule has no paths and makes no row.
    EXPECT_EQ(ingress_rule_rows(ing, Json::parse(R"({"spec":{"rules":[{"http":{"paths":[{"backend":{}}]}},{"host":""}]}})")),
              (std::vector<std::vector<std::string>>{{"*", "/", ":"}}));
}

TEST(DescribeKinds, StorageAndConfig) {
    // The row's cells are read by position: volume, capacity, storage class. A shorter row must
    // give an empty value for a missing cell, as StorageClass does with two cells.
    check(describe_volume_claim, {
        {"{}", [](ResourceRow& r) { r.cells = {"pv-1", "10Gi", "fast"}; }, "StorageClass", "fast"},
        {"{}", [](ResourceRow& r) { r.cells = {"pv-1", "10Gi"}; }, "StorageClass", ""},
        {"{}", [](ResourceRow& r) { r.cells = {"pv-1", "10Gi"}; }, "Capacity", "10Gi"},
        {"{}", [](ResourceRow& r) { r.cells = {"pv-1"}; }, "Volume", "pv-1"},
        {"{}", {}, "VolumeMode", "Filesystem"},
        {R"({"spec":{"accessModes":["ReadWriteOnce","ReadOnlyMany"]}})", {}, "Access Modes", "ReadWriteOnce,ReadOnlyMany"},
    });
    // A claim without a namespace keeps the slash, "/data". A claimRef that is not an object gives
    // "/", while an absent one gives an empty value.
    check(describe_persistent_volume, {
        {R"({"spec":{"claimRef":{"name":"data"}}})", {}, "Claim", "/data"},
        {R"({"spec":{"claimRef":"x"}})", {}, "Claim", "/"},
        {"{}", {}, "Claim", ""},
        {R"({"spec":{"nfs":{"server":"s"},"csi":{"driver":"d"}}})", {}, "Type", "Nfs", 1},
        {R"({"spec":{"iscsi":{}}})", {}, "Type", kNoLine, 1},
    });
    // Renders the whole section, since the data blocks of config maps and secrets are to be
    // checked with their blank lines and underlines. The row has no namespace, so no Namespace
    // line is expected.
    const auto text = [](const Section& section, const char* object, std::function<void(ResourceRow&)> tweak = {}) {
        ResourceRow row;
        row.name = "c";
        row.object = Json::parse(object);
        if (tweak) tweak(row);
        DescribeLines l;
        section(l, row, row.object);
        return render_describe_lines(l);
    };
    const auto pairs = [](ResourceRow& r) { r.data = {{"k", "hello"}}; };
    // For a config map, an empty data object still lets the row's pairs through; the secret below
    // treats the same input differently.
    EXPECT_EQ(text(describe_config_map, R"({"data":{}})", pairs),
              "Name:         c\nLabels:       <none>\nAnnotations:  <none>\n\nData\n====\nk:\n----\nhello\n\n");
    // CRLF becomes a plain line feed, and the value's own final line feed adds no further blank
    // line. Binary data is shown by size alone: 8 base64 characters without padding are 8 / 4 * 3
    // = 6 bytes.
    EXPECT_EQ(text(describe_config_map, R"({"data":{"a":"x\r\ny\n"},"binaryData":{"b":"12345678"}})"),
              "Name:         c\nLabels:       <none>\nAnnotations:  <none>\n\nData\n====\na:\n----\nx\ny\n\nBinaryData\n====\nb: 6 bytes\n");
    EXPECT_EQ(text(describe_config_map, "{}"), "Name:         c\nLabels:       <none>\nAnnotations:  <none>\n\nData\n====\n");
    // An empty data object in a secret counts as an answer, so the row's pair must not appear.
    EXPECT_EQ(text(describe_secret, R"({"data":{}})", pairs),
              "Name:         c\nLabels:       <none>\nAnnotations:  <none>\n\nType:  Opaque\n\nData\n====\n");
    // A secret's value is never printed in these texts, just its decoded size: 8 characters with
    // one padding sign give 6 - 1 = 5 bytes.
    EXPECT_EQ(text(describe_secret, R"({"type":"kubernetes.io/tls","data":{"v":"aGVsbG8="}})"),
              "Name:         c\nLabels:       <none>\nAnnotations:  <none>\n\nType:  kubernetes.io/tls\n\nData\n====\nv:  5 bytes\n");
    // With no data in the object, the row's pairs are used. They hold plain text, so "hello"
    // counts as 5 bytes with no base64 step. The type likewise comes from the first cell.
    const auto row_type = [](ResourceRow& r) { r.cells = {"Opaque2"}, r.data = {{"k", "hello"}}; };
    EXPECT_EQ(text(describe_secret, "{}", row_type),
              "Name:         c\nLabels:       <none>\nAnnotations:  <none>\n\nType:  Opaque2\n\nData\n====\nk:  5 bytes\n");
}

TEST(DescribeKinds, AccessEventsAndReleases) {
    // Several pull secrets share one value, separated by line feeds. An entry under secrets does
    // not by itself become a token.
    check(describe_service_account, {
        {"{}", {}, "Image pull secrets", "<none>"},
        {R"({"secrets":[{"name":"t"}]})", {}, "Tokens", "<none>"},
        {R"({"imagePullSecrets":[{"name":"a"},{"name":"b"}]})", {}, "Image pull secrets", "a\nb"},
    });
    using Rows = std::vector<std::vector<std::string>>;
    // One rule opens into a row for each pair of resource and API group, 2 * 2 = 4 here, with the
    // groups of a resource kept together. The core group "" adds no suffix, so pods stays bare
    // beside pods.apps.
    EXPECT_EQ(policy_rule_rows(Json::parse(R"({"rules":[{"apiGroups":["","apps"],"resources":["pods","services"],"verbs":["get"]}]})")),
              (Rows{{"pods", "", "[]", "[get]"}, {"pods.apps", "", "[]", "[get]"}, {"services", "", "[]", "[get]"},
                    {"services.apps", "", "[]", "[get]"}}));
    // Non-resource URLs take over the rule: they are joined in a single row and its resources are
    // not shown.
    EXPECT_EQ(policy_rule_rows(Json::parse(R"({"rules":[{"resources":["pods"],"nonResourceURLs":["/healthz","/version"],"verbs":["get"]}]})")),
              (Rows{{"", "/healthz /version", "[]", "[get]"}}));
    EXPECT_EQ(policy_rule_rows(Json::parse(R"({"rules":[{"resources":["pods"]}]})")), (Rows{{"pods", "", "[]", "[]"}}));
    // Goes through describe_object to cover the choice by kind and the closing Events line. A role
    // without rules must still print the table's header and its underline.
    ResourceRow role;
    role.name = "r";
    role.kind = ResourceKind::ClusterRoles;
    role.object = Json::object();
    EXPECT_EQ(describe_object(role, {}),
              "Name:         r\nLabels:       <none>\nAnnotations:  <none>\nPolicyRule:\n"
              "  Resources   Non-Resource URLs   Resource Names   Verbs\n"
              "  ---------   -----------------   --------------   -----\n"
              "Events:  <none>\n");
    check(describe_role_binding, {{"{}", {}, "Kind", "", 1}, {"{}", {}, "Name", "", 1}});
    // A null component is printed as <nil>, whereas an event with no source at all has no Source
    // line. Message and Type can be taken from the row.
    check(describe_event, {
        {"{}", {}, "Count", "1"},
        {R"({"count":7})", {}, "Count", "7"},
        {"{}", {}, "Source", kNoLine},
        {R"({"source":{"component":null}})", {}, "Source", "<nil>"},
        {"{}", [](ResourceRow& r) { r.message = "from row"; }, "Message", "from row"},
        {"{}", {}, "Message", ""},
        {"{}", [](ResourceRow& r) { r.status = "Warning"; }, "Type", "Warning"},
    });
    // A release is described from its row alone, with no object set. The two cells give Chart and
    // App Version, the age is shown as Updated, and Revision has no cell here, so its label stands
    // with no value. Labels and Annotations are not part of this text.
    ResourceRow release;
    release.name = "shop";
    release.ns = "prod";
    release.kind = ResourceKind::HelmReleases;
    release.cells = {"shop-1.2.0", "2.0"};
    release.status = "deployed";
    release.age = "3d";
    EXPECT_EQ(describe_object(release, {}),
              "Name:         shop\nNamespace:    prod\nChart:        shop-1.2.0\nApp Version:  2.0\nRevision:\n"
              "Status:       deployed\nUpdated:      3d\nEvents:       <none>\n");
}

}  // namespace
}  // namespace kelmo::kube
