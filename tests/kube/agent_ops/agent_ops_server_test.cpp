// The agent operations against the loopback API server, with the machine's
// kubectl on the same server as the reference for what agents read.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/json_writer.h"
#include "core/task.h"
#include "core/timeout.h"
#include "core/value_depth.h"
#include "core/yaml.h"
#include "kube/agent_ops/agent_describe.h"
#include "kube/agent_ops/agent_events.h"
#include "kube/agent_ops/agent_exec.h"
#include "kube/exec_flow.h"
#include "kube/agent_ops/manifest_apply.h"
#include "kube/agent_ops/agent_get.h"
#include "kube/agent_ops/agent_logs.h"
#include "kube/agent_ops/api_discovery.h"
#include "kube/agent_ops/api_failure.h"
#include "kube/agent_ops/scale_restart.h"
#include "kube/kube_client.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"
#include "../api_context.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using OutputFormat = AgentOutput;

// Drives the agents' operations, from get, apply and delete to logs and exec, through a client
// against a server loaded with this small cluster, and checks the reply's text and data, the
// errors and the requests behind them. Where kubectl is installed it reads the same server through
// a written kubeconfig, and its output serves as the expected text. Tests bend the server by
// queuing one-off answers or failures for a path. These are used up in the order they were queued,
// so each must line up with a request that the operation really makes.
constexpr const char* kShop = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Node
metadata: {name: node-1, creationTimestamp: "2025-01-01T00:00:00Z"}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop, labels: {app: web}, creationTimestamp: "2025-01-01T00:00:00Z"}
spec:
  replicas: 2
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}, creationTimestamp: "2025-01-01T00:00:00Z"}
spec: {nodeName: node-1, containers: [{name: web, image: "nginx:1.27"}]}
status:
  phase: Running
  containerStatuses: [{name: web, ready: true, restartCount: 3, image: "nginx:1.27"}]
---
apiVersion: v1
kind: Pod
metadata: {name: db-0, namespace: shop, labels: {app: db}, creationTimestamp: "2025-01-02T00:00:00Z"}
spec: {nodeName: node-1, containers: [{name: db, image: "postgres:16"}]}
status: {phase: Pending}
---
apiVersion: v1
kind: Pod
metadata: {name: agent-x, namespace: kube-system, creationTimestamp: "2025-01-03T00:00:00Z"}
spec: {containers: [{name: a, image: "busybox"}]}
status: {phase: Running}
---
apiVersion: v1
kind: Secret
metadata: {name: creds, namespace: shop, creationTimestamp: "2025-01-01T00:00:00Z"}
type: Opaque
data: {password: c2VjcmV0LXZhbHVl}
)";

