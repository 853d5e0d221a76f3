// Credential plugins: a shell-script plugin written per test runs as a real
// process and answers what the test put in its answer file.
#include "kube/exec_credential.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base64.h"
#include "core/executor.h"
#include "core/task.h"
#include "kube/kube_client.h"
#include "kube/kubeconfig.h"
#include "support/kube_api_server.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Counts its runs, records its arguments, environment and standard input,
// then prints the answer file.
constexpr const char* kPlugin = R"(#!/bin/sh
n=$(cat "$PLUGIN_DIR/runs" 2>/dev/null || echo 0)
echo $((n + 1)) > "$PLUGIN_DIR/runs"
printf '%s\n' "$@" > "$PLUGIN_DIR/args"
printf '%s' "$KUBERNETES_EXEC_INFO" > "$PLUGIN_DIR/info"
if [ -t 0 ]; then echo tty > "$PLUGIN_DIR/stdin"; else cat > "$PLUGIN_DIR/stdin"; fi
if [ -f "$PLUGIN_DIR/fail" ]; then cat "$PLUGIN_DIR/fail" >&2; exit 3; fi
cat "$PLUGIN_DIR/answer"
)";

// A file that doesn't exist reads as an empty string, with no error.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is complete on disk before
// a plugin starts. Truncating also clears a longer earlier answer.
void write_text(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

// Builds a well-formed reply; cases that need a wrong kind or no status at all write their JSON by
// hand.
std::string answer(std::string_view api_version, Json status) {
    return Json{{"kind", "ExecCredential"}, {"apiVersion", api_version}, {"status", std::move(status)}}.dump();
}

// Test and plugin talk through files in dir_. The test writes "answer" and, to force a failure,
// "fail"; the script leaves "runs", "args", "info" and "stdin" behind for the checks. Since the
// answer is read on each run, a test can change it between two requests.
class ExecCredentialTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-exec-plugin-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        write_text(dir_ / "plugin.sh", kPlugin);
        ::chmod((dir_ / "plugin.sh").c_str(), 0700);
        api_.load("apiVersion: v1\nkind: Namespace\nmetadata: {name: shop}\n");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A client of a kubeconfig whose user runs the plugin; command is
    // written as given (relative paths resolve against the kubeconfig's folder).
    Result<std::shared_ptr<KubeClient>> client(const std::string& exec_fields, const std::string& command = "./plugin.sh") {
        test::KubeconfigOptions o;
        o.context = "plugin";
        // The second argument is a trap: if a shell ever expanded it, a file named pwned would
        // appear in dir_. PLUGIN_DIR tells the script where its files are, and doubled braces are
        // fmt's way of writing one.
        o.user_body = fmt::format(
            "    exec:\n"
            "      command: {}\n"
            "      args: [\"a b\", \"$(touch {}/pwned)\"]\n"
            "      env: [{{name: PLUGIN_DIR, value: {}}}]\n"
            "{}",
            command, dir_.string(), dir_.string(), exec_fields);
        // The kubeconfig lies next to plugin.sh, so the relative default command resolves to the
        // script.
        const auto path = api_.write_kubeconfig((dir_ / "config").string(), o);
        auto kc = read_kubeconfig(path);
        if (!kc) return std::move(kc).error();
        auto resolved = resolve_context(*kc, "plugin");
        if (!resolved) return std::move(resolved).error();
        // Creating the client doesn't run the plugin. Even a missing plugin shows up only with the
        // first request, which the failure tests rely on.
        return KubeClient::create(std::move(*resolved), kOrdinaryLimits);
    }
    // Before the first run the file is missing, its text is empty and atoi gives 0.
    int runs() const { return std::atoi(read_text(dir_ / "runs").c_str()); }
    // Each call sends a fresh request and waits for it, so calling it twice is how tests see
    // whether a credential was kept.
    static ApiResponse get(const std::shared_ptr<KubeClient>& c) {
        return core::block_on(c->get_json("/api/v1/namespaces/shop", std::nullopt));
    }

    test::KubeApiServer api_;
    fs::path dir_;
};

