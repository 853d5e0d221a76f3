/*
 * Checks how Kubernetes objects become table rows, from the small parsers up to whole pod and node
 * rows. Quantity texts become cores and GiB and timestamps become ages; row_frame supplies a row's
 * id, namespace and labels, and the pod and node builders add the status, the cells and the usage.
 * Usage comes from separate maps, keyed by namespace and name for pods and by name for nodes, and
 * is shown as a share of a ceiling found in the object, on its node or in a default. Since those
 * maps can arrive after the row, one test makes sure that a later update ends in the same row as
 * building it with the maps at hand.
 */
#include "kube/resource_row.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kube/catalog/age_text.h"
#include "kube/pod_node_rows.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

TEST(Quantities, CpuAndMemoryTexts) {
    // CPU texts give cores: 1500000n is 1500000 / 10^9 = 0.0015. Spaces around the text are
    // ignored, and a suffix without a number, "m", gives 0 and no error.
    struct Case {
        const char* text;
        double cores;
    };
    for (auto c : {Case{"250m", 0.25}, {"2", 2.0}, {"1500000n", 0.0015}, {"500u", 0.0005}, {" 100m ", 0.1}, {"", 0},
                   {"1k", 1000}, {"m", 0}, {"1.5", 1.5}})
        EXPECT_NEAR(parse_cpu_cores(c.text), c.cores, 1e-12) << c.text;
    // Memory texts give GiB, whatever their unit: 512Mi is 512 / 1024 = 0.5, and 1G is 10^9 /
    // 2^30, about 0.931. An unknown suffix makes the whole quantity 0, so 1000K is not read as
    // 1000 bytes.
    struct MemCase {
        const char* text;
        double gib;
    };
    // Decimal suffixes are powers of ten (1G is 10^9 bytes); "K" is no suffix of the grammar.
    for (auto c : {MemCase{"512Mi", 0.5}, {"1Gi", 1.0}, {"2Ti", 2048.0}, {"1048576Ki", 1.0}, {"1G", 0.9313225746},
                   {"500M", 0.4656612873}, {"1000K", 0}, {"1073741824", 1.0}, {"1e9", 0.9313225746},
                   {"1T", 931.3225746154785}, {"1Pi", 1048576.0}, {"i", 0}})
        EXPECT_NEAR(parse_memory_gib(c.text), c.gib, 1e-9) << c.text;
}

TEST(ReadTimestamp, AgesOfTimestampTexts) {
    // The moment the ages are counted from, not the Unix epoch. It is the same instant as the
    // timestamp text below.
    const auto epoch = sys_days{2026y / 1 / 1};
    const auto ts = read_timestamp("2026-01-01T00:00:00Z");
    ASSERT_TRUE(ts.has_value());
    struct Case {
        seconds elapsed;
        const char* text;
    };
    // Ages are cut down to the largest whole unit and not rounded: 3599s is 59m, 86399s is 23h.
    // Days are the largest unit, so 400 days stay 400d. A timestamp 60 seconds in the future, as
    // clocks that differ produce, gives 0s.
    for (auto c : {Case{59s, "59s"}, {60s, "1m"}, {3599s, "59m"}, {3600s, "1h"}, {86399s, "23h"}, {86400s, "1d"},
                   {400 * 86400s, "400d"}, {-60s, "0s"}}) {
        EXPECT_EQ(age_text(ts, epoch + c.elapsed).text, c.text);
    }
    // created is the timestamp in Unix seconds, a number that does not change as the age text
    // does.
    EXPECT_EQ(age_text(ts, epoch).created, duration_cast<seconds>(epoch.time_since_epoch()).count());
    // An absent or unreadable timestamp is no time.
    for (const auto& text : {std::optional<std::string>(), std::optional<std::string>("yesterday")}) {
        auto none = age_text(read_timestamp(text), epoch);
        EXPECT_EQ(none.text, "\u2014");
        EXPECT_EQ(none.created, 0);
    }
}

TEST(RowFrame, IdsNamespacesAndLabels) {
    // The labels are written b before a, and ordered_json keeps that order, so the sorted result
    // is the work of row_frame.
    Json pod = {{"metadata", {{"name", "web"}, {"namespace", "prod"}, {"labels", {{"b", "2"}, {"a", "1"}}}}}};
    auto row = row_frame(pod, ResourceKind::Pods, "pod", true);
    EXPECT_EQ(row.id, "pod-prod-web");
    EXPECT_EQ(row.labels, (TextPairs{{"a", "1"}, {"b", "2"}}));
    // For a namespaced kind without a namespace the id and the field differ: the id has "_" in its
    // place, while ns reads "default".
    Json no_ns = {{"metadata", {{"name", "web"}}}};
    auto r2 = row_frame(no_ns, ResourceKind::Pods, "pod", true);
    EXPECT_EQ(r2.id, "pod-_-web");
    EXPECT_EQ(r2.ns, std::optional<std::string>("default"));
    // For a cluster-wide kind the last argument is false: the id has the same "_", but ns stays
    // unset.
    auto pv = row_frame(Json{{"metadata", {{"name", "vol"}}}}, ResourceKind::Pvs, "pv", false);
    EXPECT_EQ(pv.id, "pv-_-vol");
    EXPECT_FALSE(pv.ns.has_value());
    EXPECT_TRUE(pv.labels.empty());
    // Without a name there is nothing to build an id from, so the uid is used alone, without the
    // prefix.
    EXPECT_EQ(row_frame(Json{{"metadata", {{"uid", "u-1"}}}}, ResourceKind::Pods, "pod", true).id, "u-1");
}

