// Tunnels: the run engine against the real sshd (a local forward that
// carries bytes, a busy port, planning errors), the events and the prompt
// queue, the auto-start on unlock, and the rows drawn from the runs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "app/ssh/tasks/unlock_follow_up.h"
#include "app/ssh/account/account_forms.h"
#include "app/ssh/commands/ssh_commands.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "app/ssh/tunnels/tunnels_page.h"
#include "ui/hex_color.h"
#include "app/kit/widgets/format_size.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
using ssh::test::Sshd;
using ui::testing::descendants;
using ui::testing::solid;
using vault::Uuid;

TEST(FormatSize, Units) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},      {1024, "1.0 KB"},      {10'239, "10.0 KB"},
        {10'240, "10 KB"},    {1'048'576, "1.0 MB"}, {1'284'311, "1.2 MB"}, {48'203'118, "46 MB"},
        {1ull << 50, "1024 TB"}, {1ull << 60, "1048576 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

// The forwards to start: each with auto_start and a host, in list order; no other kind of item.
TEST(TunnelAutoStart, ForwardIdsKeepListOrder) {
    const Uuid host = Uuid::random();
    auto forward = [&](bool auto_start, std::optional<Uuid> on) {
        vault::PortForward f;
        f.auto_start = auto_start;
        f.host = on;
        return vault::LocalItem{Uuid{}, vault::ItemKind::PortForward, 0, {}, f};
    };
    vault::Host h;
    const Uuid z = Uuid::random(), a = Uuid::random(), none = Uuid::random(), off = Uuid::random(), m = Uuid::random();
    const VaultItems items = {
        {z, forward(true, host)},     {Uuid::random(), vault::LocalItem{Uuid{}, vault::ItemKind::Host, 0, {}, h}},
        {none, forward(true, {})},    {off, forward(false, host)},
        {a, forward(true, host)},     {m, forward(true, host)},
    };
    EXPECT_EQ(auto_start_forward_ids(items), (std::vector<Uuid>{z, a, m}));
    EXPECT_TRUE(auto_start_forward_ids({}).empty());
    EXPECT_TRUE(auto_start_forward_ids({items[2], items[3]}).empty());
}

// A listener on 127.0.0.1 that holds its port until the test ends.
struct BusyPort {
    int fd = -1;
    std::uint16_t port = 0;
    BusyPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) return;
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~BusyPort() { ::close(fd); }
};

// Connects to 127.0.0.1:port and reads until `want` arrives or 10 s pass.
// A socket connected to 127.0.0.1:port (connected tells whether it worked), reads giving up after 10 s.
int connect_to_loopback(std::uint16_t port, bool& connected) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    return fd;
}

std::string read_banner(std::uint16_t port) {
    bool connected = false;
    const int fd = connect_to_loopback(port, connected);
    std::string got;
    if (connected) {
        char buf[256];
        while (got.find('\n') == std::string::npos) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return got;
}

// Through the SOCKS5 proxy on 127.0.0.1:proxy, a CONNECT to 127.0.0.1:target; then reads the
// target's first line. "no connect" or the failing reply's bytes when the proxy refuses.
std::string banner_through_socks(std::uint16_t proxy, std::uint16_t target) {
    bool connected = false;
    const int fd = connect_to_loopback(proxy, connected);
    if (!connected) {
        ::close(fd);
        return "no connect";
    }
    auto read_exactly = [fd](std::size_t n) {
        std::string got;
        char buf[16];
        while (got.size() < n) {
            const auto r = ::recv(fd, buf, std::min(sizeof buf, n - got.size()), 0);
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    };
    const char greet[] = {5, 1, 0};
    const char request[] = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(target >> 8), static_cast<char>(target & 0xff)};
    std::string got;
    auto send_all = [fd](const char* data, std::size_t n) {
        return ::send(fd, data, n, 0) == static_cast<ssize_t>(n);
    };
    if (send_all(greet, sizeof greet) && read_exactly(2) == std::string("\x05\x00", 2) &&
        send_all(request, sizeof request)) {
        const std::string reply = read_exactly(10);
        if (reply.size() == 10 && reply[1] == 0) {
            char buf[256];
            while (got.find('\n') == std::string::npos) {
                const auto n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
        } else {
            got = "refused: " + reply;
        }
    }
    ::close(fd);
    return got;
}

class TunnelsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.vault_status = s.vault->status();
            s.reload_from_vault();
            s.show_view(SshView::Forwarding, cx);
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    void TearDown() override {
        // Forwards and watchers go before the app does.
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            dispose_tunnel_runs(s);
            return 0;
        });
        SshWorkspaceTest::TearDown();
    }
    Uuid host_on(const Sshd& sshd) {
        vault::SshKey k;
        k.label = "test key";
        k.private_key = sshd.private_key("ed25519");
        const Uuid key = save(k);
        auto kh = sshd.known_host();
        save(vault::KnownHost{ssh::target_label("127.0.0.1", sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
        vault::Host h;
        h.label = "loop";
        h.address = "127.0.0.1";
        h.port = sshd.port();
        h.username = sshd.user();
        h.key = key;
        return save(h);
    }
    Uuid tunnel(std::string label, std::optional<Uuid> host, std::uint16_t bind_port, std::uint16_t remote_port = 22,
                vault::ForwardKind kind = vault::ForwardKind::Local, std::string bind = "", bool auto_start = false) {
        return save(vault::PortForward{std::move(label), kind, host, std::move(bind), bind_port, "127.0.0.1",
                                       remote_port, auto_start});
    }
    const TunnelRun* run(const Uuid& id) { return find_tunnel_run(read(), id); }
    // The vault locked, then unlocked through the unlock form's completion, with no frame drawn: the
    // completion's reload follows the unlock and starts the auto-start tunnels.
    void relock(bool demo = false) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.vault->lock();
            reload_and_follow(s, cx);
            return 0;
        });
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            EXPECT_TRUE(s.vault->unlock_blocking("correct-horse-battery"));
            s.demo = demo;
            on_unlock_finished(s, Status{}, cx);
            return 0;
        });
    }
    // The port of the run's listening address once the forward reports it; 0 when it never does.
    std::uint16_t listening_port(const Uuid& id, const std::string& host) {
        if (!t->run_until([&] { return run(id) && (run(id)->listen || run(id)->status == TunnelStatus::Ended); }, 30s))
            return 0;
        redraw();
        if (!run(id)->listen) return 0;
        const std::string listen = *run(id)->listen;
        EXPECT_TRUE(listen.starts_with(host + ":")) << listen;
        return static_cast<std::uint16_t>(std::stoi(listen.substr(listen.rfind(':') + 1)));
    }
    // Runs the blocking `client` on a thread while this thread applies the forward's events.
    std::string off_thread(std::function<std::string()> client) {
        std::string got;
        std::atomic<bool> done = false;
        std::thread th([&] {
            got = client();
            done = true;
        });
        t->run_until([&] { return done.load(); }, 30s);
        th.join();
        return got;
    }
    void start(const Uuid& id) {
        redraw();
        w->click("fw-start-" + id.text());
        t->run_until_parked();
        redraw();
    }
    bool wait_status(const Uuid& id, TunnelStatus s) {
        const bool ok = t->run_until([&] { return run(id) && run(id)->status == s; }, 30s);
        redraw();
        return ok;
    }
    Hsla mark_color(const Uuid& id) {
        for (const auto& n : descendants(*w, "fw-mark-" + id.text()))
            if (n.background) return solid(n.background);
        return transparent_black();
    }
    void apply(const Uuid& id, ssh::ForwardEvent e) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            apply_tunnel_event(s, id, "db", std::move(e), cx);
            return 0;
        });
    }
    std::vector<std::string> toasts;
    Subscription sub;
};

