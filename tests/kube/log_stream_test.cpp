// Log lines, pod selectors and the log stream task against the loopback API server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "core/rfc3339.h"
#include "core/task.h"
#include "kube/demo/demo_logs.h"
#include "kube/kube_client.h"
#include "kube/logs/container_log_stream.h"
#include "kube/logs/log_event.h"
#include "kube/resource_row.h"
#include "kube/logs/log_stream.h"
#include "kube/logs/pod_selector.h"
#include "kube/pod_logs.h"
#include "support/kube_api_server.h"
#include "api_context.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// A line's time is its first word, if that is 20 to 40 bytes long and parses with a zone.
// Otherwise the line comes back whole as the rest, with no time. One space or tab after the time
// is dropped with it, while a space before it means there is no time at all.
TEST(LogLines, SplitLogTimestamp) {
    const auto t = *core::parse_rfc3339("2026-12-03T16:14:02.104Z");
    struct Case {
        std::string line;
        bool timed;
        std::string rest;
    } cases[] = {
        {"2026-12-03T16:14:02.104Z INFO  booting", true, "INFO  booting"},
        {"2026-12-03T16:14:02.104Z ", true, ""},
        {"2026-12-03T16:14:02.104Z", true, ""},
        {"2026-12-03T16:14:02.104Z\t", true, ""},
        {" 2026-12-03T16:14:02.104Z", false, " 2026-12-03T16:14:02.104Z"},
        {"2026-12-03T18:14:02.104+02:00 shifted", true, "shifted"},
        {"2026-12-03T16:14:02Z x", true, "x"},  // 20 bytes
        {"2026-12-03T16:14:02.1040000000000000000Z x", true, "x"},  // 40 bytes
        {"2026-12-03T16:14:02 x", false, "2026-12-03T16:14:02 x"},  // 19 bytes, no zone
        {"26-12-03T16:14:02Z x", false, "26-12-03T16:14:02Z x"},    // 18 bytes
        {"2026-12-03T16:14:02.10400000000000000000Z x", false, "2026-12-03T16:14:02.10400000000000000000Z x"},  // 41
        {"no-time-at-all", false, "no-time-at-all"},
        {"abcdefghijklmnopqrst rest", false, "abcdefghijklmnopqrst rest"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        auto s = split_log_timestamp(c.line);
        EXPECT_EQ(s.at.has_value(), c.timed) << c.line;
        EXPECT_EQ(s.rest, c.rest) << c.line;
        // Only lines with this very text can be compared with t: the one without a fraction is 104
        // ms earlier, and the shifted one writes its hour as 18.
        if (c.timed && c.line.find("16:14:02.104") != std::string::npos) {
            EXPECT_EQ(*s.at, t) << c.line;
        }
    }
    // 18:14:02.104 at two hours ahead is the same instant as 16:14:02.104Z.
    EXPECT_EQ(*split_log_timestamp("2026-12-03T18:14:02.104+02:00 x").at, t);
}

// A followed body cut into lines: a line longer than the limit comes cut,
// at a character's start, with the marker, and the lines after it come whole.
TEST(LogLines, ALineBeyondTheLimitIsCutAndTheStreamGoesOn) {
    const std::string marker(kLogLineCutMarker);
    struct Case {
        const char* name;
        std::size_t limit;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    } cases[] = {
        {"fits", 8, {"abc\r\nde", "f\n"}, {"abc", "def"}},
        {"cut in one chunk", 4, {"abcdefg\nnext\n"}, {"abcd" + marker, "next"}},
        {"cut across chunks", 4, {"ab", "cd", "efg", "hij\nok\n"}, {"abcd" + marker, "ok"}},
        {"the rest of a cut line is skipped", 3, {"abcdef", "ghi", "\nok\n"}, {"abc" + marker, "ok"}},
        {"cut before a split character", 5, {"a\u00e9\u20acz\nok\n"}, {"a\u00e9" + marker, "ok"}},
        {"cut after a whole character", 6, {"a\u00e9\u20acz\nok\n"}, {"a\u00e9\u20ac" + marker, "ok"}},
        {"a cut line at the end", 2, {"abcdef"}, {"ab" + marker}},
    };
    for (const auto& c : cases) {
        LogLineSplitter split(c.limit);
        std::vector<std::string> got;
        // Copies the text out of the view and returns true to ask for more lines.
        const auto take = [&](std::string_view l) {
            got.emplace_back(l);
            return true;
        };
        for (const auto& chunk : c.chunks) {
            ASSERT_TRUE(split.feed(chunk, take)) << c.name;
            // Held after every chunk, so the bytes beyond a cut are dropped as they come and not
            // gathered until the line feed.
            EXPECT_LE(split.pending_bytes(), c.limit) << c.name;
        }
        // A last line without a line feed is only handed over here, so without this call "abcdef"
        // at a limit of 2 would give nothing.
        split.finish(take);
        EXPECT_EQ(got, c.lines) << c.name;
    }

    // The watch line limit: 40 MiB without a line feed is held as at most 16 MiB.
    LogLineSplitter split;
    std::vector<std::size_t> sizes;
    std::vector<std::string> short_lines;
    const auto take = [&](std::string_view l) {
        sizes.push_back(l.size());
        // Only short lines are copied; of the huge one its size is enough.
        if (l.size() < 64) short_lines.emplace_back(l);
        return true;
    };
    const std::string mib(1u << 20, 'x');
    // The pieces go on long after the limit is reached, and the bytes held must not grow past it.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(split.feed(mib, take));
        ASSERT_LE(split.pending_bytes(), kMaxWatchLine);
    }
    // The line feed ends the cut line, and what follows must come out as a line of its own.
    ASSERT_TRUE(split.feed("\nthe next line\n", take));
    ASSERT_EQ(sizes.size(), 2u);
    // Each x is one byte, so the cut falls exactly on the limit with no step back to a character's
    // start.
    EXPECT_EQ(sizes[0], kMaxWatchLine + marker.size());
    EXPECT_EQ(short_lines, std::vector<std::string>{"the next line"});
}