// A pod with one container unless a spec is given. A null status is left out altogether, so the
// "null" row below tests a pod that has no status field.
Json pod_with(Json status, Json spec = Json::parse(R"({"containers":[{"name":"c","image":"img:1"}]})")) {
    Json p = {{"metadata", {{"name", "p"}, {"namespace", "ns"}}}, {"spec", spec}};
    if (!status.is_null()) p["status"] = status;
    return p;
}

TEST(PodRows, StatusWords) {
    struct Case {
        const char* status;
        const char* word;
        bool deleting = false;
    };
    // The rows go by precedence: a deletion beats the CrashLoopBackOff, a waiting reason beats the
    // phase, and one container that ended in an error does not hide the phase while another still
    // runs. The checks after the loop pick rows by index, so a new row belongs at the end.
    const Case cases[] = {
        {R"({"phase":"Running","containerStatuses":[{"name":"c","state":{"waiting":{"reason":"CrashLoopBackOff"}}}]})",
         "Terminating", true},
        {R"({"phase":"Pending","containerStatuses":[{"name":"c","state":{"waiting":{"reason":"ContainerCreating"}}}]})",
         "ContainerCreating"},
        {R"({"phase":"Running","containerStatuses":[{"name":"a","state":{"running":{}}},{"name":"b","state":{"terminated":{"reason":"Error"}}}]})",
         "Running"},
        {R"({"phase":"Succeeded","containerStatuses":[{"name":"c","state":{"terminated":{"reason":"Completed"}}}]})",
         "Completed"},
        {"null", "Unknown"},
    };
    for (const auto& c : cases) {
        Json p = pod_with(Json::parse(c.status));
        if (c.deleting) p["metadata"]["deletionTimestamp"] = "2026-01-01T00:00:00Z";
        EXPECT_EQ(build_pod_row(p, {}, {}).status, c.word) << c.status;
    }
    auto creating = build_pod_row(pod_with(Json::parse(cases[1].status)), {}, {});
    EXPECT_EQ(creating.cells[3], "ContainerCreating | 0/1");
    // The pod has no status, so the 1 in "0/1" must come from the containers in its spec.
    auto unknown = build_pod_row(pod_with(nullptr), {}, {});
    EXPECT_EQ(unknown.cells[0], "0");
    EXPECT_EQ(unknown.cells[1], "\u2014");
    EXPECT_EQ(unknown.cells[3], "Unknown | 0/1");
    auto done = build_pod_row(pod_with(Json::parse(cases[3].status)), {}, {});
    EXPECT_EQ(done.cells[2], "0% / 0% / 0%");
}

TEST(PodRows, UsageAgainstLimitsRequestsAndNode) {
    auto spec = [](const char* resources) {
        return Json::parse(std::string(R"({"nodeName":"n1","containers":[{"name":"c","resources":)") + resources + "}]}");
    };
    // The three figures are CPU in cores, storage in GiB and memory in GiB. Half a core against a
    // limit of 250m is 0.5 / 0.25 = 200%, so a pod may show more than 100%.
    PodUsageMap usage{{{"ns", "p"}, {0.5, 0, 0}}};
    auto over = build_pod_row(pod_with(Json::parse(R"({"phase":"Running"})"), spec(R"({"limits":{"cpu":"250m"}})")),
                              usage, {});
    EXPECT_FLOAT_EQ(over.usage->cpu_percent, 200);
    // 50 cores against a request of 10m would be 500000%; the figure stops at 999.
    PodUsageMap heavy{{{"ns", "p"}, {50, 0, 0}}};
    auto capped = build_pod_row(pod_with(Json::parse(R"({"phase":"Running"})"), spec(R"({"requests":{"cpu":"10m"}})")),
                                heavy, {});
    EXPECT_FLOAT_EQ(capped.usage->cpu_percent, 999);
    // With no limits, no requests and no entry for the node, fixed ceilings apply: 0.5 of 1 core,
    // 5 of 10 GiB storage and 0.25 of 1 GiB memory.
    PodUsageMap some{{{"ns", "p"}, {0.5, 5, 0.25}}};
    auto defaults = build_pod_row(pod_with(Json::parse(R"({"phase":"Running"})"), spec("{}")), some, {});
    EXPECT_FLOAT_EQ(defaults.usage->cpu_percent, 50);
    EXPECT_FLOAT_EQ(defaults.usage->storage_percent, 50);
    EXPECT_FLOAT_EQ(defaults.usage->memory_percent, 25);
    EXPECT_EQ(defaults.cells[2], "50% / 50% / 25%");
    // 0.5 GiB gives 50%, so the ceiling is the 1 GiB volume. The sum of both volumes, 3 GiB, would
    // give about 17%.
    Json vols = spec("{}");
    vols["volumes"] = Json::parse(R"([{"name":"a","emptyDir":{"sizeLimit":"1Gi"}},{"name":"b","emptyDir":{"sizeLimit":"2Gi"}}])");
    PodUsageMap disk{{{"ns", "p"}, {0, 0.5, 0}}};
    EXPECT_FLOAT_EQ(build_pod_row(pod_with(Json::parse(R"({"phase":"Running"})"), vols), disk, {}).usage->storage_percent, 50);
}