// The six leading spaces place these keys inside the exec block that client() writes. Version v1
// requires an interactiveMode, and provideClusterInfo is what puts the cluster entry into the
// information given to the plugin.
constexpr const char* kV1Never =
    "      apiVersion: client.authentication.k8s.io/v1\n"
    "      interactiveMode: Never\n"
    "      provideClusterInfo: true\n";

TEST_F(ExecCredentialTest, TokenIsFetchedOnceWithArgvEnvironmentAndClusterInfo) {
    write_text(dir_ / "answer", answer(kExecCredentialV1, {{"token", api_.token()}}));
    auto c = client(kV1Never);
    ASSERT_TRUE(c.ok()) << c.error().chain();
    // The first request fetches the token before the parallel ones start, so those twelve test
    // reuse, not a race for the first run.
    ASSERT_TRUE(get(*c).body.ok()) << get(*c).body.error().chain();
    std::vector<core::JoinHandle<ApiResponse>> many;
    // The requests run at once on the background executor, sharing one client and so one stored
    // credential.
    for (int i = 0; i < 12; ++i) many.push_back(core::spawn(core::background_executor(), (*c)->get_json("/api/v1/namespaces/shop", std::nullopt)));
    for (auto& h : many) {
        auto r = h.wait();
        ASSERT_TRUE(r && r->body.ok());
    }
    EXPECT_EQ(runs(), 1);
    // The client's own counter has to agree with the count the script kept on disk.
    EXPECT_EQ((*c)->exec_credentials()->runs(), 1);

    // Arguments reach the plugin as words, never through a shell.
    EXPECT_EQ(read_text(dir_ / "args"), fmt::format("a b\n$(touch {}/pwned)\n", dir_.string()));
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_EQ(read_text(dir_ / "stdin"), "");  // no terminal, nothing to read
    // The script saved KUBERNETES_EXEC_INFO here, the variable through which a plugin learns what
    // is asked of it.
    Json info = Json::parse(read_text(dir_ / "info"));
    EXPECT_EQ(info["apiVersion"], kExecCredentialV1);
    EXPECT_EQ(info["kind"], "ExecCredential");
    EXPECT_EQ(info["spec"]["interactive"], false);
    EXPECT_EQ(info["spec"]["cluster"]["server"], api_.url());
    // The field holds the PEM text in base64, so it is decoded before it is compared with the
    // server's CA.
    auto ca = core::base64_decode(info["spec"]["cluster"]["certificate-authority-data"].get<std::string>());
    ASSERT_TRUE(ca.ok());
    EXPECT_EQ(std::string(ca->begin(), ca->end()), api_.ca_pem());
}

TEST_F(ExecCredentialTest, ExpiryAndRefusalRunThePluginAgain) {
    // An answer that has already expired is used once and fetched anew next time.
    write_text(dir_ / "answer", answer(kExecCredentialV1Beta1, {{"token", api_.token()}, {"expirationTimestamp", "2020-01-01T00:00:00Z"}}));
    auto c = client("      apiVersion: client.authentication.k8s.io/v1beta1\n");  // IfAvailable by default
    ASSERT_TRUE(c.ok()) << c.error().chain();
    EXPECT_TRUE(get(*c).body.ok());
    EXPECT_TRUE(get(*c).body.ok());
    EXPECT_EQ(runs(), 2);

    write_text(dir_ / "answer", answer(kExecCredentialV1Beta1, {{"token", "second"}, {"expirationTimestamp", "2200-01-01T00:00:00Z"}}));
    // Server and plugin change together. The expired credential from before isn't tried again, so
    // the next request runs the plugin a third time, and the one after it uses the stored token.
    api_.set_token("second");
    EXPECT_TRUE(get(*c).body.ok());
    EXPECT_TRUE(get(*c).body.ok());
    EXPECT_EQ(runs(), 3);  // cached until it expires

    // The server rotates: a 401 runs the plugin once more and retries once.
    api_.set_token("third");
    write_text(dir_ / "answer", answer(kExecCredentialV1Beta1, {{"token", "third"}}));
    EXPECT_TRUE(get(*c).body.ok());
    EXPECT_EQ(runs(), 4);
    // The plugin still answers "third". The stored token is refused, the plugin runs a fifth time
    // and gives the same token, and the second 401 goes back to the caller. Without the limit of
    // one retry this would never end.
    api_.set_token("fourth");
    auto refused = get(*c);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(runs(), 5);
}