// Fills in the name and the state, the two things these tests vary.
ContainerInfo demo_container(const char* name, const char* state) {
    ContainerInfo c;
    c.name = name;
    c.state = state;
    return c;
}

TEST(LogLines, DemoLinesShiftByPodAndFollowTheContainerState) {
    ResourceRow web;
    web.name = "web-1";
    web.containers = {demo_container("web", "Running"), demo_container("envoy-sidecar", "Running")};
    // A copy that differs in name only, so a difference between the two pods' lines can only come
    // from the name.
    ResourceRow api = web;
    api.name = "api-2";
    auto a = demo_log_lines(web, "web");
    auto again = demo_log_lines(web, "web");
    auto b = demo_log_lines(api, "web");
    auto proxy = demo_log_lines(web, "envoy-sidecar");
    ASSERT_EQ(a.size(), 13u);
    ASSERT_EQ(b.size(), 13u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Checked before the times are read below, as reading an empty one would be undefined.
        ASSERT_TRUE(a[i].at && again[i].at && b[i].at);
        EXPECT_EQ(*a[i].at, *again[i].at);
        // Compares the pointers, not the texts: equal names in separate copies would fail.
        EXPECT_EQ(a[i].pod.get(), a[0].pod.get());  // one shared copy
        EXPECT_EQ(*a[i].container, "web");
    }
    // The sidecar tells its own lines, never one of the app's at the same instant.
    ASSERT_EQ(proxy.size(), 7u);
    for (const auto& p : proxy) {
        EXPECT_EQ(*p.container, "envoy-sidecar");
        // Every sidecar line is held against every app line, so neither a shared text nor a shared
        // instant can slip through.
        for (const auto& l : a) {
            EXPECT_NE(p.text, l.text);
            EXPECT_NE(*p.at, *l.at) << p.text;
        }
    }
    EXPECT_NE(proxy.back().text.find("ready=true"), std::string::npos);
    // The shift between two pods stays small, here under 9 seconds for the same line.
    EXPECT_LT(std::chrono::abs(*a[0].at - *b[0].at), std::chrono::seconds(9));
    EXPECT_FALSE(split_log_timestamp(a[0].text).at);  // the prefix went into at
    // An empty name shifts by 7 ms from the raw demo times.
    ResourceRow none;
    auto raw = split_log_timestamp(demo::demo_pod_log_lines("")[0]);
    // The raw line still carries its time as a prefix, so it is split first and the two instants
    // are subtracted.
    EXPECT_EQ(*demo_log_lines(none, "x")[0].at - *raw.at, std::chrono::milliseconds(7));

    // A container that never started has no lines.
    ResourceRow pending = web;
    // Replaces both containers by one that waits, while the pod's own status is left as it was.
    pending.containers = {demo_container("web", "Pending")};
    EXPECT_TRUE(demo_log_lines(pending, "web").empty());
    // A crash-looping one ends at its fatal error and never reports itself ready.
    ResourceRow crashing = web;
    crashing.containers = {demo_container("web", "CrashLoopBackOff")};
    auto crash = demo_log_lines(crashing, "web");
    ASSERT_EQ(crash.size(), 12u);
    EXPECT_EQ(crash[10].text, a[10].text);
    EXPECT_EQ(crash.back().text.rfind("ERROR ", 0), 0u) << crash.back().text;
    EXPECT_GT(*crash.back().at, *crash[10].at);
    for (const auto& l : crash) EXPECT_EQ(l.text.find("ready=true"), std::string::npos) << l.text;
    // Its sidecar runs on and says the app refuses its connections.
    crashing.containers.push_back(demo_container("envoy-sidecar", "Running"));
    // The sidecar itself is Running, so its different ending comes from the state of the app next
    // to it in the same row. Its last line must be later than the crash it speaks of.
    auto beside = demo_log_lines(crashing, "envoy-sidecar");
    ASSERT_FALSE(beside.empty());
    EXPECT_NE(beside.back().text.find("connection refused"), std::string::npos) << beside.back().text;
    EXPECT_GT(*beside.back().at, *crash.back().at);
    for (const auto& l : beside) EXPECT_EQ(l.text.find("ready=true"), std::string::npos) << l.text;
    // A completed pod's app ends at its work's end, and so does its sidecar.
    ResourceRow completed = web;
    // The containers still say Running here; the pod's status alone turns the ending into a
    // finished one.
    completed.status = "Completed";
    auto finished = demo_log_lines(completed, "web");
    ASSERT_EQ(finished.size(), 13u);
    EXPECT_EQ(finished.back().text, "INFO  reconciliation done, exit status 0");
    EXPECT_NE(demo_log_lines(completed, "envoy-sidecar").back().text.find("shutting down"), std::string::npos);
    // A pod still waiting for its node has told nothing, in any container.
    ResourceRow unscheduled = web;
    // Again only the pod's status is changed, and it outweighs containers that claim to run.
    unscheduled.status = "Pending";
    EXPECT_TRUE(demo_log_lines(unscheduled, "envoy-sidecar").empty());
}

