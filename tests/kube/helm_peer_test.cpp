// The real helm program against the test API server: releases helm installs
// (a custom Widget among them) are listed, rolled back and uninstalled by us,
// and helm reads what we wrote (history, values, list, a later upgrade);
// charts with hooks go to helm. Also
// the protobuf bodies helm and kubectl write, which the server must read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "api_context.h"
#include "core/base64.h"
#include "core/task.h"
#include "kube/helm_ops/helm_program.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_ops/release_rollback.h"
#include "kube/helm_ops/release_uninstall.h"
#include "kube/kube_client.h"
#include "support/helm_peer.h"
#include "support/kubectl_run.h"
#include "support/protobuf_intake.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// One name ties the two sides together: it goes into the kubeconfig that helm reads, onto helm's
// command line, and into the context our own client is built from.
constexpr const char* kContext = "helm-peer";

// Gives each test its own API server, temporary folder and client, so revision numbers start at 1
// every time. Helm reaches the server through the kubeconfig and our code through client_, so each
// side sees what the other wrote.
class HelmPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Looked up before anything is created: the skip leaves SetUp at once, the test body does
        // not run, and dir_ is still empty when TearDown looks at it.
        helm_ = test::find_test_helm();
        if (!helm_) GTEST_SKIP() << test::kNoHelm;
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kelmo-helm-peer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The namespace has to exist first, since every helm call here uses it and none asks helm
        // to create it.
        api_.load("apiVersion: v1\nkind: Namespace\nmetadata: {name: shop}\n");
        test::KubeconfigOptions options;
        options.context = kContext;
        kubeconfig_ = api_.write_kubeconfig(dir_ + "/config", options);
        client_ = *KubeClient::create(api_context(api_, kContext), kOrdinaryLimits);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // Takes the arguments by value and appends the common flags, so {"history", "web"} runs as
    // "history web -n shop --kube-context helm-peer".
    test::HelmRun helm(std::vector<std::string> args) {
        args.insert(args.end(), {"-n", "shop", "--kube-context", kContext});
        return test::run_helm_peer(*helm_, kubeconfig_, dir_, args);
    }
    // helm's JSON output of a command that must succeed.
    Json helm_json(std::vector<std::string> args) {
        args.insert(args.end(), {"-o", "json"});
        auto r = helm(args);
        // EXPECT and not ASSERT, because an ASSERT can only return from a function without a
        // result. If the output is not JSON, the parse below yields a discarded value instead of
        // throwing, and the caller's comparison fails.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return Json::parse(r.out, nullptr, false);
    }
    // The first call installs the release and each later one upgrades it, so every successful call
    // adds one revision. The ASSERT leaves only this helper; the calling test carries on after a
    // failure.
    void install(const std::string& chart, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"upgrade", "--install", "web", chart, "--disable-openapi-validation"};
        args.insert(args.end(), more.begin(), more.end());
        auto r = helm(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // (revision, status, description) of `helm history`.
    std::vector<std::tuple<int, std::string, std::string>> history() {
        // Kept in the order helm prints, oldest first, so at(2) is revision 3. A missing field
        // becomes 0 or an empty string.
        std::vector<std::tuple<int, std::string, std::string>> out;
        for (const auto& h : helm_json({"history", "web"}))
            out.emplace_back(h.value("revision", 0), h.value("status", ""), h.value("description", ""));
        return out;
    }
    std::optional<Json> object(const char* api_version, const char* kind, const char* name) {
        return api_.object(api_version, kind, "shop", name);
    }
    // Without a Deployment this is a JSON null, which equals no number, so the caller's check
    // fails plainly instead of dereferencing nothing.
    Json replicas_of_deployment() {
        auto d = object("apps/v1", "Deployment", "web");
        return d ? (*d)["spec"]["replicas"] : Json();
    }

    // Members are destroyed in reverse order, so the fixture lets go of client_ before the server
    // it talks to goes away.
    test::KubeApiServer api_;
    std::optional<std::string> helm_;
    std::string dir_, kubeconfig_;
    std::shared_ptr<KubeClient> client_;
};

