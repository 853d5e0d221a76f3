// Readers of outside JSON (kubeconfig files, exec plugins, API answers, watch
// lines, discovery and table answers, snapshot lists and metrics) against
// members of every other JSON type: each member of a realistic document, at
// every depth, replaced in turn by each other type. A reader takes a member
// only when it has the type it expects, so none of them may throw; a broken
// or hostile server, file or plugin gets a clear error or reads as absent.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include "core/channel.h"
#include "core/task.h"
#include "kube/catalog/api_discovery.h"
#include "kube/catalog/object_rows.h"
#include "kube/catalog/resource_names.h"
#include "kube/catalog/resource_table.h"
#include "kube/cluster_snapshot.h"
#include "kube/context_list.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/dynamic_objects.h"
#include "kube/exec_credential.h"
#include "kube/field_readers.h"
#include "kube/kind_rows.h"
#include "kube/kube_client.h"
#include "kube/kubeconfig.h"
#include "kube/pod_node_rows.h"
#include "kube/snapshot_arms.h"
#include "kube/snapshot_loader.h"
#include "kube/watch_stream.h"
#include "kube/workload_rows.h"
#include "support/json_variants.h"
#include "support/row_builders.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// The load test below uses these values as whole answers, where the other tests put them in place
// of single members.
const std::vector<Json>& other_types() { return test::other_json_values(); }

void every_variant(const std::string& what, const Json& fixture, const std::function<void(const Json&)>& read) {
    test::expect_variants_read(what, fixture, read);
}

// The function and the namespace share a name: in demo::demo_snapshot() the part before the colons
// is looked up among namespaces and types only, so it doesn't find this function.
const ClusterSnapshot& demo() {
    static const ClusterSnapshot snap = demo::demo_snapshot();
    return snap;
}

// Returns a copy. at() throws when the demo cluster has too few rows of the kind, so a missing
// sample fails the test instead of reading past the list.
Json demo_object(ResourceKind kind, std::size_t i = 0) { return demo().rows(kind).at(i).object; }

// A pod as a real server gives it: every member the rows and the usage read.
Json rich_pod() {
    // The pod is Running by phase, yet marked for deletion and waiting in CrashLoopBackOff after
    // an OOMKilled run, with a finished init container. Current and last state, init and main
    // containers are thus all present to be broken.
    return Json::parse(R"({"apiVersion":"v1","kind":"Pod",
      "metadata":{"name":"web-0","namespace":"shop","uid":"u1","creationTimestamp":"2026-01-01T00:00:00Z",
        "deletionTimestamp":"2026-01-02T00:00:00Z","labels":{"app":"web"},"annotations":{"a":"b"},
        "ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"web-1","uid":"u2","controller":true}]},
      "spec":{"nodeName":"n1","containers":[{"name":"app","image":"nginx:1","ports":[{"containerPort":80,"protocol":"TCP"}],
          "resources":{"requests":{"cpu":"100m","memory":"64Mi"},"limits":{"cpu":"1","memory":"1Gi"}}}],
        "initContainers":[{"name":"init","image":"busybox"}],
        "volumes":[{"name":"tmp","emptyDir":{"sizeLimit":"1Gi"}}]},
      "status":{"phase":"Running","podIP":"10.0.0.1","startTime":"2026-01-01T00:00:01Z",
        "conditions":[{"type":"Ready","status":"True","reason":"r","message":"m"}],
        "initContainerStatuses":[{"name":"init","ready":false,"restartCount":0,"state":{"terminated":{"reason":"Completed","exitCode":0}}}],
        "containerStatuses":[{"name":"app","image":"nginx:1","ready":true,"restartCount":3,
          "state":{"waiting":{"reason":"CrashLoopBackOff","message":"back-off"}},
          "lastState":{"terminated":{"reason":"OOMKilled","exitCode":137}}}]}})");
}