// Labels come out sorted by key although Json keeps them as written, so tier before app turns into
// app before tier. Expressions follow in their own order. Operators are matched with regard to
// case: "exists" is no known operator and its expression is left out.
TEST(LogLines, LabelSelectorString) {
    struct Case {
        const char* selector;
        std::string text;
    } cases[] = {
        {R"({"matchLabels":{"tier":"front","app":"web"}})", "app=web,tier=front"},
        {R"({"matchLabels":{"app":"web"},"matchExpressions":[{"key":"env","operator":"In","values":["a","b"]}]})",
         "app=web,env in (a,b)"},
        {R"({"matchExpressions":[{"key":"env","operator":"NotIn","values":["x"]},{"key":"canary","operator":"Exists"},)"
         R"({"key":"old","operator":"DoesNotExist"},{"key":"odd","operator":"exists"}]})",
         "env notin (x),canary,!old"},
        {R"({})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pod_selector_text(Json::parse(c.selector)), c.text) << c.selector;
}

// Every text starts with pod and container. The missing previous container is recognised whatever
// its case, but only when the previous log was asked for; otherwise the server's words are passed
// on. Both "waiting to start" and ContainerCreating give the short waiting text. With no message
// from the server, as in the last case, the transport's own error is shown.
TEST(LogLines, DescribeLogError) {
    struct Case {
        bool previous;
        int status;
        std::string message;
        std::string text;
    } cases[] = {
        {true, 400, "previous terminated container \"web\" in pod \"p\" not found", "p \u00b7 web: no previous container"},
        {true, 400, "Previous Terminated Container web not found", "p \u00b7 web: no previous container"},
        {false, 400, "previous terminated container \"web\" in pod \"p\" not found",
         "p \u00b7 web: previous terminated container \"web\" in pod \"p\" not found"},
        {false, 400, "container \"web\" in pod \"p\" is waiting to start: ContainerCreating", "p \u00b7 web: waiting to start"},
        {false, 400, "container \"web\" in pod \"p\" is waiting to start: PodInitializing", "p \u00b7 web: waiting to start"},
        {false, 400, "pod is ContainerCreating", "p \u00b7 web: waiting to start"},
        {false, 403, "Forbidden: No", "p \u00b7 web: Forbidden: No"},
        {false, 0, "", "p \u00b7 web: connection refused"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_log_error(c.previous, "p", "web", c.status, c.message, "connection refused"), c.text)
            << c.message;
}

TEST(LogLines, ContainersToStreamAndStartInfo) {
    const auto pod = Json::parse(R"({"spec":{"initContainers":[{"name":"init"}],"containers":[{"name":"app"},{"name":"side"}]},
        "status":{"initContainerStatuses":[{"name":"init","restartCount":0,"state":{"terminated":{}}}],
                  "containerStatuses":[{"name":"app","restartCount":4,"state":{"running":{}}},
                                       {"name":"side","restartCount":0,"state":{"waiting":{}}}]}})");
    using V = std::vector<std::string>;
    // Without a wanted name all containers are streamed, init containers first.
    EXPECT_EQ(containers_to_stream(pod, std::nullopt), (V{"init", "app", "side"}));
    EXPECT_EQ(containers_to_stream(pod, std::string("side")), V{"side"});
    // An unknown name falls back to the first regular container, not to the init container before
    // it. A pod with init containers alone therefore gives nothing, as the next case shows.
    EXPECT_EQ(containers_to_stream(pod, std::string("gone")), V{"app"});
    EXPECT_EQ(containers_to_stream(Json::parse(R"({"spec":{"initContainers":[{"name":"i"}]}})"), std::string("x")), V{});
    EXPECT_EQ(containers_to_stream(Json::object(), std::nullopt), V{});
    // Running and terminated both count as started, since either can have a log. A waiting
    // container has not started, and neither has one without a status, which also has 0 restarts.
    struct Case {
        const char* name;
        bool started;
        int restarts;
    } cases[] = {{"init", true, 0}, {"app", true, 4}, {"side", false, 0}, {"none", false, 0}};
    for (const auto& c : cases) {
        auto info = container_start_info(pod, c.name);
        EXPECT_EQ(info.started, c.started) << c.name;
        EXPECT_EQ(info.restarts, c.restarts) << c.name;
    }
}

// Doubled braces come out as single ones, while {0}, {1} and {2} are the name, the restarts of app
// and the state of side. The state is a key, so second_running false writes {waiting: {}}. The
// restarts of side stay 0.
std::string pod_yaml(const std::string& name, int restarts, bool second_running = true) {
    return fmt::format(R"(apiVersion: v1
kind: Pod
metadata: {{name: {0}, namespace: shop, labels: {{app: web, env: a}}}}
spec: {{containers: [{{name: app, image: x}}, {{name: side, image: y}}]}}
status:
  phase: Running
  containerStatuses:
  - {{name: app, restartCount: {1}, state: {{running: {{}}}}}}
  - {{name: side, restartCount: 0, state: {{{2}: {{}}}}}}
)",
                       name, restarts, second_running ? "running" : "waiting");
}

// The pods from pod_yaml carry app: web and env: a, so the selector of web finds them. The
// selector of empty matches none of them, bare has no selector, and front asks for a tier label
// the pods do not have.
constexpr const char* kWorkloads = R"(
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  selector:
    matchLabels: {app: web}
    matchExpressions: [{key: env, operator: In, values: [a, b]}]
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: empty, namespace: shop}
spec: {selector: {matchLabels: {app: nothing}}}
---
apiVersion: v1
kind: Service
metadata: {name: bare, namespace: shop}
spec: {ports: [{port: 80}]}
---
apiVersion: v1
kind: Service
metadata: {name: front, namespace: shop}
spec: {selector: {tier: front, app: web}}
)";