// With no token in the answer, the TLS client certificate is the only proof of identity. The
// plugin gives certificate and key as plain PEM text.
TEST_F(ExecCredentialTest, ClientCertificateFromThePlugin) {
    auto cert = api_.http().pki().issue_client("plugin-user");
    write_text(dir_ / "answer", answer(kExecCredentialV1, {{"clientCertificateData", cert.cert_pem}, {"clientKeyData", cert.key_pem}}));
    auto c = client(kV1Never);
    ASSERT_TRUE(c.ok()) << c.error().chain();
    auto r = get(*c);
    ASSERT_TRUE(r.body.ok()) << r.body.error().chain();
    auto logged = api_.requests_to("GET", "/api/v1/namespaces/shop");
    ASSERT_EQ(logged.size(), 1u);
    // The server logs the common name of the certificate it was shown, which proves that the
    // plugin's pair was used in the handshake.
    EXPECT_EQ(logged[0].client_cn, "plugin-user");
}

TEST_F(ExecCredentialTest, FailuresNameThePlugin) {
    // A usable answer is in place, so each failure below comes from its own case and not from a
    // missing file.
    write_text(dir_ / "answer", answer(kExecCredentialV1, {{"token", api_.token()}}));
    struct Case {
        const char* fields;
        std::string command;
        bool failing;
        // The first case adds the kubeconfig's installHint to the message, the second refuses
        // interactiveMode Always because there is no terminal, and the third passes on the
        // plugin's exit code and what it wrote to standard error.
        std::string want;
    } cases[] = {
        {"      apiVersion: client.authentication.k8s.io/v1\n      interactiveMode: Never\n"
         "      installHint: \"install it with: apt install kelmo-login\"\n",
         "kelmo-no-such-login", false,
         "credential plugin \"kelmo-no-such-login\" not found: install it with: apt install kelmo-login"},
        {"      apiVersion: client.authentication.k8s.io/v1\n      interactiveMode: Always\n", "./plugin.sh", false,
         "needs an interactive terminal"},
        {kV1Never, "./plugin.sh", true, "failed (exit code 3): the login expired"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.want);
        // When this file exists the script copies it to standard error and exits with 3 before it
        // prints an answer.
        if (k.failing) write_text(dir_ / "fail", "the login expired\n");
        auto c = client(k.fields, k.command);
        // The client is made without trouble in each case; the error arrives with the request
        // below.
        ASSERT_TRUE(c.ok()) << c.error().chain();
        auto r = get(*c);
        ASSERT_FALSE(r.body.ok());
        EXPECT_NE(r.body.error().chain().find(k.want), std::string::npos) << r.body.error().chain();
        // Removed so that a failure can't carry over into a later case; removing a file that isn't
        // there is not an error.
        fs::remove(dir_ / "fail");
    }
    // The plugin in those cases never reached the server.
    EXPECT_TRUE(api_.requests_to("GET", "/api/v1/namespaces/shop").empty());
}

// A plugin that writes without end, on either stream, is stopped at 1 MiB
// with a clear error (its output was collected until memory ran out).
TEST_F(ExecCredentialTest, APluginThatWritesWithoutEndIsStopped) {
    // The scripts use exec so that cat replaces the shell and is itself the process that has to be
    // stopped. The second one floods standard error, which needs the same limit as standard
    // output.
    for (const char* script : {"#!/bin/sh\nexec cat /dev/zero\n", "#!/bin/sh\nexec cat /dev/zero >&2\n"}) {
        SCOPED_TRACE(script);
        // Overwriting keeps the file's mode, so the script stays executable without another chmod.
        write_text(dir_ / "plugin.sh", script);
        auto c = client(kV1Never);
        ASSERT_TRUE(c.ok()) << c.error().chain();
        auto r = get(*c);
        ASSERT_FALSE(r.body.ok());
        const std::string text = r.body.error().chain();
        // The message names the resolved full path, not the "./plugin.sh" written in the
        // kubeconfig.
        EXPECT_NE(text.find("credential plugin \"" + (dir_ / "plugin.sh").string() +
                            "\" wrote more than 1 MiB and was stopped"),
                  std::string::npos)
            << text;
    }
    EXPECT_TRUE(api_.requests_to("GET", "/api/v1/namespaces/shop").empty());
}