TEST_F(TunnelsTest, LocalTunnelCarriesBytesThenStops) {
    Sshd sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    const Uuid host = host_on(sshd);
    // Port 0: the listener takes a free port and reports it.
    const Uuid id = tunnel("ssh itself", host, 0, sshd.port());
    settle();
    EXPECT_TRUE(w->find("fw-start-" + id.text()));
    start(id);
    ASSERT_TRUE(run(id));
    EXPECT_TRUE(is_live(run(id)->status));
    EXPECT_TRUE(w->find("fw-stop-" + id.text())) << "a starting run offers Stop";
    EXPECT_TRUE(w->has_text("1 running"));
    if (is_busy(run(id)->status)) {
        EXPECT_EQ(mark_color(id), transparent_black()) << "the spinner, not a mark";
    }

    ASSERT_TRUE(t->run_until([&] { return run(id) && run(id)->listen; }, 30s));
    redraw();
    EXPECT_EQ(run(id)->status, TunnelStatus::Forwarding);
    EXPECT_EQ(mark_color(id), rgb(0x16a34a));
    const std::string listen = *run(id)->listen;
    ASSERT_TRUE(listen.starts_with("127.0.0.1:")) << listen;
    const auto port = static_cast<std::uint16_t>(std::stoi(listen.substr(10)));
    std::string banner;
    std::atomic<bool> read_done = false;
    std::thread client([&] {
        banner = read_banner(port);
        read_done = true;
    });
    // The forward's events are applied on this thread meanwhile.
    const bool done = t->run_until([&] { return read_done.load(); }, 30s);
    client.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(banner.starts_with("SSH-2.0-")) << banner;
    ASSERT_TRUE(t->run_until([&] { return run(id)->bytes_received > 0; }, 30s));
    redraw();
    EXPECT_TRUE(w->find("fw-stats-" + id.text()));

    w->click("fw-stop-" + id.text());
    t->run_until_parked();
    redraw();
    EXPECT_FALSE(run(id));
    EXPECT_FALSE(read().sheet) << "Stop does not open the editor";
    EXPECT_TRUE(w->find("fw-start-" + id.text()));
    EXPECT_TRUE(toasts.empty()) << toasts.front();
}