// Gives each test its own loaded server, a client for it, and a directory with the kubeconfig that
// kubectl needs. get() and kubectl() are the two sides of most comparisons: both report their own
// failures and return plain values, so they can stand inside one expectation.
class AgentOpsServer : public ::testing::Test {
protected:
    void SetUp() override {
        api_.load(kShop);
        // The process id and the test's name keep test processes that run side by side out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("kelmo-agent-ops-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        kubeconfig_ = api_.write_kubeconfig((dir_ / "config").string());
        auto c = KubeClient::create(api_context(api_, context_), kOrdinaryLimits);
        // A fatal failure in SetUp keeps the test body from running, so tests may use client_
        // without checking it.
        ASSERT_TRUE(c);
        client_ = *c;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // For gets that must succeed. An error fails the test and gives an empty reply, so callers can
    // read fields at once; tests that expect an error call agent_get themselves.
    OpReply get(AgentGetRequest r) {
        r.context = context_;
        // Filled in even when all namespaces are asked for or the kind is cluster scoped; in those
        // cases the namespace has no effect on the request.
        if (r.ns.empty()) r.ns = "shop";
        auto reply = core::block_on(agent_get(client_, r));
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().text());
        if (!reply) return OpReply{};
        // A listing's data comes already written; it reads as the value --json prints.
        if (!reply->data_json.empty()) {
            // A reply carries its data either as a value or as written JSON, not both, so parsing
            // the text overwrites nothing.
            EXPECT_TRUE(reply->data.is_null());
            reply->data = Json::parse(reply->data_json);
        }
        return *reply;
    }
    std::string kubectl(std::vector<std::string> args) {
        auto kubectl = test::find_kubectl();
        // Equal to no real output, so a comparison made without kubectl fails instead of passing
        // by accident.
        if (!kubectl) return "<no kubectl>";
        auto run = test::run_kubectl(*kubectl, kubeconfig_, dir_.string(), args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out;
    }

    // Declared before client_ and so destroyed after it: the server is still there when the
    // fixture lets go of its client.
    test::KubeApiServer api_;
    fs::path dir_;
    std::string kubeconfig_;
    // One context name per test: the discovery cache is process-wide.
    std::string context_ = std::string("agent-ops-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "-" + std::to_string(++runs_);
    // Counts fixtures over the whole process, so a test that is repeated in one run also gets a
    // new context name and an empty discovery cache.
    static inline std::atomic<int> runs_{0};
    std::shared_ptr<KubeClient> client_;
};

TEST_F(AgentOpsServer, GetTablesAndNamesMatchKubectl) {
    if (!test::find_kubectl()) GTEST_SKIP() << "no kubectl";
    // The comparisons from here go through the names kubectl accepts as well: plural, short name
    // such as "po" or "deploy", and the singular kind in capitals.
    AgentGetRequest pods{.kind = "pods"};
    EXPECT_EQ(get(pods).text, kubectl({"get", "pods", "-n", "shop"}));
    pods.all_namespaces = true;
    EXPECT_EQ(get(pods).text, kubectl({"get", "pods", "-A"}));
    pods.output = OutputFormat::Name;
    EXPECT_EQ(get(pods).text, kubectl({"get", "pods", "-A", "-o", "name"}));
    EXPECT_EQ(get({.kind = "deploy", .output = OutputFormat::Name}).text, kubectl({"get", "deploy", "-n", "shop", "-o", "name"}));
    // "no" is the short name of nodes. They have no namespace, so the "shop" that get() fills in
    // must not reach the path.
    EXPECT_EQ(get({.kind = "no"}).text, kubectl({"get", "nodes"}));
    EXPECT_EQ(get({.kind = "po", .selector = "app=web"}).text, kubectl({"get", "po", "-n", "shop", "-l", "app=web"}));
    EXPECT_EQ(get({.kind = "Pod", .name = "web-1"}).text, kubectl({"get", "pod", "web-1", "-n", "shop"}));
    EXPECT_EQ(get({.kind = "pods", .output = OutputFormat::Wide}).text, kubectl({"get", "pods", "-n", "shop", "-o", "wide"}));
    // kubectl reports an empty listing on stderr and leaves stdout empty, so these texts are our
    // own and are written out here.
    EXPECT_EQ(get({.kind = "configmaps"}).text, "No configmaps in namespace shop.\n");
    EXPECT_EQ(get({.kind = "configmaps", .all_namespaces = true}).text, "No configmaps found.\n");
}

TEST_F(AgentOpsServer, GetJsonAndYamlHoldKubectlsObjects) {
    if (!test::find_kubectl()) GTEST_SKIP() << "no kubectl";
    const auto ours = Json::parse(get({.kind = "pods", .output = OutputFormat::Json}).text);
    const auto theirs = Json::parse(kubectl({"get", "pods", "-n", "shop", "-o", "json"}));
    // The loop below indexes both lists by our size, so a difference has to stop the test here.
    ASSERT_EQ(ours["items"].size(), theirs["items"].size());
    for (std::size_t i = 0; i < ours["items"].size(); ++i) {
        Json b = theirs["items"][i];
        // Our objects leave managedFields out. Erasing a member that kubectl has already hidden
        // does nothing, so this holds either way.
        b["metadata"].erase("managedFields");
        // The same members; kubectl sorts them, we keep the server's order.
        EXPECT_EQ(nlohmann::json::parse(ours["items"][i].dump()), nlohmann::json::parse(b.dump())) << i;
    }
    // The resource.group form and kubectl's plain "deployment" must lead to the same object.
    auto yaml = core::parse_yaml(get({.kind = "deployments.apps", .name = "web", .output = OutputFormat::Yaml}).text);
    ASSERT_TRUE(yaml);
    auto theirs_yaml = core::parse_yaml(kubectl({"get", "deployment", "web", "-n", "shop", "-o", "yaml"}));
    ASSERT_TRUE(theirs_yaml);
    (*theirs_yaml)["metadata"].erase("managedFields");
    EXPECT_EQ(nlohmann::json::parse(yaml->dump()), nlohmann::json::parse(theirs_yaml->dump()));
}

// A table asks twice: the objects for its data (what --json prints), then
// the server's Table for its text; neither asks the rows to carry objects.
// The data is the JSON form's, members in the same order.
TEST_F(AgentOpsServer, ATableFetchesTheObjectsThenTheTableAndItsDataIsTheJsonForms) {
    // The plain JSON after the comma is the fallback for a server that can't make tables.
    const std::string table_accept = "application/json;as=Table;v=v1;g=meta.k8s.io,application/json";
    struct Case {
        AgentGetRequest request;
        std::string target;
    };
    const Case cases[] = {
        {{.kind = "pods"}, "/api/v1/namespaces/shop/pods"},
        {{.kind = "pods", .all_namespaces = true}, "/api/v1/pods"},
        {{.kind = "po", .selector = "app=web"}, "/api/v1/namespaces/shop/pods?labelSelector=app%3Dweb"},
        {{.kind = "pods", .name = "web-1", .output = OutputFormat::Wide}, "/api/v1/namespaces/shop/pods/web-1"},
        {{.kind = "secrets", .name = "creds"}, "/api/v1/namespaces/shop/secrets/creds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        AgentGetRequest as_json = c.request;
        as_json.output = OutputFormat::Json;
        // Fetched before the log is cleared, so the requests of this JSON get aren't counted with
        // those of the table get.
        const Json expected = get(as_json).data;
        api_.clear_log();
        const auto table = get(c.request);
        std::vector<test::LoggedRequest> fetches;
        // The log may hold discovery requests too; only the fetches of the objects themselves
        // count.
        for (const auto& q : api_.requests())
            if (q.target.starts_with("/api/v1/namespaces/shop/") || q.target.starts_with("/api/v1/pods")) fetches.push_back(q);
        ASSERT_EQ(fetches.size(), 2u);
        EXPECT_EQ(fetches[0].target, c.target);
        // The first fetch sends no Accept header at all, so the server answers in its default
        // form.
        EXPECT_FALSE(fetches[0].accept_sent) << fetches[0].accept;
        EXPECT_EQ(fetches[1].target, c.target);
        EXPECT_EQ(fetches[1].accept, table_accept);
        // Comparing the written text makes the order of members count.
        EXPECT_EQ(table.data.dump(), expected.dump());
        // Listed items come without apiVersion and kind; the cleaning adds them after the rest.
        if (!c.request.name) {
            // begin() is the first member written because Json keeps insertion order. A single
            // object brings apiVersion and kind from the server, so it isn't checked here.
            EXPECT_EQ(table.data["items"][0].begin().key(), "metadata") << table.data.dump();
        }
        EXPECT_FALSE(table.text.empty());
    }

    // The Table's failure after the objects came fails the whole get, with nothing of it sent.
    api_.answer("GET", "/api/v1/namespaces/shop/pods", 200, R"({"kind":"PodList","items":[]})", 1);
    // Queued behind the empty list: the first request takes the list, and the second one, for the
    // Table, meets the refusal.
    api_.fail("GET", "/api/v1/namespaces/shop/pods", 403, "pods is forbidden", 1);
    for (const auto& r : {AgentGetRequest{.kind = "pods"}, AgentGetRequest{.kind = "pods", .name = "web-1"}}) {
        // A get by name asks the object's own path, so it needs a pair of its own. The pair for
        // the listing has been used up by then.
        if (r.name) {
            api_.answer("GET", "/api/v1/namespaces/shop/pods/web-1", 200, R"({"metadata":{"name":"web-1"}})", 1);
            api_.fail("GET", "/api/v1/namespaces/shop/pods/web-1", 403, "pods is forbidden", 1);
        }
        AgentGetRequest q = r;
        q.context = context_;
        q.ns = "shop";
        auto failed = core::block_on(agent_get(client_, q));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().text(), "pods is forbidden (Forbidden)");
    }
}

// A listing's answer is read one row at a time; what it gives is what the
// whole answer read as one tree gives, in the odd shapes too.
TEST_F(AgentOpsServer, AListingsAnswerReadRowByRowGivesTheTextAndDataOfTheWholeAnswer) {
    // The IP column has priority 1, which the ordinary table leaves out, so none of the expected
    // texts below shows the address.
    const std::string defs = R"("columnDefinitions":[{"name":"Name"},{"name":"Status"},{"name":"IP","priority":1}])";
    const std::string managed = R"("managedFields":[{"manager":"m"}])";
    // Holds what the reader must clean up or normalise: a managedFields member between others and
    // a number written as 1.50.
    const std::string row_a = R"({"cells":["a","Running","10.0.0.1"],"object":{"metadata":{"name":"a","namespace":"n1",)" +
                              managed + R"(,"uid":"1"},"spec":{"x":1.50}}})";
    const std::string row_b = R"({"cells":["b"],"object":{"metadata":{"name":"b","namespace":"n2"}}})";
    // What remains of the two items: managedFields is gone, 1.50 reads as 1.5, and apiVersion and
    // kind come last because the cleaning appends them.
    const Json a = Json::parse(R"({"metadata":{"name":"a","namespace":"n1","uid":"1"},"spec":{"x":1.5},"apiVersion":"v1","kind":"Pod"})");
    const Json b = Json::parse(R"({"metadata":{"name":"b","namespace":"n2"},"apiVersion":"v1","kind":"Pod"})");
    // The data is wrapped as a "List" whatever list kind the server named.
    const auto list = [](std::vector<Json> items) {
        return Json{{"apiVersion", "v1"}, {"kind", "List"}, {"items", Json(std::move(items))}};
    };
    const std::string item_a = R"({"metadata":{"name":"a","namespace":"n1",)" + managed + R"(,"uid":"1"},"spec":{"x":1.50}})";
    const std::string item_b = R"({"metadata":{"name":"b","namespace":"n2"}})";
    // The null between the two items is no object and is dropped from the data.
    const std::string items_ab = R"({"kind":"PodList","items":[)" + item_a + ",null," + item_b + "]}";
    struct Case {
        const char* what;
        std::string objects;  // the plain answer: the data
        std::string body;     // the Table answer: the text
        bool all_namespaces;
        std::string text;
        Json data;
    };
    const std::vector<Case> cases = {
        {"the columns after the rows; a row without an object, one that is no object, one without cells", items_ab,
         R"({"kind":"Table","rows":[)" + row_a + "," + row_b + R"(,{"cells":["c","x"],"object":null},7],)" + defs + "}", true,
         "NAMESPACE   NAME     STATUS\nn1          a        Running\nn2          b        <none>\n            c        x\n"
         "            <none>   <none>\n",
         list({a, b})},
        {"a repeated rows or items member: the later one counts",
         R"({"kind":"PodList","items":[)" + item_a + R"(],"items":[)" + item_b + "]}",
         R"({"kind":"Table",)" + defs + R"(,"rows":[)" + row_a + R"(],"rows":[)" + row_b + "]}", false,
         "NAME   STATUS\nb      <none>\n", list({b})},
        {"rows or items that are no list", R"({"kind":"PodList","items":{"x":)" + item_a + "}}", R"({"kind":"Table",)" + defs + R"(,"rows":{"x":)" + row_a + "}}", false,
         "No pods in namespace shop.\n", list({})},
        {"a server without tables answers the Table with the list too", items_ab, items_ab, false,
         "No pods in namespace shop.\n", list({a, b})},
    };
    for (const auto& c : cases) {
        const char* path = c.all_namespaces ? "/api/v1/pods" : "/api/v1/namespaces/shop/pods";
        // The order matters: the first queued answer becomes the data and the second becomes the
        // text.
        api_.answer("GET", path, 200, c.objects, 1);
        api_.answer("GET", path, 200, c.body, 1);
        const auto reply = get({.kind = "pods", .all_namespaces = c.all_namespaces});
        EXPECT_EQ(reply.text, c.text) << c.what;
        EXPECT_EQ(reply.data, c.data) << c.what << "\n" << reply.data.dump();
    }

    // An object as deep as the answer may nest (the row, its object and the
    // table around it take four levels) comes whole; one more is refused.
    const auto nested = [](int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); };
    // The table, its rows list, the row and its object are four open levels around the nested
    // arrays, so levels + 4 is the depth the reader meets.
    const auto deep_row = [&](int levels) {
        return R"({"rows":[{"cells":["d"],"object":{"metadata":{"name":"d"},"deep":)" + nested(levels) + "}}]," + defs + "}";
    };
    // An empty first answer, so only the Table can reach the depth limit.
    const std::string no_objects = R"({"kind":"PodList","items":[]})";
    api_.answer("GET", "/api/v1/namespaces/shop/pods", 200, no_objects, 1);
    api_.answer("GET", "/api/v1/namespaces/shop/pods", 200, deep_row(core::kMaxValueDepth - 4), 1);
    auto deep_reply = core::block_on(agent_get(client_, {.context = context_, .kind = "pods", .ns = "shop"}));
    ASSERT_TRUE(deep_reply) << deep_reply.error().text();
    EXPECT_EQ(deep_reply->text, "NAME   STATUS\nd      <none>\n");
    // With kMaxValueDepth - 3 arrays inside four levels the answer is one past the limit, and the
    // whole get fails instead of leaving the row out.
    api_.answer("GET", "/api/v1/namespaces/shop/pods", 200, no_objects, 1);
    api_.answer("GET", "/api/v1/namespaces/shop/pods", 200, deep_row(core::kMaxValueDepth - 3), 1);
    auto too_deep = core::block_on(agent_get(client_, {.context = context_, .kind = "pods", .ns = "shop"}));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().text(), "the server's answer nests too deeply");

