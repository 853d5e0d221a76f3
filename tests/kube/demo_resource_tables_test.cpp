/*
 * Checks the demo cluster's built-in resources in two forms: the JSON objects from
 * demo_resource_objects, and the columns and rows that demo_resource_table gives for the same API
 * entry. The entry helper builds the lookup key, and names reduces a table to its headings so that
 * a whole column list compares at once. The first test covers which kinds have objects, which have
 * headings alone, and how cells read; the second pins figures inside the objects and the form of
 * creation times. Rows are picked by position, so the inventory's order is fixed here too.
 */
#include "kube/demo/demo_resource_tables.h"

#include <gtest/gtest.h>

namespace kelmo::kube::demo {
namespace {

// An empty group stands for the Kubernetes core group, as with resourcequotas.
ApiResourceEntry entry(const char* group, const char* plural, const char* version = "v1") {
    ApiResourceEntry e;
    e.group = group;
    e.plural = plural;
    e.version = version;
    return e;
}

std::vector<std::string> names(const ResourceTable& t) {
    std::vector<std::string> out;
    for (const auto& c : t.columns) out.push_back(c.name);
    return out;
}

TEST(DemoResourceTables, InventoryAndColumns) {
    auto pdbs = demo_resource_objects(entry("policy", "poddisruptionbudgets"));
    ASSERT_EQ(pdbs.size(), 3u);
    EXPECT_EQ(pdbs[2]["status"]["disruptionsAllowed"], 0);
    // The JSON keeps insertion order, so this pins where the builder puts its members: metadata
    // opens the object and namespace closes the metadata.
    EXPECT_EQ(pdbs[0].begin().key(), "metadata");
    EXPECT_EQ(std::prev(pdbs[0]["metadata"].end()).key(), "namespace");
    EXPECT_TRUE(demo_resource_objects(entry("", "leases")).empty());
    EXPECT_TRUE(demo_resource_objects(entry("", "replicationcontrollers")).empty());
    auto hooks = demo_resource_objects(entry("admissionregistration.k8s.io", "mutatingwebhookconfigurations"));
    // The uid is demo- and the plural followed by cert-manager-webhook. This kind is
    // cluster-scoped, so no namespace appears in the uid or the metadata.
    EXPECT_EQ(hooks[0]["metadata"]["uid"], "demo-mutatingwebhookconfigurations-cert-manager-webhook");
    EXPECT_FALSE(hooks[0]["metadata"].contains("namespace"));

    auto slices = demo_resource_table(entry("discovery.k8s.io", "endpointslices"));
    EXPECT_EQ(names(slices), (std::vector<std::string>{"Address Type", "Ports", "Endpoints", "Age"}));
    ASSERT_EQ(slices.rows.size(), 2u);
    EXPECT_EQ(slices.rows[0].name, "api-gateway-7xk2p");
    // Several endpoint addresses share one cell, joined by a comma and a space.
    EXPECT_EQ(slices.rows[0].cells, (std::vector<std::string>{"IPv4", "8443", "10.78.14.21, 10.78.18.92, 10.78.11.44", "30d"}));
    EXPECT_EQ(slices.rows[1].cells[1], "5432");

    auto rc = demo_resource_table(entry("", "replicationcontrollers"));
    // A kind without objects still gets its headings, above no rows.
    EXPECT_EQ(names(rc), (std::vector<std::string>{"Desired", "Current", "Ready", "Age"}));
    EXPECT_TRUE(rc.rows.empty());
    EXPECT_EQ(names(demo_resource_table(entry("", "leases"))), std::vector<std::string>{"Age"});
    // The version does not narrow the lookup: v1beta1 finds as many budgets as the default v1.
    EXPECT_EQ(demo_resource_table(entry("policy", "poddisruptionbudgets", "v1beta1")).rows.size(), 3u);
    auto apis = demo_resource_table(entry("apiregistration.k8s.io", "apiservices"));
    // A dash holds the place of a missing value, so the cells after it stay under their headings.
    EXPECT_EQ(apis.rows[0].cells[0], "\u2014");
    EXPECT_EQ(apis.rows[1].cells, (std::vector<std::string>{"metrics-server", "True", "30d"}));
    // The sum runs over three tables, so 3 fits one priority-1 column in each but does not tell
    // which table a column came from.
    int priority_one = 0;
    for (auto [g, p] : {std::pair{"storage.k8s.io", "csidrivers"}, {"cert-manager.io", "certificates"}, {"scheduling.k8s.io", "priorityclasses"}})
        for (const auto& c : demo_resource_table(entry(g, p)).columns) priority_one += c.priority;
    EXPECT_EQ(priority_one, 3);
    EXPECT_EQ(demo_resource_table(entry("cert-manager.io", "certificates")).rows[1].cells[0], "False");
}

// The inventory holds its own figures: the quotas' use, the budgets' kinds
// and selectors, the postgres slice's one endpoint, creation times read from
// a clock of 100 ns.
TEST(DemoResourceTables, QuotasBudgetsSlicesAndTimesAsInventoried) {
    auto quotas = demo_resource_objects(entry("", "resourcequotas"));
    ASSERT_EQ(quotas.size(), 2u);
    // Comparing the dump makes key order and types count: 6750m is 6.75 cores, and the pod count
    // is a string.
    EXPECT_EQ(quotas[0]["status"]["used"].dump(), R"({"requests.cpu":"6750m","requests.memory":"18Gi","pods":"6"})");
    // This quota tracks no memory, so the key is absent rather than zero.
    EXPECT_EQ(quotas[1]["status"]["used"].dump(), R"({"requests.cpu":"250m","pods":"1"})");

    struct Budget {
        const char* kind;
        int value;
        const char* selector;
    };
    const Budget budgets[] = {{"minAvailable", 2, R"({"app":"api-gateway"})"},
                              {"maxUnavailable", 1, R"({"k8s-app":"kube-dns"})"},
                              {"maxUnavailable", 1, R"({"app":"postgres-cluster"})"}};
    auto pdbs = demo_resource_objects(entry("policy", "poddisruptionbudgets"));
    ASSERT_EQ(pdbs.size(), 3u);
    for (std::size_t i = 0; i < pdbs.size(); ++i) {
        // The limit must be the first member of spec, ahead of the selector, because it is read
        // through begin().
        const auto& spec = pdbs[i]["spec"];
        EXPECT_EQ(spec.begin().key(), budgets[i].kind) << i;
        EXPECT_EQ(spec.begin().value(), budgets[i].value) << i;
        EXPECT_EQ(spec["selector"]["matchLabels"].dump(), budgets[i].selector) << i;
    }

    auto slices = demo_resource_objects(entry("discovery.k8s.io", "endpointslices"));
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[1]["endpoints"].dump(), R"([{"addresses":["10.78.24.10"]}])");

    // Nine fraction digits at most, the last two always 0; none at a whole second.
    for (int i = 0; i < 50; ++i) {
        const std::string at = demo_resource_metadata(entry("", "limitranges"), "x", std::nullopt, 40)["creationTimestamp"];
        const auto dot = at.find('.');
        if (dot == std::string::npos) continue;
        // The fraction lies between the dot and the plus of the offset: with the dot at 19 and the
        // plus at 29 its length is 29 - 19 - 1 = 9.
        const std::string fraction = at.substr(dot + 1, at.find('+') - dot - 1);
        ASSERT_TRUE(fraction.size() == 3 || fraction.size() == 6 || fraction.size() == 9) << at;
        if (fraction.size() == 9) {
            EXPECT_EQ(fraction.substr(7), "00") << at;
        }
    }
}

}  // namespace
}  // namespace kelmo::kube::demo
