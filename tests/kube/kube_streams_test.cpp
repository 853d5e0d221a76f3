// Watches, pod logs, attach and port forwards against the loopback API server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "forward/forward_peer.h"

#include <thread>

#include "core/rfc3339.h"
#include "core/task.h"
#include "kube/exec_stream.h"
#include "kube/kube_client.h"
#include "kube/pod_logs.h"
#include "kube/port_forward.h"
#include "kube/watch_stream.h"
#include "support/kube_api_server.h"
#include "api_context.h"
#include "forward/forward_peer.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using WKind = WatchEvent::Kind;

constexpr const char* kPods = R"(
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}}
spec: {containers: [{name: web, image: "nginx:1.27"}, {name: side, image: "busybox"}]}
status: {phase: Running}
---
apiVersion: v1
kind: Pod
metadata: {name: web-2, namespace: shop, labels: {app: web}}
spec: {containers: [{name: web, image: "nginx:1.27"}]}
status: {phase: Running}
)";

// The doubled braces are fmt's escape for literal ones. The name fills the first placeholder and
// the namespace the second, the reverse of the parameter order. The app=web label makes these pods
// match the selector used by the first watch test.
std::string pod_yaml(const std::string& ns, const std::string& name) {
    return fmt::format("apiVersion: v1\nkind: Pod\nmetadata: {{name: {}, namespace: {}, labels: {{app: web}}}}\n", name, ns);
}

// Gives each test its own loopback API server, loaded with two pods, and a client connected to it.
// client_ is declared after api_, so the fixture lets go of the client before the server is
// destroyed.
class KubeStreams : public ::testing::Test {
protected:
    void SetUp() override {
        api_.load(kPods);
        ResolvedContext c = api_context(api_, "streams");
        auto made = KubeClient::create(std::move(c), kStreamingLimits);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // client_.
        ASSERT_TRUE(made.ok()) << made.error().chain();
        client_ = *made;
    }

    template <class T>
    static T next(core::Receiver<T>& rx) {
        auto v = rx.recv_blocking();
        // A closed channel becomes an exception, which gtest reports as a failure of the running
        // test; otherwise an empty optional would be dereferenced. Tests that expect the end of a
        // stream call recv_blocking themselves.
        if (!v) throw std::runtime_error("the channel closed");
        return std::move(*v);
    }
    static std::vector<std::string> names(const Json& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i["metadata"]["name"]);
        return out;
    }
    // Lists and watches go to the same path and differ only in the query, so the initial list is
    // filtered out here and the count is that of watch connections.
    std::vector<std::string> watch_targets() const {
        std::vector<std::string> out;
        for (const auto& r : api_.requests_to("GET", "/api/v1/namespaces/shop/pods"))
            if (r.target.find("watch=true") != std::string::npos) out.push_back(r.target);
        return out;
    }
    // The lookup is dereferenced unchecked: the object must already be on the server.
    std::string version_of(const char* ns, const char* name) const {
        return (*api_.object("v1", "Pod", ns, name))["metadata"]["resourceVersion"];
    }

    test::KubeApiServer api_;
    std::shared_ptr<KubeClient> client_;
};