// Sorts events by kind for short comparisons, while all keeps every event in the order it came.
// Opened and closed hold pairs of pod and container.
struct Events {
    std::vector<LogEvent> all;
    std::vector<std::pair<std::string, std::string>> opened, closed;
    std::vector<std::string> notices, terminated, errors;
    std::vector<std::string> lines;  // "pod/container: text"

    // The texts are copied out first and the event is moved into all last, so the lists never read
    // from a moved event.
    void add(LogEvent ev) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The last branch takes whatever alternative is not named before it and reads its
                // text. An alternative without a text member would not compile, so it needs a
                // branch of its own.
                if constexpr (std::is_same_v<T, LogEvent::Line>)
                    lines.push_back(*v.line.pod + "/" + *v.line.container + ": " + v.line.text);
                else if constexpr (std::is_same_v<T, LogEvent::StreamOpened>) opened.emplace_back(v.pod, v.container);
                else if constexpr (std::is_same_v<T, LogEvent::StreamClosed>) closed.emplace_back(v.pod, v.container);
                else if constexpr (std::is_same_v<T, LogEvent::Terminated>) terminated.push_back(v.pod);
                else if constexpr (std::is_same_v<T, LogEvent::Notice>) notices.push_back(v.text);
                else errors.push_back(v.text);
            },
            ev.value);
        all.push_back(std::move(ev));
    }
};