// Each kind's object goes through its own builder and then through the generic catalogue builder,
// since both may meet the same server answer.
TEST(JsonTypes, RowBuildersOfEveryKind) {
    // Describes a made-up widget type whatever the object's kind is, so the generic builder has to
    // manage without entry and object agreeing.
    ApiResourceEntry entry;
    entry.group = "example.com";
    entry.version = "v1";
    entry.plural = "widgets";
    entry.kind = "Widget";
    entry.namespaced = true;
    for (const auto& [kind, build] : test::kRowBuilders) {
        // A row of the demo cluster's stands for what a server sends.
        const Json fixture = demo_object(kind);
        // The init capture gives the lambda a plain reference to the builder in place of the
        // structured binding from the loop.
        every_variant(std::string(view_id(kind)), fixture, [&, &b = build](const Json& o) {
            b(o);
            resource_row_from_object(entry, o, {"a", "b"});
        });
    }
    // The status word is also asked for on its own, so it is checked apart from the row that
    // build_pod_row makes.
    every_variant("rich pod", rich_pod(), [](const Json& o) {
        build_pod_row(o, {}, {});
        pod_status_word(o);
    });
    // nlohmann's JSON turns a brace list of pairs that each start with a string into an object, so
    // this is one condition with four members. Two readers share it.
    every_variant("condition", Json{{"type", "Ready"}, {"status", "True"}, {"reason", "r"}, {"message", "m"}}, [](const Json& c) {
        condition_fields(c);
        argo_condition_fields(c);
    });
    // The cells already mix text, a number, null and an array. There are four, at indexes 0 to 3,
    // so the requested column 9 lies past the end even in the intact row, and replacing the cells
    // moves the others out of range too.
    every_variant("table row", Json::parse(R"({"cells":["a",1,null,[]],"object":{"metadata":{"namespace":"n","name":"x"}}})"),
                  [](const Json& r) { table_row_cells(r, true, {0, 1, 2, 3, 9}); });
    every_variant("object reference", Json::parse(R"({"kind":"Pod","metadata":{"name":"web","namespace":"n"}})"),
                  [](const Json& o) { object_ref_text(o); });
    // The second hook's events is a string where the first has a list, so even the unchanged
    // fixture holds a mistyped member.
    every_variant("hooks", Json::parse(R"([{"events":["pre-install","post-delete"]},{"events":"x"}])"),
                  [](const Json& h) { hook_event_names(h); });
}

// These answers describe resource types, not known kinds, so their readers can't rely on a fixed
// set of columns or names.
TEST(JsonTypes, CatalogueAnswers) {
    ApiResourceEntry entry;
    entry.group = "example.com";
    entry.version = "v1";
    entry.plural = "widgets";
    entry.kind = "Widget";
    entry.namespaced = true;
    // The Age column has no format or description, so members that are absent are met beside those
    // that are mistyped.
    const Json table = Json::parse(R"({"kind":"Table","apiVersion":"meta.k8s.io/v1",
      "columnDefinitions":[{"name":"Name","type":"string","format":"name","description":"d","priority":0},
                           {"name":"Age","type":"date","priority":1}],
      "rows":[{"cells":["w1","5m"],"object":{"kind":"PartialObjectMetadata","metadata":{"name":"w1","namespace":"n",
               "creationTimestamp":"2026-01-01T00:00:00Z","labels":{"a":"b"}}}}]})");
    every_variant("table answer", table, [&](const Json& t) { parse_table_response(entry, t); });
    // The second entry is a subresource with a group and version of its own, unlike the apps/v1 of
    // the list. Those overriding members are therefore broken as well.
    const Json list = Json::parse(R"({"kind":"APIResourceList","groupVersion":"apps/v1","resources":[
      {"name":"deployments","singularName":"deployment","namespaced":true,"kind":"Deployment",
       "verbs":["get","list"],"shortNames":["deploy"],"categories":["all"]},
      {"name":"deployments/scale","namespaced":true,"kind":"Scale","verbs":["get"],"group":"autoscaling","version":"v1"}]})");
    every_variant("resource list", list, [](const Json& l) { entries_of_resource_list(l, "apps", "apps/v1"); });
    // This parser takes text, so the variant is written back out as JSON first. The input is
    // always well-formed, and what gets tested is the handling of types, not of syntax.
    every_variant("alias file", Json::parse(R"({"aliases":{"dp":"deployments","pp":"v1/pods"}})"),
                  [](const Json& a) { parse_resource_aliases(a.dump()); });
}

