// The pure pieces of the agent operations: text tables, Table cells, secret
// redaction, type names and paths, and the exec helpers.
#include <gtest/gtest.h>

#include "kube/agent_ops/agent_contexts.h"
#include "kube/agent_ops/agent_describe.h"
#include "kube/agent_ops/agent_events.h"
#include "kube/agent_ops/agent_exec.h"
#include "kube/agent_ops/manifest_apply.h"
#include "kube/agent_ops/api_discovery.h"
#include "kube/agent_ops/get_output.h"
#include "kube/agent_ops/object_cleaning.h"
#include "kube/agent_ops/text_table.h"
#include "kube/event_text_rows.h"
#include "kube/agent_ops/type_paths.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Builds a discovery record by hand, as if a server had listed it. The version is fixed to v1, and
// short names and the scalable flag keep the struct's defaults. Cluster-scoped types must pass ns
// as false, since the path and reply checks depend on it.
ApiResourceInfo type(std::string group, std::string kind, std::string plural, std::string singular, bool ns = true) {
    ApiResourceInfo t;
    t.group = std::move(group);
    t.version = "v1";
    t.kind = std::move(kind);
    t.plural = std::move(plural);
    t.singular = std::move(singular);
    t.namespaced = ns;
    return t;
}

TEST(AgentTextTable, ColumnsAreMeasuredInCodePointsAndLinesKeepNoTrailingBlanks) {
    // A column is as wide as its longest cell plus a gap of three: web-1 has 5 characters, so
    // READY starts at offset 8.
    EXPECT_EQ(render_text_table({"NAME", "READY"}, {{"web-1", "1/1"}, {"db", "0/1"}}),
              "NAME    READY\nweb-1   1/1\ndb      0/1\n");
    // Without rows the headings alone set the widths, so the gap after NAME is exactly three.
    EXPECT_EQ(render_text_table({"NAME", "READY"}, {}), "NAME   READY\n");
    // An accented letter takes one column; an empty middle cell keeps the columns; empty last cells leave nothing.
    EXPECT_EQ(render_text_table({"A", "B", "C"}, {{"\xC3\xA9t\xC3\xA9", "", "x"}, {"b", "y", ""}}),
              "A     B   C\n\xC3\xA9t\xC3\xA9       x\nb     y\n");
    // Both the blank last heading and the space and tab after "tail" are trimmed, so trimming
    // covers the header line and characters inside the cell too.
    EXPECT_EQ(render_text_table({"NAME", ""}, {{"a", "tail \t"}}), "NAME\na      tail\n");
}

