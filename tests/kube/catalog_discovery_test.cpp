/*
 * Exercises API discovery, table fetches and the discovery state, mostly against test servers with
 * canned answers. Discovery reads /api and /apis, then one resource list per chosen group version;
 * a failing resource list only adds an error line, while a failing version or group list fails the
 * whole call. Table tests turn a catalogue entry into a request path and check the columns and
 * rows made from the reply. Async calls run through block_on, so each test reads top to bottom.
 * The state tests need no server and pass the value from begin() back to apply().
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/task.h"
#include "kube/catalog/api_discovery.h"
#include "kube/catalog/discovery_state.h"
#include "kube/catalog/resource_table.h"
#include "kube/kube_client.h"
#include "support/kube_api_server.h"
#include "support/test_server.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using test::ServerRequest;
using test::ServerResponse;

// Builds a client that accepts the test server's certificate through ca_pem. A failure is recorded
// with EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one; the caller then gets a null pointer.
std::shared_ptr<KubeClient> client_for(const std::string& url, const std::string& ca, std::string token = "t") {
    ResolvedContext ctx;
    ctx.context = "test";
    ctx.server = url;
    ctx.ca_pem = ca;
    ctx.token = std::move(token);
    auto c = KubeClient::create(std::move(ctx), kOrdinaryLimits);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().chain());
    return c.ok() ? *c : nullptr;
}

Result<DiscoveryResult> discover(std::shared_ptr<KubeClient> client) {
    return core::block_on(discover_api_resources(std::shared_ptr<KubeApi>(std::move(client))));
}

// The doubled braces are fmt escapes for literal ones. The resources argument is the inside of the
// array, without its brackets, and its own braces need no escaping because fmt does not parse
// arguments.
std::string resource_list(std::string_view group_version, std::string_view resources) {
    return fmt::format(R"({{"kind":"APIResourceList","groupVersion":"{}","resources":[{}]}})", group_version, resources);
}

// Flattens the entries into one string in list order, so a single comparison checks content and
// sorting together. An empty version shows up as two slashes in a row.
std::string kinds(const DiscoveryResult& r) {
    std::string out;
    for (const auto& e : r.resources) out += (e.group.empty() ? "core" : e.group) + "/" + e.version + "/" + e.plural + " ";
    return out;
}

// GoogleTest creates a new fixture object for each test, so each one starts with its own server
// and an empty request log.
class Discovery : public ::testing::Test {
protected:
    test::TestServer server;

    void SetUp() override {
        server.on("GET", "/api", [](const ServerRequest&) { return ServerResponse::json(R"({"kind":"APIVersions","versions":["v1"]})"); });
        // Only pods and events should come through: pods/log is a subresource, and bindings does
        // not offer the list verb.
        server.on("GET", "/api/v1", [](const ServerRequest&) {
            return ServerResponse::json(resource_list("v1", R"(
                {"name":"pods","singularName":"pod","namespaced":true,"kind":"Pod","verbs":["get","list","watch"],"shortNames":["po"]},
                {"name":"pods/log","singularName":"","namespaced":true,"kind":"Pod","verbs":["get","list"]},
                {"name":"bindings","singularName":"binding","namespaced":true,"kind":"Binding","verbs":["create"]},
                {"name":"events","singularName":"","namespaced":true,"kind":"Event","verbs":["list"]})"));
        });
        // The groups are deliberately varied: stable.example.com names no preferred version, so
        // its only one is used; storage.k8s.io lists v1beta1 first but prefers v1;
        // empty.example.com has nothing to ask for. The custom group comes before the built-in
        // ones, so the expected order needs a sort.
        server.on("GET", "/apis", [](const ServerRequest&) {
            return ServerResponse::json(R"({"kind":"APIGroupList","groups":[
                {"name":"stable.example.com","versions":[{"groupVersion":"stable.example.com/v1","version":"v1"}]},
                {"name":"storage.k8s.io","versions":[{"groupVersion":"storage.k8s.io/v1beta1","version":"v1beta1"},
                    {"groupVersion":"storage.k8s.io/v1","version":"v1"}],"preferredVersion":{"groupVersion":"storage.k8s.io/v1","version":"v1"}},
                {"name":"metrics.k8s.io","versions":[{"groupVersion":"metrics.k8s.io/v1beta1","version":"v1beta1"}],
                    "preferredVersion":{"groupVersion":"metrics.k8s.io/v1beta1","version":"v1beta1"}},
                {"name":"empty.example.com","versions":[]},
                {"name":"apps","versions":[{"groupVersion":"apps/v1","version":"v1"}]},
                {"name":"events.k8s.io","versions":[{"groupVersion":"events.k8s.io/v1","version":"v1"}]}]})");
        });
        // A resource may carry its own version: widgets says v2 and keeps it, while crontabs has
        // none and takes v1 from the list. The empty singularName of crontabs tests the fallback.
        server.on("GET", "/apis/stable.example.com/v1", [](const ServerRequest&) {
            return ServerResponse::json(resource_list("stable.example.com/v1", R"(
                {"name":"crontabs","singularName":"","namespaced":true,"kind":"CronTab","verbs":["delete","list"],"shortNames":["ct"]},
                {"name":"widgets","singularName":"widget","namespaced":false,"kind":"Widget","verbs":["list"],"version":"v2"})"));
        });
        server.on("GET", "/apis/storage.k8s.io/v1", [](const ServerRequest&) {
            return ServerResponse::json(resource_list("storage.k8s.io/v1", R"(
                {"name":"storageclasses","singularName":"storageclass","namespaced":false,"kind":"StorageClass","verbs":["list"]},
                {"name":"csidrivers","singularName":"csidriver","namespaced":false,"kind":"CSIDriver","verbs":["list"],"version":""})"));
        });
        // This group is listed by /apis but its resource list fails, which must cost only its own
        // entries.
        server.on("GET", "/apis/metrics.k8s.io/v1beta1", [](const ServerRequest&) {
            return ServerResponse::json(R"({"kind":"Status","status":"Failure","message":"the server is currently unable to handle the request","code":503})", 503);
        });
        server.on("GET", "/apis/apps/v1", [](const ServerRequest&) {
            return ServerResponse::json(resource_list("apps/v1", R"(
                {"name":"deployments","singularName":"deployment","namespaced":true,"kind":"Deployment","verbs":["list","delete"],"shortNames":["deploy"]},
                {"name":"deployments/scale","singularName":"","namespaced":true,"kind":"Scale","verbs":["get","list"]})"));
        });
        server.on("GET", "/apis/events.k8s.io/v1", [](const ServerRequest&) {
            return ServerResponse::json(resource_list("events.k8s.io/v1", R"(
                {"name":"events","singularName":"event","namespaced":true,"kind":"Event","verbs":["list"],"shortNames":["ev"]})"));
        });
    }
};

TEST_F(Discovery, EntriesInCatalogueOrderWithFailedGroupsListed) {
    auto r = discover(client_for(server.base_url(), server.ca_pem()));
    ASSERT_TRUE(r.ok()) << r.error().chain();
    // Core comes first, then the built-in groups by name, then custom ones, so stable.example.com
    // follows storage.k8s.io although it sorts before it as a string. Within storage.k8s.io,
    // CSIDriver precedes StorageClass by kind.
    EXPECT_EQ(kinds(*r),
              "core/v1/events core/v1/pods apps/v1/deployments events.k8s.io/v1/events storage.k8s.io//csidrivers "
              "storage.k8s.io/v1/storageclasses stable.example.com/v1/crontabs stable.example.com/v2/widgets ");
    ASSERT_EQ(r->errors.size(), 1u);
    // The error line is the group version, the server's message and the HTTP status in
    // parentheses.
    EXPECT_EQ(r->errors[0], "metrics.k8s.io/v1beta1: the server is currently unable to handle the request (503)");

    // The fixed positions used from here on follow from the order checked above: 0 is events, 4
    // csidrivers, 6 crontabs and 7 widgets.
    const auto& crontab = r->resources[6];
    // The server sent an empty singularName; the value filled in equals the kind CronTab in lower
    // case.
    EXPECT_EQ(crontab.singular, "crontab");
    EXPECT_EQ(crontab.short_names, std::vector<std::string>{"ct"});
    EXPECT_EQ(crontab.verbs, (std::vector<std::string>{"delete", "list"}));
    EXPECT_TRUE(crontab.namespaced);
    EXPECT_EQ(r->resources[0].singular, "event");
    EXPECT_TRUE(r->resources[0].short_names.empty());
    EXPECT_EQ(r->resources[4].version, "");  // a version the server gives, even empty, is kept
    EXPECT_FALSE(r->resources[7].namespaced);

    // The preferred version only; a group without versions is skipped without a request.
    EXPECT_TRUE(server.requests().size() >= 7u);
    for (const auto& req : server.requests()) {
        EXPECT_NE(req.path, "/apis/storage.k8s.io/v1beta1");
        EXPECT_EQ(req.path.find("empty.example.com"), std::string::npos);
    }
}

TEST_F(Discovery, FailuresOfTheVersionAndGroupLists) {
    // Both core versions are asked, unlike the named groups, where one version is chosen. v1 fails
    // with 500 but v2 still delivers its entry, and the error is labelled "core/v1" because the
    // core group has no name of its own.
    test::TestServer failing;
    failing.on("GET", "/api", [](const ServerRequest&) { return ServerResponse::json(R"({"versions":["v1","v2"]})"); });
    failing.on("GET", "/api/v1", [](const ServerRequest&) { return ServerResponse::json(R"({"message":"nope","code":500})", 500); });
    failing.on("GET", "/api/v2", [](const ServerRequest&) {
        return ServerResponse::json(resource_list("v2", R"({"name":"things","kind":"Thing","verbs":["list"],"namespaced":true})"));
    });
    failing.on("GET", "/apis", [](const ServerRequest&) { return ServerResponse::json(R"({"groups":[]})"); });
    auto ok = discover(client_for(failing.base_url(), failing.ca_pem()));
    ASSERT_TRUE(ok.ok()) << ok.error().chain();
    EXPECT_EQ(kinds(*ok), "core/v2/things ");
    EXPECT_EQ(ok->errors, std::vector<std::string>{"core/v1: nope (500)"});

    // Here the core version list succeeds, though empty, and only /apis fails. That alone makes
    // the call an error, with no partial result. chain() appends the cause to the message after a
    // colon.
    test::TestServer no_groups;
    no_groups.on("GET", "/api", [](const ServerRequest&) { return ServerResponse::json(R"({"versions":[]})"); });
    no_groups.on("GET", "/apis", [](const ServerRequest&) { return ServerResponse::json(R"({"message":"forbidden","code":403})", 403); });
    auto groups = discover(client_for(no_groups.base_url(), no_groups.ca_pem()));
    ASSERT_FALSE(groups.ok());
    EXPECT_EQ(groups.error().message(), "could not list API groups");
    EXPECT_EQ(groups.error().chain(), "could not list API groups: forbidden (403)");

    // No handlers are registered, so the very first list cannot be read. Only the number of causes
    // is checked, not their wording.
    test::TestServer no_core;
    auto core_fail = discover(client_for(no_core.base_url(), no_core.ca_pem()));
    ASSERT_FALSE(core_fail.ok());
    EXPECT_EQ(core_fail.error().message(), "could not list core API versions");
    EXPECT_EQ(core_fail.error().causes().size(), 1u);
}

// With the demo flag set, the result must equal the built-in catalogue, entry for entry and in the
// same order.
TEST(DiscoveryDemo, BuiltinCatalogueWithoutRequests) {
    auto r = core::block_on(discover_context_api_resources("kelmo-demo", true));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->resources, builtin_api_resources());
    EXPECT_TRUE(r->errors.empty());
}

TEST(DiscoveryApiServer, ReadsTheTestApiServer) {
    test::KubeApiServer api;
    // The failure is set up before discovery runs, so the batch list is already down when it is
    // requested.
    api.fail("GET", "/apis/batch/v1", 503, "batch is down");
    auto r = discover(client_for(api.url(), api.ca_pem(), api.token()));
    ASSERT_TRUE(r.ok()) << r.error().chain();
    ASSERT_FALSE(r->resources.empty());
    EXPECT_TRUE(r->resources.front().group.empty());
    bool deployments = false;
    for (const auto& e : r->resources) {
        // A failed group contributes no entries at all; the built-in catalogue is not used to fill
        // the hole.
        EXPECT_NE(e.group, "batch");
        EXPECT_EQ(e.plural.find('/'), std::string::npos);
        // The flag accumulates over the loop, so one matching entry anywhere in the list is
        // enough.
        deployments |= e.group == "apps" && e.plural == "deployments" && e.kind == "Deployment";
    }
    EXPECT_TRUE(deployments);
    ASSERT_EQ(r->errors.size(), 1u);
    // The start and the message are checked separately, which leaves room for other text around
    // the message.
    EXPECT_TRUE(r->errors[0].starts_with("batch/v1: ")) << r->errors[0];
    EXPECT_NE(r->errors[0].find("batch is down"), std::string::npos) << r->errors[0];
}

ApiResourceEntry certificates() {
    return make_catalogue_entry("cert-manager.io", "v1", "Certificate", "certificates", {"cert"}, true);
}

// Passing no namespace lists across all namespaces. The sender is moved into the fetch, so each
// call builds a new client and sender.
Result<ResourceTable> fetch(test::TestServer& server, std::optional<std::string> ns) {
    auto send = table_send_over(client_for(server.base_url(), server.ca_pem()));
    return core::block_on(fetch_resource_table_with(std::move(send), certificates(), std::move(ns)));
}

TEST(ServerTables, PathsAreBuiltPerSegment) {
    auto cert = certificates();
    EXPECT_EQ(table_path(cert, "prod"), "/apis/cert-manager.io/v1/namespaces/prod/certificates");
    EXPECT_EQ(table_path(cert, std::nullopt), "/apis/cert-manager.io/v1/certificates");
    // The slash must be escaped as %2F, since a raw one would split the namespace into two path
    // segments and address a different resource. The space becomes %20.
    EXPECT_EQ(table_path(cert, "a/b c"), "/apis/cert-manager.io/v1/namespaces/a%2Fb%20c/certificates");
    auto nodes = make_catalogue_entry("", "v1", "Node", "nodes", {}, false);
    // For a cluster-scoped type the namespace is ignored, and the core group lives under /api/v1,
    // not /apis.
    EXPECT_EQ(table_path(nodes, "prod"), "/api/v1/nodes");
}

TEST(ServerTables, TableRequestAndAnswer) {
    test::TestServer server;
    // The rows cover good and malformed input: a full row, one without an object, one with too few
    // cells, one whose cells are not an array, and a bare string. Three of the five are kept,
    // namely those with an object that has metadata.
    server.on("GET", "/apis/cert-manager.io/v1/namespaces/prod/certificates", [](const ServerRequest&) {
        return ServerResponse::json(R"({"kind":"Table","apiVersion":"meta.k8s.io/v1",
            "columnDefinitions":[{"name":"Name","type":"string"},{"name":"Ready","type":"string","priority":0},
                {"name":"Secret","priority":1},{"name":"Age","type":"date"},{"name":"Ports","type":"integer"}],
            "rows":[
              {"cells":["web-tls","True","web-secret","5d",[80,443]],
               "object":{"metadata":{"name":"web-tls","namespace":"prod","uid":"u1"},"status":{"conditions":[{"type":"Ready","status":"True"}]}}},
              {"cells":["x"]},
              {"cells":["api-tls",null,"<none>"],"object":{"metadata":{"name":"api-tls","namespace":"prod"}}},
              {"cells":"bad","object":{"metadata":{"name":"odd"}}},
              "not a row"]})");
    });
    auto t = fetch(server, "prod");
    ASSERT_TRUE(t.ok()) << t.error().chain();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    // includeObject=Object asks for the full object in each row, which the uid and the status
    // conditions are read from. The Accept header checked next also admits plain JSON, for servers
    // that do not answer with a table.
    EXPECT_EQ(reqs[0].target, "/apis/cert-manager.io/v1/namespaces/prod/certificates?includeObject=Object");
    EXPECT_EQ(reqs[0].headers.get("Accept").value_or(std::string_view{}), "application/json;as=Table;v=v1;g=meta.k8s.io,application/json");

    std::vector<std::string> names;
    for (const auto& c : t->columns) names.push_back(c.name + ":" + c.column_type + ":" + std::to_string(c.priority));
    // Name is taken out and Age moves to the end, so Ports now precedes it. Secret has no type and
    // Ports no priority in the reply; they default to "string" and 0.
    EXPECT_EQ(names, (std::vector<std::string>{"Ready:string:0", "Secret:string:1", "Ports:integer:0", "Age:date:0"}));
    EXPECT_EQ(t->columns.back().json_path, ".metadata.creationTimestamp");
    ASSERT_EQ(t->rows.size(), 3u);
    const std::string dash = "\u2014";
    // Cells move along with their columns. The server's "5d" is not used: Age is read from the
    // creation timestamp, which this object lacks, hence the dash.
    EXPECT_EQ(t->rows[0].cells, (std::vector<std::string>{"True", "web-secret", "80, 443", dash}));
    EXPECT_EQ(t->rows[0].status, "Ready");
    EXPECT_EQ(t->rows[0].id, "u1");
    // The object in the reply has no kind, so it is filled in from the catalogue entry.
    EXPECT_EQ(t->rows[0].object["kind"], "Certificate");
    EXPECT_EQ(t->rows[1].cells, (std::vector<std::string>{dash, dash, dash, dash}));
    EXPECT_EQ(t->rows[2].name, "odd");
    // Cells that are not an array count as no cells, but the row stays because its object has a
    // name.
    EXPECT_EQ(t->rows[2].cells, (std::vector<std::string>{dash, dash, dash, dash}));
}

TEST(ServerTables, PlainListsAndFailures) {
    test::TestServer server;
    // An ordinary list has no column definitions, so the table consists of the Age column alone
    // and each item becomes one row.
    server.on("GET", "/apis/cert-manager.io/v1/certificates", [](const ServerRequest&) {
        return ServerResponse::json(R"({"kind":"CertificateList","items":[
            {"metadata":{"name":"a","creationTimestamp":"2020-01-01T00:00:00Z"}},{"metadata":{"name":"b"}}]})");
    });
    server.on("GET", "/apis/cert-manager.io/v1/namespaces/html/certificates", [](const ServerRequest&) {
        auto r = ServerResponse::text("<html><body>proxy error</body></html>");
        r.headers.set("Content-Type", "text/html");
        return r;
    });
    server.on("GET", "/apis/cert-manager.io/v1/namespaces/locked/certificates", [](const ServerRequest&) {
        return ServerResponse::json(R"({"kind":"Status","message":"certificates.cert-manager.io is forbidden","code":403})", 403);
    });

    auto list = fetch(server, std::nullopt);
    ASSERT_TRUE(list.ok()) << list.error().chain();
    ASSERT_EQ(list->columns.size(), 1u);
    EXPECT_EQ(list->columns[0].name, "Age");
    ASSERT_EQ(list->rows.size(), 2u);
    EXPECT_EQ(list->rows[0].cells.size(), 1u);
    // The age grows with the clock, so only the day unit is checked and not the number.
    EXPECT_TRUE(list->rows[0].cells[0].ends_with("d"));
    EXPECT_EQ(list->rows[1].cells[0], "\u2014");
    // Items in the list carry no apiVersion; it is built from the group and version of the entry.
    EXPECT_EQ(list->rows[0].object["apiVersion"], "cert-manager.io/v1");

    auto html = fetch(server, "html");
    ASSERT_FALSE(html.ok());
    // An HTML page, such as a proxy might send, is reported as an unexpected response, separately
    // from the refusal with a status code below.
    EXPECT_EQ(html.error().message(), "unexpected response");
    EXPECT_EQ(html.error().causes().size(), 1u);

    auto locked = fetch(server, "locked");
    ASSERT_FALSE(locked.ok());
    // The message names the type as plural.group; a core type has no group, so the last check
    // expects just "nodes".
    EXPECT_EQ(locked.error().message(), "could not list certificates.cert-manager.io");
    EXPECT_EQ(locked.error().chain(), "could not list certificates.cert-manager.io: certificates.cert-manager.io is forbidden (403)");

    auto core_nodes = make_catalogue_entry("", "v1", "Node", "nodes", {}, false);
    auto send = table_send_over(client_for(server.base_url(), server.ca_pem()));
    auto missing = core::block_on(fetch_resource_table_with(std::move(send), core_nodes, std::nullopt));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "could not list nodes");
}

TEST(ServerTables, DemoTablesNeverTouchTheNetwork) {
    TableFetchDeps deps;
    // The injected function stands in for the demo data and echoes the plural, which shows that
    // the right entry reached it.
    deps.demo_table = [](const ApiResourceEntry& e) {
        ResourceRow row;
        row.name = e.plural;
        return append_age_column({}, {row});
    };
    auto t = core::block_on(fetch_resource_table("no-such-context", true, certificates(), std::nullopt, deps));
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(t->rows.size(), 1u);
    EXPECT_EQ(t->rows[0].name, "certificates");
    // The row was made without cells, so this one was added by append_age_column. It is empty text
    // here, not the dash that fetched rows without a timestamp get.
    EXPECT_EQ(t->rows[0].cells, std::vector<std::string>{""});
}

}  // namespace
}  // namespace kelmo::kube

namespace kelmo::kube {
namespace {

TEST(DiscoveryState, StartsAppliesAndDropsStaleResults) {
    ApiDiscoveryState s;
    EXPECT_TRUE(s.needs_discovery("prod"));
    // Without a context there is nothing to request, so begin() returns no ticket and falls back
    // to the built-in list. It records "no-context" as the context answered for.
    EXPECT_EQ(s.begin(std::nullopt, false), std::nullopt);
    EXPECT_EQ(s.discovered_for, std::optional<std::string>("no-context"));
    EXPECT_EQ(s.resources, builtin_api_resources());

    const auto first = s.begin(std::string("prod"), false);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(s.loading);
    EXPECT_FALSE(s.needs_discovery("prod"));  // one is running for it
    EXPECT_TRUE(s.needs_discovery("staging"));
    // A second begin() for the same context replaces the first, so from here on only the newer
    // ticket can deliver a result.
    const auto second = s.begin(std::string("prod"), false);
    ASSERT_TRUE(second.has_value());

    DiscoveryResult found;
    found.resources = {make_catalogue_entry("x.io", "v1", "Thing", "things", {}, true)};
    found.errors = {"metrics.k8s.io/v1beta1: down"};
    // The arguments are the ticket, the context it was started for, the context now current and
    // the result. The old ticket is refused, and loading stays true because the newer run is still
    // under way.
    EXPECT_FALSE(s.apply(*first, "prod", "prod", found));  // stale
    EXPECT_TRUE(s.loading);
    EXPECT_TRUE(s.apply(*second, "prod", "prod", found));
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.resources, found.resources);
    EXPECT_EQ(s.errors, found.errors);
    EXPECT_FALSE(s.needs_discovery("prod"));

    // A failure keeps the list, shows the chained text and answers for its context.
    const auto third = s.begin(std::string("staging"), false);
    EXPECT_TRUE(s.apply(*third, "staging", "staging", Error("could not list API groups").with_cause("forbidden (403)")));
    EXPECT_EQ(s.error, std::optional<std::string>("could not list API groups: forbidden (403)"));
    EXPECT_EQ(s.resources, found.resources);
    EXPECT_EQ(s.discovered_for, std::optional<std::string>("staging"));
    // A failed attempt still counts as an answer for its context, so the same failure does not
    // trigger discovery over and over.
    EXPECT_FALSE(s.needs_discovery("staging"));

    // Switching to the demo cluster needs no request. It restores the built-in list at once and
    // clears the errors left by earlier runs.
    EXPECT_EQ(s.begin(std::string("kelmo-demo"), true), std::nullopt);
    EXPECT_EQ(s.resources, builtin_api_resources());
    EXPECT_TRUE(s.errors.empty());
    EXPECT_FALSE(s.error.has_value());

    // The answer of a context left for the demo cluster ends the wait and is dropped.
    const auto left = s.begin(std::string("prod"), false);
    EXPECT_EQ(s.begin(std::string("kelmo-demo"), true), std::nullopt);
    // The demo switch does not end the wait for the earlier request; loading drops only when that
    // answer arrives.
    EXPECT_TRUE(s.loading);
    // Unlike a stale ticket, this one is still the latest, so it clears loading. The result is
    // refused because the current context is no longer prod.
    EXPECT_FALSE(s.apply(*left, "prod", "kelmo-demo", found));
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.resources, builtin_api_resources());
    EXPECT_EQ(s.discovered_for, std::optional<std::string>("kelmo-demo"));
    // Nothing was stored for prod, so going back to it must start a new discovery.
    EXPECT_TRUE(s.needs_discovery("prod"));
}

}  // namespace
}  // namespace kelmo::kube
