// The cluster checks: scores and order, the reference index, and the checks
// of each section over small fixtures; wrong JSON types never crash.
#include "kube/checks/cluster_checks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "checks_fixture.h"
#include "kube/checks/object_references.h"

namespace kelmo::kube {
namespace {

using test::healthy_pod;
using test::healthy_pod_object;
using test::Json;
using test::row;
using K = ResourceKind;

// Compares title and detail only; severity and key are not seen by tests that use this.
std::vector<std::string> titles(const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    for (const auto& f : fs) out.push_back(f.detail ? f.title + " [" + *f.detail + "]" : f.title);
    return out;
}

// The check writes into a new list, so the result holds the findings of one call in the order it
// made them, unsorted.
template <class F>
std::vector<std::string> run_one(F check) {
    std::vector<Finding> out;
    check(out);
    return titles(out);
}

// A config map that raises one Info finding, one Warning claim, an Error claim.
ResourceRow info_row(std::string name) { return row(K::ConfigMaps, std::move(name)); }

TEST(ClusterChecks, ScoresAndOrder) {
    ClusterSnapshot empty;
    // Without objects there is nothing to mark down: no sections, and a full score.
    EXPECT_TRUE(run_cluster_checks(empty, nullptr, std::nullopt).sections.empty());
    EXPECT_EQ(run_cluster_checks(empty, nullptr, std::nullopt).score, 100);

    // Three config maps with only Info findings: 100, findings listed.
    ClusterSnapshot infos;
    infos.lists[K::ConfigMaps] = {info_row("a"), info_row("b"), info_row("c")};
    auto r = run_cluster_checks(infos, nullptr, std::nullopt);
    ASSERT_EQ(r.sections.size(), 1u);
    EXPECT_EQ(r.sections[0].score, 100);
    EXPECT_EQ(r.sections[0].findings.size(), 3u);

    // Three daemon sets, one with a warning: 83. Two deployments, one failing: 50.
    ClusterSnapshot s;
    // The check for daemon sets reads both counts from the object's status, so they go into the
    // JSON.
    auto ds = [](std::string name, int desired, int ready) {
        return row(K::DaemonSets, std::move(name), "default",
                   Json{{"status", {{"desiredNumberScheduled", desired}, {"numberReady", ready}}}});
    };
    s.lists[K::DaemonSets] = {ds("a", 2, 2), ds("b", 2, 1), ds("c", 1, 1)};
    // Deployments are judged by the row's own counts, which the row builder leaves unset.
    auto deploy = [](std::string name, int ready) {
        auto d = row(K::Deployments, std::move(name));
        d.desired = 1;
        d.ready = ready;
        return d;
    };
    s.lists[K::Deployments] = {deploy("ok", 1), deploy("down", 0)};
    // This map is exempt from the unused check, which gives a section with one object and a score
    // of 100.
    s.lists[K::ConfigMaps] = {row(K::ConfigMaps, "kube-root-ca.crt")};
    r = run_cluster_checks(s, nullptr, std::nullopt);
    ASSERT_EQ(r.sections.size(), 3u);
    EXPECT_EQ(r.sections[0].kind, K::Deployments);
    // A clean object earns two half points, a warning one and an error none. The failing
    // deployment leaves 2 of 4, so 50; the daemon sets have 5 of 6, so 83.
    EXPECT_EQ(r.sections[0].score, 50);
    EXPECT_EQ(r.sections[1].kind, K::DaemonSets);
    EXPECT_EQ(r.sections[1].score, 83);
    EXPECT_EQ(r.sections[2].score, 100);
    // Each section's rounded score weighs as much as its number of objects, and the division
    // rounds down: 100 + 249 + 100 is 449, and a sixth of that gives 74.
    EXPECT_EQ(r.score, (50 * 2 + 83 * 3 + 100) / 6);

    // 50 over two objects and 100 over one: 66.
    ClusterSnapshot two;
    two.lists[K::Deployments] = {deploy("ok", 1), deploy("down", 0)};
    two.lists[K::ConfigMaps] = {row(K::ConfigMaps, "kube-root-ca.crt")};
    // 50 * 2 + 100 is 200, and a third of that rounds down to 66.
    EXPECT_EQ(run_cluster_checks(two, nullptr, std::nullopt).score, 66);
    // One object with a warning: 50.
    ClusterSnapshot one;
    one.lists[K::DaemonSets] = {ds("b", 2, 1)};
    EXPECT_EQ(run_cluster_checks(one, nullptr, std::nullopt).sections[0].score, 50);
}

// Clusters of a joined snapshot add their sections up: a section's score is
// over all its objects (not the mean of the clusters' scores), findings sort
// as in one snapshot, and they name the joined keys. A Service is held
// against its own cluster's pods only.
TEST(ClusterChecks, JoinedClustersAddUpTheirSections) {
    // Two pods are wanted each time, so 2 is clean and 1 gives a warning.
    auto ds = [](std::string name, int ready) {
        return row(K::DaemonSets, std::move(name), "default",
                   Json{{"status", {{"desiredNumberScheduled", 2}, {"numberReady", ready}}}});
    };
    // Both clusters get the same service, but only the first has a pod with the label it selects.
    auto service = [] {
        return row(K::Services, "web", "default", Json{{"spec", {{"selector", {{"app", "web"}}}}}});
    };
    ClusterSnapshot one, two;
    one.lists[K::DaemonSets] = {ds("a", 2), ds("b", 1)};
    one.lists[K::Pods] = {healthy_pod("web-1", "default", Json{{"app", "web"}})};
    one.lists[K::Services] = {service()};
    two.lists[K::DaemonSets] = {ds("c", 2), ds("b", 1)};
    two.lists[K::Services] = {service()};
    // The snapshots are held by pointer and must outlive the call. The function rewrites the
    // finding keys of the second cluster; the first has none, and its keys stay as they are.
    const ChecksCluster clusters[] = {
        {&one, nullptr, {}},
        {&two, nullptr, [](const std::string& key) { return "two/" + key; }},
    };
    const auto joined = run_joined_cluster_checks(clusters, std::nullopt);

    std::vector<std::string> found;
    for (const auto& section : joined.sections)
        for (const auto& f : section.findings) found.push_back(f.key + ": " + f.title);
    // The two daemon set findings tie on severity, namespace and name, so the clusters' order
    // decides. The pod in the first cluster does not satisfy the second cluster's service.
    EXPECT_EQ(found, (std::vector<std::string>{"daemonsets/default/b: 1 of 2 pods not ready",
                                               "two/daemonsets/default/b: 1 of 2 pods not ready",
                                               "two/services/default/web: Selector matches no pods"}));
    // A missing section comes back empty, so the expectations below fail with a message instead of
    // reading past the end.
    const auto section = [&](ResourceKind kind) {
        const auto it = std::find_if(joined.sections.begin(), joined.sections.end(),
                                     [&](const CheckSection& c) { return c.kind == kind; });
        return it == joined.sections.end() ? CheckSection{} : *it;
    };
    EXPECT_EQ(section(K::DaemonSets).objects, 4u);
    EXPECT_EQ(section(K::DaemonSets).score, 75);  // 6 half points of 8
    EXPECT_EQ(section(K::Services).objects, 2u);
    // An unmatched selector is an error and earns nothing, so the two services have 2 half points
    // of 4.
    EXPECT_EQ(section(K::Services).score, 50);
    EXPECT_EQ(section(K::Pods).objects, 1u);
    // The sections weigh 4, 2 and 1, seven objects in all. The pod section's score is taken from
    // the report, so this line tests only the weighting.
    EXPECT_EQ(joined.score, (75 * 4 + 50 * 2 + section(K::Pods).score * 1) / 7);

    // One cluster alone is the one-snapshot report.
    const auto alone = run_joined_cluster_checks(std::span(clusters, 1), std::nullopt);
    const auto direct = run_cluster_checks(one, nullptr, std::nullopt);
    // The loop below indexes both lists by one counter, so the sizes must agree first.
    ASSERT_EQ(alone.sections.size(), direct.sections.size());
    for (std::size_t i = 0; i < alone.sections.size(); ++i)
        EXPECT_EQ(alone.sections[i].findings, direct.sections[i].findings);
    EXPECT_EQ(alone.score, direct.score);
}

TEST(ClusterChecks, FindingsSortBySeverityNamespaceAndName) {
    ClusterSnapshot s;
    auto claim = [](std::string name, std::optional<std::string> ns, std::string phase) {
        return row(K::Pvcs, std::move(name), std::move(ns), Json{{"status", {{"phase", phase}}}});
    };
    // Unbound gives an Error and, unmounted, a Warning; Bound only the Warning.
    s.lists[K::Pvcs] = {claim("web", "a", "Pending"), claim("x", "a", "Bound"), claim("db", "b", "Pending"),
                        claim("api", "a", "Pending"), claim("c", std::nullopt, "Lost")};
    auto r = run_cluster_checks(s, nullptr, std::nullopt);
    std::vector<std::string> order;
    // A missing namespace is printed as "-", so it can be told from an empty one.
    for (const auto& f : r.sections.at(0).findings) order.push_back(f.ns.value_or("-") + "/" + f.name + ":" + f.title);
    // Severity comes first, so the four errors stand before all five warnings. Within each group a
    // missing namespace precedes the named ones, and names decide last: in "a", api comes before
    // web. The claim c appears twice, since a lost claim is also unmounted.
    EXPECT_EQ(order, (std::vector<std::string>{"-/c:Lost its volume", "a/api:Unbound (Pending)", "a/web:Unbound (Pending)",
                                               "b/db:Unbound (Pending)", "-/c:Not mounted by any pod",
                                               "a/api:Not mounted by any pod", "a/web:Not mounted by any pod",
                                               "a/x:Not mounted by any pod", "b/db:Not mounted by any pod"}));
}

TEST(ClusterChecks, ScopeKeepsOneNamespaceButIndexesAll) {
    ClusterSnapshot s;
    // A node has no namespace, so its section appears in the full report and drops out once a
    // scope is set.
    s.lists[K::Nodes] = {row(K::Nodes, "n1", std::nullopt, Json::object(), "NotReady")};
    s.lists[K::Pods] = {healthy_pod("a", "shop"), healthy_pod("b", "other")};
    // A pod in "other" uses the config map of "other"; the shop map is unused.
    s.lists[K::Pods][1].object.edit()["spec"]["volumes"] = Json::array({{{"configMap", {{"name", "cfg"}}}}});
    // Both maps are called "cfg", so a lookup by name alone would take the shop map for used.
    s.lists[K::ConfigMaps] = {row(K::ConfigMaps, "cfg", "other"), row(K::ConfigMaps, "cfg", "shop")};
    auto all = run_cluster_checks(s, nullptr, std::nullopt);
    EXPECT_EQ(all.sections.front().kind, K::Nodes);
    auto shop = run_cluster_checks(s, nullptr, std::string("shop"));
    // Only the pods and config maps of the shop remain.
    ASSERT_EQ(shop.sections.size(), 2u);
    EXPECT_EQ(shop.sections[0].kind, K::Pods);
    EXPECT_EQ(shop.sections[0].objects, 1u);
    EXPECT_EQ(titles(shop.sections[1].findings), (std::vector<std::string>{"Not used by any pod"}));
    auto other = run_cluster_checks(s, nullptr, std::string("other"));
    // The same check finds the other map used, because its own namespace's pod mounts it.
    EXPECT_TRUE(other.sections[1].findings.empty());
    // A namespace that holds none of the objects gives no sections, rather than sections with zero
    // objects.
    EXPECT_TRUE(run_cluster_checks(s, nullptr, std::string("nowhere")).sections.empty());
}

// A big cluster's pods are checked in several parts at once: the section
// must equal each pod checked on its own, sorted stably by severity,
// namespace and name, and every pod's references must count.
TEST(ClusterChecks, ManyPodsMatchOnePodAtATime) {
    ClusterSnapshot s;
    auto& pods = s.lists[K::Pods];
    for (int i = 0; i < 2100; ++i) {
        // Names and namespaces out of order, some (namespace, name) twice.
        const int n = (i * 7919) % 1500;
        auto pod = healthy_pod("p-" + std::to_string(n), "ns-" + std::to_string(n % 5));
        // The reference leads into this pod's JSON, so its edits must come before the pod is moved
        // into the list.
        auto& c = pod.object.edit()["spec"]["containers"][0];
        // The divisors 3, 4, 11 and 13 share no factor, so the changes meet in many combinations
        // and pods end up with different worst severities.
        if (i % 3 == 0) c["image"] = "nginx";
        if (i % 4 == 0) c.erase("livenessProbe");
        if (i % 11 == 0) pod.status = "Pending";
        // The counts run from 4 to 12, above the 3 restarts at which the pod check begins to
        // report.
        if (i % 13 == 0) pod.object.edit()["status"]["containerStatuses"][0]["restartCount"] = 4 + i % 9;
        pods.push_back(std::move(pod));
    }
    // Only the last pod mounts the map, and only the first pod uses the account.
    pods.back().object.edit()["spec"]["volumes"] = Json::array({{{"configMap", {{"name", "cfg"}}}}});
    // The two users stand at opposite ends of the list, so references gathered from its first and
    // its last part must both reach the index.
    pods.front().object.edit()["spec"]["serviceAccountName"] = "robot";
    // Each object takes the namespace of the pod that uses it, since references only count within
    // a namespace.
    s.lists[K::ConfigMaps] = {row(K::ConfigMaps, "cfg", pods.back().ns)};
    s.lists[K::ServiceAccounts] = {row(K::ServiceAccounts, "robot", pods.front().ns)};

    // One pass over all the pods, and one over a single namespace, where the parts hold fewer pods
    // that count.
    for (const auto& scope : {std::optional<std::string>(), std::optional<std::string>("ns-2")}) {
        std::vector<Finding> expected;
        std::uint64_t objects = 0, half_points = 0;
        for (const auto& pod : pods) {
            if (scope && pod.ns != scope) continue;
            std::vector<Finding> own;
            check_pod(pod, own);
            // Starting at Info gives a pod without findings the same two half points as one with
            // only Info findings.
            Severity worst = Severity::Info;
            for (const auto& f : own) worst = std::max(worst, f.severity);
            ++objects;
            // Only the worst finding counts, so three warnings cost a pod no more than one.
            half_points += worst == Severity::Info ? 2 : worst == Severity::Warning ? 1 : 0;
            expected.insert(expected.end(), own.begin(), own.end());
        }
        // A higher severity value is worse and goes first. Stability keeps pods of equal name in
        // list order and each pod's findings in the order its check made them.
        std::stable_sort(expected.begin(), expected.end(), [](const Finding& a, const Finding& b) {
            if (a.severity != b.severity) return a.severity > b.severity;
            if (a.ns != b.ns) return a.ns < b.ns;
            return a.name < b.name;
        });
        const auto report = run_cluster_checks(s, nullptr, scope);
        ASSERT_GE(report.sections.size(), 1u);
        const auto& section = report.sections[0];
        ASSERT_EQ(section.kind, K::Pods);
        EXPECT_EQ(section.objects, objects);
        // Adding half the divisor rounds to the nearest whole number: 1 half point over 3 objects
        // gives 103 / 6, which is 17, where plain division would give 16.
        EXPECT_EQ(section.score, (half_points * 100 + objects) / (2 * objects));
        // Compared as one boolean, so a failure prints the scope and not thousands of findings.
        EXPECT_TRUE(section.findings == expected) << (scope ? *scope : "all namespaces");
        // The map and the account are used, whatever the scope.
        for (std::size_t i = 1; i < report.sections.size(); ++i) EXPECT_TRUE(report.sections[i].findings.empty());
    }
}

TEST(ClusterChecks, ReferenceIndex) {
    ClusterSnapshot s;
    // Nested braces of key and value pairs become JSON objects, while arrays are spelled out with
    // Json::array to avoid being read as objects.
    auto sts = row(K::StatefulSets, "db", "default",
                   Json{{"spec", {{"replicas", 3}, {"volumeClaimTemplates", Json::array({{{"metadata", {{"name", "data"}}}}})}}}});
    // With zero replicas the first claim is still expected to count as used, as it would be
    // mounted again after scaling up.
    auto zero = row(K::StatefulSets, "q", "default",
                    Json{{"spec", {{"replicas", 0}, {"volumeClaimTemplates", Json::array({{{"metadata", {{"name", "d"}}}}})}}}});
    s.lists[K::StatefulSets] = {sts, zero};
    // The pod names no service account, which counts as using the one called "default" in its
    // namespace.
    s.lists[K::Pods] = {row(K::Pods, "p", "default", Json{{"spec", Json::object()}})};
    // The pod spec of a cron job lies two templates deep, under jobTemplate and then template.
    s.lists[K::CronJobs] = {row(K::CronJobs, "cj", "default",
                                Json{{"spec", {{"jobTemplate", {{"spec", {{"template", {{"spec",
                                     {{"volumes", Json::array({{{"configMap", {{"name", "cron-cfg"}}}}})}}}}}}}}}}}})};
    // The 7 is not an object; it must be skipped without losing the secret before it.
    s.lists[K::Ingresses] = {row(K::Ingresses, "ing", "default", Json{{"spec", {{"tls", Json::array({{{"secretName", "tls"}}, 7})}}}})};
    // A pull secret named only by a service account counts as used, though no pod mentions it.
    s.lists[K::ServiceAccounts] = {
        row(K::ServiceAccounts, "sa", "default", Json{{"imagePullSecrets", Json::array({{{"name", "pull"}}})}})};
    const auto index = build_reference_index(s);
    using P = std::pair<std::string, std::string>;
    // Claim names are made of template, set and ordinal: "data", "db" and 0 to 2 for three
    // replicas.
    for (const char* c : {"data-db-0", "data-db-1", "data-db-2", "d-q-0"}) EXPECT_TRUE(index.claims.contains(P{"default", c})) << c;
    // Ordinals start at 0, so the third replica has number 2 and a claim numbered 3 is left over.
    EXPECT_FALSE(index.claims.contains(P{"default", "data-db-3"}));
    EXPECT_TRUE(index.service_accounts.contains(P{"default", "default"}));
    EXPECT_TRUE(index.config_maps.contains(P{"default", "cron-cfg"}));
    EXPECT_TRUE(index.secrets.contains(P{"default", "tls"}));
    EXPECT_TRUE(index.secrets.contains(P{"default", "pull"}));
}

TEST(ClusterChecks, PodChecks) {
    struct Case {
        // The change is applied to a new healthy pod, and the expected list holds all findings in
        // order, so an extra one fails too.
        std::string name;
        std::function<void(ResourceRow&)> change;
        std::vector<std::string> expected;
    };
    // Returns a reference into the pod's own JSON; without the explicit return type the lambda
    // would hand back a copy and the edits would be lost.
    auto container = [](ResourceRow& p) -> Json& { return p.object.edit()["spec"]["containers"][0]; };
    // The colon in "registry:5000/app" belongs to the port, so the image has no tag, while a
    // digest needs none. An empty quantity counts as no request, and resources of the wrong type
    // count as missing both requests and limits. Restarts are reported from 3 on; 2 are quiet.
    std::vector<Case> cases{
        {"healthy", [](ResourceRow&) {}, {}},
        {"crash loop", [](ResourceRow& p) { p.status = "CrashLoopBackOff"; }, {"CrashLoopBackOff"}},
        {"pending", [](ResourceRow& p) { p.status = "Pending"; }, {"Pending"}},
        {"not ready once",
         [](ResourceRow& p) {
             // The condition and the container status below report the same trouble, and one
             // finding must come of it, not two.
             p.conditions = {{"Ready", "False", "", ""}};
             p.object.edit()["status"]["containerStatuses"][0]["ready"] = false;
         },
         {"Running but not ready"}},
        {"untagged", [&](ResourceRow& p) { container(p)["image"] = "nginx"; }, {"No image tag [app]"}},
        {"latest", [&](ResourceRow& p) { container(p)["image"] = "nginx:latest"; }, {"Uses the latest tag [app]"}},
        {"registry port", [&](ResourceRow& p) { container(p)["image"] = "registry:5000/app"; }, {"No image tag [app]"}},
        {"digest", [&](ResourceRow& p) { container(p)["image"] = "app@sha256:abc"; }, {}},
        {"privileged", [&](ResourceRow& p) { container(p)["securityContext"]["privileged"] = true; }, {"Privileged [app]"}},
        {"pod user wins over container non-root false",
         [&](ResourceRow& p) {
             container(p)["securityContext"] = {{"runAsNonRoot", false}};
             // A user other than 0 settles the matter, even though the container doesn't ask for
             // non-root.
             p.object.edit()["spec"]["securityContext"] = {{"runAsUser", 1000}};
         },
         {}},
        {"root user",
         [&](ResourceRow& p) {
             // The container's own user 0 wins over the pod's wish for non-root.
             container(p)["securityContext"] = {{"runAsUser", 0}};
             p.object.edit()["spec"]["securityContext"] = {{"runAsNonRoot", true}};
         },
         {"May run as root [app]"}},
        {"nothing set", [&](ResourceRow& p) { container(p).erase("securityContext"); }, {"May run as root [app]"}},
        {"empty requests", [&](ResourceRow& p) { container(p)["resources"]["requests"] = {{"cpu", ""}}; },
         {"No resource requests [app]"}},
        {"resources wrong type", [&](ResourceRow& p) { container(p)["resources"] = "lots"; },
         {"No resource requests [app]", "No resource limits [app]"}},
        {"no probes", [&](ResourceRow& p) { container(p).erase("livenessProbe"), container(p).erase("readinessProbe"); },
         {"No probes [app]"}},
        {"completed pod skips probes",
         [&](ResourceRow& p) {
             // A finished pod needs no probes, but its image is still checked.
             p.status = "Completed";
             container(p).erase("livenessProbe");
             container(p)["image"] = "nginx";
         },
         {"No image tag [app]"}},
        {"restarts", [](ResourceRow& p) { p.object.edit()["status"]["containerStatuses"][0]["restartCount"] = 10; },
         {"10 restarts [app]"}},
        {"three restarts", [](ResourceRow& p) { p.object.edit()["status"]["containerStatuses"][0]["restartCount"] = 3; },
         {"3 restarts [app]"}},
        {"two restarts", [](ResourceRow& p) { p.object.edit()["status"]["containerStatuses"][0]["restartCount"] = 2; }, {}},
        {"init container: image, privilege, root only",
         [](ResourceRow& p) {
             // This init container also has no resources and no probes, which are asked of
             // ordinary containers only.
             p.object.edit()["spec"]["initContainers"] = Json::array({{{"name", "init"}, {"image", "busybox"}}});
         },
         {"No image tag [init]", "May run as root [init]"}},
        {"entry that is no object is checked as an empty container",
         [](ResourceRow& p) { p.object.edit()["spec"]["containers"].push_back("side"); },
         {"May run as root [container]", "No resource requests [container]", "No resource limits [container]",
          "No probes [container]"}},
        {"wrong types everywhere",
         [](ResourceRow& p) {
             // Lists of the wrong type are read as empty, so there are no containers to complain
             // about.
             p.object.edit()["spec"] = {{"containers", "x"}, {"initContainers", 3}, {"securityContext", "y"}};
             // The count "9" is a string and is not taken for a number, or it would report
             // restarts.
             p.object.edit()["status"] = {{"containerStatuses", Json::array({1, "a", {{"restartCount", "9"}}})}};
         },
         {}},
    };
    for (const auto& c : cases) {
        // A new pod for each case keeps one case's edits out of the next.
        auto pod = healthy_pod("p");
        c.change(pod);
        EXPECT_EQ(run_one([&](auto& out) { check_pod(pod, out); }), c.expected) << c.name;
    }
}

TEST(ClusterChecks, WorkloadChecks) {
    auto deploy = [](std::optional<int> desired, std::optional<int> ready) {
        // The labels sit in the pod template, which is where a disruption budget has to match
        // them.
        auto d = row(K::Deployments, "web", "shop",
                     Json{{"spec", {{"template", {{"metadata", {{"labels", {{"app", "web"}, {"tier", "front"}}}}}}}}}});
        d.desired = desired;
        d.ready = ready;
        return d;
    };
    auto run = [](const ResourceRow& w, const PdbList* pdbs) {
        return run_one([&](auto& out) { check_replicated_workload(w, pdbs, out); });
    };
    // The number shown is the difference, 3 - 1; with none ready the title changes and gives both
    // counts.
    EXPECT_EQ(run(deploy(3, 1), nullptr), (std::vector<std::string>{"2 of 3 replicas unavailable"}));
    EXPECT_EQ(run(deploy(3, 0), nullptr), (std::vector<std::string>{"No replicas available (0/3)"}));
    // Zero wanted is reported as such, and not as zero available.
    EXPECT_EQ(run(deploy(0, 0), nullptr), (std::vector<std::string>{"Scaled to zero"}));
    // A missing wanted count is taken as 1 and a missing ready count as 0.
    EXPECT_EQ(run(deploy(std::nullopt, std::nullopt), nullptr), (std::vector<std::string>{"No replicas available (0/1)"}));

    // A null pointer and an empty list differ: the cases above pass null and get no budget
    // finding, while an empty list says that there are no budgets.
    const PdbList none;
    // The budget names one of the template's two labels, and that is enough to cover the workload.
    const PdbList covering{Json{{"metadata", {{"namespace", "shop"}}}, {"spec", {{"selector", {{"matchLabels", {{"app", "web"}}}}}}}}};
    const PdbList elsewhere{Json{{"metadata", {{"namespace", "x"}}}, {"spec", {{"selector", {{"matchLabels", {{"app", "web"}}}}}}}}};
    // A selector without labels is taken to cover nothing.
    const PdbList empty_selector{Json{{"metadata", {{"namespace", "shop"}}}, {"spec", {{"selector", {{"matchLabels", Json::object()}}}}}}};
    EXPECT_EQ(run(deploy(2, 2), &none), (std::vector<std::string>{"No PodDisruptionBudget"}));
    EXPECT_EQ(run(deploy(2, 2), &covering), (std::vector<std::string>{}));
    EXPECT_EQ(run(deploy(2, 2), &elsewhere), (std::vector<std::string>{"No PodDisruptionBudget"}));
    EXPECT_EQ(run(deploy(2, 2), &empty_selector), (std::vector<std::string>{"No PodDisruptionBudget"}));
    // A single replica is not asked to have a budget.
    EXPECT_EQ(run(deploy(1, 1), &none), (std::vector<std::string>{}));

    auto ds = [](Json status) { return row(K::DaemonSets, "ds", "default", Json{{"status", status}}); };
    auto run_ds = [](const ResourceRow& d) { return run_one([&](auto& out) { check_daemon_set(d, out); }); };
    // A missing ready count draws no finding, whereas the explicit 0 below does.
    EXPECT_EQ(run_ds(ds({{"desiredNumberScheduled", 4}})), (std::vector<std::string>{}));
    EXPECT_EQ(run_ds(ds({{"desiredNumberScheduled", 4}, {"numberReady", 1}})),
              (std::vector<std::string>{"3 of 4 pods not ready"}));
    // Misplaced pods are reported on their own, beside the finding about readiness.
    EXPECT_EQ(run_ds(ds({{"desiredNumberScheduled", 2}, {"numberReady", 0}, {"numberMisscheduled", 1}})),
              (std::vector<std::string>{"No pods ready (0/2)", "Pods on nodes they shouldn't be on"}));
    // Neither the string nor the fraction is accepted as a count, so there is nothing to compare.
    EXPECT_EQ(run_ds(ds({{"desiredNumberScheduled", "4"}, {"numberReady", 1.5}})), (std::vector<std::string>{}));
}

TEST(ClusterChecks, ServicesAndIngresses) {
    auto svc = [](Json spec) { return row(K::Services, "web", "shop", Json{{"spec", spec}}); };
    // With 0 the object and its subset still exist but list no addresses, which is not the same as
    // having no endpoints object.
    auto endpoints = [](int ready) {
        Json addresses = Json::array();
        for (int i = 0; i < ready; ++i) addresses.push_back({{"ip", "10.0.0.1"}});
        return row(K::Endpoints, "web", "shop", Json{{"subsets", Json::array({{{"addresses", addresses}}})}});
    };
    struct Case {
        std::string name;
        Json spec;
        bool pod;
        // Empty means that the snapshot gets no endpoints object at all.
        std::optional<int> ready;
        std::vector<std::string> expected;
    };
    const Json selector = {{"selector", {{"app", "web"}}}};
    // A selector without matching pods is reported even when addresses exist. With a selector, a
    // missing endpoints object is not held against the service; without one, addresses are the
    // only sign of a target and their lack is reported. A selector of the wrong type is treated as
    // none.
    for (const Case& c : std::vector<Case>{
             {"external name", {{"type", "ExternalName"}}, false, std::nullopt, {}},
             {"selects nothing", selector, false, 2, {"Selector matches no pods"}},
             {"not ready endpoints", selector, true, 0, {"No ready endpoints"}},
             {"no endpoints object", selector, true, std::nullopt, {}},
             {"ready", selector, true, 1, {}},
             {"no selector with address", Json::object(), false, 1, {}},
             {"no selector, no address", Json::object(), false, 0, {"No selector and no endpoints"}},
             {"selector of wrong type", {{"selector", "app=web"}}, false, std::nullopt, {"No selector and no endpoints"}},
         }) {
        ClusterSnapshot s;
        // The second pod has the same labels in another namespace, next to the one the service
        // should find.
        if (c.pod) s.lists[K::Pods] = {healthy_pod("p", "shop", {{"app", "web"}}), healthy_pod("q", "other", {{"app", "web"}})};
        if (c.ready) s.lists[K::Endpoints] = {endpoints(*c.ready)};
        const auto service = svc(c.spec);
        EXPECT_EQ(run_one([&](auto& out) { check_service(s, service, out); }), c.expected) << c.name;
    }

    ClusterSnapshot s;
    // Two paths lead to the same service, so a missing service must still be reported once.
    auto ing = row(K::Ingresses, "ing", "shop",
                   Json{{"spec",
                         {{"rules", Json::array({{{"http", {{"paths", Json::array({{{"backend", {{"service", {{"name", "web"}}}}}},
                                                                                  {{"backend", {{"service", {{"name", "web"}}}}}}})}}}}})},
                          {"tls", Json::array({{{"secretName", "cert"}}})}}}});
    // The snapshot has no services or secrets listed, and an absent list proves nothing missing.
    EXPECT_EQ(run_one([&](auto& out) { check_ingress(s, ing, out); }), (std::vector<std::string>{}));
    // Now both lists exist, with other names in them, so the two references can be judged.
    s.lists[K::Services] = {row(K::Services, "api", "shop")};
    s.lists[K::Secrets] = {row(K::Secrets, "other", "shop")};
    EXPECT_EQ(run_one([&](auto& out) { check_ingress(s, ing, out); }),
              (std::vector<std::string>{"Service web not found [web]", "TLS secret cert not found [cert]"}));
}

TEST(ClusterChecks, ConfigurationStorageAndAccounts) {
    ReferenceIndex index;
    // The index is filled by hand, which leaves the scan of pods out of these cases.
    index.secrets.emplace("default", "used");
    auto run_cm = [&](const ResourceRow& r) { return run_one([&](auto& out) { check_config_map(index, r, out); }); };
    // These three are exempt by name or namespace; the plain "x" in the default namespace shows
    // the finding they avoid.
    EXPECT_TRUE(run_cm(row(K::ConfigMaps, "kube-root-ca.crt")).empty());
    EXPECT_TRUE(run_cm(row(K::ConfigMaps, "lock-leader")).empty());
    EXPECT_TRUE(run_cm(row(K::ConfigMaps, "x", "kube-public")).empty());
    EXPECT_EQ(run_cm(row(K::ConfigMaps, "x")), (std::vector<std::string>{"Not used by any pod"}));

    auto run_secret = [&](const ResourceRow& r) { return run_one([&](auto& out) { check_secret(index, r, out); }); };
    // Helm releases, account tokens and owned secrets are used by something other than a pod, so
    // the index isn't asked about them.
    EXPECT_TRUE(run_secret(row(K::Secrets, "h", "default", Json{{"type", "helm.sh/release.v1"}})).empty());
    EXPECT_TRUE(run_secret(row(K::Secrets, "t", "default", Json{{"type", "kubernetes.io/service-account-token"}})).empty());
    EXPECT_TRUE(run_secret(row(K::Secrets, "o", "default",
                               Json{{"metadata", {{"ownerReferences", Json::array({{{"kind", "X"}, {"name", "y"}}})}}}}))
                    .empty());
    EXPECT_TRUE(run_secret(row(K::Secrets, "used")).empty());
    // A type that isn't a string matches none of the exempt types and doesn't throw.
    EXPECT_EQ(run_secret(row(K::Secrets, "lonely", "default", Json{{"type", 5}})),
              (std::vector<std::string>{"Not used by any pod, ingress or service account"}));

    auto run_sa = [&](const ResourceRow& r) { return run_one([&](auto& out) { check_service_account(index, r, out); }); };
    // The account called "default" is exempt whatever its namespace, and accounts in kube-system
    // are exempt whatever their name.
    EXPECT_TRUE(run_sa(row(K::ServiceAccounts, "default", "x")).empty());
    EXPECT_TRUE(run_sa(row(K::ServiceAccounts, "ctl", "kube-system")).empty());
    EXPECT_EQ(run_sa(row(K::ServiceAccounts, "ci")), (std::vector<std::string>{"Not used by any pod"}));

    ClusterSnapshot s;
    auto hpa = [](Json spec, Json status) { return row(K::Hpas, "h", "default", Json{{"spec", spec}, {"status", status}}); };
    auto run_hpa = [&](const ResourceRow& r) { return run_one([&](auto& out) { check_autoscaler(s, r, out); }); };
    // Reaching the limit is enough; the count need not go beyond it.
    EXPECT_EQ(run_hpa(hpa({{"maxReplicas", 5}}, {{"currentReplicas", 5}})), (std::vector<std::string>{"At max replicas (5)"}));
    const Json target = {{"scaleTargetRef", {{"kind", "Deployment"}, {"name", "api"}}}};
    EXPECT_TRUE(run_hpa(hpa(target, Json::object())).empty());  // no deployments at all
    s.lists[K::Deployments] = {row(K::Deployments, "web")};
    // Once a deployment is listed, a target that isn't among them is known to be missing.
    EXPECT_EQ(run_hpa(hpa(target, Json::object())), (std::vector<std::string>{"Deployment api not found [api]"}));
}

TEST(ClusterChecks, NodeChecks) {
    auto node = [](Json conditions, std::string status = "Ready") {
        return row(K::Nodes, "n", std::nullopt, Json{{"status", {{"conditions", conditions}}}}, std::move(status));
    };
    auto run = [](const ResourceRow& n) { return run_one([&](auto& out) { check_node(n, out); }); };
    // "Unknown" counts as not ready, and the condition decides although the row's status says
    // "Ready".
    EXPECT_EQ(run(node(Json::array({{{"type", "Ready"}, {"status", "Unknown"}}}))), (std::vector<std::string>{"Not ready"}));
    // Without a Ready condition the row's status is used instead.
    EXPECT_EQ(run(node(Json::array(), "NotReady")), (std::vector<std::string>{"Status NotReady"}));
    // The meaning of True depends on the type: good for Ready, a finding for MemoryPressure.
    EXPECT_EQ(run(node(Json::array({{{"type", "Ready"}, {"status", "True"}}, {{"type", "MemoryPressure"}, {"status", "True"}}}))),
              (std::vector<std::string>{"MemoryPressure"}));
    auto cordoned = node(Json::array({{{"type", "Ready"}, {"status", "True"}}}));
    // The node was built without a spec; indexing the editable JSON creates it.
    cordoned.object.edit()["spec"]["unschedulable"] = true;
    // The first and third values are the CPU and memory percentages. 93.6 is shown rounded as 94,
    // and exactly 90 already counts as high.
    cordoned.usage = RowUsage{93.6f, 0, 90.0f, 0, 0, 0};
    EXPECT_EQ(run(cordoned), (std::vector<std::string>{"Cordoned", "CPU at 94%", "Memory at 90%"}));
    // Conditions of the wrong type are read as none, and the default status "Ready" then leaves
    // nothing to report.
    EXPECT_EQ(run(node("not an array")), (std::vector<std::string>{}));
}

TEST(ClusterChecks, FindingFilter) {
    // The fields are filled by position, and their mixed case shows which ones are lowered before
    // the search.
    Finding f{"Web-1", "k", "No Probes", std::string("Shop"), std::string("App"), Severity::Warning, K::Pods};
    EXPECT_TRUE(finding_passes_filter(f, Severity::Info, ""));
    // The severity limit includes its own level.
    EXPECT_TRUE(finding_passes_filter(f, Severity::Warning, ""));
    EXPECT_FALSE(finding_passes_filter(f, Severity::Error, ""));
    // The query must already be in lower case; it is the finding's name, title and detail that are
    // lowered.
    EXPECT_TRUE(finding_passes_filter(f, Severity::Info, "web"));
    EXPECT_TRUE(finding_passes_filter(f, Severity::Info, "probes"));
    EXPECT_TRUE(finding_passes_filter(f, Severity::Info, "app"));
    EXPECT_TRUE(finding_passes_filter(f, Severity::Info, "Shop"));   // the namespace as it is
    EXPECT_FALSE(finding_passes_filter(f, Severity::Info, "shop"));  // a lower-cased query misses it
    EXPECT_FALSE(finding_passes_filter(f, Severity::Info, "k"));     // not the key
    // The results are positions in the given list, not copies, so they hold only while that list
    // is unchanged.
    EXPECT_EQ(matching_finding_indices({f, f}, Severity::Info, "web"), (std::vector<std::size_t>{0, 1}));
}

TEST(ObjectReferences, Readers) {
    // Names come from volumes, projected sources, init and ephemeral containers and pull secrets.
    // The bare 7 and the numeric name are junk that must be skipped.
    const Json pod = {{"spec",
                       {{"volumes", Json::array({{{"configMap", {{"name", "cfg"}}}},
                                                 {{"secret", {{"secretName", "b"}}}},
                                                 {{"persistentVolumeClaim", {{"claimName", "data"}}}},
                                                 {{"projected", {{"sources", Json::array({{{"secret", {{"name", "a"}}}}})}}}},
                                                 7})},
                        {"initContainers", Json::array({{{"envFrom", Json::array({{{"configMapRef", {{"name", "cfg"}}}}})}}})},
                        {"ephemeralContainers",
                         Json::array({{{"env", Json::array({{{"valueFrom", {{"secretKeyRef", {{"name", "a-1"}}}}}}})}}})},
                        {"imagePullSecrets", Json::array({{{"name", "pull"}}, {{"name", 3}}})},
                        {"serviceAccount", "old"}}}};
    const auto refs = pod_spec_references(pod);
    // The map is named by a volume and by an init container, yet it is listed once.
    EXPECT_EQ(refs.config_maps, (std::vector<std::string>{"cfg"}));
    // The secrets come back sorted and not in the order they were found.
    EXPECT_EQ(refs.secrets, (std::vector<std::string>{"a", "a-1", "b", "pull"}));
    EXPECT_EQ(refs.claims, (std::vector<std::string>{"data"}));
    // The older key "serviceAccount" is read here, as "serviceAccountName" is absent.
    EXPECT_EQ(refs.service_account, "old");
    EXPECT_EQ(pod_spec_references(Json{{"spec", "x"}}), PodSpecRefs{});
    EXPECT_EQ(pod_spec_references(Json::array()), PodSpecRefs{});

    const Json ing = {{"spec",
                       {{"defaultBackend", {{"service", {{"name", "web"}}}}},
                        {"rules", Json::array({{{"http", {{"paths", Json::array({{{"backend", {{"service", {{"name", "web"}}}}}},
                                                                               {{"backend", {{"resource", {{"name", "r"}}}}}}})}}}},
                                               "junk"})}}}};
    // Repeats are kept, one for the default backend and one for the path; the resource backend and
    // the stray string add nothing.
    EXPECT_EQ(ingress_backend_services(ing), (std::vector<std::string>{"web", "web"}));

    auto owned = row(K::Pods, "p", "default", Json{{"metadata", {{"ownerReferences", Json::array({{{"kind", "ReplicaSet"}, {"name", "rs"}}})}}}});
    EXPECT_TRUE(is_owned_by(owned, "ReplicaSet", "rs"));
    // The row's text now disagrees with the object's owner list, which shows that the text is
    // ignored while a list exists.
    owned.owner = "Job/j";  // the list decides alone
    EXPECT_FALSE(is_owned_by(owned, "Job", "j"));
    auto by_text = row(K::Pods, "q");
    by_text.owner = "Deployment/web";
    EXPECT_TRUE(is_owned_by(by_text, "Deployment", "web"));
    // The text is compared whole and by case, so neither another case nor the start of a name is
    // enough.
    EXPECT_FALSE(is_owned_by(by_text, "deployment", "web"));
    EXPECT_FALSE(is_owned_by(by_text, "Deployment", "we"));
}

}  // namespace
}  // namespace kelmo::kube
