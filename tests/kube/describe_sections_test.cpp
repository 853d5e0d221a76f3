// Edge cases of the describe sections, checked on the lines or the text a
// section writes for small hand-made objects and rows.
#include <gtest/gtest.h>

#include "kube/describe/container_block.h"
#include "kube/describe/describe_events.h"
#include "kube/describe/describe_kinds.h"
#include "kube/describe/describe_lists.h"
#include "kube/describe/describe_object.h"
#include "kube/describe/pod_template.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

Json js(const char* text) { return Json::parse(text); }

// The value of the first field with that label at that level; "<no line>" without one.
std::string field(const DescribeLines& lines, std::string_view label, unsigned level = 0) {
    for (const auto& l : lines)
        if (l.field && l.label == label && l.level == level) return l.value;
    return "<no line>";
}

bool has_text(const DescribeLines& lines, std::string_view text) {
    for (const auto& l : lines)
        if (!l.field && l.value == text) return true;
    return false;
}

TEST(DescribeSections, ContainerBlocks) {
    const Json null;
    {  // A template container: no status and no row record.
        DescribeLines l;
        describe_container(l, js(R"({"name":"web","image":"nginx"})"), null, "/-", nullptr);
        EXPECT_EQ(field(l, "State", 2), "<no line>");
        EXPECT_EQ(field(l, "Container ID", 2), "<no line>");
        EXPECT_EQ(field(l, "Ready", 2), "False");
        EXPECT_EQ(field(l, "Restart Count", 2), "0");
        EXPECT_EQ(field(l, "Environment", 2), "<none>");
        EXPECT_EQ(field(l, "Port", 2), "<none>");
    }
    {  // The status wins over the row record; the record stands in for a missing state.
        ContainerInfo rc;
        rc.state = "Waiting";
        rc.restarts = 5;
        rc.ready = true;
        const auto pod = js(R"({"status":{"containerStatuses":[{"name":"web","restartCount":3,"ready":false,"state":{}}]}})");
        DescribeLines l;
        describe_container(l, js(R"({"name":"web"})"), pod, "/status/containerStatuses", &rc);
        EXPECT_EQ(field(l, "State", 2), "Waiting");
        EXPECT_EQ(field(l, "Restart Count", 2), "3");
        EXPECT_EQ(field(l, "Ready", 2), "False");
        EXPECT_EQ(field(l, "Image", 2), "");
    }
    {  // A container without a name takes the status named "container".
        const auto pod = js(R"({"s":[{"name":"other","ready":true},{"name":"container","containerID":"c://1"}]})");
        DescribeLines l;
        describe_container(l, js("42"), pod, "/s", nullptr);
        EXPECT_TRUE(has_text(l, "container:"));
        EXPECT_EQ(field(l, "Container ID", 2), "c://1");
    }
    {  // Environment sources that name nothing are left out, and so is the line.
        DescribeLines l;
        describe_container(l, js(R"({"name":"a","envFrom":[{"prefix":"X"}],"env":[{"name":"N","value":null}],
            "command":[],"ports":[{"containerPort":80,"protocol":"UDP"},{"containerPort":81}]})"), null, "/-", nullptr);
        EXPECT_EQ(field(l, "Environment Variables from", 2), "<no line>");
        EXPECT_EQ(field(l, "Environment", 2), "N:  <nil>");
        EXPECT_EQ(field(l, "Command", 2), "");
        EXPECT_EQ(field(l, "Port", 2), "80/UDP, 81/TCP");
    }
    const std::pair<const char*, const char*> probes[] = {
        {R"({"httpGet":{"scheme":"HTTPS","port":"metrics"}})",
         "http-get https://:metrics/ delay=0s timeout=1s period=10s #success=1 #failure=3"},
        {R"({"tcpSocket":{"port":5432},"periodSeconds":2.5,"failureThreshold":5})",
         "tcp-socket :5432 delay=0s timeout=1s period=10s #success=1 #failure=5"},
        {R"({"exec":{"command":["cat","/tmp/ok"]},"timeoutSeconds":3})",
         "exec [cat /tmp/ok] delay=0s timeout=3s period=10s #success=1 #failure=3"},
        {R"({"grpc":{"port":9000}})", "grpc :9000 delay=0s timeout=1s period=10s #success=1 #failure=3"},
        {R"(null)", "unknown delay=0s timeout=1s period=10s #success=1 #failure=3"},
    };
    for (const auto& [probe, text] : probes) EXPECT_EQ(probe_text(js(probe)), text) << probe;
}

TEST(DescribeSections, VolumesAndTemplates) {
    DescribeLines l;
    describe_volumes(l, js(R"({"spec":{"volumes":[{"name":"a","configMap":{"name":"cfg"}},
        {"awsElasticBlockStore":{},"name":"b","secret":{"secretName":"s"}},{"name":"c","secret":{}},
        {"name":"d","downwardAPI":{}},{"name":"e"},7]}})"));
    EXPECT_EQ(render_describe_lines(l),
              "Volumes:\n"
              "  a:\n"
              "    Type:  ConfigMap (a volume populated by a ConfigMap)\n"
              "    Name:  cfg\n"
              "  b:\n"
              "    Type:  Aws Elastic Block Store\n"
              "  c:\n"
              "    Type:        Secret (a volume populated by a Secret)\n"
              "    SecretName:\n"
              "  d:\n"
              "    Type:  Downward API\n"
              "  e:\n"
              "  :\n");
    DescribeLines none;
    describe_volumes(none, js(R"({"spec":{"volumes":[]}})"));
    EXPECT_EQ(render_describe_lines(none), "Volumes:  <none>\n");

    ContainerInfo a, b;
    a.name = "a", a.image = "img:a";
    b.name = "b", b.image = "img:b";
    DescribeLines rows;
    describe_pod_template(rows, js("{}"), {a, b});
    EXPECT_EQ(render_describe_lines(rows),
              "Pod Template:\n  Containers:\n    a:\n      Image:  img:a\n    b:\n      Image:  img:b\n");
    DescribeLines nothing;
    describe_pod_template(nothing, js("{}"), {});
    EXPECT_TRUE(nothing.empty());
    DescribeLines bad;
    describe_pod_template(bad, js(R"({"spec":{"template":{"spec":{"containers":{"x":1}}}}})"), {a});
    EXPECT_EQ(render_describe_lines(bad), "Pod Template:\n  Labels:  <none>\n  Containers:\n  Volumes:  <none>\n");
}