TEST_F(KubeStreams, WatchListsThenResumesFromTheLastBookmarkAfterADrop) {
    WatchOptions o;
    o.label_selector = "app=web";
    auto events = watch_objects(client_, "/api/v1/namespaces/shop/pods", o);
    auto listed = next(events);
    ASSERT_EQ(listed.kind, WKind::Listed) << listed.message;
    EXPECT_EQ(names(listed.object), (std::vector<std::string>{"web-1", "web-2"}));
    // A Kubernetes list normally states kind and apiVersion once for the whole list, so this
    // checks that the delivered items carry their own.
    EXPECT_EQ(listed.object[0]["kind"], "Pod");
    EXPECT_EQ(listed.object[0]["apiVersion"], "v1");

    // Loaded after the list was received, so web-3 has to arrive as a change and not as part of
    // the list.
    api_.load(pod_yaml("shop", "web-3"));
    auto added = next(events);
    EXPECT_EQ(added.kind, WKind::Added);
    EXPECT_EQ(added.object["metadata"]["name"], "web-3");

    // Versions move on elsewhere; the bookmark carries the watch past them,
    // and the drop makes it reconnect from there.
    api_.load(pod_yaml("data", "other"));
    // The bookmark must go out before the drop. Without it the newest version the watch knows is
    // that of web-3, and the check on the second target below would fail.
    api_.bookmark();
    api_.drop_watches();
    while (watch_targets().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above waits for the second watch request, so web-4 can reach the consumer only
    // through the reconnected watch.
    api_.load(pod_yaml("shop", "web-4"));
    auto after = next(events);
    EXPECT_EQ(after.kind, WKind::Added);
    EXPECT_EQ(after.object["metadata"]["name"], "web-4");  // web-3 is not delivered twice

    auto targets = watch_targets();
    // One connection before the drop and one after it. A further reconnect would make this three.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_NE(targets[0].find("allowWatchBookmarks=true"), std::string::npos) << targets[0];
    EXPECT_NE(targets[0].find("labelSelector=app%3Dweb"), std::string::npos) << targets[0];
    // The pod "other" lives in another namespace, so its version cannot have come from an object
    // event on this watch, only from the bookmark.
    EXPECT_NE(targets[1].find("resourceVersion=" + version_of("data", "other")), std::string::npos) << targets[1];

    // The server ending a watch normally is no end for us either.
    api_.end_watches();
    KubeRequest del;
    del.method = "DELETE";
    del.path = "/api/v1/namespaces/shop/pods/web-1";
    // The delete is sent after the watches were ended, so its event shows that the client opened
    // another one.
    ASSERT_EQ(core::block_on(client_->send(del))->status, 200);
    auto deleted = next(events);
    EXPECT_EQ(deleted.kind, WKind::Deleted);
    EXPECT_EQ(deleted.object["metadata"]["name"], "web-1");
}

TEST_F(KubeStreams, ExpiredVersionListsAgainAndGoesOn) {
    // Compaction makes version 5 too old to resume from. The consumer must see a fresh list as its
    // first event, with no error before it.
    api_.compact();
    WatchOptions o;
    o.resource_version = "5";
    auto events = watch_objects(client_, "/api/v1/namespaces/shop/pods", o);
    auto listed = next(events);
    ASSERT_EQ(listed.kind, WKind::Listed) << listed.message;
    EXPECT_EQ(names(listed.object), (std::vector<std::string>{"web-1", "web-2"}));
    api_.load(pod_yaml("shop", "web-9"));
    auto added = next(events);
    EXPECT_EQ(added.kind, WKind::Added);
    EXPECT_EQ(added.object["metadata"]["name"], "web-9");
    // The event repeats the version of the object it carries.
    EXPECT_EQ(added.resource_version, version_of("shop", "web-9"));
}

TEST_F(KubeStreams, RefusedWatchEndsWithTheServersText) {
    api_.fail("GET", "/api/v1/namespaces/shop/pods", 403, "pods is forbidden: User \"x\" cannot watch");
    // Covers a start without a version and one from a given version. List and watch share the
    // path, so the one failure rule answers either request.
    for (const char* rv : {"", "7"}) {
        WatchOptions o;
        o.resource_version = rv;
        auto events = watch_objects(client_, "/api/v1/namespaces/shop/pods", o);
        auto e = next(events);
        EXPECT_EQ(e.kind, WKind::Error);
        EXPECT_EQ(e.message, "pods is forbidden: User \"x\" cannot watch (403)");
        // The error is the last event: the channel closes after it, and a refusal is not retried
        // as a drop or an expired version is.
        EXPECT_FALSE(events.recv_blocking());
    }
}

TEST(PodLogPath, EveryOptionEncoded) {
    LogQuery q;
    q.container = "web side";
    q.follow = true;
    q.previous = true;
    q.timestamps = true;
    q.since_seconds = 30;
    q.since_time = "2026-01-02T03:04:05+01:00";
    q.tail_lines = 10;
    q.limit_bytes = 4096;
    // The parameters come in a fixed order, not in the order the fields were set: timestamps was
    // set before sinceSeconds but follows tailLines. The plus sign of the time zone must become
    // %2B, since a bare one in a query may be read as a space.
    EXPECT_EQ(log_path("shop", "web/1", q),
              "/api/v1/namespaces/shop/pods/web%2F1/log?container=web%20side&follow=true&previous=true&sinceSeconds=30"
              "&sinceTime=2026-01-02T03%3A04%3A05%2B01%3A00&tailLines=10&timestamps=true&limitBytes=4096");
    // Without options there is not even a question mark.
    EXPECT_EQ(log_path("shop", "web-1", {}), "/api/v1/namespaces/shop/pods/web-1/log");
}

TEST_F(KubeStreams, LogReadOnceHonoursItsOptions) {
    // Fixed times ten seconds apart let the since-time case name the exact moment of the second
    // line.
    const auto t0 = *core::parse_rfc3339("2026-03-01T10:00:00Z");
    api_.append_log("shop", "web-1", "web", "one\n", t0);
    api_.append_log("shop", "web-1", "web", "two\n", t0 + std::chrono::seconds(10));
    api_.append_log("shop", "web-1", "web", "three\n", t0 + std::chrono::seconds(20));
    api_.set_previous_log("shop", "web-1", "side", "crashed\n", t0);
    // Starts from container "web", because web-1 has two containers and a query has to name one.
    // The callback runs last and may override it, as the "previous" case does with "side".
    auto q = [](auto fill) {
        LogQuery query;
        query.container = "web";
        fill(query);
        return query;
    };
    // The since-time bound is inclusive, as the line stamped exactly 10:00:10 is kept. The limit
    // counts bytes and may cut a line: "one\n" takes four of the six, which leaves "tw".
    struct Case {
        const char* what;
        LogQuery query;
        std::string text;
    } cases[] = {
        {"all", q([](LogQuery&) {}), "one\ntwo\nthree\n"},
        {"tail", q([](LogQuery& x) { x.tail_lines = 2; }), "two\nthree\n"},
        {"since time", q([](LogQuery& x) { x.since_time = "2026-03-01T10:00:10Z"; }), "two\nthree\n"},
        {"timestamps", q([](LogQuery& x) { x.timestamps = true; x.tail_lines = 1; }), "2026-03-01T10:00:20.000000000Z three\n"},
        {"limit", q([](LogQuery& x) { x.limit_bytes = 6; }), "one\ntw"},
        {"previous", q([](LogQuery& x) { x.container = "side"; x.previous = true; }), "crashed\n"},
    };
    for (auto& c : cases) {
        auto r = core::block_on(read_pod_log(client_, "shop", "web-1", c.query));
        ASSERT_TRUE(r.text.ok()) << c.what << ": " << r.text.error().chain();
        EXPECT_EQ(*r.text, c.text) << c.what;
    }

    // sinceSeconds counts back from the server's now.
    const auto now = core::UtcTime(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    // Ten minutes is far outside the 60 second window, so a slow run does not change which line is
    // returned.
    api_.append_log("shop", "web-2", "web", "old\n", now - std::chrono::minutes(10));
    api_.append_log("shop", "web-2", "web", "new\n", now);
    LogQuery recent;
    // No container is named here, which works because web-2 has just one.
    recent.since_seconds = 60;
    auto r = core::block_on(read_pod_log(client_, "shop", "web-2", recent));
    ASSERT_TRUE(r.text.ok()) << r.text.error().chain();
    EXPECT_EQ(*r.text, "new\n");

    // The server's refusal keeps its own message for the caller.
    LogQuery previous;
    // A previous log was stored for "side" only, so asking for that of "web" is refused.
    previous.container = "web";
    previous.previous = true;
    auto refused = core::block_on(read_pod_log(client_, "shop", "web-1", previous));
    ASSERT_FALSE(refused.text.ok());
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.server_message, "previous terminated container \"web\" in pod \"web-1\" not found");
    // server_message holds the bare text of the server, while the error text adds the status in
    // parentheses.
    EXPECT_EQ(refused.text.error().message(), refused.server_message + " (400)");
}

TEST_F(KubeStreams, FollowedLogArrivesLineByLine) {
    // Holds one complete line and the start of another. The carriage return is dropped with the
    // line feed, and "sec" must be held back until the rest of its line comes.
    api_.append_log("shop", "web-2", "web", "first\r\nsec");
    LogQuery q;
    q.timestamps = false;
    auto followed = core::block_on(follow_pod_log(client_, "shop", "web-2", q));
    ASSERT_TRUE(followed.lines.ok()) << followed.lines.error().chain();
    auto& lines = *followed.lines;
    EXPECT_EQ(*next(lines), "first");
    // Completes "second", adds an empty line that must be delivered as such, and leaves "last"
    // unfinished until the log is closed.
    api_.append_log("shop", "web-2", "web", "ond\n\nlast");
    EXPECT_EQ(*next(lines), "second");
    EXPECT_EQ(*next(lines), "");
    api_.finish_log("shop", "web-2", "web");
    EXPECT_EQ(*next(lines), "last");  // the final line without a line feed counts
    EXPECT_FALSE(lines.recv_blocking());
    auto sent = api_.requests_to("GET", "/api/v1/namespaces/shop/pods/web-2/log");
    ASSERT_EQ(sent.size(), 1u);
    // follow=true is present although the query never set it: follow_pod_log adds it. Options that
    // are off leave no parameter.
    EXPECT_EQ(sent[0].target, "/api/v1/namespaces/shop/pods/web-2/log?follow=true");

    auto missing = core::block_on(follow_pod_log(client_, "shop", "web-1", q));  // two containers, none named
    ASSERT_FALSE(missing.lines.ok());
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.server_message, "a container name must be specified for pod web-1, choose one of: [web side]");
}

