// Our describe texts beside the machine's own `kubectl describe` of the same
// objects, served by the loopback API server: the level-0 fields must be the
// same and come in the same order, but for the differences our texts mean to
// have, which each kind lists below as data.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "describe_fixture.h"
#include "kube/catalog/object_matching.h"
#include "kube/describe/describe_object.h"
#include "platform/process.h"
#include "support/kube_api_server.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;
using namespace test_fixture;
using Labels = std::vector<std::string>;

// The labels of the lines that start at the margin ("Name:  x" gives Name).
Labels level0_labels(const std::string& text, const std::set<std::string>& ignored) {
    Labels out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == ' ') continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string label(line.substr(0, colon));
        if (!ignored.count(label)) out.push_back(std::move(label));
    }
    return out;
}

// The first value of a level-0 field, trimmed; none without the field.
std::optional<std::string> level0_value(const std::string& text, std::string_view label) {
    const std::string head = std::string(label) + ":";
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.starts_with(head)) continue;
        line.remove_prefix(head.size());
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        return std::string(line);
    }
    return std::nullopt;
}

// The cells of the Events table (split at runs of two or more spaces), header and rule left out.
std::vector<Labels> event_rows(const std::string& text) {
    std::vector<Labels> rows;
    const auto at = text.find("\nEvents:\n");
    if (at == std::string::npos) return rows;
    std::size_t start = at + 9;
    for (int line_no = 0; start < text.size(); ++line_no) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.starts_with("  ")) break;
        if (line_no < 2) continue;
        Labels cells;
        std::size_t pos = 2;
        while (pos < line.size()) {
            auto gap = line.find("  ", pos);
            cells.emplace_back(line.substr(pos, gap == std::string_view::npos ? std::string_view::npos : gap - pos));
            if (gap == std::string_view::npos) break;
            pos = line.find_first_not_of(' ', gap);
            if (pos == std::string_view::npos) break;
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

Labels without(Labels labels, const Labels& drop) {
    for (const auto& d : drop)
        if (auto it = std::find(labels.begin(), labels.end(), d); it != labels.end()) labels.erase(it);
    return labels;
}

// Our header order for every kind: Name, Namespace, Labels, Annotations, CreationTimestamp.
Labels header_first(Labels labels) {
    static const Labels kHeader{"Name", "Namespace", "Labels", "Annotations", "CreationTimestamp"};
    Labels out;
    for (const auto& h : kHeader)
        if (auto it = std::find(labels.begin(), labels.end(), h); it != labels.end()) {
            out.push_back(h);
            labels.erase(it);
        }
    out.insert(out.end(), labels.begin(), labels.end());
    return out;
}

struct PeerCase {
    ResourceKind kind;
    const char* resource;
    const char* name;
    Labels kubectl_only;      // blocks and fields our texts leave out
    Labels ours_only;         // what only our texts show
    Labels moved = {};        // in both, at another place
    bool own_header = false;  // the kind's text orders Name, Labels, ... itself, as kubectl does
    Labels same = {};         // fields whose (first) value reads as kubectl's
    bool events = false;      // kubectl finds the object's events too
};

std::optional<std::string> kubectl_path() {
    const char* path = std::getenv("PATH");
    auto found = first_file_on_path(path ? path : "", "kubectl");
    return found ? std::optional<std::string>(found->string()) : std::nullopt;
}

// The loopback API server holding the describe cluster, a kubeconfig naming
// it and kubectl to ask it; skipped where kubectl is not installed.
class DescribeKubectl : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = kubectl_path();
        if (!found) GTEST_SKIP() << "kubectl is not installed";
        kubectl_ = *found;
        auto docs = core::parse_yaml_documents(kDescribeCluster);
        ASSERT_TRUE(docs.ok());
        for (const auto& d : *docs)
            if (d.is_object()) api.add(d);
        char pattern[] = "/tmp/kelmo-describe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        kubeconfig_ = api.write_kubeconfig(dir_ + "/config");
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // `kubectl describe` with these arguments, against the server alone.
    platform::ProcessSpec describe(std::vector<std::string> args) const {
        platform::ProcessSpec spec;
        spec.argv = {kubectl_, "--kubeconfig=" + kubeconfig_, "--cache-dir=" + dir_ + "/cache", "--request-timeout=20s",
                     "describe"};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = {{"HOME", dir_}, {"KUBECONFIG", ""}};
        return spec;
    }

    test::KubeApiServer api;

private:
    std::string kubectl_, dir_, kubeconfig_;
};