// The kubeconfig, the exec reply and the status are passed as text, the exec entry as parsed JSON,
// matching what each reader accepts.
TEST(JsonTypes, KubeconfigExecPluginAndStatusAnswers) {
    // The cluster's extensions, the exec user and the rest of a kubeconfig.
    const Json config = Json::parse(R"({"apiVersion":"v1","kind":"Config","current-context":"c",
      "preferences":{},
      "clusters":[{"name":"k","cluster":{"server":"https://127.0.0.1:6443","insecure-skip-tls-verify":true,
        "tls-server-name":"kube","proxy-url":"http://proxy:3128",
        "extensions":[{"name":"client.authentication.k8s.io/exec","extension":{"region":"x"}}]}}],
      "users":[{"name":"u","user":{"token":"t","username":"a","password":"b",
        "exec":{"apiVersion":"client.authentication.k8s.io/v1","command":"/bin/true","args":["x"],
                "env":[{"name":"A","value":"1"}],"interactiveMode":"Never","provideClusterInfo":true,"installHint":"h"}}}],
      "contexts":[{"name":"c","context":{"cluster":"k","user":"u","namespace":"default"}}]})");
    every_variant("kubeconfig", config, [](const Json& doc) {
        // By default dump() throws on a string that isn't valid UTF-8, which would look like a
        // failure of the reader. The replace handler substitutes such bytes instead.
        auto kc = parse_kubeconfig(doc.dump(-1, ' ', false, Json::error_handler_t::replace), "/tmp");
        // A refused document is a good result here; the steps below need a parsed one.
        if (!kc.ok()) return;
        contexts_of(&*kc);
        // Resolves each context that survived parsing, under whatever name it now has. The fixed
        // name "c" is tried afterwards, which covers a lookup of a context the variant has dropped
        // or renamed.
        for (const auto& c : kc->contexts) (void)resolve_context(*kc, c.name);
        (void)resolve_context(*kc, "c");
    });
    every_variant("exec entry",
                  Json::parse(R"({"apiVersion":"client.authentication.k8s.io/v1beta1","command":"p","args":["a"],
                                  "env":[{"name":"A","value":"1"}],"interactiveMode":"IfAvailable","provideClusterInfo":false})"),
                  [](const Json& e) { (void)parse_exec_config(e); });
    ExecConfig exec;
    // Equal to the apiVersion of the reply below, so a version mismatch arises only in the
    // variants that replace that member.
    exec.api_version = "client.authentication.k8s.io/v1";
    every_variant("exec credential",
                  Json::parse(R"({"apiVersion":"client.authentication.k8s.io/v1","kind":"ExecCredential",
                                  "status":{"token":"t","expirationTimestamp":"2030-01-01T00:00:00Z",
                                            "clientCertificateData":"","clientKeyData":""}})"),
                  [&](const Json& o) { (void)parse_exec_credential(o.dump(), exec); });
    // The HTTP status stays 404 while the body changes, so an answer may carry a code that is no
    // number or no longer agrees.
    every_variant("status", Json::parse(R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"no","reason":"NotFound",
                                            "details":{"name":"x","kind":"pods","causes":[{"reason":"r","message":"m"}]},"code":404})"),
                  [](const Json& s) { status_error_text(404, s.dump()); });
}

// A watch sends one JSON document per line. dump() without an indent writes no line breaks, so
// each variant stays a single line.
TEST(JsonTypes, WatchLinesAndListAnswers) {
    const Json event = Json::parse(R"({"type":"ADDED","object":{"kind":"Pod","apiVersion":"v1",
      "metadata":{"name":"a","resourceVersion":"7"}}})");
    every_variant("watch line", event, [](const Json& e) { (void)read_watch_line(e.dump()); });
    every_variant("watch error", Json::parse(R"({"type":"ERROR","object":{"kind":"Status","code":410,"message":"gone"}})"),
                  [](const Json& e) {
                      // The line may be refused, so its object is read only when there is one.
                      // That object can itself have been replaced by a number or an array, and
                      // json_int must cope with looking for code inside it.
                      if (auto line = read_watch_line(e.dump())) (void)json_int(line->object, {"code"});
                  });
    // The first item has no kind or apiVersion of its own and the second names its kind, so both
    // forms go through listed_items.
    every_variant("list answer", Json::parse(R"({"kind":"PodList","apiVersion":"v1","metadata":{"resourceVersion":"9"},
                                                 "items":[{"metadata":{"name":"a"}},{"kind":"Pod","metadata":{"name":"b"}}]})"),
                  [](const Json& l) { listed_items(l); });
}

