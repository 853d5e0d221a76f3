/*
 * These tests pin how rows of different kinds are tied to one another and how small texts and Argo
 * groups are built. One builder turns JSON text into an event row; others make app summaries and
 * print a group as one string, so order shows in a single comparison. Many cases come in pairs
 * that differ in one value, which shows which rule decided. The path test works on real files in a
 * temporary folder and removes them at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>

#include "kube/catalog/argo_groups.h"
#include "kube/catalog/object_matching.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// The JSON is parsed as written, and a malformed literal throws instead of giving an empty object.
ResourceRow event(const char* name, const char* object) {
    ResourceRow r;
    r.name = name;
    r.object = Json::parse(object);
    return r;
}

TEST(ObjectMatching, EventsConcernObjects) {
    const auto ev = event("web-1.17a", R"({"involvedObject":{"name":"web-1","namespace":"prod","kind":"Pod"}})");
    EXPECT_TRUE(event_concerns_object(ev, {"web-1", "prod", "Pod"}));
    // The event's own name starts with "web-1.", yet the differing namespace refuses it: a
    // readable reference decides without the name rule.
    EXPECT_FALSE(event_concerns_object(ev, {"web-1", "staging", "Pod"}));
    // An empty kind in the query accepts any kind, and a missing namespace below does the same for
    // namespaces.
    EXPECT_TRUE(event_concerns_object(ev, {"web-1", "prod", ""}));
    EXPECT_FALSE(event_concerns_object(ev, {"web-1", "prod", "Deployment"}));
    EXPECT_TRUE(event_concerns_object(ev, {"web-1", std::nullopt, "Pod"}));
    // Names compare whole, so "web" does not take in the events of "web-1".
    EXPECT_FALSE(event_concerns_object(ev, {"web", std::nullopt, ""}));

    // Without a reference the event's name is used: "web-1.17a2b3" is read as an event of "web-1".
    EXPECT_TRUE(event_concerns_object(event("web-1.17a2b3", "{}"), {"web-1", std::nullopt, ""}));
    // An empty query name accepts even an event whose name shares nothing with it.
    EXPECT_TRUE(event_concerns_object(event("x", "{}"), {"", std::nullopt, ""}));
    // "regarding" is read only when "involvedObject" is absent; a bad reference concerns nothing.
    EXPECT_TRUE(event_concerns_object(event("e", R"({"regarding":{"name":"pods/web-1"}})"), {"web-1", "prod", "Pod"}));
    // The null still counts as present, so neither "regarding" nor the event name "web-1.x" is
    // tried.
    EXPECT_FALSE(event_concerns_object(event("web-1.x", R"({"involvedObject":null,"regarding":{"name":"web-1"}})"),
                                       {"web-1", std::nullopt, ""}));
    EXPECT_FALSE(event_concerns_object(event("web-1.x", R"({"involvedObject":{"name":3}})"), {"web-1", std::nullopt, ""}));
    // A "Kind/name" reference without a kind key: the prefix is the kind.
    const auto prefixed = event("e", R"({"involvedObject":{"name":"Deployment/api","namespace":"prod"}})");
    EXPECT_TRUE(event_concerns_object(prefixed, {"api", "prod", "Deployment"}));
    EXPECT_FALSE(event_concerns_object(prefixed, {"api", "prod", "Service"}));
    EXPECT_TRUE(event_concerns_object(prefixed, {"api", "prod", ""}));
    // A uid on both sides decides; on one side only, the name rule does.
    const auto of_uid = event("e", R"({"involvedObject":{"name":"web-0","namespace":"prod","kind":"Pod","uid":"u-2"}})");
    EXPECT_TRUE(event_concerns_object(of_uid, {"web-0", "prod", "Pod", "u-2"}));
    EXPECT_FALSE(event_concerns_object(of_uid, {"web-0", "prod", "Pod", "u-1"})) << "the predecessor of that name";
    EXPECT_TRUE(event_concerns_object(of_uid, {"web-0", "prod", "Pod", ""}));
    // This event carries no uid, so "u-9" cannot refuse it and the matching name, namespace and
    // kind do.
    EXPECT_TRUE(event_concerns_object(ev, {"web-1", "prod", "Pod", "u-9"}));
}

TEST(ObjectMatching, PodsOnNodes) {
    ResourceRow node;
    node.name = "worker-1.example.com";
    ResourceRow pod;
    pod.object = Json::parse(R"({"spec":{"nodeName":"worker-1"}})");
    pod.status = "Running";
    // The node's full host name and the pod's short one match, because the short name ends where
    // the first dot stands.
    EXPECT_TRUE(pod_runs_on_node(node, pod));
    for (const char* done : {"Failed", "Succeeded", "Completed"}) {
        pod.status = done;
        EXPECT_FALSE(pod_runs_on_node(node, pod)) << done;
    }
    // The loop left the status at "Completed", which would refuse the pod by itself; "Pending"
    // makes the next result depend on the node name alone.
    pod.status = "Pending";
    node.name = "worker-10";
    EXPECT_FALSE(pod_runs_on_node(node, pod));
    node.name = "worker-1";
    EXPECT_TRUE(pod_runs_on_node(node, pod));
    // A pod without a node name runs nowhere, though its status and the node would otherwise fit.
    pod.object = Json::parse(R"({"spec":{}})");
    EXPECT_FALSE(pod_runs_on_node(node, pod));
}

TEST(ObjectMatching, TextRules) {
    // With both references present only the config map is shown; a missing "optional" reads as
    // false.
    EXPECT_EQ(env_from_source_line(Json::parse(R"({"configMapRef":{"name":"cfg"},"secretRef":{"name":"s"}})")),
              "cfg  ConfigMap  Optional: false");
    EXPECT_EQ(env_from_source_line(Json::parse(R"({"secretRef":{"name":"s","optional":true}})")), "s  Secret  Optional: true");
    // A config map reference without a name is passed over, and the secret gets its turn.
    EXPECT_EQ(env_from_source_line(Json::parse(R"({"configMapRef":{},"secretRef":{"name":"s"}})")), "s  Secret  Optional: false");
    EXPECT_EQ(env_from_source_line(Json::parse(R"({"prefix":"X_"})")), std::nullopt);

    EXPECT_EQ(endpoint_address_text(Json::parse(R"({"hostname":"db-0","ip":"10.0.0.1"})")), "db-0");
    EXPECT_EQ(endpoint_address_text(Json::parse(R"({"ip":"10.0.0.1"})")), "10.0.0.1");
    // The null host name is present, so the address is not used in its place and the result is
    // empty.
    EXPECT_EQ(endpoint_address_text(Json::parse(R"({"hostname":null,"ip":"10.0.0.1"})")), std::nullopt);

    // Members that aren't strings are dropped whole, and the rest keep the order of the object.
    EXPECT_EQ(string_members(Json::parse(R"({"b":"1","a":2,"c":"x"})")), (TextPairs{{"b", "1"}, {"c", "x"}}));

    // Lowering and replacing give "node-01-example"; cutting at 8 leaves "node-01-", and the
    // trailing hyphen stays.
    EXPECT_EQ(dns_label_text("Node_01.Example", 8), "node-01-");
    EXPECT_EQ(dns_label_text("Node_01.Example", 100), "node-01-example");
    // The first letter takes two bytes in UTF-8 but gives one hyphen, so a limit of 3 still has
    // room for "be".
    EXPECT_EQ(dns_label_text("Über", 3), "-be");
    EXPECT_EQ(dns_label_text("ab--", 4), "ab--");
    EXPECT_EQ(dns_label_text("...", 3), "---");

    // The last line gets a newline even when the input had none, and a final newline adds no extra
    // prefixed line.
    EXPECT_EQ(prefix_lines("  ", "a\nb"), "  a\n  b\n");
    EXPECT_EQ(prefix_lines("  ", "a\nb\n"), "  a\n  b\n");
    EXPECT_EQ(prefix_lines("> ", "a\n\nb"), "> a\n> \n> b\n");
}

TEST(ObjectMatching, FirstFileOnPath) {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array.
    char tmpl[] = "/tmp/kelmo-path-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path root = tmpl;
    namespace fs = std::filesystem;
    fs::create_directories(root / "a" / "tool");  // a directory of that name
    fs::create_directories(root / "b");
    fs::create_directories(root / "c");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // search.
    std::ofstream(root / "b" / "tool") << "plain";  // not executable
    std::ofstream(root / "c" / "tool") << "#!/bin/sh\n";
    fs::permissions(root / "c" / "tool", fs::perms::owner_all);
    // The list holds a, an empty entry, a relative one, b and c. Only c has an executable file, so
    // the four before it must be passed over.
    const std::string dirs = (root / "a").string() + "::relative:" + (root / "b").string() + ":" + (root / "c").string();
    EXPECT_EQ(first_file_on_path(dirs, "tool"), root / "c" / "tool");
    EXPECT_EQ(first_file_on_path((root / "a").string() + ":" + (root / "b").string(), "tool"), std::nullopt);
    EXPECT_EQ(first_file_on_path("", "tool"), std::nullopt);
    fs::remove_all(root);
}

// A missing parent and an empty one are different values here, and the group tests rely on that.
ArgoAppSummary app(std::string name, std::optional<std::string> parent = std::nullopt) {
    ArgoAppSummary a;
    a.name = std::move(name);
    a.parent = std::move(parent);
    return a;
}

// The id is printed only when set, and a space follows each app, so expected strings end in one.
std::string names(const ArgoAppGroup& g) {
    std::string out;
    for (const auto& a : g.apps) out += a.name + (a.id.empty() ? "" : "#" + a.id) + " ";
    return out;
}

TEST(ArgoGroups, OrderAndParents) {
    using K = ArgoGroupKey::Kind;
    auto dup = app("db");
    dup.id = "2";
    auto first = app("db");
    first.id = "1";
    // Names sort by byte, which puts "Zeta" before "alpha", and the two "db" apps come out with id
    // 1 before 2.
    auto g = make_argo_group({K::Project, "default"}, {app("web"), first, app("api"), app("Zeta"), app("alpha"), dup}, {});
    EXPECT_EQ(names(g), "Zeta alpha api db#1 db#2 web ");
    EXPECT_FALSE(g.parent_app.has_value());
    EXPECT_EQ(g.depth, 0u);

    const AppsetManagers managers = {{"tenants", "platform"}};
    // The managers' entry for the set wins over the parent "other" that the app itself names.
    EXPECT_EQ(make_argo_group({K::ApplicationSet, "tenants"}, {app("a", "other")}, managers).parent_app, "platform");
    // "Tenants" finds no entry because keys are case-sensitive. The parent then comes from the
    // apps in sorted order, so a's "root-a" is taken before b's.
    EXPECT_EQ(make_argo_group({K::ApplicationSet, "Tenants"}, {app("b", "root-b"), app("a", "root-a")}, managers).parent_app,
              "root-a");
    // An empty parent is still a parent: a comes first and its "" ends the search before "root-b".
    EXPECT_EQ(make_argo_group({K::ApplicationSet, "x"}, {app("b", "root-b"), app("a", "")}, managers).parent_app, "");
    EXPECT_FALSE(make_argo_group({K::ApplicationSet, "x"}, {app("b"), app("a")}, managers).parent_app.has_value());
    EXPECT_EQ(make_argo_group({K::ParentApp, "root"}, {app("c", "elsewhere")}, managers).parent_app, "root");
    // Project groups have no parent, even with a managers' entry of that name and an app that
    // names one.
    EXPECT_FALSE(make_argo_group({K::Project, "tenants"}, {app("c", "p")}, managers).parent_app.has_value());

    // The kind is compared before the name, so "z" can come before "a".
    EXPECT_LT((ArgoGroupKey{K::ApplicationSet, "z"}), (ArgoGroupKey{K::ParentApp, "a"}));
    EXPECT_LT((ArgoGroupKey{K::Project, "Z"}), (ArgoGroupKey{K::Project, "a"}));
}

}  // namespace
}  // namespace kelmo::kube