TEST_F(DescribeKubectl, LevelZeroFieldsMatchKubectl) {
    const auto snapshot = fixture_snapshot();

    // Data keys of config maps and secrets: kubectl lists a secret's in map order.
    const std::set<std::string> ignored{"settings", "empty", "logo", "password", "username"};
    const PeerCase cases[] = {
        {ResourceKind::Pods, "pod", "web-7d4f9-abcde", {"IPs"}, {}, {}, true, {"Name", "Namespace", "Priority", "Service Account", "Node", "Labels", "Status", "IP", "Controlled By", "QoS Class", "Node-Selectors"}, true},
        {ResourceKind::Deployments, "deployment", "web", {}, {}, {}, false, {"Labels", "StrategyType", "MinReadySeconds", "RollingUpdateStrategy"}, true},
        {ResourceKind::ReplicaSets, "replicaset", "web-7d4f9", {}, {"CreationTimestamp"}, {}, false, {"Selector", "Controlled By", "Replicas"}},
        {ResourceKind::DaemonSets, "daemonset", "agent", {"Node-Selector"}, {"Namespace", "CreationTimestamp"}, {}, false, {"Selector", "Desired Number of Nodes Scheduled", "Number of Nodes Scheduled with Up-to-date Pods", "Number of Nodes Misscheduled"}},
        {ResourceKind::StatefulSets, "statefulset", "db", {"Update Strategy", "Volume Claims"}, {"Service Name"}},
        {ResourceKind::Jobs, "job", "report-28500000", {"Selector", "Duration"},
         {"CreationTimestamp", "Parallelism", "Completion Mode"}, {}, false, {"Controlled By", "Completions", "Pods Statuses"}},
        {ResourceKind::CronJobs, "cronjob", "report",
         {"Starting Deadline Seconds", "Selector", "Parallelism", "Completions"}, {"CreationTimestamp"},
         {"Last Schedule Time", "Active Jobs"}, false, {"Schedule", "Active Jobs"}},
        {ResourceKind::Hpas, "hpa", "web", {}, {}, {}, false, {"Reference", "Min replicas", "Max replicas", "Deployment pods"}},
        {ResourceKind::Nodes, "node", "node-1.example", {"Lease", "Allocated resources"}, {}, {}, true, {"Roles", "Labels", "Taints", "Unschedulable", "PodCIDR"}},
        {ResourceKind::Namespaces, "namespace", "shop", {}, {"Events"}, {}, false, {"Labels", "Status"}},
        {ResourceKind::Services, "service", "web", {"IP Families", "IPs", "Endpoints"},
         {"CreationTimestamp", "IP Family Policy"}, {}, false, {"Selector", "Type", "IP", "Port", "TargetPort", "NodePort", "Session Affinity"}},
        {ResourceKind::Ingresses, "ingress", "web", {}, {"CreationTimestamp"}, {"Ingress Class"}, false, {"Address", "Ingress Class"}},
        {ResourceKind::Pvcs, "pvc", "data", {"Finalizers", "Used By"}, {"CreationTimestamp", "VolumeMode"}, {}, false, {"StorageClass", "Status", "Volume", "Capacity"}},
        {ResourceKind::Pvs, "pv", "pv-data", {"Finalizers", "Node Affinity", "Message"}, {"CreationTimestamp"}, {}, false, {"StorageClass", "Status", "Claim", "Reclaim Policy", "Capacity"}},
        {ResourceKind::ConfigMaps, "configmap", "web-config", {}, {"CreationTimestamp"}},
        {ResourceKind::Secrets, "secret", "web-secret", {}, {"CreationTimestamp", "Events"}, {}, false, {"Type"}},
        {ResourceKind::ServiceAccounts, "serviceaccount", "web", {}, {"CreationTimestamp"}, {}, false, {"Image pull secrets", "Tokens"}},
        {ResourceKind::Roles, "role", "reader", {}, {"Namespace", "Events"}},
        {ResourceKind::RoleBindings, "rolebinding", "reader-binding", {}, {"Namespace", "Events"}},
        {ResourceKind::Endpoints, "endpoints", "web", {}, {"CreationTimestamp", "API Version", "Kind"}},
    };
    for (const auto& c : cases) {
        auto spec = describe({c.resource, c.name});
        if (c.kind != ResourceKind::Nodes && c.kind != ResourceKind::Namespaces && c.kind != ResourceKind::Pvs)
            spec.argv.push_back("--namespace=shop");
        auto run = platform::run_process(spec, "", std::chrono::seconds(60));
        ASSERT_TRUE(run.ok()) << run.error().message();
        ASSERT_TRUE(run->status.success()) << c.resource << ": " << run->err;
        const auto ours = describe_object(fixture_find(snapshot, c.kind, c.name), snapshot);
        auto theirs_all = without(level0_labels(run->out, ignored), c.kubectl_only);
        if (!c.own_header) theirs_all = header_first(std::move(theirs_all));
        const auto ours_all = without(level0_labels(ours, ignored), c.ours_only);
        for (const auto& m : c.moved) {
            EXPECT_NE(std::find(ours_all.begin(), ours_all.end(), m), ours_all.end()) << c.resource << ": " << m;
            EXPECT_NE(std::find(theirs_all.begin(), theirs_all.end(), m), theirs_all.end()) << c.resource << ": " << m;
        }
        for (const auto& label : c.same) {
            const auto theirs_value = level0_value(run->out, label);
            EXPECT_TRUE(theirs_value) << c.resource << ": " << label;
            EXPECT_EQ(level0_value(ours, label), theirs_value) << c.resource << ": " << label;
        }
        if (c.events) {
            // Same events; ours newest first with the row's age, kubectl's oldest first with "(xN over ...)".
            auto theirs_rows = event_rows(run->out);
            auto our_rows = event_rows(ours);
            ASSERT_FALSE(theirs_rows.empty()) << run->out;
            std::reverse(theirs_rows.begin(), theirs_rows.end());
            ASSERT_EQ(our_rows.size(), theirs_rows.size()) << ours;
            for (std::size_t i = 0; i < our_rows.size(); ++i) {
                ASSERT_EQ(our_rows[i].size(), 5u);
                ASSERT_EQ(theirs_rows[i].size(), 5u);
                EXPECT_EQ(our_rows[i][2], "5m");
                if (our_rows[i][1] == "BackOff") {
                    EXPECT_NE(theirs_rows[i][2].find("(x4 over "), std::string::npos);
                }
                for (std::size_t cell : {0u, 1u, 3u, 4u}) EXPECT_EQ(our_rows[i][cell], theirs_rows[i][cell]) << c.resource;
            }
        }
        EXPECT_EQ(without(ours_all, c.moved), without(theirs_all, c.moved)) << c.resource << "\n--- kubectl\n" << run->out << "--- ours\n" << ours;
    }
}