TEST(AgentTableText, VisibleColumnsCellsAndTheNoObjectsMessage) {
    // The rows mix null, number, boolean, object and empty array cells, and the second row is two
    // cells short, so each way of turning JSON into cell text is met once.
    const Json table = Json::parse(R"({"columnDefinitions":[
        {"name":"Name","priority":0},{"name":"Nominated Node","priority":1},{"name":"Ready"},
        {"name":"Odd","priority":1.5},{"name":"Big","priority":18446744073709551615}],
      "rows":[{"cells":["web",null,3,true,{"a":"b"}],"object":{"metadata":{"namespace":"shop"}}},
              {"cells":["db","n1",[]]}]})");
    EXPECT_EQ(table_to_text(table, false, false),
              render_text_table({"NAME", "READY", "ODD", "BIG"},
                                {{"web", "3", "true", "{\"a\":\"b\"}"}, {"db", "<none>", "<none>", "<none>"}}));
    EXPECT_EQ(table_to_text(table, true, true),
              render_text_table({"NAMESPACE", "NAME", "NOMINATED NODE", "READY", "ODD", "BIG"},
                                {{"shop", "web", "<none>", "3", "true", "{\"a\":\"b\"}"},
                                 {"", "db", "n1", "<none>", "<none>", "<none>"}}));
    EXPECT_EQ(table_to_text(Json::parse(R"({"items":[]})"), false, false), "");
    // A priority is a whole 64-bit value: 2^32 is not 0 once cut to 32 bits, it is wide-only.
    const Json wide_only = Json::parse(R"({"columnDefinitions":[{"name":"Name"},{"name":"Zone","priority":4294967296},
        {"name":"Text","priority":"1"}],"rows":[{"cells":["web","z1","t"]}]})");
    // The priority "1" of the Text column is a string, not a number, so it does not make that
    // column wide-only.
    EXPECT_EQ(table_to_text(wide_only, false, false), render_text_table({"NAME", "TEXT"}, {{"web", "t"}}));
    EXPECT_EQ(table_to_text(wide_only, true, false), render_text_table({"NAME", "ZONE", "TEXT"}, {{"web", "z1", "t"}}));

    const auto pods = type("", "Pod", "pods", "pod");
    const auto nodes = type("", "Node", "nodes", "node", false);
    const Json hidden = Json::parse(R"({"columnDefinitions":[{"name":"IP","priority":1}],"rows":[{"cells":["1"]}]})");
    // The one column is wide-only and a namespace was given, so no column is left to print and the
    // message replaces the table.
    EXPECT_EQ(table_reply(hidden, pods, std::string("shop"), false), "No pods in namespace shop.\n");
    // Nodes have no namespace, so the message leaves out "shop" even though the caller passed it.
    EXPECT_EQ(table_reply(Json::parse(R"({"items":[{}]})"), nodes, std::string("shop"), false), "No nodes found.\n");
    // Asking for all namespaces adds a NAMESPACE column, so the table is no longer empty and the
    // message is not used. The row has no namespace, and its line is trimmed down to a bare
    // newline.
    EXPECT_EQ(table_reply(hidden, pods, std::nullopt, false), "NAMESPACE\n\n");
}

TEST(AgentSecretRedaction, ValuesBecomeTheirSizesUnlessRevealed) {
    Json secret = Json::parse(R"({"metadata":{"name":"s","annotations":{"a":"1",
        "kubectl.kubernetes.io/last-applied-configuration":"{\"data\":{\"k\":\"aGVsbG8=\"}}","z":"2"},
        "managedFields":[{"manager":"kubectl"}]},
      "type":"Opaque","data":{"k":"aGVsbG8=","bad":"abc","empty":"","num":5},"stringData":{"u":"\u00e9\u00e9\u00e9"}})");
    const auto secrets = type("", "Secret", "secrets", "secret");
    // Cleaning edits the object in place, so the copy for the revealed case has to be taken before
    // the first call.
    Json revealed = secret;
    clean_listed_object(secret, secrets, false);
    // Sizes are those of the decoded data: 8 base64 characters with one padding sign stand for 8 /
    // 4 * 3 - 1 = 5 bytes. "abc" is not complete base64 and counts its own 3 characters, and a
    // value that is not a string counts as 0.
    EXPECT_EQ(secret["data"].dump(),
              R"({"k":"<redacted: 5 bytes>","bad":"<redacted: 3 bytes>","empty":"<redacted: 0 bytes>","num":"<redacted: 0 bytes>"})");
    // stringData is plain text, so nothing is decoded: three accented letters of two UTF-8 bytes
    // each make 6.
    EXPECT_EQ(secret["stringData"]["u"], "<redacted: 6 bytes>");
    // The last-applied annotation holds a full copy of the manifest, data included, so leaving it
    // would undo the redaction. It is replaced where it stands, and its neighbours keep their
    // values and order.
    EXPECT_EQ(secret["metadata"]["annotations"].dump(),
              R"({"a":"1","kubectl.kubernetes.io/last-applied-configuration":"<redacted>","z":"2"})");
    EXPECT_FALSE(secret["metadata"].contains("managedFields"));
    // A listed item without them gets apiVersion and kind as its last members.
    EXPECT_EQ(std::prev(secret.end()).key(), "kind");
    EXPECT_EQ(secret["apiVersion"], "v1");

    clean_listed_object(revealed, secrets, true);
    EXPECT_EQ(revealed["data"]["k"], "aGVsbG8=");
    Json custom = Json::parse(R"({"data":{"k":"aGVsbG8="}})");
    // The kind alone does not decide: a Secret of another API group is a custom resource and keeps
    // its data.
    clean_listed_object(custom, type("example.com", "Secret", "secrets", "secret"), false);
    EXPECT_EQ(custom["data"]["k"], "aGVsbG8=");
}