TEST_F(HelmPeerTest, OurRollbackAndUninstallOfAReleaseHelmInstalled) {
    test::TestChart with_widget;
    with_widget.widget = true;
    const auto chart = test::write_test_chart(dir_, with_widget);
    // Revision 1 has 2 replicas and revision 2 has 3; the rollback below must bring the 2 back.
    install(chart, {"--set", "replicas=2"});
    install(chart, {"--set", "replicas=3"});
    EXPECT_EQ(replicas_of_deployment(), 3);

    auto listed = core::block_on(list_release_revisions(client_, "shop", "web"));
    ASSERT_TRUE(listed) << listed.error().chain();
    // Our list is newest first, the reverse of helm's history: index 0 is revision 2.
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].revision.version, 2);
    EXPECT_EQ((*listed)[0].revision.status, "deployed");
    EXPECT_EQ((*listed)[1].revision.status, "superseded");

    // The result holds one of three things: an outcome, an error, or a notice that helm is needed.
    // The failure text below tells the last two apart.
    auto rolled = core::block_on(rollback_release_with(client_, "shop", "web", 1));
    auto* done = std::get_if<ReleaseActionOutcome>(&rolled);
    ASSERT_TRUE(done) << (std::holds_alternative<Error>(rolled) ? std::get<Error>(rolled).chain() : "needs helm");
    EXPECT_EQ(done->message, "Rolled back web to revision 1");
    EXPECT_EQ(replicas_of_deployment(), 2);
    // The same value was rendered into three objects. ConfigMap data holds strings, hence "2" here
    // but the number 2 in the Widget.
    EXPECT_EQ((*object("v1", "ConfigMap", "web-config"))["data"]["replicas"], "2");
    EXPECT_EQ((*object("example.com/v1", "Widget", "web"))["spec"]["size"], 2);

    // helm reads our records as its own.
    using H = std::tuple<int, std::string, std::string>;
    // Rolling back does not revive revision 1. It adds revision 3 with the content of revision 1
    // and marks revision 2 as superseded.
    EXPECT_EQ(history(), (std::vector<H>{{1, "superseded", "Install complete"},
                                         {2, "superseded", "Upgrade complete"},
                                         {3, "deployed", "Rollback to 1"}}));
    EXPECT_EQ(helm_json({"get", "values", "web"}), (Json{{"replicas", 2}}));
    const Json list = helm_json({"list"});
    ASSERT_EQ(list.size(), 1u) << list.dump();
    // helm list prints the revision as a string, while helm history prints it as a number.
    EXPECT_EQ(list[0]["revision"], "3");
    EXPECT_EQ(list[0]["status"], "deployed");
    // This makes revision 4, so the entry at index 2, our own revision 3, must now be superseded.
    install(chart, {"--set", "replicas=4"});
    EXPECT_EQ(std::get<1>(history().at(2)), "superseded") << "helm upgrades from our revision";
    EXPECT_EQ(replicas_of_deployment(), 4);

    // Drops the requests logged so far, so the deletes collected below come from the uninstall
    // alone.
    api_.clear_log();
    auto removed = core::block_on(uninstall_release_with(client_, "shop", "web"));
    ASSERT_TRUE(std::holds_alternative<ReleaseActionOutcome>(removed));
    EXPECT_EQ(std::get<ReleaseActionOutcome>(removed).message, "Uninstalled web");
    std::vector<std::string> deletes;
    // The query is cut off so that only paths are compared; without a '?' find returns npos and
    // substr keeps the whole target.
    for (const auto& r : api_.requests())
        if (r.method == "DELETE") deletes.push_back(r.target.substr(0, r.target.find('?')));
    const std::string core = "/api/v1/namespaces/shop/";
    // The order matters: the Service goes before the Deployment, then the ConfigMap and the custom
    // Widget. The release records come last, newest first, so the release stays on record until
    // its objects have been deleted. There are four: two installs, our rollback and helm's
    // upgrade.
    EXPECT_EQ(deletes, (std::vector<std::string>{
                           core + "services/web", "/apis/apps/v1/namespaces/shop/deployments/web",
                           core + "configmaps/web-config", "/apis/example.com/v1/namespaces/shop/widgets/web",
                           core + "secrets/sh.helm.release.v1.web.v4", core + "secrets/sh.helm.release.v1.web.v3",
                           core + "secrets/sh.helm.release.v1.web.v2", core + "secrets/sh.helm.release.v1.web.v1"}));
    EXPECT_FALSE(object("apps/v1", "Deployment", "web"));
    EXPECT_FALSE(object("v1", "ConfigMap", "web-config"));
    // Definitions are cluster-wide, so the namespace is empty.
    EXPECT_TRUE(api_.object("apiextensions.k8s.io/v1", "CustomResourceDefinition", "", "widgets.example.com"))
        << "the chart's definitions stay, as helm leaves them";
    EXPECT_EQ(helm_json({"list"}), Json::array());
    auto gone = helm({"history", "web"});
    EXPECT_NE(gone.exit_code, 0);
    EXPECT_NE(gone.err.find("release: not found"), std::string::npos) << gone.err;
}