TEST_F(TunnelsTest, BusyPortEndsWithTheErrorAndStart) {
    Sshd sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    BusyPort busy;
    ASSERT_NE(busy.port, 0);
    const Uuid id = tunnel("db", host_on(sshd), busy.port, sshd.port());
    settle();
    start(id);
    ASSERT_TRUE(wait_status(id, TunnelStatus::Ended));
    // The library's state event ends the run first; its end event brings the error after.
    ASSERT_TRUE(t->run_until([&] { return run(id) && run(id)->error; }, 30s));
    redraw();
    const std::string prefix = "Cannot listen on 127.0.0.1:" + std::to_string(busy.port) + ": ";
    ASSERT_TRUE(run(id)->error);
    EXPECT_TRUE(run(id)->error->starts_with(prefix)) << *run(id)->error;
    EXPECT_EQ(run(id)->connections, 0u);
    EXPECT_EQ(w->text("fw-error-" + id.text()), run(id)->error);
    EXPECT_EQ(mark_color(id), rgb(0xe5484d));
    EXPECT_TRUE(w->find("fw-start-" + id.text()));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], "Tunnel db failed: " + *run(id)->error);
    EXPECT_FALSE(w->has_text("1 running"));
}

TEST_F(TunnelsTest, LaunchFailuresBeforeAnyNetwork) {
    const Uuid none = tunnel("orphan", std::nullopt, 5432);
    vault::Host nameless;
    nameless.label = "nameless";
    nameless.address = "127.0.0.1";
    const Uuid bad = tunnel("no user", save(nameless), 5433);
    settle();
    EXPECT_TRUE(w->has_text("via No host"));
    start(none);
    EXPECT_FALSE(run(none));
    EXPECT_TRUE(w->find("fw-start-" + none.text()));
    start(bad);
    ASSERT_TRUE(run(bad));
    EXPECT_EQ(run(bad)->status, TunnelStatus::Ended);
    ASSERT_TRUE(run(bad)->error);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0], "Starting the tunnel failed: pick a host first");
    EXPECT_EQ(toasts[1], "Starting no user failed: " + *run(bad)->error);
    EXPECT_TRUE(w->find("fw-error-" + bad.text()));
    EXPECT_TRUE(w->find("fw-start-" + bad.text()));
}