TEST_F(KubeStreams, AttachReachesTheRunningShell) {
    AttachRequest r;
    r.ns = "shop";
    r.pod = "web-1";
    r.container = "web";
    r.tty = true;
    // Only one protocol is offered per round, so the server cannot choose the other and both are
    // really exercised.
    for (const char* protocol : {kExecProtocolV5, kExecProtocolV4}) {
        auto opened = core::block_on(ExecStream::attach(client_, r, {protocol}));
        ASSERT_TRUE(opened.ok()) << opened.error().chain();
        EXPECT_EQ(opened->protocol(), protocol);
        auto events = opened->events();
        // "exit 3" ends the shell, which closes the event channel and so ends the reading loop
        // below.
        ASSERT_TRUE(core::block_on(opened->write("echo attached\nexit 3\n")).ok());
        std::string out;
        std::optional<ExecEvent> exit;
        while (auto ev = events.recv_blocking()) {
            // Whatever is not stdout lands in exit, and a later event replaces an earlier one. The
            // kind is checked after the loop, so a stray event of another kind left there would be
            // noticed.
            if (ev->kind == ExecEvent::Kind::Stdout) out += ev->data;
            else exit = *ev;
        }
        EXPECT_EQ(out, "attached\n");
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->kind, ExecEvent::Kind::Exit);
        EXPECT_EQ(exit->exit_code, 3);
    }
    auto sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 2u);
    // With a tty the request asks for no stderr stream.
    EXPECT_EQ(sessions[0].target,
              "/api/v1/namespaces/shop/pods/web-1/attach?stdin=true&stdout=true&tty=true&container=web");
}

