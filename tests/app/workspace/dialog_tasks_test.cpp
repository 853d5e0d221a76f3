// The delete and set-image tasks on the wire, against the test API server,
// and the pure parts of the dialogs: field parsers, containers, ports, paths.
#include "core/shell_word.h"
#include "app/workspace/dialog_tasks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/workspace/action_target.h"
#include "app/workspace/dialog_contents.h"
#include "support/kube_api_server.h"

namespace kelmo::app {
namespace {

namespace fs = std::filesystem;
using kube::ResourceKind;
using Json = nlohmann::ordered_json;

// The fixture holds pods web-1 and web-3 but no web-2, so a delete of web-2 draws a real 404. The
// Deployment carries an init container beside its main one, so a patch must pick the right list.
constexpr const char* kShop = R"(
apiVersion: v1
kind: Node
metadata: {name: node-1}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  template:
    spec: {containers: [{name: web, image: "nginx:1.27"}], initContainers: [{name: migrate, image: "flyway:9"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop}
spec: {containers: [{name: web, image: "nginx:1.27"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-3, namespace: shop}
spec: {containers: [{name: web, image: "nginx:1.27"}]}
)";

// Each test gets its own API server, temporary directory and kubeconfig. The tasks under test take
// only a context name, so KUBECONFIG is what leads them to this server. The server records its
// requests, and the tests read that log to see what was sent.
class DialogTasks : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kelmo-dialog-tasks-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        api_.load(kShop);
        // Copied into a string because the pointer getenv returns may not survive the setenv
        // below. An empty optional means the variable was not set at all.
        if (const char* old = std::getenv("KUBECONFIG")) old_ = old;
        // A context name per test: the client cache is process-wide.
        context_ = std::string("dialog-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The kubeconfig must name the same context the tests pass to the tasks, or the lookup
        // would find no cluster.
        test::KubeconfigOptions options;
        options.context = context_;
        api_.write_kubeconfig(dir_ + "/config", options);
        ::setenv("KUBECONFIG", (dir_ + "/config").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset before goes back to unset, so later tests in this process see
        // the environment they started with.
        if (old_) ::setenv("KUBECONFIG", old_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        // The error_code overload reports a failed removal here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    test::KubeApiServer api_;
    std::string dir_, context_;
    std::optional<std::string> old_;
};

TEST_F(DialogTasks, BulkDeleteSendsOneDeletePerTargetInOrder) {
    std::vector<ActionTarget> targets{{ResourceKind::Pods, "web-1", "shop"},
                                      {ResourceKind::Pods, "web-2", "shop"},  // already gone
                                      {ResourceKind::Pods, "web-3", "shop"}};
    // The first flag is force and the last one is demo mode. block_on runs the task to its end, so
    // the server's log is complete when the checks below read it.
    auto outcomes = core::block_on(bulk_delete_task(context_, targets, true, dialog::Cascade::Background, false));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0]);
    // This has to be an ASSERT, since the next line reads error(), which exists only on a failed
    // outcome.
    ASSERT_FALSE(outcomes[1]);
    EXPECT_EQ(outcomes[1].error().chain(), "pods \"web-2\" not found (404)");
    EXPECT_TRUE(outcomes[2]);
    auto sent = api_.requests_to("DELETE", "/api/v1/namespaces/shop/pods/web-1");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Json::parse(sent[0].body)["gracePeriodSeconds"], 0) << "force sends a grace period of 0";
    // web-3 comes after the failed web-2, so its absence shows that one failure does not stop the
    // rest of the batch.
    EXPECT_FALSE(api_.object("v1", "Pod", "shop", "web-3"));
    EXPECT_EQ(delete_outcome_title(targets, outcomes, true), "Deleted 2/3 (1 failed: pods \"web-2\" not found (404))");
}

TEST_F(DialogTasks, DeleteOptionsAndAddresses) {
    auto orphan = core::block_on(
        delete_target(context_, {ResourceKind::Deployments, "web", "shop"}, false, dialog::Cascade::Orphan, false));
    ASSERT_TRUE(orphan) << orphan.error().chain();
    auto sent = api_.requests_to("DELETE", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(sent.size(), 1u);
    const auto body = Json::parse(sent[0].body);
    EXPECT_EQ(body["propagationPolicy"], "Orphan");
    EXPECT_FALSE(body.contains("gracePeriodSeconds")) << "without force the object's own grace period holds";

    // The target carries a namespace on purpose: a node is cluster-scoped, so the path must leave
    // "shop" out.
    auto node = core::block_on(
        delete_target(context_, {ResourceKind::Nodes, "node-1", "shop"}, false, dialog::Cascade::Background, false));
    ASSERT_TRUE(node) << node.error().chain();
    EXPECT_EQ(api_.requests_to("DELETE", "/api/v1/nodes/node-1").size(), 1u) << "nodes are addressed without namespace";

    // Emptied here so that the last check of this test covers just the three calls that follow.
    api_.clear_log();
    // With no name the path would end at the pods collection, and a DELETE there removes every pod
    // in the namespace.
    auto empty = core::block_on(delete_target(context_, {ResourceKind::Pods, "", "shop"}, false, dialog::Cascade::Background, false));
    EXPECT_FALSE(empty) << "an empty name never reaches the collection";
    auto tool = core::block_on(delete_target(context_, {ResourceKind::Checks, "x", std::nullopt}, false,
                                             dialog::Cascade::Background, false));
    ASSERT_FALSE(tool);
    EXPECT_EQ(tool.error().message(), "Checks can't be deleted here");
    // No context named "demo" is in this test's kubeconfig. Success therefore comes from the demo
    // flag alone, without any lookup or request.
    auto demo = core::block_on(bulk_delete_task("demo", {{ResourceKind::Pods, "web-1", "shop"}}, false,
                                                dialog::Cascade::Background, true));
    EXPECT_TRUE(demo.at(0));
    EXPECT_TRUE(api_.requests().empty()) << "nothing goes out for these";
}

TEST_F(DialogTasks, SetImageSendsAStrategicMergePatch) {
    // The flag after the container name selects initContainers over containers. The spaces around
    // the image must be gone by the time it is sent.
    auto done = core::block_on(set_image_task(
        context_, SetImageRequest(ResourceKind::Deployments, "shop", "web", "migrate", true, "  flyway:10 "), false));
    ASSERT_TRUE(done) << done.error().chain();
    auto sent = api_.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].content_type, "application/strategic-merge-patch+json");
    // Compared as text, so the key order counts too. A strategic merge patch matches containers by
    // name, which is why the name travels with the image and the other containers stay as they
    // are.
    EXPECT_EQ(sent[0].body, R"({"spec":{"template":{"spec":{"initContainers":[{"name":"migrate","image":"flyway:10"}]}}}})");

    api_.clear_log();
    auto blank = core::block_on(
        set_image_task(context_, SetImageRequest(ResourceKind::Pods, "shop", "web-1", "web", false, "   "), false));
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "image is empty");
    // The demo flag is set, yet this fails, so the check of the kind must come before the demo
    // shortcut.
    auto refused = core::block_on(
        set_image_task(context_, SetImageRequest(ResourceKind::Services, "shop", "web", "web", false, "x:1"), true));
    EXPECT_FALSE(refused) << "a kind without containers is refused on the demo cluster too";
    auto demo = core::block_on(
        set_image_task("demo", SetImageRequest(ResourceKind::Pods, "shop", "web-1", "web", false, "x:1"), true));
    EXPECT_TRUE(demo);
    EXPECT_TRUE(api_.requests().empty());
}

TEST(DialogFields, Parsers) {
    // Flattens the three possible results to text: the message on bad input, the number, or "auto"
    // when the field was left empty and may be.
    auto port = [](std::string_view t, bool required) -> std::string {
        auto r = parse_port_field(t, required);
        if (auto* m = field_message(r)) return *m;
        auto v = std::get<std::optional<std::uint16_t>>(r);
        return v ? std::to_string(*v) : "auto";
    };
    // One leading plus is accepted, but not on its own. The long value guards against narrowing
    // before the range check: cut to 16 bits, 99999999999 would become 59391 and pass as a port.
    for (auto [text, want] : std::vector<std::pair<const char*, const char*>>{
             {"8080", "8080"}, {" +443 ", "443"}, {"0", "Use a port from 1 to 65535"}, {"65536", "Use a port from 1 to 65535"},
             {"-1", "Use a port from 1 to 65535"}, {"+", "Use a port from 1 to 65535"}, {"80a", "Use a port from 1 to 65535"},
             {"99999999999", "Use a port from 1 to 65535"}, {"\u00a08080\u3000", "8080"}})
        EXPECT_EQ(port(text, false), want) << text;
    EXPECT_EQ(port("", true), "Enter a port");
    // A field of spaces counts as empty, so an optional port falls back to automatic choice
    // instead of an error.
    EXPECT_EQ(port("  ", false), "auto");

    // The arguments after the text are the default for an empty field, then the lowest and highest
    // accepted values, both inclusive.
    auto count = [](std::string_view t, std::uint64_t d, std::uint64_t lo, std::uint64_t hi) -> std::string {
        auto r = parse_count_field(t, d, lo, hi);
        if (auto* m = field_message(r)) return *m;
        return std::to_string(std::get<std::uint64_t>(r));
    };
    EXPECT_EQ(count("", 200, 1, 100000), "200");
    EXPECT_EQ(count("100000", 200, 1, 100000), "100000");
    EXPECT_EQ(count("100001", 200, 1, 100000), "Use a number from 1 to 100000");
    // This is 2^64, one more than the 64-bit type holds. It must be reported as out of range and
    // not wrap round to 0.
    EXPECT_EQ(count("18446744073709551616", 200, 1, 100000), "Use a number from 1 to 100000");
    EXPECT_EQ(count("3601", 0, 0, 3600), "Use a number from 0 to 3600");
    EXPECT_EQ(count("0", 0, 0, 3600), "0");
    EXPECT_EQ(count("\u00a0300\t", 300, 1, 86400), "300") << "white space as Unicode has it is trimmed";
    EXPECT_EQ(count("\u2003", 10, 1, 256), "10");

    // The benchmark fields: counts with their own defaults and ranges, the
    // path trimmed as Unicode has white space and otherwise kept as typed.
    const struct {
        const char *requests, *concurrency, *path;
        // Requests, concurrency, then the path in brackets, so that leftover spaces or an empty
        // path show up in the comparison. Two bad fields give two messages, since each is judged
        // by itself. The zero-width space U+200B is not white space in Unicode, so the last row
        // keeps it.
        std::string want;
    } bench[] = {
        {"", "", "", "200 10 []"},
        {" 100000 ", "+256", "/health", "100000 256 [/health]"},
        {"0", "257", "  /a b  ", "Use a number from 1 to 100000 Use a number from 1 to 256 [/a b]"},
        {"100001", "0", "\u00a0/x\u3000", "Use a number from 1 to 100000 Use a number from 1 to 256 [/x]"},
        {"1", "1", "\t\u2003\r\n", "1 1 []"},
        {"1", "1", "\u200b/z", "1 1 [\u200b/z]"},
    };
    for (const auto& c : bench) {
        const auto p = benchmark_params(c.requests, c.concurrency, c.path);
        auto shown = [](const FieldResult<std::uint64_t>& r) {
            return field_message(r) ? *field_message(r) : std::to_string(std::get<std::uint64_t>(r));
        };
        EXPECT_EQ(shown(p.requests) + " " + shown(p.concurrency) + " [" + p.path + "]", c.want) << c.path;
    }

    EXPECT_EQ(validate_image("   "), "Enter an image");
    EXPECT_EQ(validate_image("nginx :1"), "Images can't contain spaces");
    EXPECT_EQ(validate_image("nginx\u00a0:1"), "Images can't contain spaces");
    // No value means the image is acceptable. Spaces at the ends are tolerated, while one inside
    // is refused.
    EXPECT_EQ(validate_image("  nginx:1  "), std::nullopt);

    EXPECT_EQ(first_line_clipped("a\r\nb"), "a");
    EXPECT_EQ(first_line_clipped(std::string(70, 'x')), std::string(70, 'x'));
    // The limit is 70 characters including the ellipsis: 70 pass unchanged, and 71 become 69 plus
    // the ellipsis.
    EXPECT_EQ(first_line_clipped(std::string(71, 'x')), std::string(69, 'x') + "\u2026");
    std::string accents;
    // Each é takes two bytes in UTF-8, so a cut at 69 bytes would fall in the middle of the 35th
    // character.
    for (int i = 0; i < 71; ++i) accents += "\u00e9";
    std::string cut;
    for (int i = 0; i < 69; ++i) cut += "\u00e9";
    EXPECT_EQ(first_line_clipped(accents), cut + "\u2026") << "characters, not bytes";
}

TEST(DialogFields, ContainersPortsAndTheKubectlLine) {
    // A CronJob nests its pod spec two templates deep. The init list holds a bare string and an
    // image that is a number, to show that malformed entries give empty fields and no exception.
    const auto cron = Json::parse(R"({"spec":{"jobTemplate":{"spec":{"template":{"spec":{
        "containers":[{"name":"run","image":"job:1","ports":[{"containerPort":8080,"name":"web"}]}],
        "initContainers":["prep",{"name":"prep","image":7}]}}}}}})");
    // An entry that is no object still holds its place, so positions match the object's lists.
    EXPECT_EQ(container_images(ResourceKind::CronJobs, cron),
              (std::vector<ContainerChoice>{{"run", "job:1", false}, {"", "", true}, {"prep", "", true}}));
    // The same object read as a Deployment has nothing at spec.template.spec, and a missing path
    // gives an empty list.
    EXPECT_TRUE(container_images(ResourceKind::Deployments, cron).empty());
    const auto pod = Json::parse(R"({"spec":{"containers":[{"name":"a","ports":[{"containerPort":80,"name":"http"}]},
                                                          {"name":"b","ports":[{"containerPort":5432}]}]}})");
    const auto ports = declared_ports(ResourceKind::Pods, pod);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "http");
    EXPECT_EQ(ports[1].container, "b");
    EXPECT_FALSE(ports[1].name);

    // Only TCP ports are offered; the detail names the declaring container.
    const auto deploy = Json::parse(R"({"spec":{"template":{"spec":{"containers":[
        {"name":"app","ports":[{"containerPort":8080,"name":"web","protocol":"TCP"},{"containerPort":53,"protocol":"UDP"},
                               {"containerPort":8081,"protocol":"tcp"}]},
        {"name":"side","ports":[{"containerPort":9090}]}]}}}})");
    // Four ports are declared and two remain. A missing protocol counts as TCP, as for 9090, while
    // the match is case-sensitive, so "tcp" on 8081 is dropped along with the UDP port.
    EXPECT_EQ(declared_ports(ResourceKind::Deployments, deploy),
              (std::vector<DeclaredPort>{{"web", "app", "app", 8080}, {std::nullopt, "side", "side", 9090}}));
    const auto service = Json::parse(R"({"spec":{"ports":[{"port":80,"name":"http"},{"port":443,"protocol":"TCP"},
        {"port":53,"protocol":"UDP"},{"port":0},{"port":70000}]}})");
    // A service lists its ports directly under spec, so there is no container to name. Ports 0 and
    // 70000 lie outside 1 to 65535 and are left out.
    EXPECT_EQ(declared_ports(ResourceKind::Services, service),
              (std::vector<DeclaredPort>{{"http", std::nullopt, std::nullopt, 80}, {std::nullopt, std::nullopt, std::nullopt, 443}}));
    EXPECT_TRUE(declared_ports(ResourceKind::StatefulSets, Json::parse(R"({"spec":{}})")).empty());
    // A Job keeps its pod template at the same path as a Deployment, so the empty result comes
    // from the kind and not from the object's shape.
    EXPECT_TRUE(declared_ports(ResourceKind::Jobs, deploy).empty()) << "a job is not forwarded";

    kube::ResourceRow row;
    row.name = "web";
    row.ns = "shop";
    EXPECT_EQ(kubectl_get_command("pods", row), "kubectl get pods web -n shop -o yaml");
    row.name = "a b;rm -rf ~";
    row.ns = "it's";
    // Unquoted, the semicolon would end the command and the shell would run the rest as another. A
    // single quote cannot be escaped inside single quotes, so it is written as close, escaped
    // quote, reopen: it's becomes 'it'\''s'.
    EXPECT_EQ(kubectl_get_command("pods", row), "kubectl get pods 'a b;rm -rf ~' -n 'it'\\''s' -o yaml");
    EXPECT_EQ(core::shell_word("x.y:z/w=v@u+t-s_9"), "x.y:z/w=v@u+t-s_9");
    EXPECT_EQ(core::shell_word("a*b"), "'a*b'") << "only the listed characters go bare";
    // An empty word must still be written as a pair of quotes, or the shell would drop the
    // argument and shift those after it.
    EXPECT_EQ(core::shell_word(""), "''");
}

}  // namespace
}  // namespace kelmo::app