TEST_F(TunnelsTest, EventsCountersAndTheirEnd) {
    const Uuid id = tunnel("db", std::nullopt, 5432);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        tunnel_runs(s).runs.insert_or_assign(id, TunnelRun{});
        return 0;
    });
    apply(id, ssh::ForwardProgressEvent{{ssh::ConnectStage::Connecting, {}}});
    EXPECT_EQ(run(id)->status, TunnelStatus::Resolving) << "stages before signing in leave the run";
    apply(id, ssh::ForwardProgressEvent{{ssh::ConnectStage::Authenticating, {}}});
    EXPECT_EQ(run(id)->status, TunnelStatus::Authenticating);
    apply(id, ssh::ForwardStateEvent{true, {}});
    apply(id, ssh::ForwardListeningEvent{"127.0.0.1:5432"});
    apply(id, ssh::ForwardProgressEvent{{ssh::ConnectStage::Authenticating, {}}});
    EXPECT_EQ(run(id)->status, TunnelStatus::Forwarding) << "a forwarding run stays so";
    apply(id, ssh::ForwardConnectionsEvent{3});
    apply(id, ssh::ForwardTrafficEvent{1'284'311, 48'203'118});
    redraw();
    EXPECT_EQ(run(id)->status, TunnelStatus::Forwarding);
    EXPECT_TRUE(w->find("fw-stats-" + id.text()));
    EXPECT_TRUE(w->has_text("3"));
    EXPECT_TRUE(w->has_text("1.2 MB"));
    EXPECT_TRUE(w->has_text("46 MB"));
    apply(id, ssh::ForwardStateEvent{false, "Stopped"});
    apply(id, ssh::ForwardEndedEvent{std::nullopt});
    redraw();
    EXPECT_EQ(run(id)->status, TunnelStatus::Ended);
    EXPECT_EQ(run(id)->ended_text, "");
    EXPECT_FALSE(run(id)->error);
    EXPECT_EQ(run(id)->connections, 0u);
    EXPECT_EQ(run(id)->bytes_received, 48'203'118u) << "totals stay";
    EXPECT_TRUE(toasts.empty());
    EXPECT_FALSE(w->find("fw-error-" + id.text()));
    EXPECT_FALSE(w->find("fw-stats-" + id.text()));
    EXPECT_EQ(mark_color(id), theme().text_faint);
    // A stopped tunnel drops what still arrives.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        stop_tunnel(s, id, cx);
        return 0;
    });
    apply(id, ssh::ForwardEndedEvent{std::string("late")});
    EXPECT_FALSE(run(id));
    EXPECT_TRUE(toasts.empty());
}

// An end with a reason is a failure: the toast names the tunnel, and the reason stays as its state.
TEST_F(TunnelsTest, EndedWithAReasonToastsAndStays) {
    const Uuid id = tunnel("db", std::nullopt, 5432);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        tunnel_runs(s).runs.insert_or_assign(id, TunnelRun{});
        return 0;
    });
    apply(id, ssh::ForwardListeningEvent{"127.0.0.1:5432"});
    apply(id, ssh::ForwardEndedEvent{std::string("Connection to the server was lost")});
    redraw();
    EXPECT_EQ(toasts, std::vector<std::string>{"Tunnel db failed: Connection to the server was lost"});
    ASSERT_TRUE(run(id));
    EXPECT_EQ(run(id)->status, TunnelStatus::Ended);
    EXPECT_EQ(run(id)->ended_text, "Connection to the server was lost");
    EXPECT_TRUE(w->has_text("Connection to the server was lost")) << "shown on the tunnel's row";
    EXPECT_FALSE(w->find("fw-stats-" + id.text()));
}