class LogStream : public ::testing::Test {
protected:
    // Three pods with two running containers each make six streams for a request on web. The
    // client is made once the objects are loaded.
    void SetUp() override {
        api_.load(kWorkloads);
        for (int i = 1; i <= 3; ++i) api_.load(pod_yaml(fmt::format("web-{}", i), 0));
        auto made = KubeClient::create(api_context(api_, "logs"), kStreamingLimits);
        ASSERT_TRUE(made.ok()) << made.error().chain();
        client_ = *made;
    }

    // Namespace and context are fixed. The container and the previous flag keep their defaults,
    // which the tests change on the result where they need to.
    static LogRequest request(LogTarget::Scope scope, std::string name, ResourceKind kind, bool follow) {
        LogRequest r;
        r.context = "logs";
        r.target.scope = scope;
        r.target.ns = "shop";
        r.target.name = std::move(name);
        r.target.kind = kind;
        r.follow = follow;
        return r;
    }
    // Everything until the channel closes.
    static Events drain(core::Receiver<LogEvent>& rx) {
        // Returns only when the stream task closes the channel, so this fits requests that end by
        // themselves; with a followed log it would wait on.
        Events e;
        while (auto ev = rx.recv_blocking()) e.add(std::move(*ev));
        return e;
    }
    // Events until pred holds.
    template <class Pred>
    static void until(core::Receiver<LogEvent>& rx, Events& e, Pred pred) {
        // The condition is tested before each receive, so one that already holds takes no event.
        // Events that come later stay in the channel for the next call, and e gathers over all
        // calls. A failed assertion leaves this function only, not the test that called it.
        while (!pred(e)) {
            auto ev = rx.recv_blocking();
            ASSERT_TRUE(ev) << "the channel closed early";
            e.add(std::move(*ev));
        }
    }

    test::KubeApiServer api_;
    std::shared_ptr<KubeClient> client_;
};

