#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <sstream>
#include <thread>

#include "ssh/session.h"
#include "ssh/sshd_fixture.h"
#include "ssh/test_helpers.h"

namespace kelmo::ssh::test {
namespace {

using namespace std::chrono_literals;

// Reads events until `pred` holds for one of them (or the session ends).
struct EventLog {
    explicit EventLog(core::Receiver<SessionEvent>& r) : rx(r) {}
    core::Receiver<SessionEvent>& rx;
    std::string output;
    std::vector<ConnectProgress> statuses;
    std::optional<ClosedEvent> closed;
    std::vector<HostKeyPrompt> host_prompts;
    std::vector<AuthPrompt> auth_prompts;
    int latencies = 0;

    bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (closed || std::chrono::steady_clock::now() > until) return done();
            auto ev = recv_for(rx, 100ms);
            if (!ev) continue;
            if (auto* o = std::get_if<OutputEvent>(&*ev)) output += o->bytes;
            if (auto* s = std::get_if<StatusEvent>(&*ev)) statuses.push_back(s->progress);
            if (auto* c = std::get_if<ClosedEvent>(&*ev)) closed = *c;
            if (auto* h = std::get_if<HostKeyPromptEvent>(&*ev)) host_prompts.push_back(h->prompt);
            if (auto* a = std::get_if<AuthPromptEvent>(&*ev)) auth_prompts.push_back(a->prompt);
            if (std::get_if<LatencyEvent>(&*ev)) ++latencies;
        }
        return true;
    }
    std::string end_text() const {
        for (auto it = statuses.rbegin(); it != statuses.rend(); ++it) {
            if (it->stage == ConnectStage::Disconnected) return it->reason;
        }
        return {};
    }
    bool saw(ConnectStage s) const {
        return std::any_of(statuses.begin(), statuses.end(), [&](const ConnectProgress& p) { return p.stage == s; });
    }
};

KeyCredential ed25519(const Sshd& sshd) { return KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt}; }

TEST(SshSession, UnknownHostKeyIsAskedThenPtyResizeAndExit) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({ed25519(sshd)});
    spec.known_host_keys.clear();
    spec.cols = 80;
    spec.rows = 24;
    spec.startup_snippet = "echo snippet-$((40+2))";
    auto h = start_terminal_session(spec);
    EventLog log(h.events);
    ASSERT_TRUE(log.pump_until([&] { return !log.host_prompts.empty(); }));
    const auto& prompt = log.host_prompts[0];
    EXPECT_EQ(prompt.host, sshd.label());
    EXPECT_EQ(prompt.key_type, "ssh-ed25519");
    EXPECT_EQ(prompt.key_type + " " + prompt.public_key, sshd.host_public_line().substr(0, prompt.key_type.size() + 1 + prompt.public_key.size()));
    EXPECT_FALSE(prompt.previous.has_value());
    EXPECT_TRUE(log.saw(ConnectStage::VerifyingHostKey));
    prompt.reply->send(true);

    ASSERT_TRUE(log.pump_until([&] { return log.output.find("snippet-42") != std::string::npos; }));
    EXPECT_TRUE(log.saw(ConnectStage::Connected));
    ASSERT_NE(*h.connection.borrow(), nullptr);

    h.input.send("stty size\n");
    ASSERT_TRUE(log.pump_until([&] { return log.output.find("24 80") != std::string::npos; }));
    h.resize.send({90, 10});
    h.resize.send({132, 43});  // only the last of a burst counts
    // The size goes out apart from the input: a command typed while the
    // first size is still being sent may see an earlier one, the next sees
    // the last.
    auto asked = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(log.pump_until([&] {
        if (log.output.find("43 132") != std::string::npos) return true;
        if (std::chrono::steady_clock::now() - asked > 1s) {
            h.input.send("stty size\n");
            asked = std::chrono::steady_clock::now();
        }
        return false;
    })) << log.output;
    h.input.send("exit 7\n");
    ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
    EXPECT_EQ(log.end_text(), "Shell exited with code 7");
    EXPECT_EQ(log.closed->exit_status, std::optional<uint32_t>(7));
    EXPECT_EQ(*h.connection.borrow(), nullptr);
    EXPECT_GE(log.latencies, 1);
}