    // The first fetch takes this answer. It breaks off after a complete entry, which must still
    // give an error and not a shorter listing.
    api_.answer("GET", "/api/v1/namespaces/shop/pods", 200, R"({"rows":[)" + row_a + ",", 1);
    auto broken = core::block_on(agent_get(client_, {.context = context_, .kind = "pods", .ns = "shop"}));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), "the server's answer is not valid JSON");
}

// A listing's answer that arrives in small chunks reads as one that arrives
// whole: the same text (kubectl's) and data, a broken answer and a refusal
// fail with the same texts.
TEST_F(AgentOpsServer, AListingThatArrivesInSmallChunksReadsAsOneThatArrivesWhole) {
    for (int i = 0; i < 40; ++i) {
        // Counting from 100 keeps the names equally long, p-100 to p-139. The label value holds
        // quotes, a backslash and brackets, so a chunk can end inside an escape, and brackets
        // within a string must not be taken for structure.
        const std::string name = "p-" + std::to_string(100 + i);
        api_.add(Json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":")" + name +
                             R"(","namespace":"shop","labels":{"note":"a \"quoted\" \\ [label]"},)"
                             R"("creationTimestamp":"2025-01-01T00:00:00Z"},"spec":{"nodeName":"node-1",)"
                             R"("containers":[{"name":"c","image":"busybox"}]},"status":{"phase":"Running"}})"));
    }
    const AgentGetRequest all{.kind = "pods", .all_namespaces = true};
    const AgentGetRequest wide{.kind = "pods", .output = OutputFormat::Wide};
    // The reference replies are fetched before the server starts to split its answers.
    const auto whole_all = get(all);
    const auto whole_wide = get(wide);
    // Queues a bad answer, then runs the same get. A get that succeeds gives the text "no
    // failure", so it shows up as a mismatch in the comparisons.
    const auto failure = [&](auto prepare) {
        prepare();
        auto r = core::block_on(agent_get(client_, {.context = context_, .kind = "pods", .ns = "shop"}));
        return r ? std::string("no failure") : r.error().text();
    };
    // The first row is sound and the second has a stray string after its cells, so the error lies
    // in the middle of the list and not at its end.
    const auto broken = [&] {
        api_.answer("GET", "/api/v1/namespaces/shop/pods", 200,
                    R"({"kind":"Table","rows":[{"cells":["a"]},{"cells":["b"] "x"}],"columnDefinitions":[]})", 1);
    };
    const auto refused = [&] { api_.fail("GET", "/api/v1/namespaces/shop/pods", 403, "pods is forbidden", 1); };
    const std::string whole_broken = failure(broken), whole_refused = failure(refused);
    EXPECT_EQ(whole_broken, "the server's answer is not valid JSON");
    EXPECT_EQ(whole_refused, "pods is forbidden (Forbidden)");
    // Three bytes cut through names, numbers and escapes; 4096 lets many small values arrive whole
    // and cuts only now and then.
    for (const std::size_t chunk : {3, 61, 4096}) {
        SCOPED_TRACE(chunk);
        api_.chunk_answers(chunk);
        const auto listed = get(all);
        EXPECT_EQ(listed.text, whole_all.text);
        EXPECT_EQ(listed.data, whole_all.data);
        // The 40 pods added here and the three of kShop.
        EXPECT_EQ(listed.data["items"].size(), 43u);
        const auto listed_wide = get(wide);
        EXPECT_EQ(listed_wide.text, whole_wide.text);
        EXPECT_EQ(listed_wide.data, whole_wide.data);
        // The queued answer is used up by each run, so the failure is arranged anew for every
        // chunk size.
        EXPECT_EQ(failure(broken), whole_broken);
        EXPECT_EQ(failure(refused), whole_refused);
        // One size is enough for kubectl, since the listings of all sizes are held to the same
        // text.
        if (chunk == 61 && test::find_kubectl()) {
            EXPECT_EQ(listed.text, kubectl({"get", "pods", "-A"}));
        }
    }
}