TEST_F(LogStream, SelectorsOfTargets) {
    struct Case {
        const char* name;
        ResourceKind kind;
        std::string text;  // or the error
        bool ok;
    } cases[] = {
        {"web", ResourceKind::Deployments, "app=web,env in (a,b)", true},
        {"front", ResourceKind::Services, "app=web,tier=front", true},
        {"bare", ResourceKind::Services, "bare has no pod selector", false},
        {"nightly", ResourceKind::CronJobs, "CronJobs has no pods to read logs from", false},
    };
    for (const auto& c : cases) {
        auto r = core::block_on(resolve_pod_selector(client_, "shop", c.name, c.kind));
        // An assertion, because the next line reads either the value or the error according to
        // c.ok.
        ASSERT_EQ(r.ok(), c.ok) << c.name;
        EXPECT_EQ(c.ok ? *r : r.error().message(), c.text) << c.name;
    }
    // The kind is refused before anything is sent. Otherwise the error could not be told from that
    // of a missing object, as no CronJob is loaded.
    EXPECT_TRUE(api_.requests_to("GET", "/apis/batch/v1/namespaces/shop/cronjobs/nightly").empty());
    // Here the server is asked, and its answer has to be found in the error chain.
    auto missing = core::block_on(resolve_pod_selector(client_, "shop", "gone", ResourceKind::Deployments));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().chain().find("not found"), std::string::npos) << missing.error().chain();
}