// The watcher applies whatever the forward reports, an end included, until its event stream ends.
TEST_F(TunnelsTest, TheWatcherRunsUntilTheStreamEnds) {
    const Uuid id = tunnel("db", std::nullopt, 5432);
    auto [tx, rx] = core::channel<ssh::ForwardEvent>();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        TunnelRun r;
        r.watcher = cx.spawn([rx = std::move(rx), id](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) mutable {
            return pump_tunnel_events(std::move(rx), std::move(self), id, "db");
        });
        tunnel_runs(s).runs.insert_or_assign(id, std::move(r));
        return 0;
    });
    tx.send(ssh::ForwardEndedEvent{std::string("Connection to the server was lost")});
    tx.send(ssh::ForwardTrafficEvent{10, 20});
    ASSERT_TRUE(t->run_until([&] { return run(id) && run(id)->bytes_received == 20u; }, 30s))
        << "an event after the end is still applied";
    EXPECT_EQ(run(id)->status, TunnelStatus::Ended);
    EXPECT_EQ(run(id)->error, std::optional<std::string>("Connection to the server was lost"));
    EXPECT_FALSE(run(id)->watcher.is_finished()) << "the stream is still open";
    { auto gone = std::move(tx); }
    EXPECT_TRUE(t->run_until([&] { return run(id)->watcher.is_finished(); }, 30s));
}

TEST_F(TunnelsTest, StopAnswersOnlyItsOwnHostKeyQuestions) {
    const Uuid id = tunnel("db", std::nullopt, 5432);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        tunnel_runs(s).runs.insert_or_assign(id, TunnelRun{});
        return 0;
    });
    std::vector<core::OneshotReceiver<bool>> replies;
    auto question = [&](std::string host) {
        auto [tx, rx] = core::oneshot<bool>();
        replies.push_back(std::move(rx));
        ssh::HostKeyPrompt p;
        p.host = std::move(host);
        p.reply = std::make_shared<core::OneshotSender<bool>>(std::move(tx));
        return p;
    };
    auto tab_entry = [&](std::string host) {
        PromptQueueEntry e;
        e.label = "tab";
        e.question = question(std::move(host));
        return e;
    };
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.prompt_queue.push_back(tab_entry("front"));
        return 0;
    });
    apply(id, ssh::ForwardHostKeyEvent{question("tunnel")});
    EXPECT_EQ(run(id)->status, TunnelStatus::VerifyingHostKey);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.prompt_queue.push_back(tab_entry("back"));
        return 0;
    });
    ASSERT_EQ(read().prompt_queue.size(), 3u);
    EXPECT_EQ(read().prompt_queue[1].owner_tunnel, id);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        stop_tunnel(s, id, cx);
        return 0;
    });
    ASSERT_EQ(read().prompt_queue.size(), 2u);
    EXPECT_EQ(read().prompt_queue[0].question.host, "front");
    EXPECT_EQ(read().prompt_queue[1].question.host, "back");
    auto answered = replies[1].try_recv();
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(*answered);
    EXPECT_TRUE(replies[0].try_recv().is_empty());
}

TEST_F(TunnelsTest, AutoStartOnUnlockOnlyOnce) {
    vault::Host h;
    h.label = "nameless";
    h.address = "127.0.0.1";  // no user: the plan fails at once, no network is touched
    const Uuid host = save(h);
    const Uuid a = tunnel("a", host, 6001, 22, vault::ForwardKind::Local, "", true);
    const Uuid b = tunnel("b", std::nullopt, 6002, 22, vault::ForwardKind::Local, "", true);
    const Uuid c = tunnel("c", host, 6003, 22, vault::ForwardKind::Local, "0.0.0.0", true);
    const Uuid d = tunnel("d", host, 6004, 22, vault::ForwardKind::Local, "", false);
    const Uuid e = tunnel("e", host, 6005, 0, vault::ForwardKind::Dynamic, "*", true);
    const Uuid f = tunnel("f", host, 6006, 0, vault::ForwardKind::Dynamic, "", true);
    relock();
    EXPECT_TRUE(run(a));
    EXPECT_TRUE(run(c)) << "a forward bound beyond loopback starts as the user set it";
    EXPECT_TRUE(run(e)) << "a SOCKS proxy on every interface starts like any other";
    EXPECT_TRUE(run(f));
    for (const Uuid& skipped : {b, d}) EXPECT_FALSE(run(skipped));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        stop_tunnel(s, a, cx);
        s.reload_from_vault();
        return 0;
    });
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(run(a)) << "frames and reloads while open start nothing";
    relock(true);
    EXPECT_FALSE(run(a)) << "nothing starts in demo mode";
}