TEST(DescribeSections, ConditionsOwnersSelectorsAndElements) {
    std::vector<ConditionInfo> row{{"Ready", "True", "Ok", "m"}, {"Synced", "False", "", ""}};
    DescribeLines l;
    describe_conditions(l, js(R"({"status":{"conditions":[]}})"), row);
    EXPECT_EQ(render_describe_lines(l),
              "Conditions:\n  Type     Status   Reason\n  ----     ------   ------\n  Ready    True     Ok\n  Synced   False\n");
    DescribeLines none;
    describe_conditions(none, js("{}"), {});
    EXPECT_TRUE(none.empty());

    const std::pair<const char*, std::optional<std::string>> owners[] = {
        {R"({"metadata":{"ownerReferences":[{"kind":"A","name":"a"},{"kind":"B","name":"b","controller":true}]}})", "B/b"},
        {R"({"metadata":{"ownerReferences":[{"kind":"A","name":"a"},{"kind":"B","name":"b"}]}})", "A/a"},
        {R"({"metadata":{"ownerReferences":[{"kind":"A","controller":true}]}})", std::nullopt},
        {R"({"metadata":{"ownerReferences":[]}})", std::nullopt},
        {R"({"metadata":{"ownerReferences":[{"kind":1,"name":null}]}})", "1/<nil>"},
    };
    for (const auto& [o, text] : owners) EXPECT_EQ(controller_text(js(o)), text) << o;

    const std::pair<const char*, const char*> selectors[] = {
        {R"({"matchExpressions":[{"key":"tier","operator":"In","values":["a","b"]}]})", "tier in (a,b)"},
        {R"({"matchExpressions":[{"key":"tier","operator":"DoesNotExist"}]})", "!tier"},
        {R"({"matchExpressions":[{"key":"tier","operator":"exists"}]})", "tier"},
        {R"({"matchExpressions":[{"key":"env","operator":"NotIn"}]})", "env notin ()"},
        {R"({"matchLabels":{"z":"1","a":"2"}})", "z=1,a=2"},
        {R"({})", "<none>"},
        {R"([])", "<none>"},
    };
    for (const auto& [s, text] : selectors) {
        const auto v = js(s);
        EXPECT_EQ(selector_text(&v), text) << s;
    }
    EXPECT_EQ(selector_text(nullptr), "<none>");

    EXPECT_EQ(toleration_text(js(R"({"operator":"Exists"})")), " op=Exists");
    EXPECT_EQ(toleration_text(js(R"({"key":"k","value":"v","effect":"NoSchedule","tolerationSeconds":60})")),
              "k=v:NoSchedule for 60s");
    EXPECT_EQ(toleration_text(js(R"({"key":"k","operator":"Equal"})")), "k=");
    EXPECT_EQ(taint_text(js(R"({"key":"gpu","effect":"NoSchedule"})")), "gpu:NoSchedule");
    EXPECT_EQ(taint_text(js(R"({"key":"gpu","value":true,"effect":"NoSchedule"})")), "gpu:NoSchedule");
    EXPECT_EQ(address_text(js(R"({"type":"InternalIP","address":"10.0.0.4"})")), "InternalIP:  10.0.0.4");
    EXPECT_EQ(hpa_metric_text(js(R"({"type":"Pods"})")), "resource  on pods (as a percentage of request):  ?%");
    EXPECT_EQ(hpa_metric_text(js(R"({"resource":{"name":"memory","target":{"averageUtilization":80}}})")),
              "resource memory on pods (as a percentage of request):  80%");
    EXPECT_EQ(tls_text(js(R"({"secretName":"web-tls","hosts":["a","b"]})")), "web-tls terminates a,b");
    EXPECT_EQ(tls_text(js(R"({"hosts":"a"})")), " terminates ");
    EXPECT_EQ(subject_row(js(R"({"kind":"User","name":"alice"})")), (std::vector<std::string>{"User", "alice", ""}));
}