TEST(AgentSecretRedaction, StrippingManagedFieldsMovesTheLastMemberIntoItsPlace) {
    // The dump is compared as text because member order is the point: labels, the last member,
    // fills the second slot and uid stays third. Closing the gap by shifting would give uid before
    // labels.
    Json o = Json::parse(R"({"metadata":{"name":"a","managedFields":[],"uid":"u","labels":{}}})");
    strip_managed_fields(o);
    EXPECT_EQ(o["metadata"].dump(), R"({"name":"a","labels":{},"uid":"u"})");
    // A value that is not an object has no metadata to look into and must come back unchanged.
    Json arr = Json::array({1});
    strip_managed_fields(arr);
    EXPECT_EQ(arr.dump(), "[1]");
}

TEST(AgentTypeNames, PathsDisplayNamesAndApiVersionLookup) {
    const auto pods = type("", "Pod", "pods", "pod");
    auto deploy = type("apps", "Deployment", "deployments", "deployment");
    const auto nodes = type("", "Node", "nodes", "node", false);
    // The core group has an empty name and lives under /api, while named groups live under
    // /apis/<group>.
    EXPECT_EQ(collection_path(pods, std::string("default")), "/api/v1/namespaces/default/pods");
    EXPECT_EQ(collection_path(deploy, std::nullopt), "/apis/apps/v1/deployments");
    // A namespace given for a cluster-scoped type is dropped, as such a path does not exist on the
    // server.
    EXPECT_EQ(collection_path(nodes, std::string("x")), "/api/v1/nodes");
    // The slash must be encoded, or the namespace would add a path segment of its own. Bytes
    // outside ASCII are encoded one by one, so the accented letter gives two escapes.
    EXPECT_EQ(collection_path(pods, std::string("a b/\xC3\xA9")), "/api/v1/namespaces/a%20b%2F%C3%A9/pods");
    EXPECT_EQ(percent_encode("app=web,tier"), "app%3Dweb%2Ctier");
    EXPECT_EQ(type_display_name(pods), "pod");
    EXPECT_EQ(type_display_name(deploy), "deployment.apps");
    // Without a singular name the kind in lower case takes its place.
    EXPECT_EQ(type_display_name(type("example.com", "WebApp", "webapps", "")), "webapp.example.com");

    const std::vector<ApiResourceInfo> all{pods, deploy};
    // The match is on group and kind only. The known entry is v1, but the result carries the
    // version that was asked for, so later paths use v1beta2.
    auto found = find_type_by_api_version(all, "apps/v1beta2", "Deployment");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "v1beta2");
    // An apiVersion without a slash means the core group, and Deployment is known only in apps.
    EXPECT_FALSE(find_type_by_api_version(all, "v1", "Deployment"));
    // A name that is a number counts as absent and is not turned into text.
    EXPECT_FALSE(metadata_str(Json::parse(R"({"metadata":{"name":5}})"), "name"));
}