// A SOCKS tunnel bound to every interface with auto-start: the unlock starts it, its proxy listens on
// 0.0.0.0 as the tunnel says and carries a CONNECT through the host, with nothing asked or refused.
TEST_F(TunnelsTest, SocksOnEveryInterfaceStartsOnUnlockAndCarriesConnect) {
    Sshd sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    const Uuid id = tunnel("proxy", host_on(sshd), 0, 0, vault::ForwardKind::Dynamic, "*", true);
    settle();
    EXPECT_FALSE(run(id));
    relock();
    ASSERT_TRUE(run(id));
    EXPECT_TRUE(is_live(run(id)->status));
    EXPECT_FALSE(read().sheet) << "the unlock asks nothing";
    const std::uint16_t port = listening_port(id, "0.0.0.0");
    ASSERT_NE(port, 0) << (run(id)->error ? *run(id)->error : std::string("no listener"));
    EXPECT_EQ(run(id)->status, TunnelStatus::Forwarding);
    const std::string banner = off_thread([&] { return banner_through_socks(port, sshd.port()); });
    EXPECT_TRUE(banner.starts_with("SSH-2.0-")) << banner;
    ASSERT_TRUE(t->run_until([&] { return run(id)->bytes_received > 0; }, 30s));
    EXPECT_TRUE(toasts.empty()) << toasts.front();
}

// Start and the palette's entry launch a SOCKS tunnel bound beyond loopback at once, as any other
// tunnel: no question, a live run, and a proxy listening where the tunnel says.
TEST_F(TunnelsTest, StartAndPaletteLaunchAnOpenSocksProxyAtOnce) {
    Sshd sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    const Uuid id = tunnel("proxy", host_on(sshd), 0, 0, vault::ForwardKind::Dynamic, "0.0.0.0");
    settle();
    EXPECT_TRUE(w->has_text("0.0.0.0:0 \u2192 SOCKS"));
    const auto choose = [&] {
        act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            for (const auto& e : ssh_command_entries(s))
                if (const auto* entry = std::get_if<ssh_palette::TunnelEntry>(&e); entry && entry->name == "proxy")
                    run_ssh_command(s, SshPaletteItem(*entry), window, cx);
            return 0;
        });
        t->run_until_parked();
        redraw();
    };
    const std::pair<const char*, std::function<void()>> launches[] = {{"Start", [&] { start(id); }},
                                                                      {"palette", choose}};
    for (const auto& [how, launch] : launches) {
        launch();
        EXPECT_FALSE(read().sheet) << how << " asks nothing";
        ASSERT_TRUE(run(id)) << how;
        EXPECT_TRUE(is_live(run(id)->status)) << how;
        EXPECT_TRUE(w->find("fw-stop-" + id.text())) << how;
        const std::uint16_t port = listening_port(id, "0.0.0.0");
        ASSERT_NE(port, 0) << how << ": " << (run(id)->error ? *run(id)->error : std::string("no listener"));
        const std::string banner = off_thread([&] { return banner_through_socks(port, sshd.port()); });
        EXPECT_TRUE(banner.starts_with("SSH-2.0-")) << how << ": " << banner;
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            stop_tunnel(s, id, cx);
            return 0;
        });
        settle();
        EXPECT_FALSE(run(id));
    }
    EXPECT_TRUE(toasts.empty()) << toasts.front();
}

// The text colour of the first text under `id` that reads `text`.
std::optional<Hsla> text_color_under(const TestWindow& w, const std::string& id, const std::string& text) {
    for (const auto& n : descendants(w, id))
        if (n.text == text) return n.text_color;
    return std::nullopt;
}