// The one GET of the operations: the Table is asked for only when wanted, in
// exactly the header a server knows, and each failure reads as the agent
// should see it.
TEST_F(AgentOpsServer, FetchesAskForATableOnlyWhenToldAndSayWhyTheyFailed) {
    const std::string pods = "/api/v1/namespaces/shop/pods";
    api_.clear_log();
    // The last argument asks for the Table. The one before it describes the object and is used
    // when the server gives no message for a 404.
    auto table = core::block_on(fetch_api_json(client_, pods, "pods", true));
    ASSERT_TRUE(table) << table.error().text();
    EXPECT_TRUE(table->contains("columnDefinitions") && table->contains("rows")) << table->dump();
    auto plain = core::block_on(fetch_api_json(client_, pods, "pods", false));
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_TRUE(plain->contains("items"));
    const auto sent = api_.requests_to("GET", pods);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].accept, "application/json;as=Table;v=v1;g=meta.k8s.io,application/json");
    EXPECT_EQ(sent[0].accept.size(), 61u);
    EXPECT_FALSE(sent[1].accept_sent) << "without the flag no Accept header goes out: " << sent[1].accept;
    // The server's default form is the JSON kubectl reads from the same path.
    if (test::find_kubectl()) {
        EXPECT_EQ(*plain, Json::parse(kubectl({"get", "--raw", pods})));
    }
    // A server that cannot make tables answers with its list, which comes back as it is.
    api_.answer("GET", pods, 200, R"({"kind":"PodList","items":[]})", 1);
    // The caller gets a list where it asked for a table, with no error, so it has to look at the
    // members before it reads rows.
    auto untabled = core::block_on(fetch_api_json(client_, pods, "pods", true));
    ASSERT_TRUE(untabled);
    EXPECT_EQ(*untabled, Json::parse(R"({"kind":"PodList","items":[]})"));

    struct Case {
        const char* what;
        // A function and not a prepared answer: each one-off answer must be queued just before its
        // own request, as all the cases share one path.
        std::function<void()> arrange;
        std::string text;
        bool not_found;
    };
    const std::string one = pods + "/web-9";
    // A 404 sets not_found and shows the server's message, or "<description> not found" when that
    // is empty. Other refusals add the reason in brackets. The cut answer is 14 characters long,
    // so the parser reports column 15, the place just behind it.
    const std::vector<Case> cases = {
        {"a missing object", [] {}, "pods \"web-9\" not found", true},
        {"a 404 without a message", [&] { api_.fail("GET", one, 404, "", 1); }, "pod \"web-9\" not found", true},
        {"another refusal", [&] { api_.fail("GET", one, 403, "pods \"web-9\" is forbidden", 1); },
         "pods \"web-9\" is forbidden (Forbidden)", false},
        {"a proxy's page", [&] { api_.answer("GET", one, 200, "<html>gateway</html>", 1); },
         "the server's answer is not valid JSON: parse error at line 1, column 1: ", false},
        {"a cut answer", [&] { api_.answer("GET", one, 200, "{\"kind\":\"Pod\",", 1); },
         "the server's answer is not valid JSON: parse error at line 1, column 15: ", false},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto got = core::block_on(fetch_api_json(client_, one, "pod \"web-9\"", false));
        ASSERT_FALSE(got) << c.what;
        // Only the start is compared, because what follows the position is the JSON parser's own
        // wording.
        EXPECT_TRUE(got.error().text().starts_with(c.text)) << c.what << ": " << got.error().text();
        EXPECT_EQ(got.error().not_found, c.not_found) << c.what;
    }
    // A space can't stand in a request path, so this ends in an error that names the path and is
    // not an exception.
    auto bad_path = core::block_on(fetch_api_json(client_, "/api/v1/namespaces/shop/pods/a b", "pod", false));
    ASSERT_FALSE(bad_path);
    EXPECT_EQ(bad_path.error().text(), "invalid request path `/api/v1/namespaces/shop/pods/a b`");
}

// A hostile server's listing whose object or Table cell nests 100,000 arrays
// (200 KB) once overflowed the stack in the cell text or the object's
// cleaning; in every output it ends in a clear error now.
TEST_F(AgentOpsServer, ListingsNestedTooDeeplyEndInAClearError) {
    // Arrays with nothing inside: the depth alone is the problem, while the text stays small and
    // well formed.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string defs = R"("columnDefinitions":[{"name":"Name"}])";
    struct Case {
        const char* what;
        std::string body;
        OutputFormat output;
        std::optional<std::string> name;
    };
    // The output format decides which reader meets the nesting: the listing's items, the Table's
    // cells, objects or column definitions, or a single object. Each place has to give the same
    // error text.
    const Case cases[] = {
        {"a cell", R"({"kind":"Table",)" + defs + R"(,"rows":[{"cells":[)" + deep + R"(],"object":{"metadata":{"name":"d"}}}]})",
         OutputFormat::Table, std::nullopt},
        {"a row's object", R"({"kind":"Table",)" + defs + R"(,"rows":[{"cells":["d"],"object":{"metadata":{"name":"d"},"spec":)" +
                               deep + "}}]}",
         OutputFormat::Wide, std::nullopt},
        {"a listed item", R"({"kind":"PodList","items":[{"metadata":{"name":"d"},"spec":)" + deep + "}]}", OutputFormat::Json,
         std::nullopt},
        {"a listed item of a table", R"({"kind":"PodList","items":[{"metadata":{"name":"d"},"spec":)" + deep + "}]}",
         OutputFormat::Table, std::nullopt},
        {"a listed item as names", R"({"kind":"PodList","items":[)" + deep + "]}", OutputFormat::Name, std::nullopt},
        {"one object", R"({"kind":"Pod","metadata":{"name":"d"},"spec":)" + deep + "}", OutputFormat::Yaml, "d"},
        {"the table around the rows", R"({"kind":"Table","rows":[],"columnDefinitions":)" + deep + "}", OutputFormat::Table,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string path = c.name ? "/api/v1/namespaces/shop/pods/" + *c.name : "/api/v1/namespaces/shop/pods";
        // A Table is the second answer of a table get; the objects come first.
        if (c.body.starts_with(R"({"kind":"Table")")) api_.answer("GET", path, 200, R"({"kind":"PodList","items":[]})", 1);
        // For a Table body this is the second answer in the queue. For the others it is the first,
        // and the get ends there without asking for a Table.
        api_.answer("GET", path, 200, c.body, 1);
        auto reply = core::block_on(
            agent_get(client_, {.context = context_, .kind = "pods", .ns = "shop", .name = c.name, .output = c.output}));
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().text(), "the server's answer nests too deeply") << c.what;
    }
}