TEST(AgentTypeResolution, NamesShortNamesKindsAndGroups) {
    const Json core = Json::parse(R"({"resources":[
        {"name":"pods","singularName":"pod","kind":"Pod","namespaced":true,"shortNames":["po"],"verbs":["get"]},
        {"name":"pods/log","kind":"Pod","namespaced":true},
        {"name":"events","singularName":"event","kind":"Event","namespaced":true,"shortNames":["ev"]}]})");
    const Json apps = Json::parse(R"({"resources":[
        {"name":"deployments","singularName":"deployment","kind":"Deployment","namespaced":true,"shortNames":["deploy"]},
        {"name":"deployments/scale","kind":"Scale","group":"autoscaling","version":"v1","namespaced":true}]})");
    const Json events = Json::parse(R"({"resources":[{"name":"events","singularName":"event","kind":"Event","namespaced":true}]})");
    const Json metrics = Json::parse(R"({"resources":[{"name":"nodes","singularName":"","kind":"NodeMetrics","namespaced":false}]})");
    // The lists go in with the core group last, so the checks on positions below hold only if the
    // sort really moves it to the front.
    std::vector<ApiResourceInfo> all = resource_types_from_list("events.k8s.io", "v1", events);
    for (auto more : {resource_types_from_list("metrics.k8s.io", "v1beta1", metrics), resource_types_from_list("apps", "v1", apps),
                      resource_types_from_list("", "v1", core)})
        all.insert(all.end(), more.begin(), more.end());
    sort_by_group_rank(all);
    // Seven entries were listed, but pods/log and deployments/scale are subresources and do not
    // become types of their own.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].plural, "pods");
    EXPECT_EQ(all[2].group, "apps");

    // Gives "group/plural", so a core type starts with a bare slash, and "-" when nothing matches.
    const auto plural_of = [&](std::string_view text) {
        auto t = find_resource_type(all, text);
        return t ? t->group + "/" + t->plural : std::string("-");
    };
    EXPECT_EQ(plural_of(" Pods "), "/pods");
    EXPECT_EQ(plural_of("PODS"), "/pods");
    EXPECT_EQ(plural_of("po"), "/pods");
    EXPECT_EQ(plural_of("Deployment"), "apps/deployments");
    // Two groups serve events. The core one ranks first after the sort, so the bare name means
    // that one, and the other has to be named with its group.
    EXPECT_EQ(plural_of("events"), "/events");
    EXPECT_EQ(plural_of("events.events.k8s.io"), "events.k8s.io/events");
    EXPECT_EQ(plural_of("deployments.apps"), "apps/deployments");
    // A shortened group must end at a dot: "metrics" is the first label of metrics.k8s.io and
    // matches, but "app" is only part of the label "apps".
    EXPECT_EQ(plural_of("deployments.app"), "-");
    EXPECT_EQ(plural_of("nodes.metrics"), "metrics.k8s.io/nodes");
    EXPECT_EQ(plural_of("pods/log"), "-");
    EXPECT_EQ(plural_of("deployments/scale"), "-");
    // The deployments/scale entry is not lost: it marks its parent type as scalable. Pods have no
    // such entry in the list.
    EXPECT_TRUE(find_resource_type(all, "deploy")->scalable);
    EXPECT_FALSE(find_resource_type(all, "po")->scalable);
    // The message repeats the name as it was typed, capital included.
    EXPECT_EQ(missing_resource_type_error("Widgets").text(),
              "the server doesn't have a resource type `Widgets` (try `kelmo kube get crd` or a plural like `pods`)");
    EXPECT_TRUE(missing_resource_type_error("x").not_found);
}

TEST(AgentExecHelpers, StdinWrappingAndExitCodes) {
    // The word after the script becomes $0, so "$@" starts at cat. Passing the command as
    // arguments keeps "a b" one word without quoting, and head ends the input after 5 bytes.
    EXPECT_EQ(stdin_limited_command({"cat", "a b"}, 5),
              (std::vector<std::string>{"sh", "-c", "head -c 5 | \"$@\"", "sh", "cat", "a b"}));
    const auto code = [](const char* status) {
        return exec_exit_code(status ? std::optional<Json>(Json::parse(status)) : std::nullopt);
    };
    // Wraps a message into a failed status with an ExitCode cause. The text is pasted in
    // unescaped, so it must not hold quotes or backslashes.
    const auto cause = [](std::string message) {
        return R"({"status":"Failure","details":{"causes":[{"reason":"ExitCode","message":")" + message + R"("}]}})";
    };
    // No status object at all counts as success.
    EXPECT_EQ(code(nullptr), 0);
    EXPECT_EQ(code(R"({"status":"Success"})"), 0);
    EXPECT_EQ(code(cause("2").c_str()), 2);
    EXPECT_EQ(code(cause("137").c_str()), 137);
    EXPECT_EQ(code(cause("-1").c_str()), -1);
    EXPECT_EQ(code(cause("+7").c_str()), 7);
    // The whole message must be one number with at most one sign that fits the exit code. A
    // trailing letter, a leading blank, a doubled sign or 99999999999 falls back to 1, so a
    // failure is never reported as 0.
    for (const char* bad : {"12a", "", "-", "+", "+-1", "99999999999", " 1"}) EXPECT_EQ(code(cause(bad).c_str()), 1) << bad;
    // Only an ExitCode cause is read, so the 3 of another reason is ignored and the plain failure
    // code 1 is used.
    EXPECT_EQ(code(R"({"status":"Failure","details":{"causes":[{"reason":"Other","message":"3"}]}})"), 1);
    EXPECT_EQ(code(R"({"status":"Failure"})"), 1);
}