TEST_F(TunnelsTest, SheetChecksChoosesThroughDropdownsAndSaves) {
    vault::Host h;
    h.label = "db-host";
    h.address = "10.0.3.5";
    h.color = "3b6ff5";  // no "#": still a colour
    const Uuid host = save(h);
    settle();
    w->click("fw-empty");
    settle();
    ASSERT_TRUE(read().sheet);
    EXPECT_TRUE(w->has_text("New tunnel"));
    EXPECT_EQ(w->text("ssh-modal-primary"), std::optional<std::string>("Create"));
    EXPECT_EQ(text_color_under(*w, "dd-ForwardHost", "Pick a host"), theme().text_faint) << "the placeholder style";
    for (const char* quiet : {"Enter a label.", "Enter a port.", "Enter a host.", "Use a port from 1 to 65535."})
        EXPECT_FALSE(w->has_text(quiet)) << quiet;

    auto set = [&](SshField f, const char* text) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.set_field_text(f, text, cx);
            return 0;
        });
        redraw();
    };
    // Typed values are checked at once; blanks only after a confirm.
    struct Case {
        SshField field;
        const char* text;
        const char* message;  // null: none
    };
    const Case cases[] = {
        {SshField::TunnelLocalPort, "0", "Use a port from 1 to 65535."},
        {SshField::TunnelLocalPort, "70000", "Use a port from 1 to 65535."},
        {SshField::TunnelLocalPort, "", nullptr},
        {SshField::TunnelTargetHost, "db host", "Use a hostname or IP address."},
        {SshField::TunnelTargetHost, "db/1", "Use a hostname or IP address."},
        {SshField::TunnelTargetHost, "[fe80::1%eth0]", nullptr},
        {SshField::TunnelTargetHost, "pg_main.internal", nullptr},
        {SshField::TunnelTargetPort, "+5432", nullptr},
    };
    for (const auto& c : cases) {
        set(c.field, c.text);
        if (c.message) {
            EXPECT_TRUE(w->has_text(c.message)) << c.text;
        } else {
            EXPECT_FALSE(w->has_text("Use a port from 1 to 65535.")) << c.text;
            EXPECT_FALSE(w->has_text("Use a hostname or IP address.")) << c.text;
        }
    }
    set(SshField::TunnelTargetHost, "");
    // Enter on the blank label: every blank required field shows its message, the sheet stays, no toast.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.submit_current(SshField::TunnelName, win, cx);
        return 0;
    });
    redraw();
    ASSERT_TRUE(read().sheet);
    for (const char* shown : {"Enter a label.", "Enter a port.", "Enter a host.", "Pick a host"})
        EXPECT_TRUE(w->has_text(shown)) << shown;
    EXPECT_TRUE(w->find("dd-ForwardHost"));

    set(SshField::TunnelName, " Postgres ");
    set(SshField::TunnelLocalPort, "5432");
    set(SshField::TunnelTargetHost, "10.0.3.5");
    set(SshField::TunnelTargetPort, "5432");
    EXPECT_TRUE(tunnel_form_invalid(read(), vault::ForwardKind::Local, false)) << "every field filled, no host";
    w->click("dd-ForwardHost");
    redraw();
    ASSERT_TRUE(w->find("fh-" + host.text()));
    bool tinted = false;
    for (const auto& n : descendants(*w, "fh-" + host.text()))
        tinted = tinted || n.text_color == *ui::parse_hex_color(std::string("#3b6ff5"));
    EXPECT_TRUE(tinted) << "the host's colour tints its icon";
    w->click("fh-" + host.text());
    redraw();
    EXPECT_FALSE(read().dropdown);
    EXPECT_EQ(text_color_under(*w, "dd-ForwardHost", "db-host"), theme().text);
    EXPECT_FALSE(w->has_text("Pick a host"));

    // SOCKS hides the destination; what fields 32 and 33 still hold is not saved.
    set(SshField::TunnelTargetHost, "not valid/");
    w->click("dd-ForwardKind");
    redraw();
    for (const char* id : {"fk-Local", "fk-Remote", "fk-Dynamic"}) EXPECT_TRUE(w->find(id)) << id;
    w->click("fk-Dynamic");
    redraw();
    EXPECT_FALSE(w->has_text("Destination"));
    EXPECT_TRUE(w->has_text("SOCKS"));
    // The switch (beside the open menu) flips and closes the dropdown; so does the row's text.
    w->click("dd-ForwardKind");
    redraw();
    ASSERT_TRUE(read().dropdown);
    w->click("fwd-auto-switch");
    redraw();
    EXPECT_FALSE(read().dropdown);
    EXPECT_TRUE(find_tunnel_sheet_state(read())->auto_start);
    w->click("fwd-auto");
    w->click("fwd-auto");
    redraw();
    EXPECT_TRUE(find_tunnel_sheet_state(read())->auto_start);
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] {
        for (const auto& [id, item] : read().items)
            if (std::holds_alternative<vault::PortForward>(item.item)) return true;
        return false;
    }, 30s));
    settle();
    Uuid saved;
    for (const auto& [id, item] : read().items) {
        if (const auto* f = std::get_if<vault::PortForward>(&item.item)) {
            saved = id;
            EXPECT_EQ(*f, (vault::PortForward{"Postgres", vault::ForwardKind::Dynamic, host, "", 5432, "", 0, true}));
        }
    }
    EXPECT_TRUE(w->has_text("via db-host"));

    // Editing fills the form; a host that is gone reads "Pick a host" in the normal style and may be saved.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->delete_item_blocking(host));
        s.reload_from_vault();
        return 0;
    });
    w->click("fw-" + saved.text());
    settle();
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->item, std::optional<Uuid>(saved));
    EXPECT_TRUE(w->has_text("Edit tunnel"));
    EXPECT_EQ(w->text("ssh-modal-primary"), std::optional<std::string>("Save"));
    EXPECT_EQ(read().field_text(SshField::TunnelLocalPort), "5432");
    EXPECT_EQ(text_color_under(*w, "dd-ForwardHost", "Pick a host"), theme().text);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.confirm_attempted = true;
        return 0;
    });
    redraw();
    int picks = 0;
    for (const auto& n : descendants(*w, "ssh-modal-card")) picks += n.text == "Pick a host";
    EXPECT_EQ(picks, 1) << "no error line under the dropdown";
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.submit_sheet(win, cx);
        return 0;
    });
    EXPECT_FALSE(read().sheet) << "the vanished host does not make the form invalid";
    EXPECT_TRUE(toasts.empty()) << toasts.front();
}