ResourceRow event_row(const char* object, std::string name = "e", std::int64_t created = 0) {
    ResourceRow r;
    r.kind = ResourceKind::Events;
    r.object = js(object);
    r.name = std::move(name);
    r.created = created;
    r.status = "Normal";
    r.age = "1m";
    return r;
}

TEST(DescribeSections, EventMatchingAndOrder) {
    ResourceRow pod;
    pod.name = "web-1";
    pod.ns = "shop";
    struct Case {
        const char* object;
        const char* name;
        const char* kind;
        bool matches;
    } cases[] = {
        {"{}", "web-1.17c3", "Pod", true},
        {"{}", "web-10.1", "Pod", true},
        {"{}", "api.1", "Pod", false},
        {R"({"involvedObject":{"name":"default/web-1"}})", "x", "Pod", true},
        {R"({"involvedObject":{"name":"web-1","namespace":"other"}})", "x", "Pod", false},
        {R"({"involvedObject":{"name":"web-1","kind":"ReplicaSet"}})", "x", "Deployment", false},
        {R"({"involvedObject":{"name":"web-1","kind":"ReplicaSet"}})", "x", "", true},
        {R"({"involvedObject":{"name":"web-1"}})", "x", "Deployment", true},
        {R"({"regarding":{"name":"web-1"}})", "x", "Pod", true},
        {R"({"involvedObject":"web-1"})", "web-1", "Pod", false},
    };
    for (const auto& c : cases) EXPECT_EQ(event_matches(event_row(c.object, c.name), pod, c.kind), c.matches) << c.object << " " << c.name;
    ResourceRow node;
    node.name = "web-1";
    EXPECT_TRUE(event_matches(event_row(R"({"involvedObject":{"name":"web-1","namespace":"x"}})"), node, ""));

    auto from = event_table_row(event_row(R"({"reportingController":"kubelet","message":"m"})"));
    EXPECT_EQ(from, (std::vector<std::string>{"Normal", "", "1m", "kubelet", "m"}));
    auto null_source = event_row(R"({"source":{"component":null},"reportingController":"x"})");
    null_source.cells = {"Pulled"};
    null_source.message = "row message";
    EXPECT_EQ(event_table_row(null_source), (std::vector<std::string>{"Normal", "Pulled", "1m", "<nil>", "row message"}));

    ClusterSnapshot s;
    for (int i = 0; i < 25; ++i) {
        auto e = event_row(R"({"involvedObject":{"name":"web-1"}})", "e");
        e.message = std::to_string(i);
        e.created = i == 7 ? 100 : 5;
        s.lists[ResourceKind::Events].push_back(e);
    }
    DescribeLines l;
    describe_events(l, pod, s);
    ASSERT_EQ(l.size(), 28u);
    EXPECT_EQ(l[0].value, "Events:");
    EXPECT_TRUE(l[3].value.ends_with("   7")) << l[3].value;
    for (int i = 0, row = 4; i < 25; ++i)
        if (i != 7) {
            EXPECT_TRUE(l[row++].value.ends_with("   " + std::to_string(i))) << i;
        }
    DescribeLines none;
    describe_events(none, pod, ClusterSnapshot{});
    EXPECT_EQ(render_describe_lines(none), "Events:  <none>\n");
}