TEST_F(HelmPeerTest, ChartsWithHooksGoToHelm) {
    test::TestChart hooked;
    // Neither event fires on install or upgrade, so the hook's ConfigMap can only appear once a
    // rollback or uninstall runs.
    hooked.hook_events = {"pre-rollback", "pre-delete"};
    const auto chart = test::write_test_chart(dir_, hooked);
    install(chart);
    install(chart, {"--set", "replicas=3"});
    EXPECT_FALSE(object("v1", "ConfigMap", "web-hook")) << "no hook of install or upgrade";

    // run_helm_program is called directly here, not through the fixture's helm(), so the
    // kubeconfig has to be passed in the environment.
    std::vector<std::pair<std::string, std::string>> env = test::helm_peer_env(dir_);
    env.emplace_back("KUBECONFIG", kubeconfig_);
    auto rolled = core::block_on(rollback_release_with(client_, "shop", "web", 1));
    ASSERT_TRUE(std::holds_alternative<NeedsHelm>(rolled));
    EXPECT_EQ(std::get<NeedsHelm>(rolled).text, "web has pre-rollback hooks");
    // Still two revisions: the hook was noticed before any record was written.
    EXPECT_EQ(history().size(), 2u) << "we wrote nothing";
    auto ran = core::block_on(
        run_helm_program(*helm_, helm_rollback_args("web", 1, "shop", kContext), env, kHelmLimit));
    ASSERT_TRUE(ran) << ran.error().chain();
    EXPECT_EQ(*ran, "Rollback was a success! Happy Helming!");
    EXPECT_EQ(std::get<2>(history().back()), "Rollback to 1");
    EXPECT_TRUE(object("v1", "ConfigMap", "web-hook")) << "helm ran the pre-rollback hook";
    // Revision 1 was installed without --set, so this is the chart's default of 1 replica.
    EXPECT_EQ(replicas_of_deployment(), 1);

    auto removed = core::block_on(uninstall_release_with(client_, "shop", "web"));
    ASSERT_TRUE(std::holds_alternative<NeedsHelm>(removed));
    // The pre-delete hook stops our uninstall before it removes anything; helm does the deleting
    // in the next step.
    EXPECT_TRUE(object("apps/v1", "Deployment", "web"));
    ran = core::block_on(run_helm_program(*helm_, helm_uninstall_args("web", "shop", kContext), env, kHelmLimit));
    ASSERT_TRUE(ran) << ran.error().chain();
    EXPECT_FALSE(object("apps/v1", "Deployment", "web"));
    EXPECT_EQ(helm_json({"list"}), Json::array());
}