TEST(AgentContexts, TheDemoContextIsNeverOfferedAndNamesMatchExactly) {
    std::vector<ContextInfo> listed{{"prod", "c1", "u", "https://a", std::string("web"), true, false},
                                    {"staging", "c2", "u", "", std::nullopt, false, false},
                                    demo_context(false)};
    const auto contexts = agent_contexts_of(listed);
    ASSERT_EQ(contexts.size(), 2u);
    // The entry offered to agents carries the server, namespace and current flag, but not the user
    // "u".
    EXPECT_EQ(contexts[0], (AgentKubeContext{"prod", "c1", "https://a", std::string("web"), true}));
    EXPECT_EQ(*choose_agent_context(contexts, std::nullopt), "prod");
    // An empty name is treated like no name and selects the current context.
    EXPECT_EQ(*choose_agent_context(contexts, std::string("")), "prod");
    EXPECT_EQ(*choose_agent_context(contexts, std::string("staging")), "staging");
    EXPECT_EQ(choose_agent_context(contexts, std::string("Prod")).error().message(),
              "no context named `Prod` in the kubeconfig");
    // Asking for the demo context by name gives the same answer as a name that does not exist.
    EXPECT_EQ(choose_agent_context(contexts, std::string(kDemoContextName)).error().message(),
              std::string("no context named `") + kDemoContextName + "` in the kubeconfig");
    // A single context is not picked by default: staging is the only one here, but it is not
    // marked current.
    EXPECT_EQ(choose_agent_context({contexts[1]}, std::nullopt).error().message(),
              "the kubeconfig has no current context; pass --context");
}

TEST(AgentDescribeFields, PodSummaryAndMapBlocks) {
    const Json pod = Json::parse(R"({"spec":{"containers":[{"name":"web","image":"nginx"},{"name":"side","image":"b"},
        {"name":"web","image":"again"}]},
      "status":{"phase":"","containerStatuses":[
        {"name":"web","state":{"waiting":{"reason":"CrashLoopBackOff"}},"ready":false,"restartCount":4,
         "lastState":{"terminated":{"exitCode":137,"reason":"OOMKilled"}}}]}})");
    EXPECT_EQ(pod_summary(pod),
              "Node:         <none>\nStatus:       \nIP:           <none>\nContainers:\n"
              "  web:\n    Image:         nginx\n    State:         waiting (CrashLoopBackOff)\n"
              "    Ready:         false\n    Restarts:      4\n    Last exit:     137 (OOMKilled)\n"
              "  side:\n    Image:         b\n"
              "  web:\n    Image:         again\n    State:         waiting (CrashLoopBackOff)\n"
              "    Ready:         false\n    Restarts:      4\n    Last exit:     137 (OOMKilled)\n");
    const Json labels = Json::parse(R"({"app":"web","tier":"front","n":3})");
    // Values start at column 14, and further entries are indented by the same 14 blanks. The
    // number 3 is printed like text.
    EXPECT_EQ(describe_map_block("Labels", &labels), "Labels:       app=web\n              tier=front\n              n=3\n");
    const Json applied = Json::parse(R"({"kubectl.kubernetes.io/last-applied-configuration":"{}"})");
    // The last-applied annotation is left out, and a map with nothing else in it reads like an
    // empty one.
    EXPECT_EQ(describe_map_block("Annotations", &applied), "Annotations:  <none>\n");
    EXPECT_EQ(describe_map_block("Labels", nullptr), "Labels:       <none>\n");
    // This label fills all 14 columns by itself, so no blank is left before the value.
    EXPECT_EQ(label_line("Controlled by:", "ReplicaSet/web-5d9c"), "Controlled by:ReplicaSet/web-5d9c\n");
}

