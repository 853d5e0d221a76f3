// The forward spec of an object: selectors, ports and the refusals.
#include <gtest/gtest.h>

#include "kube/forward/forward_spec.h"

namespace kelmo::kube {
namespace {

using K = ResourceKind;

Result<ForwardSpec> spec(K kind, const char* json) { return forward_spec_from_object(kind, Json::parse(json)); }

TEST(ForwardSpecs, RefusalsTellWhy) {
    struct Case {
        K kind;
        const char* object;
        const char* error;
    };
    // The ExternalName service carries a usable selector and port, so only its type can be what
    // refuses it. A name or selector value that isn't a string counts as absent: a tier of 5
    // leaves an empty selector, which is refused like none at all.
    const Case cases[] = {
        {K::Services, R"({"metadata": {}})", "object has no name"},
        {K::Jobs, R"({"metadata": {"name": 5}})", "object has no name"},
        {K::Services, R"({"metadata": {"name": "x"}, "spec": {"type": "ExternalName", "selector": {"app": "x"}, "ports": [{"port": 80}]}})",
         "`x` is an ExternalName service, with no pods to forward to"},
        {K::Services, R"({"metadata": {"name": "x"}, "spec": {"selector": {"tier": 5}, "ports": [{"port": 80}]}})",
         "`x` has no selector, so no pods to forward to"},
        {K::Deployments, R"({"metadata": {"name": "d"}, "spec": {"selector": {"matchExpressions": []}}})",
         "`d` has no matchLabels selector"},
        {K::Pods, R"({"metadata": {"name": "p"}, "spec": {"containers": [{"ports": [{"containerPort": 53, "protocol": "UDP"}]}]}})",
         "`p` declares no TCP ports"},
        {K::CronJobs, R"({"metadata": {"name": "c"}})", "CronJobs can't be port forwarded"},
        {K::Nodes, R"({"metadata": {"name": "n"}})", "Nodes can't be port forwarded"},
    };
    for (const auto& c : cases) {
        auto r = spec(c.kind, c.object);
        ASSERT_FALSE(r.ok()) << c.object;
        EXPECT_EQ(r.error().message(), c.error);
    }
}

TEST(ForwardSpecs, ServicePortsAndTheirTargets) {
    auto s = spec(K::Services, R"({"metadata": {"name": "web"}, "spec": {"selector": {"app": "web", "tier": 5},
        "ports": [{"name": "http", "port": 80, "targetPort": "web"}, {"port": 443, "protocol": "UDP"},
                  {"port": 8443, "targetPort": "+9443"}, {"port": 81, "targetPort": -1}, {"port": 82, "targetPort": "-1"},
                  {"port": 83, "targetPort": "70000"}, {"port": 84, "targetPort": 8.5}, {"port": 85}, {"port": 85, "targetPort": 86},
                  {"port": 87, "targetPort": ""}, {"port": 70000}, {"port": 88, "targetPort": 70000}]}})");
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(s->ns, "default");
    EXPECT_EQ(s->host_name(), "web.default.kelmo");
    // The selector drops tier, whose value is a number, and keeps app; one usable label is enough
    // for the service to be accepted.
    EXPECT_EQ(s->selector, (std::map<std::string, std::string>{{"app", "web"}}));
    // Five of the twelve ports are dropped: the UDP one, port 70000, and those whose numeric
    // targetPort is -1, 8.5 or 70000. A targetPort in text is a number only if it fits a port, so
    // "+9443" becomes 9443 while "-1", "70000" and the empty text stay as port names. Without a
    // targetPort the service's own port is the target. Port 85 stays twice, with targets 85 and
    // 86.
    const std::vector<ForwardPort> expected = {
        {80, std::string("web"), "http"},  {8443, std::uint16_t(9443), std::nullopt},
        {82, std::string("-1"), std::nullopt}, {83, std::string("70000"), std::nullopt},
        {85, std::uint16_t(85), std::nullopt}, {85, std::uint16_t(86), std::nullopt},
        {87, std::string(""), std::nullopt},
    };
    EXPECT_EQ(s->ports, expected);
}

TEST(ForwardSpecs, ContainerPortsOfPodsAndWorkloads) {
    auto d = spec(K::Deployments, R"({"metadata": {"name": "Web-API", "namespace": "Prod"}, "spec": {
        "selector": {"matchLabels": {"app": "web"}},
        "template": {"spec": {"containers": [
            {"ports": [{"name": "first", "containerPort": 8080}, {"containerPort": 53, "protocol": "UDP"}, {"containerPort": -3}]},
            {"ports": [{"name": "second", "containerPort": 8080}, {"containerPort": 9090, "protocol": 7},
                       {"containerPort": 70000}]}]}}}})");
    ASSERT_TRUE(d.ok()) << d.error().message();
    EXPECT_EQ(d->host_name(), "web-api.prod.kelmo");
    // The ports of both containers are merged by number: the second 8080 is dropped and the first
    // one's name stays. A protocol that isn't text, such as 7, counts as TCP, so 9090 is kept; -3,
    // 70000 and the UDP port are not.
    const std::vector<ForwardPort> expected = {{8080, std::uint16_t(8080), "first"}, {9090, std::uint16_t(9090), std::nullopt}};
    EXPECT_EQ(d->ports, expected);
    auto p = spec(K::Pods, R"({"metadata": {"name": "p", "namespace": "shop"}, "spec": {"containers": [{"ports": [{"containerPort": 5432}]}]}})");
    ASSERT_TRUE(p.ok());
    EXPECT_FALSE(p->selector);
    EXPECT_EQ(p->ports.size(), 1u);
    // Host names are lowered in ASCII letters only: X becomes x while the UTF-8 bytes of Ü pass
    // through unchanged.
    ForwardSpec odd;
    odd.name = "Ünï-X";
    odd.ns = "NS";
    EXPECT_EQ(odd.host_name(), "Ünï-x.ns.kelmo");
}

}  // namespace
}  // namespace kelmo::kube