// Tests both parsers without a process: first the exec block of a kubeconfig, then the text a
// plugin prints. The v1beta1 entry without interactiveMode is accepted, while the same block under
// v1 is an error.
TEST(ExecCredentialParse, ConfigAndAnswerErrors) {
    struct ConfigCase {
        Json exec;
        const char* error;  // empty: accepted
    } configs[] = {
        {{{"apiVersion", kExecCredentialV1}, {"command", "login"}},
         "exec plugin: interactiveMode must be specified for login to use exec authentication plugin"},
        {{{"apiVersion", "client.authentication.k8s.io/v1alpha1"}, {"command", "login"}},
         "exec plugin: invalid apiVersion \"client.authentication.k8s.io/v1alpha1\""},
        {{{"apiVersion", kExecCredentialV1}, {"command", "login"}, {"interactiveMode", "Sometimes"}},
         "exec plugin: invalid interactiveMode \"Sometimes\""},
        {{{"apiVersion", kExecCredentialV1Beta1}}, "exec plugin: no command given"},
        {{{"apiVersion", kExecCredentialV1Beta1}, {"command", "login"}}, ""},
    };
    for (const auto& c : configs) {
        auto r = parse_exec_config(c.exec);
        // Success is mapped to an empty string, so one comparison covers accepted and refused
        // blocks.
        EXPECT_EQ(r.ok() ? std::string() : r.error().message(), c.error) << c.exec.dump();
    }

    // The version set here is the one an answer must repeat, and the command is the name that
    // error messages quote.
    ExecConfig config;
    config.api_version = kExecCredentialV1;
    config.command = "login";
    struct AnswerCase {
        std::string output;
        const char* error;
    } answers[] = {
        {"not json", "its output is not a JSON object"},
        {R"({"kind":"Secret","apiVersion":"client.authentication.k8s.io/v1","status":{"token":"t"}})", "the kind is not ExecCredential"},
        {answer(kExecCredentialV1Beta1, {{"token", "t"}}), "it answered with version \"client.authentication.k8s.io/v1beta1\" where \"client.authentication.k8s.io/v1\" was asked for"},
        {R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1"})", "the answer has no status"},
        {answer(kExecCredentialV1, Json::object()), "the status holds neither a token nor a client certificate"},
        {answer(kExecCredentialV1, {{"clientCertificateData", "PEM"}}), "a client certificate needs its key and a key its certificate"},
        {answer(kExecCredentialV1, {{"token", "t"}, {"expirationTimestamp", "tomorrow"}}), "expirationTimestamp: "},
    };
    for (const auto& a : answers) {
        auto r = parse_exec_credential(a.output, config);
        ASSERT_FALSE(r.ok()) << a.output;
        // The reason may stand anywhere in the message, but the check below wants the plugin's
        // name at its very start, as rfind from position 0 matches only there.
        EXPECT_NE(r.error().message().find(a.error), std::string::npos) << r.error().message();
        EXPECT_EQ(r.error().message().rfind("credential plugin \"login\" gave no usable answer: ", 0), 0u);
    }
    auto good = parse_exec_credential(answer(kExecCredentialV1, {{"token", "t"}, {"expirationTimestamp", "2030-05-06T07:08:09Z"}}), config);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->token, "t");
    // 2030-01-01 is 1893456000; 125 days up to May 6 add 10800000 and 07:08:09 adds 25689, giving
    // 1904281689.
    EXPECT_EQ(good->expires->time_since_epoch(), std::chrono::seconds(1904281689));
}

}  // namespace
}  // namespace kelmo::kube