TEST(AgentManifest, ManifestsAreCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: accepted
    };
    // Documents are checked in order and the first fault is reported: A lacks a name before B
    // lacks its apiVersion. A List is unpacked one level deep, so the inner List counts as an
    // ordinary object and fails for want of a name.
    for (const Case& c : std::vector<Case>{
             {"---\n# nothing\n---\n", "the manifest has no objects"},
             {"[1, 2]", "every object needs apiVersion and kind"},
             {"apiVersion: v1\nkind: ConfigMap\nmetadata: {generateName: x-}\n",
              "every object needs metadata.name (generateName isn't supported by apply)"},
             {"apiVersion: v1\nkind: A\nmetadata: {}\n---\nkind: B\n",
              "every object needs metadata.name (generateName isn't supported by apply)"},
             {"kind: List\nitems:\n- {kind: List, apiVersion: v1, items: []}\n",
              "every object needs metadata.name (generateName isn't supported by apply)"},
             {"a: [", "the manifest isn't valid YAML or JSON"},
             {R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"c"}})", nullptr}}) {
        auto parsed = parse_manifest(c.text);
        if (!c.error) {
            EXPECT_TRUE(parsed) << c.text;
            continue;
        }
        // This must end the test on a wrongly accepted manifest, because error() may not be read
        // when a value is held.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().error.message(), c.error) << c.text;
    }
    // Items of a List are labelled one by one, and the "in" part appears only when the object
    // names a namespace.
    EXPECT_EQ(manifest_object_labels("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: prod}\n---\n"
                                     "kind: List\nitems:\n- {apiVersion: v1, kind: ConfigMap, metadata: {name: settings}}\n"),
              (std::vector<std::string>{"Deployment/web in prod", "ConfigMap/settings"}));
    EXPECT_TRUE(manifest_object_labels("[]").empty());
}

TEST(AgentEvents, OrderedByTheirTimeKeyWithKeylessFirst) {
    // Each event has its time in a different field, or none. The null lastTimestamp of "nine" must
    // be passed over in favour of its eventTime.
    std::vector<Json> events = {
        Json::parse(R"({"metadata":{"name":"ten"},"lastTimestamp":"2025-01-01T10:00:00Z"})"),
        Json::parse(R"({"metadata":{"name":"nine"},"lastTimestamp":null,"eventTime":"2025-01-01T09:00:00Z"})"),
        Json::parse(R"({"metadata":{"name":"none"}})"),
        Json::parse(R"({"metadata":{"name":"ten-b","managedFields":[]},"firstTimestamp":"2025-01-01T10:00:00Z"})")};
    sort_events(events);
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e["metadata"]["name"]);
    // The two events at ten o'clock compare equal and keep the order they came in.
    EXPECT_EQ(names, (std::vector<std::string>{"none", "nine", "ten", "ten-b"}));
    // Sorting also strips the managed fields, so callers get events that are ready to print.
    EXPECT_FALSE(events[3]["metadata"].contains("managedFields"));
    std::vector<TextRow> rows;
    event_row_fields(Json::array({events[0]}), true, rows);
    // An event without fields still gives a full row: the slash between two empty parts remains,
    // and the missing time reads <unknown>, as an unreadable one does.
    EXPECT_EQ(rows.at(0), (std::vector<std::string>{"", "<unknown>", "", "", "/", ""}));
    EXPECT_EQ(age_text(std::string("not a time")), "<unknown>");
}

}  // namespace
}  // namespace kelmo::kube