// Protobuf by hand: a field's key, then its varint or its length and bytes.
std::string varint(std::uint64_t v) {
    std::string out;
    do {
        out += char((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
        v >>= 7;
    } while (v);
    return out;
}
// The key is the field number shifted left by 3, plus wire type 2 for length-prefixed data:
// bytes_field(1, "web") gives 0a 03 and the three letters.
std::string bytes_field(int n, const std::string& b) { return varint(std::uint64_t(n) << 3 | 2) + varint(b.size()) + b; }
// Wire type 0, a plain varint. A negative number is widened to 64 bits first, so -1 takes ten
// bytes: nine of 0xff and a 0x01.
std::string number_field(int n, std::int64_t v) { return varint(std::uint64_t(n) << 3) + varint(std::uint64_t(v)); }
// A map is sent as one small message per pair, with the key in field 1 and the value in field 2;
// calling this twice with the same n gives a map of two.
std::string entry(int n, const std::string& k, const std::string& v) {
    return bytes_field(n, bytes_field(1, k) + bytes_field(2, v));
}
// Wraps an encoded object the way Kubernetes clients do: four prefix bytes, then a message with
// the type in field 1 and the object in field 2. The length 4 is needed to keep the zero byte, at
// which a plain C string would end. extra adds further fields of the outer message.
std::string envelope(const std::string& api_version, const std::string& kind, const std::string& raw,
                     const std::string& extra = "") {
    return std::string("k8s\0", 4) + bytes_field(1, bytes_field(1, api_version) + bytes_field(2, kind)) +
           bytes_field(2, raw) + extra;
}

TEST(ProtobufIntake, ReadsTheKindsClientsSendAndRefusesTheRest) {
    // Fields 6, 7 and 9 are sent empty or zero and must be absent from the JSON below, while the
    // -1 in field 10 must survive as a negative number.
    const std::string meta = bytes_field(1, "web") + bytes_field(3, "shop") + bytes_field(6, "") + number_field(7, 0) +
                             bytes_field(8, number_field(1, 1741010700) + number_field(2, 0)) +
                             bytes_field(9, number_field(1, 0)) + number_field(10, -1) +
                             entry(11, "owner", "helm") + entry(11, "name", "web");
    // The explicit length keeps the leading zero byte; the bytes 00 ff come out as "AP8=" in
    // base64.
    const std::string secret = bytes_field(1, meta) + entry(2, "release", std::string("\0\xff", 2)) +
                               bytes_field(3, "helm.sh/release.v1") + number_field(5, 1);
    auto s = test::decode_kube_protobuf(envelope("v1", "Secret", secret));
    ASSERT_TRUE(s) << s.error().chain();
    EXPECT_EQ(s->dump(), R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"web","namespace":"shop",)"
                         R"("creationTimestamp":"2025-03-03T14:05:00Z","deletionGracePeriodSeconds":-1,)"
                         R"("labels":{"owner":"helm","name":"web"}},"data":{"release":"AP8="},)"
                         R"("type":"helm.sh/release.v1","immutable":true})");
    auto d = test::decode_kube_protobuf(
        envelope("v1", "DeleteOptions", bytes_field(2, bytes_field(2, "17")) + bytes_field(4, "Background")));
    ASSERT_TRUE(d) << d.error().chain();
    EXPECT_EQ(d->dump(), R"({"apiVersion":"v1","kind":"DeleteOptions","preconditions":{"resourceVersion":"17"},)"
                         R"("propagationPolicy":"Background"})");

    const std::string prefix = "the body of the request could not be read: ";
    // Each body breaks one layer: prefix, kind, encoding, outer message, metadata, time. The
    // malformed ones promise more than they hold: 0a 7f announces 127 bytes and has none, 0a 05
    // announces five and has two. The last holds 2^60 seconds, too far off for a date.
    for (const auto& [body, message] : std::vector<std::pair<std::string, std::string>>{
             {"{\"kind\":\"Secret\"}", "it does not start with the protobuf prefix"},
             {envelope("v1", "Pod", ""), "the test server does not read Pod (v1) as protobuf"},
             {envelope("v1", "Secret", "", bytes_field(3, "gzip")), "content encoding \"gzip\" is not supported"},
             {std::string("k8s\0\x0a\x7f", 6), "the runtime.Unknown message is malformed"},
             {envelope("v1", "Secret", bytes_field(1, "\x0a\x05we")), "the ObjectMeta message is malformed"},
             {envelope("v1", "Secret", bytes_field(1, bytes_field(8, number_field(1, std::int64_t(1) << 60)))),
              "the Time is out of range"},
         }) {
        auto r = test::decode_kube_protobuf(body);
        ASSERT_FALSE(r) << message;
        EXPECT_EQ(r.error().message(), prefix + message);
    }
}

TEST(ProtobufIntake, KubectlCreatesSecretsAndConfigMapsAsProtobuf) {
    auto kubectl = test::find_kubectl();
    if (!kubectl) GTEST_SKIP() << "kubectl is not installed";
    test::KubeApiServer api;
    api.load("apiVersion: v1\nkind: Namespace\nmetadata: {name: shop}\n");
    char pattern[] = "/tmp/kelmo-protobuf-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const auto config = api.write_kubeconfig(dir + "/config");
    // Only the exit code is checked here; what each command did is read from the server
    // afterwards.
    auto run = [&](std::vector<std::string> args) {
        auto r = test::run_kubectl(*kubectl, config, dir, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    };
    run({"-n", "shop", "create", "secret", "generic", "token", "--from-literal=key=s3cret", "--type=Opaque"});
    run({"-n", "shop", "create", "configmap", "settings", "--from-literal=mode=fast"});
    run({"-n", "shop", "label", "secret", "token", "team=a"});
    // Exactly one POST is expected for secrets, the create; labelling changes the existing secret
    // by another method.
    const auto posts = api.requests_to("POST", "/api/v1/namespaces/shop/secrets");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].content_type, "application/vnd.kubernetes.protobuf") << "kubectl still sends protobuf";
    auto secret = api.object("v1", "Secret", "shop", "token");
    ASSERT_TRUE(secret);
    EXPECT_EQ((*secret)["data"]["key"], core::base64_encode(std::string_view("s3cret")));
    EXPECT_EQ((*secret)["type"], "Opaque");
    EXPECT_EQ((*secret)["metadata"]["labels"]["team"], "a");
    auto settings = api.object("v1", "ConfigMap", "shop", "settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ((*settings)["data"]["mode"], "fast");
    // Reads the secret back through kubectl; jsonpath prints the stored field as it is, still in
    // base64.
    auto got = test::run_kubectl(*kubectl, config, dir, {"-n", "shop", "get", "secret", "token", "-o",
                                                          "jsonpath={.data.key}"});
    EXPECT_EQ(got.out, core::base64_encode(std::string_view("s3cret")));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace kelmo::kube