TEST_F(KubeStreams, PortForwardCarriesEachPortOnItsChannel) {
    auto opened = core::block_on(PortForwardStream::open(client_, "shop", "web-1", {8080, 5432}));
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    auto events = opened->events();
    // The first argument is an index into the list given to open, not a port number: 1 means 5432
    // and 0 means 8080. The bytes come back on the same index, in the order they were written.
    ASSERT_TRUE(core::block_on(opened->write(1, "select 1;")).ok());
    // The explicit length is needed because the data contains a zero byte: five characters, the
    // zero and 0xff make seven.
    ASSERT_TRUE(core::block_on(opened->write(0, std::string("GET /\0\xff", 7))).ok());
    auto a = next(events);
    EXPECT_EQ(a.kind, PortForwardEvent::Kind::Data);
    EXPECT_EQ(a.port_index, 1u);
    EXPECT_EQ(a.data, "select 1;");
    auto b = next(events);
    EXPECT_EQ(b.port_index, 0u);
    EXPECT_EQ(b.data, std::string("GET /\0\xff", 7));
    // Two ports were opened, so index 2 is out of range and the write itself reports it.
    EXPECT_FALSE(core::block_on(opened->write(2, "x")).ok());
    auto logged = api_.requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/portforward");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].target, "/api/v1/namespaces/shop/pods/web-1/portforward?ports=8080&ports=5432");
}