// What the whole answer's reader refuses is refused in a listing read row by
// row too: a byte order mark anywhere but at the start, a NUL anywhere.
TEST_F(AgentOpsServer, ListingEntriesThatAreNoJsonAreRefused) {
    using std::string_literals::operator""s;
    // The s suffix keeps the bytes behind a NUL. As plain literals the second body would be cut
    // short, and the third would lose its trailing NUL and become valid JSON.
    const std::string refused[] = {
        "{\"kind\":\"List\",\"items\":[\xEF\xBB\xBF{\"a\":1}]}",
        "{\"items\":[5\0garbage\"{[x]}"s,
        "{\"kind\":\"Table\",\"rows\":[{\"cells\":[\"a\"]}],\"columnDefinitions\":[]}\0"s,
        "{\"kind\":\"Table\",\"rows\":[\xEF\xBB\xBF\"a\"],\"columnDefinitions\":[]}",
    };
    for (const auto& body : refused) {
        // The trace needs printable text: dump escapes the NUL, and the replace handler keeps it
        // from throwing should a body hold broken UTF-8.
        SCOPED_TRACE(Json(body).dump(-1, ' ', false, Json::error_handler_t::replace));
        for (const auto output : {OutputFormat::Table, OutputFormat::Json}) {
            // One answer is enough for both outputs, because a table get also fetches the objects
            // first and stops at that error.
            api_.answer("GET", "/api/v1/namespaces/shop/pods", 200, body, 1);
            auto reply = core::block_on(agent_get(client_, {.context = context_, .kind = "pods", .ns = "shop", .output = output}));
            ASSERT_FALSE(reply);
            // The whole answer's reader may add where it stopped; the listing's reader says no more.
            if (output == OutputFormat::Table) EXPECT_EQ(reply.error().text(), "the server's answer is not valid JSON");
            else EXPECT_TRUE(reply.error().text().starts_with("the server's answer is not valid JSON")) << reply.error().text();
        }
    }
    // A mark that opens the answer is allowed, as the whole answer's reader allows it.
    api_.answer("GET", "/api/v1/namespaces/shop/pods", 200, "\xEF\xBB\xBF{\"kind\":\"PodList\",\"items\":[{\"metadata\":{\"name\":\"m\"}}]}", 1);
    // The item states no kind of its own, so the "pod" in its name comes from the resolved
    // resource type.
    const auto marked = get({.kind = "pods", .output = OutputFormat::Name});
    EXPECT_EQ(marked.text, "pod/m\n");
}

TEST_F(AgentOpsServer, SecretsNeverShowTheirValuesUnlessRevealed) {
    // Each output is tried as a listing and by name, since the two go through different readers.
    for (auto out : {OutputFormat::Table, OutputFormat::Wide, OutputFormat::Json, OutputFormat::Yaml, OutputFormat::Name}) {
        for (bool named : {false, true}) {
            AgentGetRequest r{.kind = "secret", .output = out};
            if (named) r.name = "creds";
            const auto reply = get(r);
            const auto all = reply.text + reply.data.dump();
            // Both forms are searched for, the encoded one from the manifest and the plain one, so
            // decoding the value on the way out would be noticed too.
            EXPECT_EQ(all.find("c2EkusO3NMOlwQUd"), std::string::npos) << all;
            EXPECT_EQ(all.find("secret-value"), std::string::npos) << all;
        }
    }
    const auto redacted = get({.kind = "secrets", .name = "creds", .output = OutputFormat::Json});
    // The size is that of the decoded value: 16 base64 characters without padding hold 16 / 4 * 3
    // = 12 bytes.
    EXPECT_EQ(redacted.data["data"]["password"], "<redacted: 12 bytes>");
    const auto shown = get({.kind = "secrets", .name = "creds", .show_secrets = true, .output = OutputFormat::Json});
    EXPECT_EQ(shown.data["data"]["password"], "c2EkusO3NMOlwQUd");
}

TEST_F(AgentOpsServer, MissingThingsAreNotFoundAndTypesAreRediscoveredOnce) {
    auto missing = core::block_on(agent_get(client_, {.context = context_, .kind = "pods", .ns = "shop", .name = "nope"}));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_EQ(missing.error().text(), "pods \"nope\" not found");

    // The get above has filled the discovery cache for this context; clearing the log leaves only
    // what the next look-up asks for.
    api_.clear_log();
    auto widgets = core::block_on(resolve_resource_type(client_, context_, "Widgets"));
    ASSERT_FALSE(widgets);
    EXPECT_TRUE(widgets.error().not_found);
    // The cache answered the first look-up; the miss forced exactly one rediscovery.
    EXPECT_EQ(api_.requests_to("GET", "/api/v1").size(), 1u);

    // Discovery itself fails now. The new context name below has nothing cached, so the request
    // really goes out, and the empty message makes the error fall back on our own description.
    api_.fail("GET", "/api/v1", 404, "");
    auto down = core::block_on(discover_api_resources(client_, context_ + "-fresh", false));
    ASSERT_FALSE(down);
    EXPECT_TRUE(down.error().not_found);
    EXPECT_EQ(down.error().text(), "the core API not found");
}

TEST_F(AgentOpsServer, DeleteAndRestartAnswerWithTheObjectsName) {
    // The short name is resolved first. The reply then uses the singular name with its group, as
    // kubectl does, and the data uses the kind.
    auto deleted = core::block_on(agent_delete(client_, context_, "deploy", "shop", "web"));
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(deleted->text, "deployment.apps \"web\" deleted\n");
    EXPECT_EQ(deleted->data.dump(), R"({"kind":"Deployment","name":"web","namespace":"shop","deleted":true})");
    EXPECT_FALSE(api_.object("apps/v1", "Deployment", "shop", "web"));
    // Nodes are cluster scoped: the namespace passed in is ignored and reported as null, not as
    // "shop".
    auto node = core::block_on(agent_delete(client_, context_, "nodes", "shop", "node-1"));
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->data["namespace"].is_null());
    // Deleting twice isn't treated as success; the second call tells the agent that the object is
    // gone.
    auto again = core::block_on(agent_delete(client_, context_, "deploy", "shop", "web"));
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().not_found);

    // Whether a type can be scaled is judged by its scale subresource, so the pod's existence
    // doesn't help.
    auto pods = core::block_on(agent_scale(client_, context_, "po", "shop", "web-1", 3));
    ASSERT_FALSE(pods);
    EXPECT_EQ(pods.error().text(), "pods can't be scaled (it has no scale subresource)");
    // No CronJob named x exists, yet the error is about the type: that check comes before any look
    // at the object.
    auto cron = core::block_on(agent_restart(client_, context_, "cronjobs", "shop", "x"));
    ASSERT_FALSE(cron);
    EXPECT_EQ(cron.error().text(), "restart works on deployments, statefulsets and daemonsets, not cronjobs");
}