// The text of a level-0 block: its indented lines up to the next level-0 line.
std::vector<std::string> block_lines(const std::string& text, std::string_view label) {
    std::vector<std::string> out;
    const auto at = text.find("\n" + std::string(label) + ":\n");
    if (at == std::string::npos) return out;
    std::size_t start = at + label.size() + 3;
    while (start < text.size() && text[start] == ' ') {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The labels of a block's first level ("  Size:  3" gives Size), sorted: kubectl orders a map's keys.
std::set<std::string> first_level_labels(const std::vector<std::string>& lines) {
    std::set<std::string> out;
    for (const auto& l : lines) {
        if (l.size() < 3 || l[2] == ' ' || l[2] == '-') continue;
        if (const auto colon = l.find(':'); colon != std::string::npos) out.insert(l.substr(2, colon - 2));
    }
    return out;
}

// The value lines of one field of a container block: the text after the
// label, then every deeper line up to the next field, white-space runs
// made single spaces (kubectl's columns are not ours).
std::vector<std::string> container_field(const std::string& text, std::string_view container, std::string_view label) {
    const auto squeeze = [](std::string_view s) {
        std::string out;
        for (char ch : s)
            if (ch != ' ' || (!out.empty() && out.back() != ' ')) out += ch;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    std::vector<std::string> out;
    const auto at = text.find("\n  " + std::string(container) + ":\n");
    if (at == std::string::npos) return out;
    const std::string head = "    " + std::string(label) + ":";
    bool in = false;
    for (std::size_t start = at + container.size() + 4; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const auto indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos) continue;
        if (indent < 4) break;
        if (indent == 4) {
            if (in) break;
            if (!line.starts_with(head)) continue;
            in = true;
            if (auto rest = squeeze(line.substr(head.size())); !rest.empty()) out.push_back(rest);
            continue;
        }
        if (in) out.push_back(squeeze(line.substr(indent)));
    }
    return out;
}

// A pod's container block read beside kubectl's: the fields our block shares
// with it read the same, the optional flag of an env source included.
TEST_F(DescribeKubectl, ContainerBlockMatchesKubectl) {
    const auto spec = describe({"pod", "web-7d4f9-abcde", "--namespace=shop"});
    auto run = platform::run_process(spec, "", std::chrono::seconds(60));
    ASSERT_TRUE(run.ok()) << run.error().message();
    ASSERT_TRUE(run->status.success()) << run->err;
    const std::string& theirs = run->out;
    const auto snapshot = fixture_snapshot();
    const auto ours = describe_object(fixture_find(snapshot, ResourceKind::Pods, "web-7d4f9-abcde"), snapshot);

    const auto sources = container_field(theirs, "web", "Environment Variables from");
    EXPECT_EQ(sources, (std::vector<std::string>{"web-config ConfigMap Optional: false", "web-secret Secret Optional: true"}))
        << theirs;
    // Ports and probes differ on purpose: the test server stores no defaults,
    // which kubectl prints as they come (9090/, timeout=0s) and ours fills in.
    for (const char* label : {"Image", "Ready", "Restart Count", "Environment Variables from", "Mounts"}) {
        auto value = container_field(ours, "web", label);
        auto theirs_value = container_field(theirs, "web", label);
        EXPECT_FALSE(value.empty()) << label << "\n" << ours;
        if (std::string_view(label) == "Mounts") {  // kubectl sorts them by path
            std::sort(value.begin(), value.end());
            std::sort(theirs_value.begin(), theirs_value.end());
        }
        EXPECT_EQ(value, theirs_value) << label << "\n--- kubectl\n" << theirs << "--- ours\n" << ours;
    }
}

TEST_F(DescribeKubectl, CustomResourceMatchesKubectl) {
    // An event of the widget, with the uid the server gave it (kubectl asks for it).
    const auto blue = api.object("example.com/v1", "Widget", "shop", "blue");
    ASSERT_TRUE(blue);
    nlohmann::ordered_json event = nlohmann::ordered_json::parse(R"({
        "apiVersion": "v1", "kind": "Event",
        "metadata": {"name": "blue.17d00", "namespace": "shop", "creationTimestamp": "2026-01-01T00:03:00Z"},
        "involvedObject": {"kind": "Widget", "namespace": "shop", "name": "blue", "apiVersion": "example.com/v1"},
        "reason": "Painted", "message": "Painted blue and navy", "source": {"component": "widget-controller"},
        "type": "Normal", "count": 1,
        "firstTimestamp": "2026-01-01T00:03:00Z", "lastTimestamp": "2026-01-01T00:03:00Z"})");
    event["involvedObject"]["uid"] = (*blue)["metadata"]["uid"];
    api.add(event);

    const auto spec = describe({"widget", "blue", "--namespace=shop"});
    auto run = platform::run_process(spec, "", std::chrono::seconds(60));
    ASSERT_TRUE(run.ok()) << run.error().message();
    ASSERT_TRUE(run->status.success()) << run->err;
    const std::string& theirs = run->out;

    const auto snapshot = fixture_snapshot(std::string(kDescribeCluster) + "\n---\n" + event.dump() + "\n");
    const auto ours = describe_object(fixture_find(snapshot, ResourceKind::Dynamic, "blue"), snapshot);

    // kubectl shows the metadata as a block of its own; ours keeps the creation time in the header.
    EXPECT_EQ(without(level0_labels(ours, {}), {"CreationTimestamp"}), without(level0_labels(theirs, {}), {"Metadata"}))
        << "--- kubectl\n" << theirs << "--- ours\n" << ours;
    for (const char* label : {"Name", "Namespace", "Labels", "Annotations", "API Version", "Kind"})
        EXPECT_EQ(level0_value(ours, label), level0_value(theirs, label)) << label;
    EXPECT_EQ(block_lines(ours, "Status"), block_lines(theirs, "Status"));
    EXPECT_EQ(first_level_labels(block_lines(ours, "Spec")), first_level_labels(block_lines(theirs, "Spec")));
    EXPECT_EQ(first_level_labels(block_lines(ours, "Spec")), (std::set<std::string>{"Colors", "Parts", "Size"}));

    const auto our_events = event_rows(ours);
    const auto their_events = event_rows(theirs);
    ASSERT_EQ(our_events.size(), 1u) << ours;
    ASSERT_EQ(their_events.size(), 1u) << theirs;
    ASSERT_EQ(our_events[0].size(), 5u);
    ASSERT_EQ(their_events[0].size(), 5u);
    EXPECT_EQ(our_events[0][2], "5m");  // the row's age, not kubectl's time since the event
    for (std::size_t cell : {0u, 1u, 3u, 4u}) EXPECT_EQ(our_events[0][cell], their_events[0][cell]) << cell;
}

}  // namespace
}  // namespace kelmo::kube