// A pod row is made before the usage maps come, and its object may then be
// held only as text: its usage is figured again from the row alone.
TEST(PodRows, UsageFiguredAgainWithoutTheObject) {
    auto pod = [](const char* phase, const char* resources, const char* volumes) {
        return pod_with(Json::parse(std::string(R"({"phase":")") + phase + "\"}"),
                        Json::parse(std::string(R"({"nodeName":"n1","containers":[{"name":"c","resources":)") + resources +
                                    "}],\"volumes\":" + volumes + "}"));
    };
    const PodUsageMap usage{{{"ns", "p"}, {0.5, 0.5, 0.25}}};
    const NodeAllocatableMap nodes{{"n1", {4, 100, 8}}};
    // The pods take their ceilings from different places: limits and requests, an emptyDir size,
    // requests for CPU and storage, and the node where a pod names none. The last one has finished
    // and is no longer measured.
    const Json pods[] = {
        pod("Running", R"({"limits":{"cpu":"250m"},"requests":{"memory":"1Gi"}})", "[]"),
        pod("Running", "{}", R"([{"name":"a","emptyDir":{"sizeLimit":"2Gi"}}])"),
        pod("Running", R"({"requests":{"cpu":"1","ephemeral-storage":"1Gi"}})", "[]"),
        pod("Succeeded", "{}", "[]"),
    };
    for (const auto& p : pods) {
        const auto whole = build_pod_row(p, usage, nodes);
        auto later = build_pod_row(p, {}, {});
        // With the object gone, the update can work only with what build_pod_row left in the row.
        // A ceiling that is not kept there would show up as a difference from the whole row.
        later.object = Json();
        update_pod_row_usage(later, usage, nodes);
        EXPECT_EQ(later.usage, whole.usage) << p.dump();
        EXPECT_EQ(later.cells, whole.cells) << p.dump();
    }
    // Without any usage the figures go back to nothing.
    auto emptied = build_pod_row(pods[0], usage, nodes);
    // A pod that drops out of the usage map must not keep its last figures.
    update_pod_row_usage(emptied, {}, nodes);
    EXPECT_EQ(emptied.cells[2], "0% / 0% / 0%");
}

TEST(NodeRows, RolesTextsAndUsage) {
    // A node with a name and nothing else still gives a full row: the role is worker, unknown
    // texts are dashes, and without a Ready condition it counts as NotReady.
    Json bare = {{"metadata", {{"name", "n"}}}};
    auto row = build_node_row(bare, {}, {});
    EXPECT_EQ(row.status, "NotReady");
    EXPECT_EQ(row.cells, (std::vector<std::string>{"worker", "\u2014", "\u2014", "\u2014", "0% / 0% / 0%", "NotReady", "\u2014"}));
    // The role labels carry their role in the key and come with master first; the cell lists them
    // sorted, and the label x is no role.
    Json node = Json::parse(R"({"metadata":{"name":"cp","labels":{"node-role.kubernetes.io/master":"","node-role.kubernetes.io/control-plane":"","x":"y"}},
        "status":{"capacity":{"cpu":"4","memory":"16318268Ki"},"allocatable":{"cpu":"4","memory":"16Gi"},
        "nodeInfo":{"kubeletVersion":"v1.30.1"},"conditions":[{"type":"Ready","status":"True"}]}})");
    // 1 of 4 cores is 25%. 32 GiB is about twice the node's memory and shows as 100, so a node's
    // figure stops at 100 where a pod's may go on to 999.
    NodeUsageMap usage{{"cp", {1, 0, 32}}};
    auto cp = build_node_row(node, usage, {});
    EXPECT_EQ(cp.cells[0], "control-plane,master");
    EXPECT_EQ(cp.cells[1], "v1.30.1");
    EXPECT_EQ(cp.cells[2], "4 vCPU");
    EXPECT_EQ(cp.cells[3], "16 GiB");
    EXPECT_EQ(cp.status, "Ready");
    EXPECT_FLOAT_EQ(cp.usage->cpu_percent, 25);
    EXPECT_FLOAT_EQ(cp.usage->memory_percent, 100);
}

}  // namespace
}  // namespace kelmo::kube