TEST_F(AgentOpsServer, ScaleGoesThroughTheScaleSubresource) {
    // The replica count is written through the /scale path, and the check on the stored Deployment
    // shows that it arrives in spec.replicas.
    auto scaled = core::block_on(agent_scale(client_, context_, "deploy", "shop", "web", 3));
    ASSERT_TRUE(scaled) << scaled.error().text();
    EXPECT_EQ(scaled->text, "deployment.apps/web scaled to 3\n");
    EXPECT_EQ(scaled->data.dump(), R"({"kind":"Deployment","name":"web","namespace":"shop","replicas":3})");
    EXPECT_EQ((*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]["replicas"], 3);
    EXPECT_EQ(api_.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web/scale").size(), 1u);
    // Zero is an ordinary count here and must not be taken for a missing one.
    auto zero = core::block_on(agent_scale(client_, context_, "deployments", "shop", "web", 0));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->text, "deployment.apps/web scaled to 0\n");
    auto missing = core::block_on(agent_scale(client_, context_, "deploy", "shop", "ghost", 1));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
}

TEST_F(AgentOpsServer, ApplyCreatesConfiguresAndLeavesAlone) {
    // The ConfigMap names no namespace and gets the "shop" passed to agent_apply; the Deployment
    // brings its own.
    const std::string manifest = R"(apiVersion: v1
kind: ConfigMap
metadata: {name: settings}
data: {a: "1"}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec: {replicas: 5}
)";
    auto first = core::block_on(agent_apply(client_, context_, manifest, "shop", false));
    ASSERT_TRUE(first.reply) << first.reply.error().text();
    // settings is new, while web was loaded with two replicas and now gets five, so the two lines
    // differ in their verb.
    EXPECT_EQ(first.reply->text, "configmap/settings created\ndeployment.apps/web configured\n");
    EXPECT_EQ(first.reply->data[0].dump(),
              R"({"kind":"ConfigMap","apiVersion":"v1","name":"settings","namespace":"shop","action":"created","dryRun":false})");
    const auto patch = api_.requests_to("PATCH", "/api/v1/namespaces/shop/configmaps/settings");
    // Server-side apply creates and changes objects with the same PATCH, so even the new ConfigMap
    // shows up here and not as a POST.
    ASSERT_EQ(patch.size(), 1u);
    EXPECT_NE(patch[0].target.find("fieldManager=kelmo"), std::string::npos);
    // force takes over fields that another manager owns; without it such a conflict would be
    // refused by the server.
    EXPECT_NE(patch[0].target.find("force=true"), std::string::npos);
    // The same manifest once more changes nothing, and the reply has to say so instead of
    // "configured".
    auto again = core::block_on(agent_apply(client_, context_, manifest, "shop", false));
    ASSERT_TRUE(again.reply);
    EXPECT_EQ(again.reply->text, "configmap/settings unchanged\ndeployment.apps/web unchanged\n");
    auto dry = core::block_on(agent_apply(client_, context_, "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: other}\n",
                                          "shop", true));
    ASSERT_TRUE(dry.reply);
    EXPECT_EQ(dry.reply->text, "configmap/other created (server dry run)\n");
    // The dry run answers "created" like a real one, so the missing object is the proof that
    // nothing was stored.
    EXPECT_FALSE(api_.object("v1", "ConfigMap", "shop", "other"));

    // The documents are applied in order and the second names a type the server doesn't have. The
    // reply is then an error, and applied_lines still tells what had been done before it.
    auto partly = core::block_on(agent_apply(
        client_, context_, "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: third}\n---\napiVersion: x/v1\nkind: Gadget\nmetadata: {name: g}\n",
        "shop", false));
    ASSERT_FALSE(partly.reply);
    EXPECT_EQ(partly.reply.error().text(), "the server doesn't serve Gadget in x/v1");
    EXPECT_EQ(partly.applied_lines, "configmap/third created\n");
}

TEST_F(AgentOpsServer, EventsAreListedOldestFirst) {
    // The later event is loaded first, so the expected order can't come from the order of loading.
    api_.load(R"(apiVersion: v1
kind: Event
metadata: {name: e1, namespace: shop}
involvedObject: {kind: Deployment, name: web}
type: Normal
reason: ScalingReplicaSet
message: "late\nline"
lastTimestamp: "2025-01-01T10:00:00Z"
---
apiVersion: v1
kind: Event
metadata: {name: e2, namespace: shop}
involvedObject: {kind: Pod, name: web-1}
type: Warning
reason: BackOff
message: early
lastTimestamp: "2025-01-01T09:00:00Z"
)");
    auto events = core::block_on(agent_events(client_, context_, "shop", false, std::nullopt));
    ASSERT_TRUE(events) << events.error().text();
    // e2 is from 09:00 and e1 from 10:00.
    EXPECT_EQ(events->data["items"][0]["metadata"]["name"], "e2");
    EXPECT_NE(events->text.find("pod/web-1"), std::string::npos);
    // The line break in the message turns into a space, which keeps each event on one line of the
    // table.
    EXPECT_NE(events->text.find("late line"), std::string::npos);
    auto none = core::block_on(agent_events(client_, context_, "kube-system", false, std::nullopt));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text, "No events in namespace kube-system.\n");
    api_.clear_log();
    (void)core::block_on(agent_events(client_, context_, "shop", false, std::string("deploy/web")));
    const auto sent = api_.requests_to("GET", "/api/v1/namespaces/shop/events");
    ASSERT_EQ(sent.size(), 1u);
    // "deploy/web" is resolved to the kind Deployment, since events name kinds and not resources.
    // Within the selector "=" and "," are percent-encoded, as they would otherwise belong to the
    // query's own syntax or be read apart.
    EXPECT_NE(sent[0].target.find("fieldSelector=involvedObject.kind%3DDeployment%2CinvolvedObject.name%3Dweb"),
              std::string::npos)
        << sent[0].target;
}