TEST_F(TunnelsTest, SheetChoicesStayWithTheirSheetAndNoVaultSays) {
    vault::Host h;
    h.address = "10.0.0.9";
    const Uuid host = save(h);
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_tunnel_sheet(s, std::nullopt, win, cx);
        s.open_sheet(OpenSheet{SshSheet::Snippet}, win, cx);
        s.dropdown = SshDropdown(SshDropdownKind::ForwardHost);
        choose_forward_host(s, host, cx);
        choose_forward_kind(s, vault::ForwardKind::Remote, cx);
        return 0;
    });
    EXPECT_FALSE(read().dropdown);
    EXPECT_EQ(find_tunnel_sheet_state(read())->host, std::nullopt) << "another sheet took the tunnel sheet's place";
    EXPECT_EQ(find_tunnel_sheet_state(read())->kind, vault::ForwardKind::Local);

    // A valid form with no vault open closes and says why.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_tunnel_sheet(s, std::nullopt, win, cx);
        choose_forward_host(s, host, cx);
        choose_forward_kind(s, vault::ForwardKind::Dynamic, cx);
        s.set_field_text(SshField::TunnelName, "proxy", cx);
        s.set_field_text(SshField::TunnelLocalPort, "1080", cx);
        return 0;
    });
    frame();
    EXPECT_TRUE(w->has_text("10.0.0.9")) << "a blank label shows the address";
    auto kept = act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        auto v = std::move(s.vault);
        s.submit_sheet(win, cx);
        return v;
    });
    EXPECT_FALSE(read().sheet);
    EXPECT_EQ(toasts, std::vector<std::string>{"Saving the tunnel failed: the vault isn't open"});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault = std::move(kept);
        return 0;
    });
}

}  // namespace
}  // namespace kelmo::app::test