// The number of times `needle` is in the text.
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// A refused key fails the connection like any other failure: no disconnect message is sent.
TEST(SshSession, RejectedAndDismissedHostKeys) {
    Sshd sshd(Sshd::Options{{"LogLevel INFO"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({ed25519(sshd)});
    spec.known_host_keys.clear();
    for (bool dismiss : {false, true}) {
        auto h = start_terminal_session(spec);
        EventLog log(h.events);
        ASSERT_TRUE(log.pump_until([&] { return !log.host_prompts.empty(); }));
        const auto fp = log.host_prompts[0].fingerprint;
        if (dismiss) log.host_prompts.clear();  // drops the reply
        else log.host_prompts[0].reply->send(false);
        ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
        EXPECT_EQ(log.end_text(), "Host key for " + sshd.label() + " (" + fp + ") was " +
                                      (dismiss ? "dismissed" : "rejected") + "; not connecting");
        EXPECT_FALSE(log.saw(ConnectStage::Connected));
    }
    const std::string log_path = sshd.dir() + "/sshd.log";
    // sshd tells each ended login attempt by a line ending in "[preauth]".
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (count_of(read_file(log_path), "[preauth]") < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    const std::string text = read_file(log_path);
    EXPECT_EQ(count_of(text, "Received disconnect"), 0u) << text;
    EXPECT_EQ(count_of(text, "[preauth]"), 2u) << text;
}

// A session that ends with keepalives running still says goodbye to the server.
TEST(SshSession, AnEndedSessionWithKeepalivesDisconnects) {
    Sshd sshd(Sshd::Options{{"LogLevel INFO"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({ed25519(sshd)});
    spec.keepalive_secs = 1;
    auto h = start_terminal_session(spec);
    EventLog log(h.events);
    ASSERT_TRUE(log.pump_until([&] { return log.latencies >= 1; })) << log.end_text();
    h.input.send("exit 0\n");
    ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
    const std::string log_path = sshd.dir() + "/sshd.log";
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (count_of(read_file(log_path), "Received disconnect") < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(count_of(read_file(log_path), "Received disconnect"), 1u) << read_file(log_path);
}

TEST(SshSession, ChangedHostKeyIsAskedWithThePreviousFingerprint) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({ed25519(sshd)});
    KnownHost other = sshd.known_host();
    std::istringstream line(read_file(sshd.key_path("stranger.pub")));
    std::string type;
    line >> type >> other.public_key;
    other.fingerprint = "SHA256:stored-fingerprint";
    spec.known_host_keys = {other};
    auto h = start_terminal_session(spec);
    EventLog log(h.events);
    ASSERT_TRUE(log.pump_until([&] { return !log.host_prompts.empty(); }));
    const auto prompt = log.host_prompts[0];
    EXPECT_EQ(prompt.previous, std::optional<std::string>("SHA256:stored-fingerprint"));
    prompt.reply->send(false);
    ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
    EXPECT_EQ(log.end_text(), "Host key for " + sshd.label() + " CHANGED (was SHA256:stored-fingerprint, now " +
                                  prompt.fingerprint + ") and was rejected; not connecting");
}

TEST(SshSession, StopBeforeAndAfterConnecting) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({ed25519(sshd)});
    spec.known_host_keys.clear();  // holds the connection at the host-key question
    {
        auto h = start_terminal_session(spec);
        EventLog log(h.events);
        ASSERT_TRUE(log.pump_until([&] { return !log.host_prompts.empty(); }));
        h.close.send(true);
        ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
        EXPECT_EQ(log.end_text(), "Cancelled");
        EXPECT_FALSE(log.closed->exit_status.has_value());
    }
    {
        auto h = start_terminal_session(sshd.spec({ed25519(sshd)}));
        EventLog log(h.events);
        ASSERT_TRUE(log.pump_until([&] { return log.saw(ConnectStage::Connected); }));
        { auto drop = std::move(h.close); }  // dropping the sender stops it too
        ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
        EXPECT_EQ(log.end_text(), "Closed");
    }
}

TEST(SshSession, EstablishmentFailureTexts) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto run = [](HostSpec spec, ConnectLimits limits = {}) {
        auto h = start_terminal_session(std::move(spec), limits);
        EventLog log(h.events);
        log.pump_until([&] { return log.closed.has_value(); }, std::chrono::seconds(60));
        return log.end_text();
    };
    auto blank = sshd.spec({});
    blank.address = "  ";
    blank.username = "";
    EXPECT_EQ(run(blank), "No host address configured");
    blank.address = "\u00a0\u3000";  // white space as Unicode has it
    EXPECT_EQ(run(blank), "No host address configured");
    auto nouser = sshd.spec({});
    nouser.username = " ";
    EXPECT_EQ(run(nouser), "No username configured for 127.0.0.1");

    // A port nobody listens on.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    auto closed = sshd.spec({ed25519(sshd)});
    closed.port = port;
    EXPECT_EQ(run(closed), fmt::format("Could not connect to 127.0.0.1:{} (127.0.0.1:{}: Connection refused)", port, port));

    // The same socket listening but never answering: the handshake times out.
    ::listen(fd, 8);
    ConnectLimits quick;
    quick.handshake = std::chrono::seconds(1);
    EXPECT_EQ(run(closed, quick), fmt::format("SSH handshake with [127.0.0.1]:{} timed out after 1s", port));
    ::close(fd);

    auto refused = sshd.spec({KeyCredential{sshd.private_key("stranger"), std::nullopt, std::nullopt}});
    EXPECT_EQ(run(refused).rfind("Authentication failed for " + sshd.user() + "@" + sshd.label() +
                                     ". Tried: publickey (ssh-ed25519 SHA256:",
                                 0),
              0u);
}

TEST(SshSession, BannerAndNoCommonAlgorithm) {
    TempDir dir;
    write_file(dir.path() + "/banner", "first line\nsecond line\r\nthird");
    Sshd sshd(Sshd::Options{{"Banner " + dir.path() + "/banner"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    auto h = start_terminal_session(sshd.spec({ed25519(sshd)}));
    EventLog log(h.events);
    ASSERT_TRUE(log.pump_until([&] { return log.saw(ConnectStage::Connected); }));
    // Every line break becomes CR LF; none is added at the end.
    EXPECT_EQ(log.output.rfind("first line\r\nsecond line\r\nthird", 0), 0u) << log.output;
    h.close.send(true);
    log.pump_until([&] { return log.closed.has_value(); });

    Sshd old(Sshd::Options{{"KexAlgorithms diffie-hellman-group1-sha1"}, false});
    KELMO_REQUIRE_SSHD(old);
    auto h2 = start_terminal_session(old.spec({ed25519(old)}));
    EventLog log2(h2.events);
    ASSERT_TRUE(log2.pump_until([&] { return log2.closed.has_value(); }));
    // sshd hangs up as soon as it sees no match; on a loaded machine that close
    // can reach libssh before the server's offer is compared, which reads as a
    // socket failure. Both end the session; the algorithm text is checked
    // whole whenever the comparison won the race (and in config_test).
    const std::string end = log2.end_text();
    if (end.rfind("Connection to " + old.label() + " failed", 0) == 0 || end == old.label() + " closed the connection") return;
    EXPECT_EQ(end.rfind("No common Kex algorithm with " + old.label() + " (ours: [\"curve25519-sha256\", ", 0), 0u) << end;
    EXPECT_NE(end.find("\"diffie-hellman-group14-sha256\"], theirs: [\"diffie-hellman-group1-sha1\""), std::string::npos)
        << end;
}

TEST(SshSession, AgentForwardingRelaysToTheLocalAgent) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    Agent agent;
    if (!agent.ok()) GTEST_SKIP() << "ssh-agent did not start";
    ASSERT_TRUE(agent.add(sshd.key_path("rsa")));
    auto listed = run_program({"ssh-keygen", "-l", "-f", sshd.key_path("rsa.pub")}).output;
    const std::string fp = listed.substr(listed.find("SHA256:"), 50);
    for (bool forwarding : {true, false}) {
        SCOPED_TRACE(forwarding ? "forwarding" : "not forwarding");
        auto spec = sshd.spec({ed25519(sshd)});
        spec.agent_forwarding = forwarding;
        auto h = start_terminal_session(spec);
        EventLog log(h.events);
        h.input.send("ssh-add -l; echo agent-rc=$?; exit\n");
        ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
        if (forwarding) {
            EXPECT_NE(log.output.find(fp), std::string::npos) << log.output;
            EXPECT_NE(log.output.find("agent-rc=0"), std::string::npos);
        } else {
            EXPECT_EQ(log.output.find(fp), std::string::npos);
            EXPECT_EQ(log.output.find("agent-rc=0"), std::string::npos);
        }
    }
}

// A server that stops answering (every process serving it stopped): the
// keepalive's probe goes unanswered and the session ends with its text.
TEST(SshSession, UnansweredKeepaliveEndsTheSession) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({ed25519(sshd)});
    spec.keepalive_secs = 1;
    ConnectLimits quick;
    quick.keepalive_reply = std::chrono::seconds(2);  // the rule's 15 s, shortened for the test
    auto h = start_terminal_session(spec, quick);
    EventLog log(h.events);
    ASSERT_TRUE(log.pump_until([&] { return log.latencies >= 1; })) << log.end_text();
    sshd.pause_sessions();
    ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
    EXPECT_EQ(log.end_text(), "Connection timed out (no reply to keepalives)");
    EXPECT_FALSE(log.closed->exit_status.has_value());
}

// At the end of a run through two jump hosts every server is told goodbye, not only the first hop:
// the target's disconnect has to cross both bridges before the hops beneath it close.
TEST(SshSession, JumpChainDisconnectReachesEveryHop) {
    const Sshd::Options verbose{{"LogLevel VERBOSE"}, false};
    Sshd first(verbose), second(verbose), target(verbose);
    KELMO_REQUIRE_SSHD(first);
    KELMO_REQUIRE_SSHD(second);
    KELMO_REQUIRE_SSHD(target);
    auto hop1 = std::make_shared<HostSpec>(first.spec({ed25519(first)}));
    auto hop2 = std::make_shared<HostSpec>(second.spec({ed25519(second)}));
    hop2->jump = hop1;
    auto spec = target.spec({ed25519(target)});
    spec.jump = hop2;
    for (auto* s : {&first, &second}) spec.known_host_keys.push_back(s->known_host());
    hop1->known_host_keys = hop2->known_host_keys = spec.known_host_keys;

    auto run = exec(spec, "echo through");
    ASSERT_TRUE(run.result.has_value());
    ASSERT_TRUE(run.result->ok()) << run.result->error().chain();
    EXPECT_EQ(run.out, "through\n");
    // Each server writes its log line as it reads the message; a hop that only saw the socket close
    // never writes it.
    for (const Sshd* s : {&target, &second, &first}) {
        SCOPED_TRACE(s->label());
        const std::string log = s->dir() + "/sshd.log";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_file(log).find("Received disconnect") == std::string::npos && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(read_file(log).find("Received disconnect"), std::string::npos) << read_file(log);
    }
}

TEST(SshSession, TwoHopJumpChain) {
    Sshd first, second, target;
    KELMO_REQUIRE_SSHD(first);
    KELMO_REQUIRE_SSHD(second);
    KELMO_REQUIRE_SSHD(target);
    auto hop1 = std::make_shared<HostSpec>(first.spec({ed25519(first)}));
    auto hop2 = std::make_shared<HostSpec>(second.spec({ed25519(second)}));
    hop2->jump = hop1;
    auto spec = target.spec({ed25519(target)});
    spec.jump = hop2;
    for (auto* s : {&first, &second}) spec.known_host_keys.push_back(s->known_host());
    hop1->known_host_keys = hop2->known_host_keys = spec.known_host_keys;

    auto h = start_terminal_session(spec);
    EventLog log(h.events);
    ASSERT_TRUE(log.pump_until([&] { return log.saw(ConnectStage::Connected); })) << log.end_text();
    // Resolving once (the first hop); Connecting and Authenticating per hop.
    auto count = [&](ConnectStage s) {
        return std::count_if(log.statuses.begin(), log.statuses.end(), [&](auto& p) { return p.stage == s; });
    };
    EXPECT_EQ(count(ConnectStage::Resolving), 1);
    EXPECT_EQ(count(ConnectStage::Connecting), 3);
    EXPECT_EQ(count(ConnectStage::Authenticating), 3);
    h.input.send("echo through-$((1+1))-hops; exit 0\n");
    ASSERT_TRUE(log.pump_until([&] { return log.closed.has_value(); }));
    EXPECT_NE(log.output.find("through-2-hops"), std::string::npos);
    EXPECT_EQ(log.end_text(), "Shell exited with code 0");

    // A target the jump host cannot reach.
    auto unreachable = target.spec({ed25519(target)});
    unreachable.port = 1;
    unreachable.jump = hop1;
    auto h3 = start_terminal_session(unreachable);
    EventLog log3(h3.events);
    ASSERT_TRUE(log3.pump_until([&] { return log3.closed.has_value(); }));
    EXPECT_EQ(log3.end_text().rfind("Jump host could not reach [127.0.0.1]:1: ", 0), 0u) << log3.end_text();

    // A failure at the first hop is named through both jump hosts. A terminal
    // session can prompt, so keyboard-interactive is tried.
    auto bad1 = std::make_shared<HostSpec>(*hop1);
    bad1->credentials = {};
    auto bad2 = std::make_shared<HostSpec>(*hop2);
    bad2->jump = bad1;
    auto failing = spec;
    failing.jump = bad2;
    auto h2 = start_terminal_session(failing);
    EventLog log2(h2.events);
    ASSERT_TRUE(log2.pump_until([&] { return log2.closed.has_value(); }));
    EXPECT_EQ(log2.end_text(), "Jump host " + second.label() + ": Jump host " + first.label() +
                                   ": Authentication failed for " + first.user() + "@" + first.label() +
                                   ". Tried: keyboard-interactive. Server accepts: publickey");
}

}  // namespace
}  // namespace kelmo::ssh::test