TEST_F(KubeStreams, PortForwardEventsWaitForTheirConsumer) {
    // 64 MiB from the pod's port to a consumer that keeps every event: no
    // more than the stream's room is handed on until the events are dropped.
    constexpr std::size_t kTotal = 64u << 20;
    // Declared before the stream, so the target outlives it.
    auto big = test_peer::http_target(std::string(kTotal, 'x'));
    api_.set_port_target("shop", "web-1", 8080, big->port());
    auto opened = core::block_on(PortForwardStream::open(client_, "shop", "web-1", {8080}));
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    auto events = opened->events();
    // "Connection: close" asks the target to close after its reply, which gives the draining loop
    // below an end to reach.
    ASSERT_TRUE(core::block_on(opened->write(0, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")).ok());
    std::vector<PortForwardEvent> kept;
    std::size_t got = 0;
    while (got < kStreamInFlight) {
        auto ev = events.recv_blocking();
        ASSERT_TRUE(ev.has_value());
        ASSERT_EQ(ev->kind, PortForwardEvent::Kind::Data) << ev->data;
        got += ev->data.size();
        // Moving the event into the vector keeps it alive, and with it the room its bytes take up
        // in the stream.
        kept.push_back(std::move(*ev));
    }
    // The bytes held by the consumer are the whole of what the stream counts as buffered.
    EXPECT_EQ(opened->buffered(), got);
    // Looks twenty times, 10 ms apart, so for about 200 ms nothing new may arrive.
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(events.try_recv().has_value()) << "data went on while the consumer held its room";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The event that crosses the limit is still delivered whole, hence the allowance of 1 MiB.
    EXPECT_LE(got, kStreamInFlight + (1u << 20));
    // Destroying the events gives their room back, and the transfer goes on.
    kept.clear();
    std::size_t most = 0;
    // Here ev is destroyed at the end of each pass, so room is freed as fast as it is used.
    // buffered() is read while ev is still held and includes it.
    while (auto ev = events.recv_blocking()) {
        if (ev->kind != PortForwardEvent::Kind::Data) break;
        got += ev->data.size();
        most = std::max(most, opened->buffered());
    }
    EXPECT_GT(got, kTotal);  // the body and its head
    EXPECT_LE(most, kStreamInFlight + (1u << 20));
}

}  // namespace
}  // namespace kelmo::kube
