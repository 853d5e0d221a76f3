// The machine's own kubectl against the loopback API server: if kubectl reads
// our answers the way it reads a real cluster's, the server is a fair peer
// for the client tests.
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <atomic>

#include <sys/stat.h>

#include "core/rfc3339.h"
#include "core/task.h"
#include "kube/kube_client.h"
#include "kube/kubeconfig.h"
#include "kube/logs/log_stream.h"
#include "kube/rbac/access_review.h"
#include "api_context.h"
#include "support/kube_api_server.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Tries the PATH entries in order, as a shell does, and takes the first kubectl this user may
// execute. Empty entries are skipped. An unset PATH and a PATH without kubectl both give nullopt,
// which SetUp turns into a skip, not a failure.
std::optional<std::string> find_kubectl() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        auto candidate = dir + "/kubectl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A file that can't be opened reads as an empty string, since the iterator over a failed stream is
// at its end from the start. The caller sees no difference between a missing and an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct KubectlRun {
    // Stays -1 when there is no exit status to report: fork or waitpid failed, or a signal ended
    // the child. It can't be mistaken for a real status, which lies in 0 to 255.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// The tests below expect these exact values. One ready container and restartCount 3 give the 1/1
// and 3 of the pod table; db comes before backup, so it is the container kubectl picks by itself;
// the two pods sit in different namespaces so that -A and -n give different answers. A new object
// here can change the counts and outputs they compare.
constexpr const char* kCluster = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Pod
metadata:
  name: web-1
  namespace: shop
  labels: {app: web}
  creationTimestamp: "2026-01-01T00:00:00Z"
spec:
  nodeName: node-1
  containers: [{name: web, image: "nginx:1.27"}]
status:
  phase: Running
  podIP: 10.1.0.5
  containerStatuses: [{name: web, ready: true, restartCount: 3, image: "nginx:1.27"}]
---
apiVersion: v1
kind: Pod
metadata: {name: db-0, namespace: data, creationTimestamp: "2026-01-01T00:00:00Z"}
spec: {containers: [{name: db, image: "postgres:16"}, {name: backup, image: "busybox"}]}
status:
  phase: Pending
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 1
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
)";