TEST(DescribeSections, DispatcherAndGenericText) {
    ResourceRow r;
    r.name = "thing";
    r.kind = ResourceKind::Dynamic;
    r.object = js(R"({"spec":{"a":1},"kelmo.slim":true})");
    EXPECT_EQ(describe_object(r, {}), "Name:         thing\nLabels:       <none>\nAnnotations:  <none>\nSpec:\n  A:  1\nEvents:  <none>\n");
    r.object = nullptr;
    r.ns = "shop";
    EXPECT_EQ(describe_object(r, {}),
              "Name:         thing\nNamespace:    shop\nLabels:       <none>\nAnnotations:  <none>\nEvents:       <none>\n");
    ResourceRow e = event_row(R"({"metadata":{"name":"thing.1"},"involvedObject":{"name":"thing.1"}})", "Pulled · Pod/thing");
    ClusterSnapshot s;
    s.lists[ResourceKind::Events].push_back(e);
    const auto text = describe_object(e, s);
    EXPECT_EQ(text.find("Events"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("Name:  ", 0), 0u);
    EXPECT_NE(text.find("thing.1\n"), std::string::npos) << text;
}

// Every section over members of the wrong JSON type writes its markers and never throws.
TEST(DescribeSections, MistypedMembersNeverThrow) {
    const char* objects[] = {
        "null", "[]", "7", R"("text")",
        R"({"metadata":[],"spec":[],"status":"x"})",
        R"({"metadata":{"labels":[1],"annotations":"a","ownerReferences":{"kind":"A"},"creationTimestamp":{}},
            "spec":{"containers":{"a":1},"initContainers":[7,null],"volumes":"v","tolerations":{},"taints":[1],
            "replicas":"3","selector":[],"strategy":7,"template":[],"jobTemplate":{"spec":null},"ports":[null,3],
            "rules":5,"tls":[null],"defaultBackend":{"service":[]},"scaleTargetRef":"x","metrics":[null],
            "claimRef":[],"accessModes":"RWO","capacity":null,"hostPath":null,"selector":{"matchExpressions":[7]}},
            "status":{"conditions":[1,null],"containerStatuses":{"name":"x"},"addresses":[null],"capacity":[],
            "nodeInfo":"x","loadBalancer":{"ingress":[{"hostname":1,"ip":"1.2.3.4"}]},"active":[1]},
            "data":[1],"binaryData":"b","rules":[null,{"verbs":"get"}],"subjects":[7],"involvedObject":null,
            "subsets":[null,{"addresses":[null],"ports":"p"}],"imagePullSecrets":{},"secrets":[1]})",
    };
    ResourceRow pod_row;
    pod_row.name = "p";
    pod_row.containers.resize(2);
    ClusterSnapshot s;
    s.lists[ResourceKind::Pods].push_back(pod_row);
    for (const char* o : objects)
        for (std::uint8_t k = 0; k <= kLastViewKind; ++k) {
            ResourceRow row;
            row.name = "x";
            row.kind = *kind_from_byte(k);
            row.object = js(o);
            row.containers.resize(1);
            std::string text;
            EXPECT_NO_THROW(text = describe_object(row, s)) << int(k) << " " << o;
            EXPECT_TRUE(text.ends_with("\n")) << int(k);
        }
}

}  // namespace
}  // namespace kelmo::kube