TEST(JsonTypes, SnapshotArmsAndDynamicObjects) {
    // The metrics readers take a list of objects, so the variant is passed as its only element.
    every_variant("pod metrics", Json::parse(R"({"metadata":{"name":"web","namespace":"n"},
                    "containers":[{"name":"app","usage":{"cpu":"12m","memory":"40Mi"}}]})"),
                  [](const Json& m) { pod_usage_from_metrics({m}); });
    every_variant("node metrics", Json::parse(R"({"metadata":{"name":"n1"},"usage":{"cpu":"1","memory":"1Gi"}})"),
                  [](const Json& m) { node_usage_from_metrics({m}); });
    every_variant("kubelet summary",
                  Json::parse(R"({"node":{"nodeName":"n1","fs":{"usedBytes":10,"capacityBytes":100}},
                                  "pods":[{"podRef":{"name":"web","namespace":"n"},"ephemeral-storage":{"usedBytes":5},
                                           "containers":[{"name":"app","rootfs":{"usedBytes":1},"logs":{"usedBytes":2}}],
                                           "volume":[{"name":"v","usedBytes":3,"pvcRef":{"name":"c","namespace":"n"}}]}]})"),
                  [](const Json& s) {
                      // add_kubelet_summary adds to the usage it is given, so every variant starts
                      // from an empty one and nothing carries over from the variant before.
                      KubeletUsage usage;
                      add_kubelet_summary(usage, "n1", s);
                  });
    every_variant("node", demo_object(ResourceKind::Nodes), [](const Json& n) { node_figures({n}); });
    every_variant("custom resource", Json::parse(R"({"apiVersion":"example.com/v1","kind":"Widget",
                    "metadata":{"name":"w","namespace":"n","creationTimestamp":"2026-01-01T00:00:00Z"},
                    "status":{"phase":"Ready","conditions":[{"type":"Ready","status":"True"}]}})"),
                  [](const Json& o) {
                      // One object feeds both readers, as neither is tied to a built-in kind.
                      crd_instance_rows({o});
                      argo_objects_to_json({o});
                  });
    every_variant("argo application", demo_object(ResourceKind::ArgoApps), [](const Json& a) { collect_argo_app_rows({a}); });
}

// A server whose every answer is replaced, in turn, by each JSON type: the
// load ends with its snapshot (the failed kinds named), never by an exception.
class HostileApi : public KubeApi {
public:
    // Good answers by exact request path. A path that isn't here gets a 404, as from a server
    // without that resource.
    std::map<std::string, Json> answers;
    // The single path whose answer is swapped for the value below. The test changes both between
    // loads, so everything else the loader asks for stays intact.
    std::string broken;
    Json with;
    // The path is taken by value because this is a coroutine: a reference could dangle once the
    // call is suspended. The timeout is ignored, as the answers are ready at once.
    core::Task<ApiResponse> get_json(std::string path, std::optional<std::chrono::milliseconds>) override {
        auto it = answers.find(path);
        // Checked before the 404, so the replacement wins whether or not the path has a good
        // answer. It goes out with status 200, which means the loader can't reject it by status
        // and has to look at its type.
        if (path == broken) co_return ApiResponse{with, 200};
        if (it == answers.end()) co_return ApiResponse{Error("not found (404)"), 404};
        co_return ApiResponse{it->second, 200};
    }
    std::string server() const override { return "https://hostile.test:6443"; }
};