// googletest builds a new fixture for each test, so the server, its request log, the temporary
// directory and the discovery cache all start fresh. Tests can therefore count requests from zero
// and change objects without touching one another.
class KubectlCrosscheck : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so kubectl() can dereference kubectl_
    // without a check of its own.
    void SetUp() override {
        kubectl_ = find_kubectl();
        if (!kubectl_) GTEST_SKIP() << "kubectl is not installed (not on PATH): the kubectl cross-checks are skipped";
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kelmo-kubectl-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        api_.load(kCluster);
        kubeconfig_ = api_.write_kubeconfig(dir_ + "/config");
    }
    // Runs after a skipped or failed SetUp too, when dir_ may still be empty; the check keeps
    // remove_all from being called with an empty path. The error_code overload reports a failed
    // removal without throwing, and the result is ignored.
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Runs kubectl with our kubeconfig and a private discovery cache; argv is
    // passed as is, never through a shell.
    KubectlRun kubectl(std::vector<std::string> args) {
        // The shared flags go ahead of the caller's words because some callers pass "--", as the
        // exec tests do: anything after it belongs to the remote command and would no longer be
        // read by kubectl.
        std::vector<std::string> argv{*kubectl_, "--kubeconfig=" + kubeconfig_, "--cache-dir=" + dir_ + "/cache",
                                      "--request-timeout=20s"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Output goes to files, not pipes, so kubectl can't block on a full pipe while we sit in
        // waitpid. Both names are reused and truncated by the next run, so within one test two
        // kubectl runs must not overlap.
        const auto out_path = dir_ + "/out", err_path = dir_ + "/err";
        // Everything the child needs is made before fork: only async-signal-safe calls after it.
        std::vector<std::string> env{"HOME=" + dir_};
        // HOME is replaced and KUBECONFIG dropped so that the developer's own kubectl settings
        // don't leak into the run; the rest of the environment passes through, PATH included.
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            if (!v.starts_with("HOME=") && !v.starts_with("KUBECONFIG=")) env.emplace_back(v);
        }
        // These arrays point into the strings of argv and env, so both vectors must be complete by
        // now: another push_back could move the strings and leave the pointers dangling. execve
        // needs the closing null in each.
        std::vector<char*> cargv, cenv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        // O_CLOEXEC closes these descriptors when kubectl starts, while the copies that dup2 makes
        // as 1 and 2 don't inherit the flag and stay open.
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = ::fork();
        if (pid == 0) {
            // _exit, not exit: the child is a copy of the test process and must not flush its
            // stdio buffers or run its exit handlers. 126 means the redirection failed, 127 that
            // execve returned, which it does only on failure.
            if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
            ::execve(cargv[0], cargv.data(), cenv.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        KubectlRun r;
        int status = 0;
        // Blocks until kubectl ends, however long that takes, so a test that follows or watches
        // must have the server end the stream. The files are read after this point, when the child
        // has written all it will.
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        r.out = read_file(out_path);
        r.err = read_file(err_path);
        return r;
    }

    std::optional<std::string> kubectl_;
    test::KubeApiServer api_;
    // Empty until mkdtemp has succeeded; TearDown relies on that. It also serves as kubectl's HOME
    // and holds the config, the cache and the captured output.
    std::string dir_;
    // Read anew on each kubectl() call, so a test may point it at another file halfway, as the
    // credential plugin test does.
    std::string kubeconfig_;
};

TEST_F(KubectlCrosscheck, GetPodsAllNamespacesAsJson) {
    auto r = kubectl({"get", "pods", "-A", "-o", "json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto list = Json::parse(r.out);
    // kubectl prints a generic List of its own making, not the server's PodList, and gives each
    // item its kind and apiVersion, which the server's list items leave out.
    EXPECT_EQ(list["kind"], "List");
    ASSERT_EQ(list["items"].size(), 2u);
    std::set<std::string> names;
    for (const auto& pod : list["items"]) {
        EXPECT_EQ(pod["kind"], "Pod");
        EXPECT_EQ(pod["apiVersion"], "v1");
        names.insert(pod["metadata"]["namespace"].get<std::string>() + "/" + pod["metadata"]["name"].get<std::string>());
    }
    // Comparing sets leaves the order open, and the size check above rules out a pod that turns up
    // twice, which a set would hide.
    EXPECT_EQ(names, (std::set<std::string>{"data/db-0", "shop/web-1"}));
    // kubectl found the pods through our discovery answers and sent our token.
    EXPECT_FALSE(api_.requests_to("GET", "/api/v1/pods").empty());
}

TEST_F(KubectlCrosscheck, RawApisIsTheGroupList) {
    // --raw sends the path as it stands and prints the body unchanged, so this looks at the
    // server's own document and not at kubectl's reading of it.
    auto r = kubectl({"get", "--raw", "/apis"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto groups = Json::parse(r.out);
    EXPECT_EQ(groups["kind"], "APIGroupList");
    std::set<std::string> names;
    for (const auto& g : groups["groups"]) names.insert(g["name"].get<std::string>());
    EXPECT_TRUE(names.count("apps"));
    EXPECT_TRUE(names.count("rbac.authorization.k8s.io"));
}

TEST_F(KubectlCrosscheck, GetPodsPrintsTheServerTable) {
    auto r = kubectl({"get", "pods", "-n", "shop"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string header, row, extra;
    std::getline(lines, header);
    std::getline(lines, row);
    // Exactly two lines are expected, the header and web-1. A third would mean that db-0, which
    // lives in the data namespace, got past the namespace filter.
    EXPECT_FALSE(std::getline(lines, extra)) << r.out;
    std::istringstream h(header), c(row);
    std::vector<std::string> heads{std::istream_iterator<std::string>(h), {}};
    std::vector<std::string> cells{std::istream_iterator<std::string>(c), {}};
    EXPECT_EQ(heads, (std::vector<std::string>{"NAME", "READY", "STATUS", "RESTARTS", "AGE"}));
    // Cells are split at whitespace, so five words means five single-word cells. AGE is counted
    // but not compared, since it grows with the clock. The assert also guards the indexing below.
    ASSERT_EQ(cells.size(), 5u) << r.out;
    EXPECT_EQ(cells[0], "web-1");
    EXPECT_EQ(cells[1], "1/1");
    EXPECT_EQ(cells[2], "Running");
    EXPECT_EQ(cells[3], "3");
    auto asked = api_.requests_to("GET", "/api/v1/namespaces/shop/pods");
    ASSERT_FALSE(asked.empty());
    // kubectl asks for a server-side table through its Accept header. This ties the columns
    // checked above to the server's table answer.
    EXPECT_NE(asked[0].accept.find("as=Table"), std::string::npos);
}

TEST_F(KubectlCrosscheck, MissingObjectReadsAsNotFound) {
    auto r = kubectl({"get", "pod", "nope", "-n", "shop"});
    EXPECT_EQ(r.exit_code, 1);
    // The resource name and the quoted object name come from the server's error answer, which
    // kubectl prints on stderr, so this checks the wording of the message as well as the failure.
    EXPECT_NE(r.err.find("pods \"nope\" not found"), std::string::npos) << r.err;
}

TEST_F(KubectlCrosscheck, ApiResourcesListsOurTypes) {
    auto r = kubectl({"api-resources", "--no-headers", "-o", "name"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    // With -o name each type is printed as plural.group, and core types such as pods have no
    // suffix.
    std::set<std::string> names{std::istream_iterator<std::string>(lines), {}};
    EXPECT_TRUE(names.count("pods"));
    EXPECT_TRUE(names.count("deployments.apps"));
    EXPECT_TRUE(names.count("customresourcedefinitions.apiextensions.k8s.io"));
}

TEST_F(KubectlCrosscheck, DescribePod) {
    auto r = kubectl({"describe", "pod", "web-1", "-n", "shop"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Looks for fragments and not whole lines, because the spacing and the set of fields in
    // describe output belong to kubectl. The values are those of web-1 in kCluster.
    for (const char* line : {"Name:", "web-1", "Namespace:", "shop", "Status:", "Running", "nginx:1.27", "10.1.0.5"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(KubectlCrosscheck, WritesGoThroughTheStore) {
    auto patched = kubectl({"patch", "deployment", "web", "-n", "shop", "-p", R"({"spec":{"replicas":3}})"});
    ASSERT_EQ(patched.exit_code, 0) << patched.err;
    // The store is asked directly, so the result doesn't rest on what kubectl printed about its
    // own patch.
    auto web = api_.object("apps/v1", "Deployment", "shop", "web");
    ASSERT_TRUE(web);
    EXPECT_EQ((*web)["spec"]["replicas"], 3);
    auto sent = api_.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(sent.size(), 1u);
    // Without --type kubectl sends a strategic merge patch for built-in types. The content type
    // shows that this path was taken and not the plain merge patch other tests ask for.
    EXPECT_EQ(sent[0].content_type, "application/strategic-merge-patch+json");

    // With --wait=false kubectl returns after the delete request and doesn't go on to watch for
    // the object's disappearance.
    auto deleted = kubectl({"delete", "pod", "web-1", "-n", "shop", "--wait=false"});
    ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_FALSE(api_.object("v1", "Pod", "shop", "web-1"));
}

TEST_F(KubectlCrosscheck, LogsOnceAndFollowed) {
    api_.append_log("shop", "web-1", "web", "one\ntwo\nthree\n");
    auto tail = kubectl({"logs", "web-1", "-n", "shop", "--tail=2"});
    ASSERT_EQ(tail.exit_code, 0) << tail.err;
    EXPECT_EQ(tail.out, "two\nthree\n");

    // The follower gets what is there, then what comes, until the log ends.
    std::atomic<bool> done{false};
    // Waits for the second log request: the first was the --tail run above, so a count of two
    // means the follower has arrived and "four" reaches it as new output. The done flag ends the
    // wait if kubectl exits without asking, so that join can't hang.
    std::thread writer([&] {
        while (api_.requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/log").size() < 2 && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Order matters: the line has to be in the log before finish_log ends it, and that end is
        // what lets the followed kubectl exit.
        api_.append_log("shop", "web-1", "web", "four\n");
        api_.finish_log("shop", "web-1", "web");
    });
    auto followed = kubectl({"logs", "-f", "web-1", "-n", "shop"});
    done = true;
    // Joined ahead of the assertions, because a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    writer.join();
    ASSERT_EQ(followed.exit_code, 0) << followed.err;
    EXPECT_EQ(followed.out, "one\ntwo\nthree\nfour\n");

    // kubectl picks the first of several containers itself and names it.
    api_.append_log("data", "db-0", "db", "ready\n");
    auto picked = kubectl({"logs", "db-0", "-n", "data"});
    ASSERT_EQ(picked.exit_code, 0) << picked.err;
    EXPECT_EQ(picked.out, "ready\n");
    auto asked = api_.requests_to("GET", "/api/v1/namespaces/data/pods/db-0/log");
    ASSERT_EQ(asked.size(), 1u);
    // The choice is made on the client side: kubectl reads the pod and names the container in the
    // query, so the server is asked for db explicitly.
    EXPECT_NE(asked[0].target.find("container=db"), std::string::npos) << asked[0].target;
}

// kubectl's own log options read our answers as a cluster's.
TEST_F(KubectlCrosscheck, LogOptions) {
    const auto t0 = *core::parse_rfc3339("2026-03-01T10:00:00Z");
    api_.append_log("shop", "web-1", "web", "one\n", t0);
    api_.append_log("shop", "web-1", "web", "two\n", t0 + std::chrono::seconds(30));
    api_.set_previous_log("shop", "web-1", "web", "crashed\n", t0);
    // Worked from the two lines above: 10:00:10 falls between their times, 10:00:00 and 10:00:30,
    // so since-time leaves "two"; five bytes are the four of "one\n" and the first of "two";
    // previous reads the separate log of the earlier run, not the current one.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--timestamps", "--tail=1"}, "2026-03-01T10:00:30.000000000Z two\n"},
        {{"--since-time=2026-03-01T10:00:10Z"}, "two\n"},
        {{"--limit-bytes=5"}, "one\nt"},
        {{"--previous"}, "crashed\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"logs", "web-1", "-n", "shop"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = kubectl(args);
        ASSERT_EQ(r.exit_code, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    // No previous log was set for db-0, so this covers the refusal. The text kubectl prints on
    // stderr is the server's message.
    auto none = kubectl({"logs", "db-0", "-n", "data", "-c", "db", "--previous"});
    EXPECT_NE(none.exit_code, 0);
    EXPECT_NE(none.err.find("previous terminated container \"db\" in pod \"db-0\" not found"), std::string::npos) << none.err;
}

// Our followed stream of a container and kubectl's see the same lines in the same order.
TEST_F(KubectlCrosscheck, FollowedLogMatchesKubectl) {
    api_.load(R"(apiVersion: v1
kind: Pod
metadata: {name: tick, namespace: shop}
spec: {containers: [{name: app, image: x}]}
status: {phase: Running, containerStatuses: [{name: app, restartCount: 0, state: {running: {}}}]}
)");
    // The half second puts a fraction into each timestamp, so both sides have to render 10:00:00.5
    // with nine digits, as 10:00:00.500000000Z, for the texts to match.
    const auto t0 = *core::parse_rfc3339("2026-03-01T10:00:00.5Z");
    // Five lines are in the log before anyone follows and 35 come later, so the comparison spans
    // the change from stored output to live output.
    for (int i = 0; i < 5; ++i) api_.append_log("shop", "tick", "app", "line " + std::to_string(i) + "\n", t0 + std::chrono::seconds(i));
    auto made = KubeClient::create(api_context(api_, "cross"), kStreamingLimits);
    ASSERT_TRUE(made.ok()) << made.error().chain();
    LogRequest request;
    request.target.ns = "shop";
    request.target.name = "tick";
    // Our follower starts before kubectl and its events are collected only after kubectl has
    // ended; both have to be open at once for the writer to see two followers.
    auto events = start_log_stream(*made, request);

    std::thread writer([&] {
        // Both followers are in before the rest is written.
        for (int i = 0; i < 2000 && api_.open_follows() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // These lines carry a two-byte UTF-8 character, so the match also covers text that isn't
        // plain ASCII.
        for (int i = 5; i < 40; ++i)
            api_.append_log("shop", "tick", "app", "line " + std::to_string(i) + " \xc2\xb7 x\n", t0 + std::chrono::seconds(i));
        api_.finish_log("shop", "tick", "app");
    });
    auto followed = kubectl({"logs", "-f", "--timestamps", "tick", "-n", "shop"});
    writer.join();
    ASSERT_EQ(followed.exit_code, 0) << followed.err;

    std::string ours;
    // Rebuilds the layout of kubectl's --timestamps from our separate fields: time, a space, the
    // text, and the newline that the text doesn't carry. Events of other kinds are passed over;
    // the loop ends on StreamClosed or when no further event comes.
    while (auto ev = events.recv_blocking()) {
        if (auto* l = std::get_if<LogEvent::Line>(&ev->value)) {
            ASSERT_TRUE(l->line.at);
            ours += core::format_rfc3339(*l->line.at, core::Rfc3339Fraction::Nanos) + " " + l->line.text + "\n";
        }
        if (std::holds_alternative<LogEvent::StreamClosed>(ev->value)) break;
    }
    EXPECT_EQ(ours, followed.out);
    // Guards the comparison above, which two empty or equally shortened texts would also pass: 5
    // early lines and 35 late ones make 40.
    EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 40);
}

TEST_F(KubectlCrosscheck, GetWatchSeesChanges) {
    std::atomic<bool> done{false};
    std::thread changer([&] {
        // kubectl lists first and then watches the same path, so the query string tells the two
        // apart. If web-2 were added before the watch began, it could arrive with the list and the
        // watch would go untested.
        auto watching = [&] {
            for (const auto& r : api_.requests_to("GET", "/api/v1/namespaces/shop/pods"))
                if (r.target.find("watch=true") != std::string::npos) return true;
            return false;
        };
        while (!watching() && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        api_.load(R"(
apiVersion: v1
kind: Pod
metadata: {name: web-2, namespace: shop}
status: {phase: Pending}
)");
        // Ends the watch from the server's side, which is how a kubectl that would otherwise keep
        // watching comes to exit with 0.
        api_.end_watches();
    });
    auto r = kubectl({"get", "pods", "-n", "shop", "--watch", "-o", "name"});
    done = true;
    changer.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // web-1 comes from the first list and web-2 from the watch. As one line is printed per event,
    // the exact match also rules out a repeated event.
    EXPECT_EQ(r.out, "pod/web-1\npod/web-2\n") << r.err;
}

TEST_F(KubectlCrosscheck, AuthCanI) {
    // No rule is set up for listing pods, and the first question expects a yes: the server allows
    // what hasn't been denied.
    api_.deny("delete", "deployments.apps");
    auto yes = kubectl({"auth", "can-i", "list", "pods", "-n", "shop"});
    EXPECT_EQ(yes.exit_code, 0) << yes.err;
    EXPECT_EQ(yes.out, "yes\n");
    auto no = kubectl({"auth", "can-i", "delete", "deployments", "-n", "shop"});
    EXPECT_EQ(no.exit_code, 1) << no.err;
    // After the dash kubectl prints the reason from the review's status, so the text comes from
    // the server. A "no" makes can-i exit with 1, which is an answer here and not an error.
    EXPECT_EQ(no.out, "no - denied by the test server\n");
    EXPECT_EQ(api_.requests_to("POST", "/apis/authorization.k8s.io/v1/selfsubjectaccessreviews").size(), 2u);
}

// Our review of a question beside kubectl's answer to the same question on
// the same server: for the current user, and for a subject that kubectl
// impersonates while we name it in a subject review.
TEST_F(KubectlCrosscheck, AccessReviewsAgreeWithAuthCanI) {
    api_.deny("delete", "deployments.apps");
    api_.deny_user("ann", "get", "secrets");
    api_.deny_group("ops", "create", "pods/exec");
    auto client = KubeClient::create(api_context(api_, "review"), kOrdinaryLimits);
    ASSERT_TRUE(client.ok()) << client.error().chain();
    using rbac::RbacSubject;
    using rbac::SubjectKind;
    struct Case {
        const char* question;
        std::vector<std::string> kubectl_args;
        std::optional<RbacSubject> subject;
    };
    // The three deny rules meet the second, third and fifth questions; the others lie close by,
    // such as bob where ann is denied, or pods/log where pods/exec is. kubectl won't impersonate a
    // group without a user, hence --as=x, a name no rule mentions, while our side names the group
    // alone.
    const Case cases[] = {
        {"list pods -n shop", {"list", "pods", "-n", "shop"}, std::nullopt},
        {"delete deployments -n shop", {"delete", "deployments", "-n", "shop"}, std::nullopt},
        {"get secrets -n shop", {"get", "secrets", "-n", "shop", "--as=ann"}, RbacSubject{SubjectKind::User, "ann", {}}},
        {"get secrets -n shop", {"get", "secrets", "-n", "shop", "--as=bob"}, RbacSubject{SubjectKind::User, "bob", {}}},
        {"create pods/exec -n shop", {"create", "pods", "--subresource=exec", "-n", "shop", "--as=x", "--as-group=ops"},
         RbacSubject{SubjectKind::Group, "ops", {}}},
        {"get pods/log -n shop", {"get", "pods", "--subresource=log", "-n", "shop", "--as=x", "--as-group=ops"},
         RbacSubject{SubjectKind::Group, "ops", {}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"auth", "can-i"};
        args.insert(args.end(), c.kubectl_args.begin(), c.kubectl_args.end());
        auto theirs = kubectl(args);
        // Exit 0 is yes and 1 is no. Anything else, such as the 127 of a failed start, is no
        // answer, and the comparison below would take it for a no.
        ASSERT_TRUE(theirs.exit_code == 0 || theirs.exit_code == 1) << c.question << ": " << theirs.err;
        auto ours = core::block_on(rbac::review_access_with(*client, *rbac::parse_access_query(c.question), c.subject));
        ASSERT_TRUE(std::holds_alternative<rbac::AccessAnswered>(ours)) << c.question;
        EXPECT_EQ(std::get<rbac::AccessAnswered>(ours).allowed, theirs.exit_code == 0) << c.question << ": " << theirs.out;
    }
}

TEST_F(KubectlCrosscheck, ExecEchoOverWebSocket) {
    // kubectl copies each stream in a goroutine of its own and can exit on the status frame before it has
    // written output it already read (seen under load): an empty output is asked again, at most three times.
    auto exec = [&](std::vector<std::string> args) {
        KubectlRun r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            // args is passed as a copy and not moved, since the next attempt needs it again.
            r = kubectl(args);
            if (!r.out.empty()) break;
        }
        return r;
    };
    auto r = exec({"exec", "web-1", "-n", "shop", "--", "echo", "hi"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "hi\n");
    // A repeated attempt leaves more than one session behind, so the checks take the last one and
    // don't expect an exact count.
    auto sessions = api_.exec_sessions();
    ASSERT_FALSE(sessions.empty());
    EXPECT_EQ(sessions.back().protocol, "v5.channel.k8s.io");
    EXPECT_EQ(sessions.back().command, (std::vector<std::string>{"echo", "hi"}));

    // A failing command's exit status reaches kubectl through the error channel.
    auto failed = exec({"exec", "web-1", "-n", "shop", "--", "sh", "-c", "echo no; exit 3"});
    // kubectl exits with the remote command's own status. 3 differs from the 1 that kubectl uses
    // for its own errors, so the two can't be confused.
    EXPECT_EQ(failed.exit_code, 3) << failed.err;
    EXPECT_EQ(failed.out, "no\n");
}

// kubectl and our client run the same credential plugin and must hand it the
// same KUBERNETES_EXEC_INFO.
TEST_F(KubectlCrosscheck, ExecPluginGetsTheSameExecInfo) {
    // The script stores the KUBERNETES_EXEC_INFO it was given in a file beside itself,
    // login.sh.info, and answers with a credential whose token is its first argument. The
    // kubeconfig below passes the server's token there.
    const std::string plugin = dir_ + "/login.sh";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before anything tries to run it; Linux refuses to execute a file that is still open for
    // writing.
    std::ofstream(plugin) << "#!/bin/sh\n"
                             "printf '%s' \"$KUBERNETES_EXEC_INFO\" > \"$0.info\"\n"
                             "printf '{\"kind\":\"ExecCredential\",\"apiVersion\":\"client.authentication.k8s.io/v1\","
                             "\"status\":{\"token\":\"%s\"}}' \"$1\"\n";
    ::chmod(plugin.c_str(), 0700);
    test::KubeconfigOptions o;
    o.user_body = "    exec:\n"
                  "      apiVersion: client.authentication.k8s.io/v1\n"
                  "      command: " + plugin + "\n"
                  "      args: [" + api_.token() + "]\n"
                  "      interactiveMode: Never\n"
                  "      provideClusterInfo: true\n";
    kubeconfig_ = api_.write_kubeconfig(dir_ + "/config", o);
    auto r = kubectl({"get", "pods", "-n", "shop", "-o", "name"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "pod/web-1\n");
    // Has to be read before our client runs: the plugin writes to the same file each time, and the
    // next run replaces kubectl's copy.
    const auto theirs = nlohmann::json::parse(read_file(plugin + ".info"));

    auto kc = read_kubeconfig(kubeconfig_);
    ASSERT_TRUE(kc.ok()) << kc.error().chain();
    auto resolved = resolve_context(*kc, "kelmo-test");
    ASSERT_TRUE(resolved.ok()) << resolved.error().chain();
    auto client = KubeClient::create(*resolved, kOrdinaryLimits);
    ASSERT_TRUE(client.ok()) << client.error().chain();
    auto answer = core::block_on((*client)->get_json("/api/v1/namespaces/shop/pods", std::nullopt));
    ASSERT_TRUE(answer.body.ok()) << answer.body.error().chain();
    const auto ours = nlohmann::json::parse(read_file(plugin + ".info"));
    // Both sides are parsed as plain nlohmann::json, not the ordered Json of this file, so the
    // order of members makes no difference, only their names and values.
    EXPECT_EQ(ours, theirs);
    // These follow from the config above: interactiveMode Never gives interactive false, and
    // provideClusterInfo is what puts the cluster section in.
    EXPECT_EQ(theirs["spec"]["interactive"], false);
    EXPECT_EQ(theirs["spec"]["cluster"]["server"], api_.url());
}

// The definition brings its own printer columns, a short name and a schema that keeps unknown
// fields, and one object, blue, comes along with it. The expected table, names and versions in the
// tests below are read off this text.
constexpr const char* kWidgets = R"(
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: widgets.example.com}
spec:
  group: example.com
  scope: Namespaced
  names: {plural: widgets, singular: widget, kind: Widget, shortNames: [wg]}
  versions:
  - name: v1
    served: true
    storage: true
    schema: {openAPIV3Schema: {type: object, x-kubernetes-preserve-unknown-fields: true}}
    additionalPrinterColumns:
    - {name: Size, type: integer, jsonPath: .spec.size}
    - {name: Phase, type: string, jsonPath: .status.phase}
---
apiVersion: example.com/v1
kind: Widget
metadata: {name: blue, namespace: shop}
spec: {size: 3}
status: {phase: Ready}
)";

// Splits at runs of whitespace, so kubectl's column padding drops out. A cell with a space in it
// would count as several words, and an empty line gives an empty vector.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), {}};
}

TEST_F(KubectlCrosscheck, CustomResourcesAreServedFromTheirDefinition) {
    api_.load(kWidgets);
    // None of these status fields stand in kWidgets, so a match shows that the server filled them
    // in when it took the definition.
    auto established = kubectl({"get", "crd", "widgets.example.com", "-o",
                                R"(jsonpath={.status.conditions[?(@.type=="Established")].status} {.status.acceptedNames.kind} {.status.storedVersions[0]})"});
    ASSERT_EQ(established.exit_code, 0) << established.err;
    EXPECT_EQ(established.out, "True Widget v1");

    // kubectl can resolve wg only through discovery, so this also checks that the definition's
    // short name is announced there.
    auto listed = kubectl({"get", "wg", "-n", "shop"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    std::istringstream lines(listed.out);
    std::string header, row;
    std::getline(lines, header);
    std::getline(lines, row);
    // A definition that lists printer columns replaces the default ones. Ours names no age column,
    // so AGE must not appear.
    EXPECT_EQ(words(header), (std::vector<std::string>{"NAME", "SIZE", "PHASE"})) << listed.out;
    EXPECT_EQ(words(row), (std::vector<std::string>{"blue", "3", "Ready"})) << listed.out;

    auto names = kubectl({"get", "widgets.example.com", "-A", "-o", "name"});
    ASSERT_EQ(names.exit_code, 0) << names.err;
    EXPECT_EQ(names.out, "widget.example.com/blue\n");
    auto one = kubectl({"get", "widget", "blue", "-n", "shop", "-o", "jsonpath={.kind} {.apiVersion} {.spec.size}"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out, "Widget example.com/v1 3");
    auto resources = kubectl({"api-resources", "--api-group=example.com", "--no-headers"});
    ASSERT_EQ(resources.exit_code, 0) << resources.err;
    // The columns are name, short names, API version, namespaced and kind, all derived from the
    // definition.
    EXPECT_EQ(words(resources.out), (std::vector<std::string>{"widgets", "wg", "example.com/v1", "true", "Widget"}));
}

// As an older server did, apps lists v1beta2 beside the v1 it prefers, and
// the older version reaches the same stored objects, answered in its name.
TEST_F(KubectlCrosscheck, AnOlderAppsVersionReachesTheStoredObjects) {
    auto versions = kubectl({"api-versions"});
    ASSERT_EQ(versions.exit_code, 0) << versions.err;
    const auto listed = words(versions.out);
    for (const char* v : {"apps/v1", "apps/v1beta2"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), v), listed.end()) << v << "\n" << versions.out;
    auto apps = kubectl({"api-resources", "--api-group=apps", "--no-headers", "-o", "wide"});
    ASSERT_EQ(apps.exit_code, 0) << apps.err;
    EXPECT_EQ(apps.out.find("v1beta2"), std::string::npos) << "kubectl takes the preferred version\n" << apps.out;

    // The form resource.version.group pins the version, so kubectl can't fall back to the
    // preferred one.
    auto v1 = kubectl({"get", "deployments.v1.apps", "web", "-n", "shop", "-o", "jsonpath={.apiVersion} {.metadata.uid}"});
    auto old = kubectl({"get", "deployments.v1beta2.apps", "web", "-n", "shop", "-o", "jsonpath={.apiVersion} {.metadata.uid}"});
    ASSERT_EQ(old.exit_code, 0) << old.err;
    // The uid is the second word printed. An equal uid under both versions shows one stored object
    // and not two copies; at() throws, and so fails the test, if the first command printed less
    // than that.
    const auto uid = words(v1.out).at(1);
    EXPECT_EQ(old.out, "apps/v1beta2 " + uid);
    auto all = kubectl({"get", "deployments.v1beta2.apps", "-n", "shop", "-o", "jsonpath={.items[*].apiVersion}"});
    EXPECT_EQ(all.out, "apps/v1beta2");
    auto patched = kubectl({"patch", "deployments.v1beta2.apps", "web", "-n", "shop", "--type=merge", "-p",
                            R"({"spec":{"replicas":4}})", "-o", "jsonpath={.apiVersion}"});
    ASSERT_EQ(patched.exit_code, 0) << patched.err;
    EXPECT_EQ(patched.out, "apps/v1beta2");
    // Written through v1beta2 and read back as apps/v1: the change lands in the one stored object.
    EXPECT_EQ((*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]["replicas"], 4);
    auto pods = kubectl({"get", "--raw", "/apis/apps/v1beta2/namespaces/shop/pods"});
    EXPECT_NE(pods.exit_code, 0) << "the older version carries only its own kinds";

    api_.end_watches();  // the watch below ends once its events are out
    auto watched = kubectl({"get", "--raw", "/apis/apps/v1beta2/namespaces/shop/deployments?watch=1&resourceVersion=0"});
    ASSERT_EQ(watched.exit_code, 0) << watched.err;
    // A raw watch prints one JSON event per line. The first is enough here, as resourceVersion=0
    // opens the watch with the objects that already exist, and web is the only deployment.
    const Json event = Json::parse(watched.out.substr(0, watched.out.find('\n')));
    EXPECT_EQ(event["object"]["apiVersion"], "apps/v1beta2") << watched.out;

    auto deleted = kubectl({"delete", "deployments.v1beta2.apps", "web", "-n", "shop"});
    ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_FALSE(api_.object("apps/v1", "Deployment", "shop", "web"));
}

TEST_F(KubectlCrosscheck, CustomResourceWritesAndWatches) {
    api_.load(kWidgets);
    const auto file = dir_ + "/red.yaml";
    std::ofstream(file) << "apiVersion: example.com/v1\nkind: Widget\nmetadata: {name: red, namespace: shop}\nspec: {size: 1}\n";
    // With validation off kubectl doesn't check the file against a schema from the server before
    // sending it, so the test covers the create request alone.
    auto created = kubectl({"create", "--validate=false", "-f", file});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    ASSERT_TRUE(api_.object("example.com/v1", "Widget", "shop", "red"));
    auto patched = kubectl({"patch", "widget", "red", "-n", "shop", "--type=merge", "-p", R"({"spec":{"size":5}})"});
    ASSERT_EQ(patched.exit_code, 0) << patched.err;
    EXPECT_EQ((*api_.object("example.com/v1", "Widget", "shop", "red"))["spec"]["size"], 5);

    // kubectl wait lists, then watches until the status turns up.
    KubectlRun waited;
    // kubectl wait blocks until the condition holds, so it needs a thread of its own. waited is
    // written there and must not be read before the join.
    std::thread waiter([&] {
        waited = kubectl({"wait", "widget/red", "-n", "shop", "--for=jsonpath={.status.phase}=Ready", "--timeout=30s"});
    });
    // Two GETs on the collection are the list and then the watch, so the status change below
    // arrives as an event. The wait is bounded at 400 times 25 ms, 10 seconds, after which the
    // test goes on and the assertions decide.
    for (int i = 0; i < 400 && api_.requests_to("GET", "/apis/example.com/v1/namespaces/shop/widgets").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // A copy of the stored object: setting the status changes nothing on the server until add puts
    // it back.
    auto red = *api_.object("example.com/v1", "Widget", "shop", "red");
    red["status"] = {{"phase", "Ready"}};
    api_.add(red);
    waiter.join();
    EXPECT_EQ(waited.exit_code, 0) << waited.err;
    EXPECT_NE(waited.out.find("condition met"), std::string::npos) << waited.out;

    auto deleted = kubectl({"delete", "widget", "red", "-n", "shop", "--wait=false"});
    ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_FALSE(api_.object("example.com/v1", "Widget", "shop", "red"));

    // Without its definition the type is gone, and so are its objects.
    auto dropped = kubectl({"delete", "crd", "widgets.example.com", "--wait=false"});
    ASSERT_EQ(dropped.exit_code, 0) << dropped.err;
    // No command ever deleted blue itself, so its absence comes from the removal of the
    // definition.
    EXPECT_FALSE(api_.object("example.com/v1", "Widget", "shop", "blue"));
    // A raw path skips kubectl's discovery, so the failure is the server's answer for the path and
    // not kubectl failing to recognise the type.
    auto raw = kubectl({"get", "--raw", "/apis/example.com/v1/namespaces/shop/widgets"});
    EXPECT_NE(raw.exit_code, 0);
}

// List answers are the compact JSON of the stored objects, items without
// apiVersion and kind, whatever order the members were stored in and
// whatever text needs escaping.
TEST_F(KubectlCrosscheck, ListTextIsTheCompactJsonOfTheStoredObjects) {
    api_.load(kWidgets);
    // Kind and apiVersion come last here, and the data holds a quote, a backslash, a newline, a
    // tab, control characters and non-ASCII text, in keys as well as values. It is added before
    // "a", yet the list must return a first.
    api_.add(Json{{"metadata", {{"name", "b"}, {"namespace", "odd"}}},
                  {"data", {{"q\"uote", "a\\b\n\t"}, {"\u00fcn\u00ef", "\u00e9\u4e2d"}, {"ctl", std::string("\x01\x7f")}}},
                  {"kind", "ConfigMap"},
                  {"apiVersion", "v1"}});
    api_.add(Json{{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "a"}, {"namespace", "odd"}}}});
    // The list's version and the stored version are separate because they can differ: the v1beta2
    // list returns objects stored as apps/v1. The last case has no objects and still expects a
    // proper SecretList with the current version.
    struct Case {
        const char* path;
        const char* api_version;  // the list's
        const char* stored;       // the objects' stored apiVersion
        std::string kind;
        std::vector<std::string> names;  // (namespace, name) order
    };
    const Case cases[] = {
        {"/api/v1/namespaces/odd/configmaps", "v1", "v1", "ConfigMap", {"a", "b"}},
        {"/api/v1/pods", "v1", "v1", "Pod", {"db-0", "web-1"}},
        {"/apis/apps/v1beta2/namespaces/shop/deployments", "apps/v1beta2", "apps/v1", "Deployment", {"web"}},
        {"/apis/example.com/v1/widgets", "example.com/v1", "example.com/v1", "Widget", {"blue"}},
        {"/api/v1/namespaces/none/secrets", "v1", "v1", "Secret", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = kubectl({"get", "--raw", c.path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Json list = Json::parse(r.out);
        // Json keeps members in the order they were read, so dumping the parsed answer gives the
        // same bytes only if the server added no whitespace and escapes text as the JSON library
        // does.
        EXPECT_EQ(r.out, list.dump());
        EXPECT_EQ(list["kind"], c.kind + "List");
        EXPECT_EQ(list["apiVersion"], c.api_version);
        // The counter holds the next version to hand out, so one less is the latest used. A list
        // carries that, whatever versions its own items have.
        EXPECT_EQ(list["metadata"]["resourceVersion"], std::to_string(api_.next_resource_version() - 1));
        ASSERT_EQ(list["items"].size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const Json& item = list["items"][i];
            auto stored = api_.object(c.stored, c.kind, item["metadata"].value("namespace", ""), c.names[i]);
            ASSERT_TRUE(stored) << c.names[i];
            stored->erase("apiVersion");
            stored->erase("kind");
            EXPECT_EQ(item, *stored);
        }
    }
}

// A list answer is written while it is encoded, many items on, from the
// objects as they were when it was asked for: writes served while it is
// still going out (its client reads nothing yet) show in none of it.
TEST_F(KubectlCrosscheck, ListAnswerKeepsItsVersionWhileWritesGoOn) {
    constexpr int kPods = 1000;  // about 7 MB: more than the socket buffers hold
    const std::string padding(7000, 'x');
    // Zero padding makes name order equal number order, so p-0998 and p-0999, the two changed
    // below, stand at the very end of the list, where a late read of the store would show.
    for (int i = 0; i < kPods; ++i)
        api_.add(Json{{"apiVersion", "v1"},
                      {"kind", "Pod"},
                      {"metadata", {{"name", fmt::format("p-{:04}", i)}, {"namespace", "load"},
                                    {"labels", {{"app", "load"}}}, {"annotations", {{"pad", padding}}}}},
                      {"spec", {{"containers", Json::array({{{"name", "c"}, {"image", "img:1"}}})}}},
                      {"status", {{"phase", "Running"}}}});
    const std::string path = "/api/v1/namespaces/load/pods";
    // The reference text, fetched before any write. Nothing is changed between this and the held
    // request, so the two bodies must match to the byte, resourceVersion included.
    auto whole = kubectl({"get", "--raw", path});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;

    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.add_certificate_authority(asio::buffer(api_.ca_pem()));
    tls.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<asio::ip::tcp::socket> held(io, tls);
    held.next_layer().open(asio::ip::tcp::v4());
    // The small buffer has to be set between open and connect, since TCP settles its window
    // scaling while connecting. It keeps the kernel from taking in much of the answer on our
    // behalf.
    held.next_layer().set_option(asio::socket_base::receive_buffer_size(16384));
    held.next_layer().connect({asio::ip::make_address("127.0.0.1"), api_.http().port()});
    held.handshake(asio::ssl::stream_base::client);
    http::request<http::empty_body> ask{http::verb::get, path, 11};
    ask.set(http::field::host, "127.0.0.1");
    ask.set(http::field::authorization, "Bearer " + api_.token());
    http::write(held, ask);
    boost::beast::flat_buffer in;
    http::response_parser<http::string_body> answer;
    // Beast's parser rejects a body beyond its default limit, and this one runs to several
    // megabytes, so the limit is lifted.
    answer.body_limit(boost::none);
    // Reads no further than the header needs, so the server is left with most of the body still to
    // send. The buffer may already hold the first body bytes, which is why the same buffer and
    // parser must be used to finish the read.
    http::read_header(held, in, answer);
    ASSERT_EQ(answer.get().result_int(), 200);

    // Both writes and the list after them have to be answered while the first connection is
    // stalled, so this also shows that one slow reader doesn't hold up other clients.
    auto deleted = kubectl({"delete", "pod", "p-0999", "-n", "load", "--wait=false"});
    ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
    auto patched = kubectl({"label", "pod", "p-0998", "-n", "load", "app=moved", "--overwrite"});
    ASSERT_EQ(patched.exit_code, 0) << patched.err;
    // One pod is deleted and one no longer carries app=load, so 1000 pods leave 998 lines, one for
    // each as the header is off.
    auto listed = kubectl({"get", "pods", "-n", "load", "--no-headers", "-l", "app=load"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), kPods - 2) << "the Table answer, written in pieces too";

    http::read(held, in, answer);
    // Compared inside EXPECT_TRUE, so a mismatch prints the message and not two bodies of several
    // megabytes.
    EXPECT_TRUE(answer.get().body() == whole.out) << "the held answer is the one from before the writes";

    // A later list sees the writes: no stored object is served stale.
    auto after = kubectl({"get", "--raw", path + "?labelSelector=app%3Dmoved"});
    ASSERT_EQ(after.exit_code, 0) << after.err;
    const Json list = Json::parse(after.out);
    // The selector matches the one relabelled pod. %3D in the path is an escaped equals sign,
    // which has to be written out because --raw sends the path as given.
    ASSERT_EQ(list["items"].size(), 1u) << after.out;
    EXPECT_EQ(list["items"][0]["metadata"]["name"], "p-0998");
    EXPECT_EQ(list["metadata"]["resourceVersion"], std::to_string(api_.next_resource_version() - 1));
}

}  // namespace
}  // namespace kelmo::kube