TEST_F(LogStream, FollowsAWorkloadThroughRestartsAndDeletions) {
    const auto t0 = *core::parse_rfc3339("2026-03-01T10:00:00Z");
    // Written before the stream starts, so this line shows that text already in the log is
    // delivered when following.
    api_.append_log("shop", "web-1", "app", "hello\n", t0);
    auto rx = start_log_stream(client_, request(LogTarget::Scope::Workload, "web", ResourceKind::Deployments, true));
    Events e;
    // Six streams and one line can arrive in any order, so both are awaited together.
    until(rx, e, [](const Events& x) { return x.opened.size() == 6 && !x.lines.empty(); });
    EXPECT_EQ(e.lines, std::vector<std::string>{"web-1/app: hello"});
    EXPECT_TRUE(e.notices.empty());
    // Index 0 is the Line alternative, and the wait above makes sure there is one to find.
    const auto& first = std::get<LogEvent::Line>(
        std::find_if(e.all.begin(), e.all.end(), [](auto& v) { return v.value.index() == 0; })->value);
    // The server's timestamp becomes the line's time and is taken off the text, which is plain
    // "hello" above.
    EXPECT_EQ(first.line.at, t0);
    auto logged = api_.requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/log");
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged[0].target.find("timestamps=true"), std::string::npos);
    EXPECT_NE(logged[0].target.find("follow=true"), std::string::npos);

    // A restart ends the old stream; the next update opens a new one with a notice.
    api_.finish_log("shop", "web-2", "app");
    until(rx, e, [](const Events& x) { return x.closed.size() == 1; });
    EXPECT_EQ(e.closed[0], std::make_pair(std::string("web-2"), std::string("app")));
    // The restart count goes from 0 to 1, which opens the seventh stream. Only app gets it: side
    // has neither ended nor restarted.
    api_.load(pod_yaml("web-2", 1));
    until(rx, e, [](const Events& x) { return x.opened.size() == 7; });
    EXPECT_EQ(e.notices, std::vector<std::string>{"web-2 \u00b7 app restarted"});
    EXPECT_EQ(e.opened.back(), std::make_pair(std::string("web-2"), std::string("app")));

    // The same update again starts nothing; a deletion gives one Terminated.
    api_.load(pod_yaml("web-2", 1));
    // Deletes through the API, so that the stream learns of it from the server and not from the
    // test.
    KubeRequest del;
    del.method = "DELETE";
    del.path = "/api/v1/namespaces/shop/pods/web-3";
    auto deleted = core::block_on(client_->send(del));
    ASSERT_TRUE(deleted.ok()) << deleted.error().chain();
    until(rx, e, [](const Events& x) { return !x.terminated.empty(); });
    EXPECT_EQ(e.terminated, std::vector<std::string>{"web-3"});
    // Still 7, counted after the deletion has come through, which was sent later than the repeated
    // update.
    EXPECT_EQ(e.opened.size(), 7u);

    // Dropping the receiver ends every stream: the server sees the followers go.
    { auto dropped = std::move(rx); }
    // (the server notices a gone client when it next writes).
    for (int i = 0; i < 400; ++i) {
        // Up to 400 rounds of 10 ms, so about 4 seconds at the least before giving up. New text
        // goes to every container in each round, to give the server something to write.
        if (api_.open_follows() == 0) break;
        for (const char* pod : {"web-1", "web-2", "web-3"})
            for (const char* c : {"app", "side"}) api_.append_log("shop", pod, c, "more\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(api_.open_follows(), 0);
}

TEST_F(LogStream, LateContainersStartWithoutRestartNotice) {
    // The container side is waiting, so only app can be streamed at first.
    api_.load(pod_yaml("solo", 0, false));
    auto rx = start_log_stream(client_, request(LogTarget::Scope::Pod, "solo", ResourceKind::Pods, true));
    Events e;
    until(rx, e, [](const Events& x) { return x.opened.size() == 1; });
    EXPECT_EQ(e.opened[0].second, "app");
    // The container side now runs with its restart count still 0. That is a first start, so its
    // stream opens without the notice a restart gives.
    api_.load(pod_yaml("solo", 0, true));
    until(rx, e, [](const Events& x) { return x.opened.size() == 2; });
    EXPECT_EQ(e.opened[1].second, "side");
    EXPECT_TRUE(e.notices.empty());
}

TEST_F(LogStream, OneShotRequests) {
    const auto t0 = *core::parse_rfc3339("2026-03-01T10:00:00Z");
    // Covers the ways a line can end: \r\n, a bare \n, an empty line between two, and a last line
    // with none. The result is four lines: a, b, an empty one and c.
    api_.append_log("shop", "web-1", "app", "a\r\nb\n\nc", t0);
    api_.set_previous_log("shop", "web-1", "app", "crashed\n", t0);

    struct Case {
        const char* what;
        LogRequest req;
        std::vector<std::string> lines, notices, errors;
        std::size_t opened;
    };
    auto pod = request(LogTarget::Scope::Pod, "web-1", ResourceKind::Pods, false);
    auto prev = pod;
    prev.previous = true;
    prev.follow = true;  // the previous instance is never followed
    auto other = pod;
    // The pod has no such container, so the request falls back to app and opens one stream instead
    // of two.
    other.target.container = "gone";
    // The previous log exists for app alone. The stream for side still opens and closes, giving a
    // notice and not an error, hence 2 opened. A workload without pods is a notice as well, while
    // a kind without pods and a missing pod are errors that open nothing.
    Case cases[] = {
        {"once", pod, {"web-1/app: a", "web-1/app: b", "web-1/app: ", "web-1/app: c"}, {}, {}, 2},
        {"previous", prev, {"web-1/app: crashed"}, {"web-1 \u00b7 side: no previous container"}, {}, 2},
        {"other container", other, {"web-1/app: a", "web-1/app: b", "web-1/app: ", "web-1/app: c"}, {}, {}, 1},
        {"no pods", request(LogTarget::Scope::Workload, "empty", ResourceKind::Deployments, false), {},
         {"No pods match yet"}, {}, 0},
        {"cronjob", request(LogTarget::Scope::Workload, "nightly", ResourceKind::CronJobs, false), {}, {},
         {"CronJobs has no pods to read logs from"}, 0},
        {"missing pod", request(LogTarget::Scope::Pod, "nope", ResourceKind::Pods, false), {}, {},
         {"pod nope: pods \"nope\" not found (404)"}, 0},
    };
    for (auto& c : cases) {
        auto rx = start_log_stream(client_, c.req);
        // Waits for the channel to close, so it is also the check that a request which is not
        // followed comes to an end.
        auto e = drain(rx);
        EXPECT_EQ(e.lines, c.lines) << c.what;
        EXPECT_EQ(e.notices, c.notices) << c.what;
        EXPECT_EQ(e.errors, c.errors) << c.what;
        EXPECT_EQ(e.opened.size(), c.opened) << c.what;
        // Every stream that opened must close, the one that found no previous container included.
        EXPECT_EQ(e.closed.size(), c.opened) << c.what;
    }
    // This takes in the case that asks for follow and previous together: its request must have
    // gone out without follow=true.
    for (const auto& r : api_.requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/log"))
        EXPECT_EQ(r.target.find("follow=true"), std::string::npos) << r.target;
    EXPECT_TRUE(api_.requests_to("GET", "/api/v1/namespaces/shop/pods").size() >= 1);
}

}  // namespace
}  // namespace kelmo::kube