// Thirteen paths, ten lists plus the version and two metrics answers, are broken one at a time,
// with one full load for every replacement value.
TEST(JsonTypes, SnapshotLoadOverHostileAnswers) {
    auto api = std::make_shared<HostileApi>();
    api->answers["/version"] = Json{{"gitVersion", "v1.31.2"}, {"major", "1"}, {"minor", "31"}};
    // Used twice below, to fill in the good answers and to name the paths to break, so a list
    // added here is covered by both.
    const std::pair<const char*, ResourceKind> lists[] = {
        {"/api/v1/nodes", ResourceKind::Nodes}, {"/api/v1/namespaces", ResourceKind::Namespaces},
        {"/api/v1/pods", ResourceKind::Pods}, {"/apis/apps/v1/deployments", ResourceKind::Deployments},
        {"/api/v1/services", ResourceKind::Services}, {"/api/v1/events", ResourceKind::Events},
        {"/apis/apps/v1/daemonsets", ResourceKind::DaemonSets}, {"/apis/apps/v1/statefulsets", ResourceKind::StatefulSets},
        {"/apis/batch/v1/cronjobs", ResourceKind::CronJobs}, {"/api/v1/secrets", ResourceKind::Secrets},
    };
    for (const auto& [path, kind] : lists) {
        Json items = Json::array();
        // A kind without demo rows still gets a proper list, with an empty items array.
        for (const auto& r : demo().rows(kind)) items.push_back(r.object);
        api->answers[path] = Json{{"kind", "List"}, {"apiVersion", "v1"}, {"items", std::move(items)}};
    }
    api->answers["/apis/metrics.k8s.io/v1beta1/pods"] = Json::parse(
        R"({"items":[{"metadata":{"name":"web","namespace":"n"},"containers":[{"name":"app","usage":{"cpu":"1m","memory":"1Mi"}}]}]})");
    api->answers["/apis/metrics.k8s.io/v1beta1/nodes"] =
        Json::parse(R"({"items":[{"metadata":{"name":"n1"},"usage":{"cpu":"1","memory":"1Gi"}}]})");
    std::vector<std::string> paths = {"/version", "/apis/metrics.k8s.io/v1beta1/pods", "/apis/metrics.k8s.io/v1beta1/nodes"};
    for (const auto& [path, kind] : lists) paths.push_back(path);
    SnapshotDeps deps;
    // Every load gets the same api object, which is how the changes to broken and with reach the
    // loader. A coroutine lambda reads its captures through the closure, so deps has to outlive
    // each load and is declared outside the loops.
    deps.connect = [api](std::string) -> core::Task<Result<std::shared_ptr<KubeApi>>> { co_return std::shared_ptr<KubeApi>(api); };
    deps.demo_snapshot = [] { return ClusterSnapshot{}; };
    for (const auto& path : paths) {
        std::vector<Json> replacements = other_types();
        // And a list whose items are each other type.
        replacements.push_back(Json{{"items", other_types()}});
        for (const auto& t : replacements) {
            api->broken = path;
            api->with = t;
            // A fresh channel for each load, so that results of an earlier answer can't be taken
            // for this one's.
            auto [tx, rx] = core::channel<SnapshotResult>();
            try {
                // The load runs to its end before anything is received, so its results have to
                // wait in the channel. The sender is moved in and none is kept here.
                core::block_on(load_snapshot("hostile", std::move(tx), false, deps));
            } catch (const std::exception& e) {
                // Records the path and value and goes on, so one run lists every answer that makes
                // the loader throw.
                ADD_FAILURE() << path << " answered " << t.dump() << ": " << e.what();
            }
            // recv_blocking() returns nothing once the sender is gone, which ends the loop. A
            // sender still held in this scope would leave it waiting. A load may send several
            // results, and the last one is kept.
            std::optional<SnapshotResult> last;
            while (auto r = rx.recv_blocking()) last = std::move(r);
            // A load that ended quietly without sending anything also counts as a failure, not
            // only one that threw.
            ASSERT_TRUE(last.has_value()) << path << " answered " << t.dump();
        }
    }
}

}  // namespace
}  // namespace kelmo::kube
