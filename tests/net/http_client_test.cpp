/*
 * Exercises HttpClient over loopback connections: a test registers handlers on a TestServer, sends
 * requests through a client, then checks the answer, the error's text and kind, or what the server
 * recorded. The small builders at the top turn a server or a few values into options, and
 * make_client turns options into a client. Blocking calls keep a test linear, while send hands its
 * answer to a callback and send_into feeds a body to a sink. Connection counts taken at both ends
 * show whether a connection was reused, closed or replaced. Where a handler must wait for the
 * client, a gate shared by both fixes the order.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "core/task.h"
#include "net/errors.h"
#include "support/gate.h"
#include "support/test_server.h"

namespace kelmo::net {
namespace {

using test::ServerOptions;
using test::ServerRequest;
using test::ServerResponse;
using test::TestServer;
using namespace std::chrono_literals;

// For options that create() is expected to accept; refused settings are tested by calling create()
// directly. The options come by value, so a test that passes a named `o` keeps its own and can
// alter it for the next client.
HttpClient make_client(ClientOptions o = {}) {
    auto c = HttpClient::create(std::move(o));
    EXPECT_TRUE(c.ok()) << c.error().chain();
    return std::move(c).value();
}

// Trusts the CA of this one server, so a failure in a test that starts from these options has some
// other cause than an unknown issuer.
ClientOptions trusting(const TestServer& s) {
    ClientOptions o;
    o.tls.ca_pem = s.ca_pem();
    return o;
}

ServerOptions plain() {
    ServerOptions o;
    o.tls = false;
    return o;
}

ServerOptions named(std::vector<std::string> names) {
    ServerOptions o;
    o.names = std::move(names);
    return o;
}

// Stores the address of pki, not a copy, so pki has to outlive the server. Callers declare it
// before the server for that reason, and issue the client certificates from the same object.
ServerOptions requiring_client_cert(const test::TestPki& pki) {
    ServerOptions o;
    o.pki = &pki;
    o.require_client_cert = true;
    return o;
}

// Leaves the rest of the options at their defaults, TLS settings included, so it suits plain
// servers or tests that expect no finished handshake.
ClientOptions with_limits(TimeLimits limits) {
    ClientOptions o;
    o.limits = limits;
    return o;
}

// A zero leaves that phase without a limit: limits(0ms, 300ms) still connects and then times out
// on the read. The write limit has no parameter here and keeps its default; a test that needs it
// sets the field itself.
TimeLimits limits(std::chrono::milliseconds connect, std::chrono::milliseconds read,
                  std::chrono::milliseconds total = {}) {
    TimeLimits l;
    l.connect = connect;
    l.read = read;
    l.total = total;
    return l;
}

// The three arguments are all strings, so a swapped order compiles; it is authority, certificate,
// key.
TlsSettings tls(std::string ca, std::string cert, std::string key) {
    TlsSettings t;
    t.ca_pem = std::move(ca);
    t.client_cert_pem = std::move(cert);
    t.client_key_pem = std::move(key);
    return t;
}

// Sets no method and relies on Request's default, which the handlers registered for GET answer.
Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

TEST(HttpClient, PlainRequestCarriesHeadersAndBody) {
    TestServer server(plain());
    server.on("POST", "/echo", [](const ServerRequest& r) {
        auto resp = ServerResponse::text("got " + r.body, 201);
        // Sends the type back in a header of the answer, so one round trip covers header handling
        // in both directions.
        resp.headers.add("X-Seen-Type", std::string(r.headers.get("Content-Type").value_or("")));
        return resp;
    });
    ClientOptions o;
    o.user_agent = "kelmo-test/1";
    auto client = make_client(o);
    // The body `{"x":1}` is 7 bytes long, which is the Content-Length the server must have seen
    // below; the request itself does not set that header.
    Request req{"POST", server.url("/echo?a=1"), {{"Content-Type", "application/json"}}, R"({"x":1})"};
    auto resp = client.send_sync(req);
    ASSERT_TRUE(resp.ok()) << resp.error().chain();
    EXPECT_EQ(resp->status, 201);
    EXPECT_EQ(resp->reason, "Created");
    EXPECT_EQ(resp->body, R"(got {"x":1})");
    // Looked up in lower case though the server added `X-Seen-Type`: header names compare without
    // regard to case.
    EXPECT_EQ(resp->headers.get("x-seen-type"), "application/json");

    // at(0) throws if the server recorded nothing, which fails the test instead of reading past
    // the end.
    auto seen = server.requests().at(0);
    // The query stays in the target, although the handler was registered for the bare path.
    EXPECT_EQ(seen.target, "/echo?a=1");
    // The port belongs in Host because the server listens on a port that is not the scheme's
    // default.
    EXPECT_EQ(seen.headers.get("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen.headers.get("User-Agent"), "kelmo-test/1");
    EXPECT_EQ(seen.headers.get("Content-Length"), "7");
}

TEST(HttpClient, HttpsWithTheServersCa) {
    TestServer server;
    server.on("GET", "/version", [](const ServerRequest&) { return ServerResponse::json(R"({"major":"1"})"); });
    // The client is a temporary that is gone after this statement; the answer must stand on its
    // own, as the checks below still read it.
    auto resp = make_client(trusting(server)).send_sync(get(server.url("/version")));
    ASSERT_TRUE(resp.ok()) << resp.error().chain();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body, R"({"major":"1"})");
}

TEST(HttpClient, WrongCaFailsVerificationUnlessInsecureIsAsked) {
    TestServer server;
    server.on("GET", "/", [](const ServerRequest&) { return ServerResponse::text("hi"); });
    // A valid authority that did not sign this server's certificate, so the chain cannot be
    // completed.
    auto other = test::TestPki::create("Another CA");

    ClientOptions o;
    o.tls.ca_pem = other.ca_pem();
    auto resp = make_client(o).send_sync(get(server.url("/")));
    ASSERT_FALSE(resp.ok());
    EXPECT_EQ(resp.error().message(),
              "the server's certificate could not be verified: unable to get local issuer certificate");
    EXPECT_EQ(error_kind(resp.error()), ErrorKind::Tls);
    // The kind is Tls, yet the failure also counts as one of connecting: the handshake ends before
    // a request is sent.
    EXPECT_TRUE(is_connect_failure(resp.error()));

    // The system's roots do not know a throw-away CA either.
    auto sys = make_client().send_sync(get(server.url("/")));
    ASSERT_FALSE(sys.ok());
    EXPECT_EQ(error_kind(sys.error()), ErrorKind::Tls) << sys.error().chain();

    // The wrong authority is still set in `o`, so this success is due to the insecure flag alone.
    o.tls.insecure = true;
    auto insecure = make_client(o).send_sync(get(server.url("/")));
    ASSERT_TRUE(insecure.ok()) << insecure.error().chain();
    EXPECT_EQ(insecure->body, "hi");
}

TEST(HttpClient, HostNameIsChecked) {
    struct Case {
        // Host names and IP addresses go in the same list; the client checks an address in the URL
        // against the addresses of the certificate.
        std::vector<std::string> cert_names;
        std::string host;         // in the address
        std::string server_name;  // override
        std::string failure;      // empty: succeeds
    };
    // The override replaces the name that is verified, not the address that is dialled: with host
    // `localhost` and server name `other.cluster.test`, the error names the latter. A wildcard
    // stands for a single label, so `*.cluster.test` covers `api.cluster.test` but not
    // `a.b.cluster.test`.
    const std::vector<Case> cases = {
        {{"localhost", "127.0.0.1"}, "127.0.0.1", "", ""},
        {{"localhost", "127.0.0.1"}, "localhost", "", ""},
        {{"api.cluster.test"}, "127.0.0.1", "",
         "the server's certificate could not be verified: IP address mismatch (the certificate is not valid for "
         "`127.0.0.1`)"},
        {{"api.cluster.test"}, "127.0.0.1", "api.cluster.test", ""},
        {{"api.cluster.test"}, "localhost", "other.cluster.test",
         "the server's certificate could not be verified: hostname mismatch (the certificate is not valid for "
         "`other.cluster.test`)"},
        {{"*.cluster.test"}, "127.0.0.1", "api.cluster.test", ""},
        {{"*.cluster.test"}, "127.0.0.1", "a.b.cluster.test",
         "the server's certificate could not be verified: hostname mismatch (the certificate is not valid for "
         "`a.b.cluster.test`)"},
    };
    for (const auto& c : cases) {
        // The names are fixed when the server is made, so each case needs a server of its own.
        TestServer server(named(c.cert_names));
        server.on("GET", "/", [](const ServerRequest&) { return ServerResponse::text("ok"); });
        // The issuer is right in every case, which leaves the name as the one thing that can fail
        // verification.
        auto o = trusting(server);
        o.tls.server_name = c.server_name;
        // Built by hand because the host varies from case to case, while the port must be that of
        // this server.
        auto url = "https://" + c.host + ":" + std::to_string(server.port()) + "/";
        auto resp = make_client(o).send_sync(get(url));
        SCOPED_TRACE(c.host + " as " + c.server_name);
        if (c.failure.empty()) {
            EXPECT_TRUE(resp.ok()) << resp.error().chain();
        } else {
            // An ASSERT leaves the whole test, not just this case; reading error() below needs a
            // failed result.
            ASSERT_FALSE(resp.ok());
            EXPECT_EQ(resp.error().message(), c.failure);
        }
    }
}

TEST(HttpClient, ClientCertificateRequiredByTheServer) {
    auto pki = test::TestPki::create();
    TestServer server(requiring_client_cert(pki));
    server.on("GET", "/whoami", [](const ServerRequest& r) { return ServerResponse::text(r.client_cn); });

    auto o = trusting(server);
    auto without = make_client(o).send_sync(get(server.url("/whoami")));
    ASSERT_FALSE(without.ok());
    // Checks the broad class only. In TLS 1.3 the client can finish its side of the handshake
    // before the server judges the certificate, so the refusal may surface as late as the first
    // read.
    EXPECT_TRUE(is_transport_failure(without.error())) << without.error().chain();

    // A well-formed certificate with its matching key, but from another authority: having a
    // certificate is not enough, it must come from the one the server trusts.
    auto stranger = test::TestPki::create().issue_client("mallory");
    o.tls.client_cert_pem = stranger.cert_pem;
    o.tls.client_key_pem = stranger.key_pem;
    EXPECT_FALSE(make_client(o).send_sync(get(server.url("/whoami"))).ok());

    // Issued by the server's own pki. The handler answers with the common name it saw, so the body
    // shows that the identity reached the server and not just that the handshake passed.
    auto alice = pki.issue_client("alice", {"system:masters"});
    o.tls.client_cert_pem = alice.cert_pem;
    o.tls.client_key_pem = alice.key_pem;
    auto with = make_client(o).send_sync(get(server.url("/whoami")));
    ASSERT_TRUE(with.ok()) << with.error().chain();
    EXPECT_EQ(with->body, "alice");
}

TEST(HttpClient, LaterConnectionsResumeTheTlsSession) {
    // Each answer closes its connection, and the client drops it without a
    // close notice, as forwarded connections end: the next one still resumes.
    auto pki = test::TestPki::create();
    TestServer server(requiring_client_cert(pki));
    server.on("GET", "/whoami", [](const ServerRequest& r) {
        auto answer = ServerResponse::text(r.client_cn);
        // Without this the four requests would share one kept connection, and there would be no
        // second handshake to resume.
        answer.close = true;
        return answer;
    });
    auto alice = pki.issue_client("alice");
    auto o = trusting(server);
    o.tls.client_cert_pem = alice.cert_pem;
    o.tls.client_key_pem = alice.key_pem;
    // One client for the whole loop, since the sessions to resume are kept with the client.
    auto client = make_client(o);
    for (int i = 0; i < 4; ++i) {
        auto r = client.send_sync(get(server.url("/whoami")));
        ASSERT_TRUE(r.ok()) << r.error().chain();
        EXPECT_EQ(r->body, "alice");  // the identity holds on resumed connections
    }
    // Another client keeps sessions of its own.
    auto other = make_client(o).send_sync(get(server.url("/whoami")));
    ASSERT_TRUE(other.ok()) << other.error().chain();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 5u);
    // Five connections for five requests: none was reused, so the resumption flags below describe
    // separate handshakes.
    EXPECT_EQ(server.connections(), 5u);
    std::vector<bool> resumed;
    for (const auto& r : reqs) resumed.push_back(r.tls_resumed);
    // The first handshake is full, the next three resume it, and the fifth request comes from the
    // second client, which has the same settings but no session yet.
    EXPECT_EQ(resumed, (std::vector<bool>{false, true, true, true, false}));
}

// No server is needed: create() itself reads the PEM texts and compares key and certificate, so
// bad settings show up before any request is sent.
TEST(HttpClient, UnusableTlsSettingsFailAtCreation) {
    auto pki = test::TestPki::create();
    auto a = pki.issue_client("a");
    auto b = pki.issue_client("b");
    struct Case {
        TlsSettings tls;
        std::string message;
    };
    // In the last case both texts parse and only the pairing is wrong, a's certificate with b's
    // key. That check can come only after both have been read, which the two `garbage` cases
    // cover.
    const std::vector<Case> cases = {
        {tls("not a certificate", "", ""), "could not read the certificate authority"},
        {tls("", a.cert_pem, ""), "a client certificate was given without its key"},
        {tls("", "", a.key_pem), "a client key was given without a client certificate"},
        {tls("", "garbage", a.key_pem), "could not read the client certificate"},
        {tls("", a.cert_pem, "garbage"), "could not read the client key"},
        {tls("", a.cert_pem, b.key_pem), "the client key does not match the client certificate"},
    };
    for (const auto& c : cases) {
        ClientOptions o;
        o.tls = c.tls;
        auto client = HttpClient::create(o);
        ASSERT_FALSE(client.ok()) << c.message;
        EXPECT_EQ(client.error().message(), c.message);
    }
}

// Binding to port 0 lets the system pick a free port. The number is read while the acceptor is
// still open, and the acceptor, declared after io, is destroyed before it.
std::uint16_t closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();  // closed again when a goes
}

TEST(HttpClient, RefusedConnectionSaysSo) {
    auto port = std::to_string(closed_port());
    auto resp = make_client().send_sync(get("http://127.0.0.1:" + port + "/"));
    ASSERT_FALSE(resp.ok());
    EXPECT_EQ(resp.error().message(), "could not connect to 127.0.0.1:" + port + ": Connection refused");
    EXPECT_EQ(error_kind(resp.error()), ErrorKind::Connect);
    // Wrapping the error in more context must not hide its class: callers test errors that have
    // been passed up through several layers.
    EXPECT_TRUE(is_connect_failure(resp.error().context("error sending request")));
}

TEST(HttpClient, TimeLimitsNameTheirPhase) {
    // Two kinds of stalled peer: this one says nothing at all, not even a TLS handshake, while the
    // hanging server below takes the request and withholds the answer.
    test::SilentServer silent;
    TestServer hanging(plain());
    hanging.hang("GET", "/never");
    const auto silent_port = std::to_string(silent.port());
    const auto hang_port = std::to_string(hanging.port());

    // The message names the phase that ran out. The last two cases use the same URL and differ
    // only in the limit that is set, read or total, and so they must report different phases.
    struct Case {
        std::string url;
        TimeLimits limits;
        std::string message;
        // Zero makes the case a GET without a body; the write case sets 64 MiB, and its request
        // becomes a POST.
        std::size_t body_size = 0;
    };
    // Set by field because the limits() helper does not cover writing.
    TimeLimits write_only;
    write_only.write = 300ms;
    // The limit is printed in a readable unit: 300ms stays `300ms`, while 1500ms becomes `1.5s`.
    const std::vector<Case> cases = {
        // More than any socket buffer holds, to a peer that never reads.
        {"http://127.0.0.1:" + silent_port + "/", write_only,
         "timed out sending the request to 127.0.0.1:" + silent_port + " (limit 300ms)", 64u << 20},
        // TCP connects, the TLS handshake never completes.
        {"https://127.0.0.1:" + silent_port + "/", limits(200ms, 0ms),
         "timed out connecting to 127.0.0.1:" + silent_port + " (limit 200ms)"},
        {"http://127.0.0.1:" + silent_port + "/", limits(0ms, 300ms),
         "timed out waiting for an answer from 127.0.0.1:" + silent_port + " (limit 300ms)"},
        {hanging.url("/never"), limits(0ms, 1500ms),
         "timed out waiting for an answer from 127.0.0.1:" + hang_port + " (limit 1.5s)"},
        {hanging.url("/never"), limits(0ms, 0ms, 250ms),
         "timed out completing the request to 127.0.0.1:" + hang_port + " (limit 250ms)"},
    };
    for (const auto& c : cases) {
        Request req(c.body_size ? "POST" : "GET", c.url);
        req.body.assign(c.body_size, 'x');
        auto resp = make_client(with_limits(c.limits)).send_sync(req);
        ASSERT_FALSE(resp.ok()) << c.message;
        EXPECT_EQ(resp.error().message(), c.message);
        // Whatever phase ran out, the error is recognised as a timeout.
        EXPECT_TRUE(is_timeout(resp.error()));
    }
}

TEST(HttpClient, ChunkedBodyArrivesPieceByPiece) {
    TestServer server;
    // Shared ownership, because the handler runs on the server's side and must not depend on this
    // scope still holding the gate.
    auto first_read = std::make_shared<test::Gate>();
    server.on_stream("GET", "/watch", [first_read](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200, {{"Content-Type", "application/json"}});
        w.write("{\"type\":\"ADDED\"}\n");
        // The second piece waits until the client holds the first.
        if (!first_read->wait([&] { return w.stopped(); })) return;
        w.write("{\"type\":\"DELETED\"}\n");
        w.finish();
    });
    auto client = make_client(trusting(server));
    auto stream = client.open_sync(get(server.url("/watch?watch=true")));
    ASSERT_TRUE(stream.ok()) << stream.error().chain();
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->headers().get("Transfer-Encoding"), "chunked");

    // Has to return while the body is still incomplete. A client that held pieces back until the
    // end would block here, since the handler goes on only after the gate opens below.
    auto one = stream->read_sync();
    ASSERT_TRUE(one.ok()) << one.error().chain();
    EXPECT_EQ(one->value_or(""), "{\"type\":\"ADDED\"}\n");
    first_read->open();
    std::string rest;
    // Two levels to tell apart: a failed result is an error, while a good result holding an empty
    // optional marks the end of the body. Reading up to that mark is what lets the connection go
    // back to the pool.
    for (;;) {
        auto piece = stream->read_sync();
        ASSERT_TRUE(piece.ok()) << piece.error().chain();
        if (!*piece) break;
        rest += **piece;
    }
    EXPECT_EQ(rest, "{\"type\":\"DELETED\"}\n");
    // A finished stream goes back to the pool.
    EXPECT_EQ(client.idle_connections(), 1u);
}

TEST(HttpClient, ReadLimitAppliesBetweenPieces) {
    TestServer server(plain());
    server.on_stream("GET", "/watch", [](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200);
        w.write("first\n");
        // Nothing opens this gate, so the handler stays here until w.stopped() turns true and the
        // body remains unfinished in the meantime.
        test::Gate never;
        never.wait([&] { return w.stopped(); });
    });
    auto client = make_client(with_limits(limits(0ms, 300ms)));
    auto stream = client.open_sync(get(server.url("/watch")));
    ASSERT_TRUE(stream.ok());
    auto first = stream->read_sync();
    ASSERT_TRUE(first.ok() && *first);
    EXPECT_EQ(**first, "first\n");
    // The limit covers a single wait for data: the first piece arrived in time, and the silence
    // after it trips the limit. The text says `reading the answer`, not `waiting for an answer`,
    // because the head of the answer is already in.
    auto stalled = stream->read_sync();
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.error().message(),
              "timed out reading the answer from 127.0.0.1:" + std::to_string(server.port()) + " (limit 300ms)");
}

TEST(HttpClient, ManyRequestsAtOnce) {
    TestServer server;
    server.on("GET", "/n", [](const ServerRequest& r) { return ServerResponse::text(r.query); });
    auto client = make_client(trusting(server));
    constexpr int kRequests = 48;
    // Sized once and not resized afterwards, because the callbacks hold a reference to the vector
    // and an index into it.
    std::vector<std::promise<std::string>> answers(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        client.send(get(server.url("/n?" + std::to_string(i))), [&answers, i](Result<Response> r) {
            // A failure is passed on as text, so the comparison below shows the cause and the
            // future does not wait forever.
            answers[i].set_value(r.ok() ? r->body : r.error().chain());
        });
    }
    // Each answer must carry its own number, so answers mixed up between concurrent requests are
    // caught. After the loop all 48 callbacks have delivered.
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(answers[i].get_future().get(), std::to_string(i));
    EXPECT_LE(client.connections_opened(), static_cast<std::size_t>(kRequests));
    // Checked right after the last answer, so a connection has to be back in the pool before its
    // callback delivers the result. The pool must also be allowed to keep as many idle connections
    // as were opened.
    EXPECT_EQ(client.idle_connections(), client.connections_opened());
    // The pool serves the next round without new connections.
    const auto opened = client.connections_opened();
    ASSERT_TRUE(client.send_sync(get(server.url("/n?again"))).ok());
    EXPECT_EQ(client.connections_opened(), opened);
}

TEST(HttpClient, APoolThatKeepsNoIdleConnectionsOpensOneForEachRequest) {
    TestServer server(plain());
    // The body is the server's number for the connection, counted from 0, so three requests on
    // fresh connections read `0`, `1` and `2`.
    server.on("GET", "/n", [](const ServerRequest& r) { return ServerResponse::text(std::to_string(r.connection)); });
    ClientOptions o;
    // Zero keeps no idle connection at all; it does not mean that there is no limit.
    o.max_idle_per_endpoint = 0;
    auto client = make_client(o);
    for (int i = 0; i < 3; ++i) {
        // Each keep-alive answer ends its connection: the next one is new.
        auto r = client.send_sync(get(server.url("/n")));
        ASSERT_TRUE(r.ok()) << r.error().chain();
        EXPECT_EQ(r->body, std::to_string(i));
        EXPECT_EQ(client.idle_connections(), 0u);
    }
    EXPECT_EQ(client.connections_opened(), 3u);
}

TEST(HttpClient, LargeBodyWithLengthIsReadWhole) {
    TestServer server(plain());
    std::string big(3 * 1024 * 1024 + 17, 'x');
    // Puts a changing letter at the start of each 4096-byte block: `a` at 0, `b` at 4096, `a`
    // again at 106496. A lost or swapped block then changes the text, which a run of `x` alone
    // would not show.
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
    server.on("GET", "/big", [&](const ServerRequest&) { return ServerResponse::text(big); });
    auto client = make_client();
    auto stream = client.open_sync(get(server.url("/big")));
    ASSERT_TRUE(stream.ok());
    std::string got;
    int pieces = 0;
    for (;;) {
        auto piece = stream->read_sync();
        ASSERT_TRUE(piece.ok()) << piece.error().chain();
        if (!*piece) break;
        got += **piece;
        ++pieces;
    }
    EXPECT_EQ(got, big);
    // The stream must hand the body over in parts and not gather the 3 MiB first; send_sync below
    // does the gathering and must end with the same bytes.
    EXPECT_GT(pieces, 1);
    auto whole = client.send_sync(get(server.url("/big")));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->body, big);
}

TEST(HttpClient, BodyCutShortGivesEveryByteBeforeTheError) {
    // Pieces gather what is already buffered: the bytes that came before
    // the cut must still arrive ahead of the failure.
    TestServer server;
    std::string sent;
    // 40 runs of 25000 bytes make 1000000 bytes, sent below in ten writes. The letter changes from
    // run to run, so missing or reordered data is visible.
    for (int i = 0; i < 40; ++i) sent += std::string(25000, static_cast<char>('a' + i % 26));
    server.on_stream("GET", "/cut", [&](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200);
        for (std::size_t at = 0; at < sent.size(); at += 100000) w.write(std::string_view(sent).substr(at, 100000));
        // No last chunk: the connection just ends.
    });
    auto client = make_client(trusting(server));
    auto stream = client.open_sync(get(server.url("/cut")));
    ASSERT_TRUE(stream.ok()) << stream.error().chain();
    std::string got;
    std::optional<std::string> failure;
    for (;;) {
        auto piece = stream->read_sync();
        // `!piece` is a failed read, `!*piece` further down a proper end of body. Leaving through
        // the second keeps `failure` empty, and the check after the loop then reports that the cut
        // went unnoticed.
        if (!piece) {
            failure = piece.error().chain();
            break;
        }
        if (!*piece) break;
        got += **piece;
    }
    EXPECT_EQ(got.size(), sent.size());
    // Compared as a plain condition, as EXPECT_EQ would print both megabyte strings on a mismatch.
    EXPECT_TRUE(got == sent);
    ASSERT_TRUE(failure.has_value()) << "a cut body read as complete";
    // The failure is reported once; the stream stays failed.
    auto after = stream->read_sync();
    EXPECT_FALSE(after.ok());
}

TEST(HttpClient, AWholeBodyPastTheRequestsLimitIsRefusedWhileItIsRead) {
    // An announced length past the limit stops before the body; an unframed
    // or chunked body stops once the limit is passed, the rest never read.
    TestServer server(plain());
    // 3 MiB against the 1 MiB limit below, so the announced length alone is enough to refuse it.
    const std::string big(3u << 20, 'x');
    server.on("GET", "/length", [&](const ServerRequest&) { return ServerResponse::text(big); });
    // Both are shared with the handler by value, as it may still be writing while the test looks
    // at them from its own thread.
    auto written = std::make_shared<std::atomic<std::size_t>>(0);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    server.on_stream("GET", "/chunked", [written, gone](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200, {{"Content-Type", "application/json"}});
        const std::string piece(64u << 10, 'y');
        for (int i = 0; i < 4096; ++i) {  // 256 MiB unless the client stops reading
            // A write fails some time after the client has closed, not at once, since the system's
            // buffers still take data for a while.
            if (!w.write(piece)) {
                gone->store(true);
                return;
            }
            written->fetch_add(piece.size());
        }
        w.finish();
    });
    auto client = make_client();
    for (const char* path : {"/length", "/chunked"}) {
        SCOPED_TRACE(path);
        auto req = get(server.url(path));
        req.body_limit = 1u << 20;
        auto r = client.send_sync(std::move(req));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error_kind(r.error()), ErrorKind::TooLarge);
        // The limit of 1048576 bytes is printed as `1 MiB`, and the message is the same for an
        // announced and a chunked body.
        EXPECT_EQ(r.error().message(), "the answer from 127.0.0.1:" + std::to_string(server.port()) + " is larger than 1 MiB");
    }
    // Waits at most 1000 times 10 ms, about ten seconds, for the handler to notice, and leaves as
    // soon as it has.
    for (int i = 0; i < 1000 && !gone->load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone->load()) << "the server went on writing to a client that stopped reading";
    // Well above the 1 MiB limit to leave room for what the socket buffers swallowed, yet far
    // below the 256 MiB of a body read to its end.
    EXPECT_LT(written->load(), std::size_t(64) << 20);
    // Within the limit, and without one, the body is read whole.
    auto within = get(server.url("/length"));
    // Exactly the size of the body: the limit is inclusive, and only a larger body is refused.
    within.body_limit = big.size();
    auto whole = client.send_sync(std::move(within));
    ASSERT_TRUE(whole.ok()) << whole.error().chain();
    EXPECT_EQ(whole->body.size(), big.size());
}

TEST(HttpClient, KeepAliveReusesOneConnection) {
    TestServer server;
    server.on("GET", "/a", [](const ServerRequest&) { return ServerResponse::text("a"); });
    server.on("GET", "/bye", [](const ServerRequest&) {
        auto r = ServerResponse::text("bye");
        r.close = true;
        return r;
    });
    auto client = make_client(trusting(server));
    auto copy = client;  // copies share the pool
    ASSERT_TRUE(client.send_sync(get(server.url("/a"))).ok());
    ASSERT_TRUE(copy.send_sync(get(server.url("/a"))).ok());
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(client.connections_opened(), 1u);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Number 0 is the first connection, so the second request, sent through the copy, travelled on
    // it too.
    EXPECT_EQ(reqs[1].connection, 0u);

    // A HEAD answer has a length but no body; the connection serves on.
    auto head = client.send_sync(Request("HEAD", server.url("/a")));
    ASSERT_TRUE(head.ok()) << head.error().chain();
    // The length describes the one-byte body `a` that a GET would bring. A client that waited for
    // that byte would hang, or would take the start of the next answer for it.
    EXPECT_EQ(head->headers.get("Content-Length"), "1");
    EXPECT_EQ(head->body, "");
    ASSERT_TRUE(client.send_sync(get(server.url("/a"))).ok());
    EXPECT_EQ(server.connections(), 1u);

    // A connection the server closes is not reused.
    ASSERT_TRUE(client.send_sync(get(server.url("/bye"))).ok());
    EXPECT_EQ(client.idle_connections(), 0u);
    ASSERT_TRUE(client.send_sync(get(server.url("/a"))).ok());
    // `/bye` still went out on the first connection; the request after it needed the second.
    EXPECT_EQ(server.connections(), 2u);
}

TEST(HttpClient, ConnectionClosedWhileIdleIsReplaced) {
    TestServer server;
    server.on("GET", "/", [](const ServerRequest&) {
        auto r = ServerResponse::text("ok");
        // Unlike `close`, this does not announce the end, so the client has reason to keep a
        // connection that is already going away.
        r.drop_after = true;  // keep-alive promised, then closed
        return r;
    });
    auto client = make_client(trusting(server));
    for (int i = 0; i < 3; ++i) {
        auto resp = client.send_sync(get(server.url("/")));
        ASSERT_TRUE(resp.ok()) << resp.error().chain();
    }
    // Each round finds the kept connection dead and opens another without showing an error to the
    // caller. The request count of three confirms that no request reached the server twice.
    EXPECT_EQ(server.connections(), 3u);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpClient, DroppedStreamClosesItsConnection) {
    TestServer server(plain());
    server.on_stream("GET", "/follow", [](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200);
        while (!w.stopped() && w.write("line\n")) {
        }
    });
    server.on("GET", "/a", [](const ServerRequest&) { return ServerResponse::text("a"); });
    auto client = make_client();
    {
        // The inner scope destroys the stream with lines still unread. Those bytes would be taken
        // for the next answer if the connection were reused, so `/a` must open a second one.
        auto stream = client.open_sync(get(server.url("/follow")));
        ASSERT_TRUE(stream.ok());
        ASSERT_TRUE(stream->read_sync().ok());
    }
    ASSERT_TRUE(client.send_sync(get(server.url("/a"))).ok());
    EXPECT_EQ(client.connections_opened(), 2u);
}

TEST(HttpClient, RedirectsOnlyWhenAsked) {
    TestServer server(plain());
    // The two servers differ only in their port, so a change of port is enough to count as another
    // host when credentials are passed on.
    TestServer elsewhere(plain());
    server.on("GET", "/old", [](const ServerRequest&) { return ServerResponse::redirect(302, "/new"); });
    server.on("POST", "/form", [](const ServerRequest&) { return ServerResponse::redirect(303, "/new"); });
    server.on("PUT", "/moved", [](const ServerRequest&) { return ServerResponse::redirect(307, "/new"); });
    server.on("GET", "/loop", [](const ServerRequest&) { return ServerResponse::redirect(301, "/loop"); });
    server.on("GET", "/away", [&](const ServerRequest&) { return ServerResponse::redirect(302, elsewhere.url("/new")); });
    // Repeats method, body and token, so the text shows what survived the redirect. With an empty
    // body two spaces stand before `auth`.
    auto echo = [](const ServerRequest& r) {
        return ServerResponse::text(r.method + " " + r.body + " auth=" +
                                    std::string(r.headers.get("Authorization").value_or("-")));
    };
    server.on("*", "/new", echo);
    for (const char* m : {"GET", "PUT", "POST"}) {
        server.on(m, "/new", echo);
        elsewhere.on(m, "/new", echo);
    }

    // With default options the redirect itself is the answer: status 302, with Location left to
    // the caller.
    auto manual = make_client();
    auto r = manual.send_sync(get(server.url("/old")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->headers.get("Location"), "/new");

    ClientOptions fo;
    fo.follow_redirects = true;
    fo.max_redirects = 5;
    auto follow = make_client(fo);
    struct Case {
        Request request;
        std::string body;
    };
    const Headers auth{{"Authorization", "Bearer t"}};
    // The status decides what is sent next: 303 turns the POST into a GET and drops `x=1`, while
    // 307 repeats the PUT with `data` unchanged.
    const std::vector<Case> cases = {
        {{"GET", server.url("/old"), auth, ""}, "GET  auth=Bearer t"},
        {{"POST", server.url("/form"), {}, "x=1"}, "GET  auth=-"},
        {{"PUT", server.url("/moved"), {}, "data"}, "PUT data auth=-"},
        // The token stays with the host it was meant for.
        {{"GET", server.url("/away"), auth, ""}, "GET  auth=-"},
    };
    for (const auto& c : cases) {
        auto resp = follow.send_sync(c.request);
        ASSERT_TRUE(resp.ok()) << resp.error().chain();
        EXPECT_EQ(resp->status, 200);
        EXPECT_EQ(resp->body, c.body) << c.request.url;
    }
    // The answer carries the URL it finally came from, not the one that was asked for.
    EXPECT_EQ(follow.send_sync(get(server.url("/old")))->url, server.url("/new"));
    auto loop = follow.send_sync(get(server.url("/loop")));
    ASSERT_FALSE(loop.ok());
    // The message names the address the caller started from, and the bound is the max_redirects of
    // 5 set above.
    EXPECT_EQ(loop.error().message(), "too many redirects (more than 5) from " + server.url("/loop"));
}

TEST(HttpClient, RequestsThatCannotBeBuilt) {
    TestServer server(plain());
    // Names, values and methods are checked before anything is written: a line break in a value
    // would end the header and begin another, and a space in a method would split the request
    // line. The error for a bad value names the header without repeating the value.
    const std::vector<std::pair<Request, std::string>> cases = {
        {{"GET", "ftp://host/x", {}, ""}, "invalid URL `ftp://host/x`: unsupported scheme `ftp`"},
        {{"GET", "http://", {}, ""}, "invalid URL `http://`: no host"},
        {{"GET", server.url("/"), {{"Authorization", "Bearer a\r\nX-Evil: 1"}}, ""},
         "invalid request: the value of header `Authorization` cannot be sent"},
        {{"GET", server.url("/"), {{"Bad Name", "v"}}, ""}, "invalid request: `Bad Name` is not a valid header name"},
        {{"GE T", server.url("/"), {}, ""}, "invalid request: `GE T` is not a valid method"},
    };
    auto client = make_client();
    for (const auto& [req, message] : cases) {
        auto resp = client.send_sync(req);
        ASSERT_FALSE(resp.ok()) << message;
        EXPECT_EQ(resp.error().message(), message);
        EXPECT_EQ(error_kind(resp.error()), ErrorKind::Builder);
    }
    // The last three cases point at a live server, so an empty record proves that they were
    // stopped before sending.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, CallbacksRunOffTheCallingThread) {
    TestServer server(plain());
    server.on("GET", "/", [](const ServerRequest&) { return ServerResponse::text("ok"); });
    auto client = make_client();
    // Captured by reference in the callback; the get() below keeps this frame alive until the
    // answer is in.
    std::promise<std::pair<int, std::thread::id>> done;
    client.send(get(server.url("/")), [&](Result<Response> r) {
        // A failed request is delivered as -1, so the status check fails and the test does not
        // hang.
        done.set_value({r.ok() ? r->status : -1, std::this_thread::get_id()});
    });
    auto [status, thread] = done.get_future().get();
    EXPECT_EQ(status, 200);
    // Code in a callback therefore needs its own synchronisation with the thread that called send.
    EXPECT_NE(thread, std::this_thread::get_id());
}

// A sink takes a 2xx answer's body piece by piece as it is read, not once
// the whole is in; any other answer is read whole for its error text; a sink
// that fails stops the read; the body limit counts what the sink took.
TEST(HttpClient, ASinkTakesASuccessfulBodyPieceByPieceAsItIsRead) {
    // Made before the server, so that it outlives the server's threads still writing it.
    std::string sent;
    // 5000 entries of 7 bytes, `100000,` to `104999,`, make 35000 bytes. All entries differ, so a
    // lost, repeated or misplaced piece changes the text.
    for (int i = 0; i < 5000; ++i) sent += std::to_string(100000 + i) + ",";
    TestServer server(plain());
    auto first_taken = std::make_shared<test::Gate>();
    server.on_stream("GET", "/list", [&sent, first_taken](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200, {{"Content-Type", "application/json"}});
        w.write(std::string_view(sent).substr(0, 100));
        // The rest waits until the sink holds the first bytes.
        if (!first_taken->wait([&] { return w.stopped(); })) return;
        // The pieces do not line up with the entries. 34900 bytes are left after the first 100,
        // which takes 36 writes, the last of 5 bytes; substr cuts that one short at the end.
        for (std::size_t at = 100; at < sent.size(); at += 997) w.write(std::string_view(sent).substr(at, 997));
        w.finish();
    });
    server.on("GET", "/length", [&sent](const ServerRequest&) { return ServerResponse::text(sent); });
    server.on_stream("GET", "/long", [](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200);
        // Up to 256 pieces of 64 KiB, 16 MiB in all, so plenty is still to come when the sink
        // refuses the first piece.
        const std::string piece(64u << 10, 'z');
        for (int i = 0; i < 256 && w.write(piece); ++i) {
        }
        w.finish();
    });
    server.on("GET", "/denied", [](const ServerRequest&) {
        return ServerResponse::json(R"({"kind":"Status","message":"not for you"})", 403);
    });
    auto client = make_client();

    for (const char* path : {"/list", "/length"}) {
        SCOPED_TRACE(path);
        std::string taken;
        std::size_t pieces = 0;
        // The sink writes to locals of this loop body by reference, so the task must be run to its
        // end before they go; block_on below does that. An empty Status tells the client to go on.
        auto r = client.send_into(get(server.url(path)), [&, first_taken](std::string_view piece) -> Status {
            taken += piece;
            ++pieces;
            // Called for each piece, though the first call is the one that lets the `/list`
            // handler continue. If the client gathered the whole body before calling the sink, the
            // handler would not get past the gate.
            first_taken->open();
            return {};
        });
        auto answer = core::block_on(std::move(r));
        ASSERT_TRUE(answer.ok()) << answer.error().chain();
        EXPECT_EQ(answer->status, 200);
        // The bytes went to the sink and are not kept a second time in the answer.
        EXPECT_TRUE(answer->body.empty());
        EXPECT_TRUE(taken == sent) << taken.size() << " of " << sent.size();
        // Only here does the gate force more than one piece; the `/length` body may arrive in one.
        if (std::string_view(path) == "/list") {
            EXPECT_GT(pieces, 1u);
        }
    }
    // A whole read answer goes back to the pool.
    EXPECT_EQ(client.idle_connections(), 1u);

    bool called = false;
    auto denied = core::block_on(client.send_into(get(server.url("/denied")), [&](std::string_view) -> Status {
        called = true;
        return {};
    }));
    ASSERT_TRUE(denied.ok()) << denied.error().chain();
    EXPECT_EQ(denied->status, 403);
    // A 403 is an answer, not a failed result: its body lands where error handling can read it,
    // and the sink sees none of it.
    EXPECT_EQ(denied->body, R"({"kind":"Status","message":"not for you"})");
    EXPECT_FALSE(called);

    // A sink that refuses stops the read with its failure; that connection is not reused.
    const std::size_t opened = client.connections_opened();
    std::size_t calls = 0;
    auto refused = core::block_on(client.send_into(get(server.url("/long")), [&](std::string_view) -> Status {
        ++calls;
        return Error("the answer is not valid JSON");
    }));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "the answer is not valid JSON");
    // After its first failure the sink is not called again, and its own error reaches the caller
    // unchanged.
    EXPECT_EQ(calls, 1u);
    ASSERT_TRUE(client.send_sync(get(server.url("/length"))).ok());
    EXPECT_EQ(client.connections_opened(), opened + 1);

    // The limit counts the bytes given to the sink, announced or not.
    for (const char* path : {"/length", "/list"}) {
        SCOPED_TRACE(path);
        auto req = get(server.url(path));
        // `/list` fits its first 100 bytes under this, but the next 997 would make 1097. This sink
        // does not open the gate: the handler relies on the first loop having opened it.
        req.body_limit = 1000;
        std::size_t given = 0;
        auto r = core::block_on(client.send_into(std::move(req), [&](std::string_view piece) -> Status {
            given += piece.size();
            return {};
        }));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error_kind(r.error()), ErrorKind::TooLarge);
        // The check comes before the sink is called, so it is not handed bytes past the limit.
        EXPECT_LE(given, 1000u);
    }
}

}  // namespace
}  // namespace kelmo::net