TEST_F(AgentOpsServer, DescribeStatesTheSameFactsAsKubectl) {
    auto pod = core::block_on(agent_describe(client_, context_, "po", "shop", "web-1"));
    ASSERT_TRUE(pod) << pod.error().text();
    EXPECT_TRUE(pod->text.starts_with("Name:         web-1\nNamespace:    shop\nKind:         Pod (v1)\n"
                                      "Labels:       app=web\n"))
        << pod->text;
    EXPECT_NE(pod->text.find("Node:         node-1\nStatus:       Running\n"), std::string::npos) << pod->text;
    EXPECT_NE(pod->text.find("    Restarts:      3\n"), std::string::npos);
    // The spec keeps the server's order of members: nodeName comes before containers, as in kShop.
    EXPECT_NE(pod->text.find("Spec:\n  nodeName: node-1\n  containers:\n"), std::string::npos) << pod->text;
    EXPECT_TRUE(pod->text.ends_with("Events:\n  <none>\n")) << pod->text;
    if (test::find_kubectl()) {
        const auto theirs = kubectl({"describe", "pod", "web-1", "-n", "shop"});
        // The two layouts differ, so kubectl's text is searched for the same facts and not
        // compared as a whole.
        for (const char* fact : {"web-1", "shop", "node-1", "Running", "nginx:1.27", "app=web"})
            EXPECT_NE(theirs.find(fact), std::string::npos) << fact;
    }
    auto secret = core::block_on(agent_describe(client_, context_, "secret", "shop", "creds"));
    ASSERT_TRUE(secret);
    // describe has no way here to reveal a value, so a secret shows just its keys and the decoded
    // sizes, in the text and in the data.
    EXPECT_NE(secret->text.find("Type:         Opaque\nData:\n  password:  12 bytes\n"), std::string::npos) << secret->text;
    EXPECT_EQ((secret->text + secret->data.dump()).find("c2EkusO3NMOlwQUd"), std::string::npos);
    // The "shop" passed along must not show up as the namespace of a cluster-scoped node.
    auto node = core::block_on(agent_describe(client_, context_, "node", "shop", "node-1"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text.find("Namespace:"), std::string::npos);
    auto missing = core::block_on(agent_describe(client_, context_, "deploy", "shop", "ghost"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
}

TEST_F(AgentOpsServer, RestartStampsThePodTemplate) {
    auto restarted = core::block_on(agent_restart(client_, context_, "deployment", "shop", "web"));
    ASSERT_TRUE(restarted) << restarted.error().text();
    EXPECT_EQ(restarted->text, "deployment.apps/web restarted\n");
    const std::string at = restarted->data["restartedAt"];
    // The time is written with a numeric UTC offset and not with a Z.
    EXPECT_TRUE(at.ends_with("+00:00")) << at;
    auto web = api_.object("apps/v1", "Deployment", "shop", "web");
    ASSERT_TRUE(web);
    // The annotation sits on the pod template and not on the Deployment, because only a changed
    // template makes the controller replace the pods. It is the key kubectl uses, and the reply
    // must give the very value that was stored.
    EXPECT_EQ((*web)["spec"]["template"]["metadata"]["annotations"]["kubectl.kubernetes.io/restartedAt"], at);
}

// A log sink that takes every piece at once.
LogPieceSink at_once(std::function<bool(std::string)> take) {
    // take is a capture, so it lives in the sink and not in the coroutine's frame: the sink has to
    // outlive each task it returns. piece is a parameter by value and moves into the frame.
    return [take](std::string piece) -> core::Task<bool> { co_return take(std::move(piece)); };
}

TEST_F(AgentOpsServer, LogsGoOutInPiecesOfAtMost256KiB) {
    // One byte more than 256 * 1024 = 262,144, so the log must come as one full piece and a piece
    // of a single byte.
    api_.append_log("shop", "web-1", "web", std::string(262'145, 'x'));
    std::vector<std::size_t> sizes;
    auto done = core::block_on(agent_logs(client_, {"shop", "web-1", std::nullopt, std::nullopt, std::nullopt, false, false},
                                          at_once([&](std::string piece) {
                                              sizes.push_back(piece.size());
                                              return true;
                                          })));
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{262'144, 1}));

    auto missing = core::block_on(agent_logs(client_, {"shop", "ghost", std::nullopt, std::nullopt, std::nullopt, false, false},
                                             at_once([](std::string) { return true; })));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
    // The message names the pod and the namespace, so the agent sees where it was looked for.
    EXPECT_EQ(missing.error().text(), "pod \"ghost\" not found in shop");
}

TEST_F(AgentOpsServer, LogsMatchKubectlWithTailAndTimestamps) {
    if (!test::find_kubectl()) GTEST_SKIP() << "no kubectl";
    api_.append_log("shop", "web-1", "web", "one\ntwo\nthree\n");
    // Joins the pieces, because how the log was cut up mustn't matter for the comparison with
    // kubectl.
    const auto ours = [&](std::optional<std::int64_t> tail, bool timestamps) {
        std::string text;
        auto done = core::block_on(agent_logs(client_, {"shop", "web-1", std::nullopt, tail, std::nullopt, false, timestamps},
                                              at_once([&](std::string piece) {
                                                  text += piece;
                                                  return true;
                                              })));
        EXPECT_TRUE(done);
        return text;
    };
    EXPECT_EQ(ours(std::nullopt, false), kubectl({"logs", "web-1", "-n", "shop"}));
    EXPECT_EQ(ours(2, false), kubectl({"logs", "web-1", "-n", "shop", "--tail", "2"}));
    // Both read the same stored line, so the stamps have to agree as well.
    EXPECT_EQ(ours(1, true), kubectl({"logs", "web-1", "-n", "shop", "--tail", "1", "--timestamps"}));
}

// What an exec gave: its code (or error text) and each stream's bytes.
struct ExecOutcome {
    // Empty when the exec itself failed, with the reason in error. A command that ran and failed
    // has a code and no error.
    std::optional<int> code;
    std::string error;
    bool not_found = false;
    std::string out, err;
};

// Runs one command in namespace "shop" and gathers its streams until it ends. An input of nullopt
// sends no stdin at all, which differs from an empty string.
ExecOutcome run_exec(std::shared_ptr<KubeClient> client, std::string pod, std::vector<std::string> command,
                     std::optional<std::string> input, std::size_t flow_limit = 1u << 20) {
    AgentExecRequest request;
    request.ns = std::string("shop");
    request.pod = std::move(pod);
    request.command = std::move(command);
    request.stdin_bytes = std::move(input);
    // Bounded as agents run it: what the consumer has not taken holds the reading.
    auto flow = std::make_shared<ExecFlow>(flow_limit);
    // Shared between the request, which counts the bytes handed out, and the callback below, which
    // gives them back.
    request.flow = flow;
    ExecOutcome got;
    auto task = run_agent_exec_task(client, std::move(request), [&](ExecChunk c) {
        (c.fd == 2 ? got.err : got.out) += c.bytes;
        // Bytes count against the limit until they are released. Without this call a command that
        // prints more than flow_limit would stall for good.
        flow->release(c.bytes.size());
        return true;
    });
    // A run that stops for ever is this test's failure, not the suite's hang.
    auto done = core::block_on(core::with_timeout(std::chrono::seconds(60), std::move(task)));
    // Two layers to unwrap: the outer one is empty after the timeout, the inner one holds the
    // exec's own error, and only then does **done give the exit code.
    if (!done) {
        got.error = "the exec did not end within 60 s";
    } else if (!*done) {
        got.error = done->error().text();
        got.not_found = done->error().not_found;
    } else {
        got.code = **done;
    }
    return got;
}

TEST_F(AgentOpsServer, ExecStreamsOutputAndGivesTheExitCode) {
    // Input larger than the output's bound, through a command that answers as
    // it reads: input and output must move at once.
    std::string big(64u << 20, '\0');
    // The bytes vary with their position and include NULs, so chunks that arrive in the wrong
    // order or are cut at a NUL change the content.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    struct Case {
        std::vector<std::string> command;
        std::optional<std::string> input;
        int code;
        std::string out, err;
    };
    // The shell gives the code of its last command, so "nosuch" in the middle still ends with 0
    // while on its own it gives 127. The last case sends 64 MiB through a flow limit of 1 MiB, and
    // cat answers as it reads, so writing all the input before reading any output could not
    // finish.
    const Case cases[] = {
        {{"echo", "hi"}, std::nullopt, 0, "hi\n", ""},
        {{"sh", "-c", "exit 3"}, std::nullopt, 3, "", ""},
        {{"sh", "-c", "echo a; nosuch; echo b"}, std::nullopt, 0, "a\nb\n", "sh: 1: nosuch: not found\n"},
        {{"sh", "-c", "nosuch"}, std::nullopt, 127, "", "sh: 1: nosuch: not found\n"},
        {{"sh", "-c", "echo only >&2"}, std::nullopt, 0, "", "only\n"},
        {{"cat"}, std::string("hello"), 0, "hello", ""},
        {{"cat"}, std::string(), 0, "", ""},
        {{"wc", "-c"}, std::string("x"), 0, "1\n", ""},
        {{"printf", "%s|", "a b", "it's"}, std::nullopt, 0, "a b|it's|", ""},
        {{"cat"}, big, 0, big, ""},
    };
    for (const auto& c : cases) {
        // The trace gives the first word and the input's size, not the input, which may be 64 MiB.
        SCOPED_TRACE(c.command.front() + (c.input ? " with " + std::to_string(c.input->size()) + " bytes" : ""));
        auto got = run_exec(client_, "web-1", c.command, c.input);
        EXPECT_EQ(got.code, c.code) << got.error;
        // A bare comparison on purpose of size: EXPECT_EQ would print both strings when they
        // differ.
        EXPECT_TRUE(got.out == c.out) << got.out.size() << " bytes out";
        EXPECT_EQ(got.err, c.err);
    }
    // Output alone, almost three times the limit of 1,048,576 bytes, and all NULs, which must not
    // end the text early.
    auto bulk = run_exec(client_, "web-1", {"head", "-c", "3000001", "/dev/zero"}, std::nullopt);
    EXPECT_EQ(bulk.code, 0);
    EXPECT_EQ(bulk.out, std::string(3000001, '\0'));

    // What the cluster saw: the words unchanged without input, the wrapper with it.
    const auto sessions = api_.exec_sessions();
    // The checks below go up to index 6, so seven sessions must exist.
    ASSERT_GE(sessions.size(), 7u);
    EXPECT_EQ(sessions[0].command, (std::vector<std::string>{"echo", "hi"}));
    EXPECT_EQ(sessions[0].target.find("stdin="), std::string::npos) << "no input, no stdin flag";
    // head passes on exactly the five bytes of "hello" and ends, so the command sees the end of
    // its input without the stream being closed. The words follow as positional arguments, the
    // second "sh" being $0, so "$@" hands them on unchanged and nothing needs quoting.
    EXPECT_EQ(sessions[5].command, (std::vector<std::string>{"sh", "-c", "head -c 5 | \"$@\"", "sh", "cat"}));
    EXPECT_EQ(sessions[5].stdin_data, "hello");
    EXPECT_NE(sessions[6].target.find("stdin=true"), std::string::npos) << "an empty input is still an input";
}

TEST_F(AgentOpsServer, ExecFailuresAndHostileStatuses) {
    auto missing = run_exec(client_, "web-0", {"true"}, std::nullopt);
    EXPECT_FALSE(missing.code);
    EXPECT_TRUE(missing.not_found);
    EXPECT_EQ(missing.error, "pod \"web-0\" not found in shop");
    // A program that never started: a failure naming no exit code, which is 1.
    auto unknown = run_exec(client_, "web-1", {"nosuch-program"}, std::nullopt);
    // Unlike "sh -c nosuch", where a shell starts and reports 127, here no process ran at all. The
    // status has no exit code to read, which gives 1 and no error text.
    EXPECT_EQ(unknown.code, 1) << unknown.error;
    EXPECT_EQ(unknown.error, "");

    const std::string cant = "exec in shop/web-1 ended with a status Kelmo can't read (";
    // The expected code and error exclude each other: a status that can be read gives a code, and
    // error is then empty.
    struct Case {
        std::optional<std::string> status;  // none: the stream closes without one
        std::optional<int> code;
        std::string error;
    };
    // Success gives 0. A failure takes its code from a cause whose reason is ExitCode and whose
    // message is a whole decimal int, sign allowed: "+5" gives 5. Causes that aren't objects are
    // passed over, so [1, {... "4"}] gives 4. A number instead of a string, "12a", " 3" or a value
    // too large for an int gives 1. Only a status that is no JSON object, or none at all, leaves
    // the code empty and sets the error.
    const Case cases[] = {
        {R"({"status":"Success"})", 0, ""},
        {R"({"status":"Failure","reason":"NonZeroExitCode","details":{"causes":[{"reason":"ExitCode","message":"2147483647"}]}})",
         2147483647, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":"-1"}]}})", -1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":"+5"}]}})", 5, ""},
        // Odd members read by the exit code rule: only a readable ExitCode counts.
        {R"({"status":"Success","message":5})", 0, ""},
        {R"({"status":1})", 1, ""},
        {R"({"status":"Failure","message":["x"]})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[1]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[1,{"reason":"ExitCode","message":"4"}]}})", 4, ""},
        {R"({"status":"Failure","details":{"causes":{"reason":"ExitCode"}}})", 1, ""},
        {R"({"status":"Failure","details":"none"})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":7}]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":"4294967297"}]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":"12a"}]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":"-"}]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":""}]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":" 3"}]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode"}]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[]}})", 1, ""},
        {R"({"status":"Failure"})", 1, ""},
        {R"j({"status":"Failure","message":"container not found (\"web\")"})j", 1, ""},
        {R"({"status":"Failure","reason":"InternalError","details":{"causes":[{"message":"no such file"}]}})", 1, ""},
        {R"({"status":"Failure","details":{"causes":[{"reason":"Other","message":"3"}]}})", 1, ""},
        {"[1,2]", std::nullopt, cant + "not a JSON object)"},
        {"not json", std::nullopt, cant + "not a JSON object)"},
        {std::nullopt, std::nullopt, "the connection to shop/web-1 ended before the command finished"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or("<none>"));
        // Replaces the status the server would send for the next exec in this pod; the command's
        // output is left as it is.
        api_.script_exec_status("shop", "web-1", c.status);
        auto got = run_exec(client_, "web-1", {"echo", "out"}, std::nullopt);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.out, "out\n") << "output before the status still arrives";
    }
}

}  // namespace
}  // namespace kelmo::kube
