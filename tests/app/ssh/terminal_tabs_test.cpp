// Terminal tabs against the real sshd: the connecting line, host-key and
// keyboard-interactive sheets, typing into the shell, the end of a session;
// and the strip's geometry and tab operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/ssh/terminal/connect_palette.h"
#include "app/ssh/terminal/connect_trail.h"
#include "app/ssh/terminal/tab_chip_width.h"
#include "app/ssh/terminal/terminal_tab.h"
#include "ssh/scripted_server.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
using ssh::test::Sshd;
using vault::Uuid;

TEST(TerminalStrip, WidthsPlacesAndDrops) {
    const struct {
        std::string label;
        float width;
    } widths[] = {{"ab", 120}, {"abc", 120}, {"abcd", 124}, {std::string(14, 'x'), 194}, {std::string(15, 'x'), 196},
                  {"\u00e9\u00e9\u00e9\u00e9", 124}};
    for (const auto& c : widths) EXPECT_EQ(terminal_tab_width(c.label), c.width) << c.label;

    std::vector<TerminalTab> tabs(3);
    tabs[0].label = "ab";
    tabs[1].label = "abcdefgh";
    tabs[2].label = std::string(20, 'x');
    EXPECT_EQ(terminal_tab_lefts(tabs), (std::vector<float>{0, 122, 276}));
    // The round trip a chip shows takes no width of its own.
    tabs[0].latency = std::chrono::nanoseconds(1'999'600'000);
    EXPECT_EQ(tab_latency_text(*tabs[0].latency), "1999 ms");
    EXPECT_EQ(terminal_tab_width(tabs[0]), 120.f);
    EXPECT_EQ(terminal_tab_lefts(tabs), (std::vector<float>{0, 122, 276}));

    // Centres decide: a 196 px tab dragged to the far left lands after a 120 px one.
    const std::vector<float> w{120, 152, 196};
    const struct {
        std::size_t dragged;
        float x;
        std::size_t index;
        float left;
    } drops[] = {{2, -50, 1, 0}, {0, 1000, 2, 352}, {0, 130, 1, 130}, {1, 0, 1, 0}};
    for (const auto& d : drops) {
        const TabDrop drop = tab_drop_place(w, d.dragged, d.x);
        EXPECT_EQ(drop.index, d.index) << d.dragged << " to " << d.x;
        EXPECT_EQ(drop.left, d.left) << d.dragged << " to " << d.x;
    }
}

// The active chip is as wide as the widest; a strip too narrow for the chips gives them room alike from the
// widest, down to the floor and then the tight one, and the active one is never narrower than another (it keeps its close
// button's room besides).
TEST(TerminalStrip, ChipsShareANarrowStrip) {
    std::vector<TerminalTab> tabs(3);
    tabs[0].label = "api-1";        // 131
    tabs[1].label = "db-primary";   // 166
    tabs[2].label = "bastion";      // 145
    for (std::size_t i = 0; i < 3; ++i) tabs[i].id = i + 1;
    const struct {
        float room;
        std::uint64_t active;
        std::vector<float> widths;
    } cases[] = {
        {0, 2, {131, 166, 145}},            // not drawn yet: as the labels ask
        {600, 1, {166, 166, 145}},          // room enough: the active one as wide as the widest
        {400, 2, {123, 150, 123}},          // squeezed from the widest; the active one stays the widest
        {320, 1, {123, 96, 96}},            // the active one: the others' width and its close button
        {200, 3, {56, 56, 83}},             // past the floor to the tight one, still in the strip
        {150, 3, {56, 56, 83}},             // at the tight floor the strip scrolls
    };
    for (const auto& c : cases) {
        const auto w = terminal_tab_widths(tabs, c.active, c.room);
        EXPECT_EQ(w, c.widths) << c.room;
        float total = 4;
        for (float x : w) total += x;
        if (c.room > 0 && c.room >= 200) {
            EXPECT_LE(total, c.room + 0.5f) << c.room;
        }
    }
    // A round trip shows only while the title beside it reads whole.
    EXPECT_TRUE(latency_fits(166, 28, 30));
    EXPECT_FALSE(latency_fits(131, 28, 30));
}

class TerminalTabsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1200, 800});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.vault_status = s.vault->status();
            return 0;
        });
    }
    Uuid key_for(const Sshd& sshd) {
        vault::SshKey k;
        k.label = "test key";
        k.private_key = sshd.private_key("ed25519");
        return save(k);
    }
    void trust(const Sshd& sshd, const std::string& address) {
        auto kh = sshd.known_host();
        save(vault::KnownHost{ssh::target_label(address, sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
    }
    Uuid host_on(const Sshd& sshd, std::string label, std::string address, Uuid key) {
        vault::Host h;
        h.label = std::move(label);
        h.address = std::move(address);
        h.port = sshd.port();
        h.username = sshd.user();
        h.key = key;
        return save(h);
    }
    std::uint64_t open_tab(const Uuid& host) {
        return act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            return *s.connect_host(host, false, std::nullopt, window, cx).second;
        });
    }
    const TerminalTab* tab(std::uint64_t id) {
        for (const auto& t : read().terminal_tabs)
            if (t.id == id) return &t;
        return nullptr;
    }
    std::string screen(std::uint64_t id) {
        const TerminalTab* t = tab(id);
        if (!t) return {};
        const auto& vt = t->terminal.read().model().vt();
        std::string out;
        for (std::uint16_t r = 0; r < vt.rows(); ++r) out += vt.row_text(r) + "\n";
        return out;
    }
    bool wait_screen(std::uint64_t id, const std::string& text, std::chrono::seconds limit = 30s) {
        const bool ok = t->run_until([&] { return screen(id).find(text) != std::string::npos; }, limit);
        if (!ok) ADD_FAILURE() << "waiting for \"" << text << "\"; the screen:\n" << screen(id);
        return ok;
    }
    bool wait_status(std::uint64_t id, TabStatus::Kind kind, std::chrono::seconds limit = 30s) {
        return t->run_until([&] { return tab(id) && tab(id)->status.kind == kind; }, limit);
    }
    std::vector<std::string> notices;
    void listen() {
        subscription = t->app().subscribe_raw(ws.id(), typeid(SshNotice), [this](const void* e) {
            notices.push_back(static_cast<const SshNotice*>(e)->text);
        });
    }
    Subscription subscription;
};

std::string fingerprint_of(const Sshd& sshd) {
    auto r = ssh::test::run_program({"ssh-keygen", "-lf", sshd.dir() + "/host_ed25519.pub"});
    std::istringstream in(r.output);
    std::string bits, fp;
    in >> bits >> fp;
    return fp;
}

TEST_F(TerminalTabsTest, JumpHostShellTypingAndExit) {
    Sshd sshd(Sshd::Options{{"ListenAddress 127.0.0.2"}});
    KELMO_REQUIRE_SSHD(sshd);
    const Uuid key = key_for(sshd);
    trust(sshd, "127.0.0.1");
    trust(sshd, "127.0.0.2");
    const Uuid jump = host_on(sshd, "bastion", "127.0.0.1", key);
    vault::Host target;
    target.label = "inner";
    target.address = "127.0.0.2";
    target.port = sshd.port();
    target.username = sshd.user();
    target.key = key;
    target.jump_host = jump;
    const Uuid inner = save(target);

    const std::uint64_t id = open_tab(inner);
    EXPECT_EQ(read().view, SshView::Terminal);
    EXPECT_EQ(read().active_tab, id);
    ASSERT_TRUE(wait_screen(id, "Connecting to " + sshd.user() + "@127.0.0.2:" + std::to_string(sshd.port()) +
                                    " via 127.0.0.1\u2026"));
    ASSERT_TRUE(wait_status(id, TabStatus::Kind::Connected)) << screen(id);
    EXPECT_TRUE(read().prompt_queue.empty());
    EXPECT_TRUE(read().prefs.last_connected.contains(inner));
    using K = TabStatus::Kind;
    const auto* trail = read().extras.find<ConnectTrail>();
    ASSERT_TRUE(trail);
    // Each hop connects and authenticates; only the first resolves, and keys the vault trusts ask nothing.
    EXPECT_EQ(trail->stages.at(id), (std::vector<K>{K::Resolving, K::Connecting, K::Authenticating, K::Connecting,
                                                    K::Authenticating, K::Connected}));

    // Typed through the terminal's own key path.
    redraw();
    w->type_text("echo kelmo-$((6*7))");
    w->press("enter");
    ASSERT_TRUE(wait_screen(id, "\nkelmo-42"));
    // A live tab of the host is reused; a forced one is new.
    EXPECT_EQ(open_tab(inner), id);
    w->type_text("exit 3");
    w->press("enter");
    ASSERT_TRUE(wait_status(id, TabStatus::Kind::Disconnected)) << screen(id);
    // The exit code can come a batch after the disconnect: read the status once the end line is drawn.
    ASSERT_TRUE(wait_screen(id, "[Session ended with exit code 3]"));
    EXPECT_EQ(tab(id)->status.text, "exit 3");
    // The end line is red.
    const auto& vt = tab(id)->terminal.read().model().vt();
    bool red = false;
    for (std::uint16_t r = 0; r < vt.rows(); ++r) {
        if (vt.row_text(r).find("[Session ended") == std::string::npos) continue;
        red = vt.row_cells(r)[1].fg == ui::terminal::Rgb{242, 109, 109};
    }
    EXPECT_TRUE(red);
    redraw();
    EXPECT_TRUE(w->find("ssh-reconnect").has_value());
    // An ended tab is never reused.
    EXPECT_NE(open_tab(inner), id);
}

TEST_F(TerminalTabsTest, UnknownKeyTrustedByEnterThenNotAskedAgain) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    const Uuid host = host_on(sshd, "loop", "127.0.0.1", key_for(sshd));
    const std::string label = sshd.label();
    const std::string fp = fingerprint_of(sshd);

    // Escape rejects, and the tab ends with the rejection.
    const std::uint64_t first = open_tab(host);
    ASSERT_TRUE(t->run_until([&] { return !read().prompt_queue.empty(); }, 30s));
    redraw();
    EXPECT_TRUE(w->has_text("Trust loop?"));
    EXPECT_TRUE(w->has_text("First connection. Compare the fingerprint with the server's."));
    EXPECT_TRUE(w->has_text(fp)) << fp;
    EXPECT_EQ(w->text("hk-trust"), "Trust");
    EXPECT_EQ(tab(first)->status.kind, TabStatus::Kind::VerifyingHostKey);
    w->press("escape");
    ASSERT_TRUE(wait_status(first, TabStatus::Kind::Disconnected));
    EXPECT_EQ(tab(first)->status.text, "Host key for " + label + " (" + fp + ") was rejected; not connecting");
    EXPECT_TRUE(read().prompt_queue.empty());

    // Enter trusts and stores the key; the next connection asks nothing.
    const std::uint64_t second = open_tab(host);
    ASSERT_TRUE(t->run_until([&] { return !read().prompt_queue.empty(); }, 30s));
    redraw();
    w->press("enter");
    ASSERT_TRUE(wait_status(second, TabStatus::Kind::Connected)) << screen(second);
    using K = TabStatus::Kind;
    EXPECT_EQ(read().extras.find<ConnectTrail>()->stages.at(second),
              (std::vector<K>{K::Resolving, K::Connecting, K::VerifyingHostKey, K::Connecting, K::Authenticating,
                              K::Connected}));
    auto known = [&] {
        std::vector<vault::KnownHost> out;
        for (const auto& [id, item] : read().items)
            if (const auto* k = std::get_if<vault::KnownHost>(&item.item)) out.push_back(*k);
        return out;
    };
    ASSERT_TRUE(t->run_until([&] { return known().size() == 1; }, 30s));
    EXPECT_EQ(known()[0].host, label);
    EXPECT_EQ(known()[0].fingerprint, fp);
    const std::uint64_t third = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return *s.connect_host(host, true, std::nullopt, window, cx).second;
    });
    ASSERT_TRUE(wait_status(third, TabStatus::Kind::Connected)) << screen(third);
    EXPECT_TRUE(read().prompt_queue.empty());
}

TEST_F(TerminalTabsTest, ChangedKeyIsTrustedOnlyByItsButton) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    const Uuid host = host_on(sshd, "moved", "127.0.0.1", key_for(sshd));
    // An older key for the same host.
    save(vault::KnownHost{sshd.label(), "ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIBnUcc1Se7m0PfqT7n9R3XTtBsAGQ7pCCkxnGKs3v9UA",
                          "SHA256:old", std::nullopt});
    const std::uint64_t id = open_tab(host);
    ASSERT_TRUE(t->run_until([&] { return !read().prompt_queue.empty(); }, 30s)) << screen(id);
    redraw();
    EXPECT_TRUE(w->has_text("moved's host key changed"));
    EXPECT_EQ(w->text("hk-trust"), "Trust new key");
    w->press("enter");
    redraw();
    EXPECT_EQ(read().prompt_queue.size(), 1u);
    w->click("hk-trust");
    ASSERT_TRUE(wait_status(id, TabStatus::Kind::Connected)) << screen(id);
    // The new key is stored and the old one gone.
    auto hosts = [&] {
        std::vector<std::string> fps;
        for (const auto& [i, item] : read().items)
            if (const auto* k = std::get_if<vault::KnownHost>(&item.item)) fps.push_back(k->fingerprint);
        return fps;
    };
    ASSERT_TRUE(t->run_until([&] { return hosts().size() == 1 && hosts()[0] != "SHA256:old"; }, 30s));
}

TEST_F(TerminalTabsTest, KeyboardInteractiveRoundsFollowEcho) {
    ssh::test::ScriptedServer server({"", {{"Code: ", false, "c1"}, {"Name: ", true, "n2"}, {"Pin: ", false, "p3"}}, false, true});
    if (!server.ok()) GTEST_SKIP() << "no scripted server";
    const ssh::HostSpec spec = server.spec({});
    for (const auto& kh : spec.known_host_keys)
        save(vault::KnownHost{kh.host, kh.key_type, kh.public_key, kh.fingerprint, std::nullopt});
    vault::Host h;
    h.label = "scripted";
    h.address = "127.0.0.1";
    h.port = server.port();
    h.username = "kelmo";
    const Uuid host = save(h);

    const std::uint64_t id = open_tab(host);
    const struct {
        std::string label;
        bool masked;
        std::string answer;
    } rounds[] = {{"Code", true, "c1"}, {"Name", false, "n2"}, {"Pin", true, "p3"}};
    for (const auto& r : rounds) {
        ASSERT_TRUE(t->run_until([&] { return tab(id) && tab(id)->auth_prompt.has_value(); }, 30s)) << screen(id);
        redraw();
        redraw();
        EXPECT_TRUE(w->has_text(r.label)) << r.label;
        EXPECT_TRUE(w->find("prompt-ok").has_value());
        EXPECT_EQ(read().input(SshField::Answer1).read().masked(), r.masked) << r.label;
        w->type_text(r.answer);
        w->press("enter");
        // The answers went and the inputs were emptied.
        EXPECT_EQ(read().input(SshField::Answer1).read().content(), "");
        t->run_until([&] { return server.received().size() > static_cast<std::size_t>(&r - rounds); }, 30s);
    }
    ASSERT_TRUE(wait_screen(id, "scripted-ok"));
    EXPECT_EQ(server.received(), (std::vector<std::string>{"c1", "n2", "p3"}));

    // Escape on a question closes its tab.
    const std::uint64_t second = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return *s.connect_host(host, true, std::nullopt, window, cx).second;
    });
    ASSERT_TRUE(t->run_until([&] { return tab(second) && tab(second)->auth_prompt.has_value(); }, 30s));
    redraw();
    redraw();
    w->press("escape");
    EXPECT_EQ(tab(second), nullptr);
}

// A server asking five questions in one round: the sheet shows the first four, labelled without their trailing
// colons and blanks.
TEST_F(TerminalTabsTest, TheAuthenticationSheetShowsAtMostFourPrompts) {
    const std::uint64_t id = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return s.new_terminal(std::nullopt, "asked", std::nullopt, std::nullopt, window, cx);
    });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.find_tab(id)->auth_prompt = ssh::AuthPrompt{
            "", "", {{"First: ", false}, {"Second:", true}, {"Third :: ", false}, {"Fourth", false}, {"Fifth: ", false}}};
        cx.notify();
        return 0;
    });
    redraw();
    redraw();
    for (const char* label : {"First", "Second", "Third", "Fourth"}) EXPECT_TRUE(w->has_text(label)) << label;
    EXPECT_FALSE(w->has_text("Fifth"));
    EXPECT_FALSE(w->has_text("First: "));
    EXPECT_FALSE(w->has_text("Third :"));
    EXPECT_FALSE(read().input(SshField::Answer2).read().masked()) << "the second prompt echoes";
    EXPECT_TRUE(read().input(SshField::Answer4).read().masked());
}

// Two connections asking about their keys at once: the first question shows, and once it is answered the second
// takes its place on the very next frame, the sheet staying up between them.
TEST_F(TerminalTabsTest, TwoConnectionsAskInTurn) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    const Uuid key = key_for(sshd);
    const std::uint64_t alpha = open_tab(host_on(sshd, "alpha", "127.0.0.1", key));
    const std::uint64_t beta = open_tab(host_on(sshd, "beta", "127.0.0.1", key));
    ASSERT_TRUE(t->run_until([&] { return read().prompt_queue.size() == 2; }, 30s)) << screen(alpha) << screen(beta);
    // The questions are asked in the order they arrived, whichever connection got there first.
    const std::string first = "Trust " + read().prompt_queue[0].label + "?";
    const std::string second = "Trust " + read().prompt_queue[1].label + "?";
    ASSERT_NE(first, second);
    redraw();
    EXPECT_TRUE(w->has_text(first));
    EXPECT_FALSE(w->has_text(second));
    w->click("hk-trust");
    redraw();
    EXPECT_TRUE(w->find("ssh-session-sheet").has_value()) << "the sheet stays up";
    EXPECT_TRUE(w->has_text(second));
    EXPECT_FALSE(w->has_text(first));
    w->click("hk-trust");
    redraw();
    EXPECT_FALSE(w->find("ssh-session-sheet").has_value());
    EXPECT_TRUE(wait_status(alpha, TabStatus::Kind::Connected)) << screen(alpha);
    EXPECT_TRUE(wait_status(beta, TabStatus::Kind::Connected)) << screen(beta);
}

// Which question the session sheet shows: a round with a blank name is titled "Authentication" and has no
// subtitle for blank instructions; a round on a tab in the background waits for that tab; a host-key question of
// any tab goes first.
TEST_F(TerminalTabsTest, TheSessionSheetChoosesItsQuestion) {
    std::uint64_t asked = 0, other = 0;
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        asked = s.new_terminal(std::nullopt, "asked", std::nullopt, std::nullopt, window, cx);
        other = s.new_terminal(std::nullopt, "other", std::nullopt, std::nullopt, window, cx);
        s.find_tab(asked)->auth_prompt = ssh::AuthPrompt{" \t ", "  ", {{"Code: ", false}}};
        return 0;
    });
    settle();
    const auto shown = [&] {
        redraw();
        return w->find("ssh-session-sheet").has_value();
    };
    const auto activate = [&](std::uint64_t id) {
        act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            s.activate_tab(id, window, cx);
            return 0;
        });
    };
    ASSERT_EQ(read().active_tab, other);
    EXPECT_FALSE(shown()) << "the asking tab is in the background";
    w->click("ssh-tab#" + std::to_string(asked));
    ASSERT_TRUE(shown());
    EXPECT_TRUE(w->has_text("Authentication"));
    EXPECT_TRUE(w->has_text("Code"));
    EXPECT_FALSE(w->has_text(" \t ")) << "no subtitle";
    activate(other);
    EXPECT_FALSE(shown()) << "hidden again on another tab";
    activate(asked);
    EXPECT_TRUE(shown()) << "and back on return";

    // A host-key question of the other tab hides the round until it is answered.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        PromptQueueEntry e;
        e.label = "other";
        e.question.host = "other.example";
        e.question.key_type = "ssh-ed25519";
        e.question.fingerprint = "SHA256:other";
        e.owner_tab = other;
        s.prompt_queue.push_back(std::move(e));
        cx.notify();
        return 0;
    });
    ASSERT_TRUE(shown());
    EXPECT_TRUE(w->has_text("Trust other?"));
    EXPECT_FALSE(w->has_text("Code"));
    w->click("hk-reject");
    ASSERT_TRUE(shown());
    EXPECT_TRUE(w->has_text("Authentication")) << "the round is back once the key is answered";
    EXPECT_TRUE(tab(asked)->auth_prompt.has_value());
}

// The first-connection subtitle tells a host trusted with a key of another kind by kind, as the host-key check
// does: an RSA key presented as "rsa-sha2-512" is of the kind a stored "ssh-rsa" entry names.
TEST_F(TerminalTabsTest, AKeyOfAnotherKindIsToldByItsKind) {
    const std::string rsa =
        "AAAAB3NzaC1yc2EAAAADAQABAAABAQDPwLCqZ0/GulwfbdL5F/5ML3SM9v4SNkzijPJS40a6xSNzVndjiDC+c6d7nWsMfoiZqEkRjPOLa2DfO"
        "MNi3bqDAfmwh0X4yZfmd9u6uUMZMrGWgyo6zJPANO/26COhGyorSqXvtaHxuxGfNN1aHZrXsjEazlnoCLSLH6oxbReqJ6xJiL/wbQ7391sjzH"
        "0MfY+Jk2j3EpwShf/zNu2IZ+97LhyGXaI3NVXVHl+1suiwx0af8X7E6CgRDKujHr//NOWk0sL/Ognaxz9rSFaTlGPtJIXmcNWg8OP3VhqLT2P"
        "slZDYYN2jPklgjjQu2SNhyGaLl/DUeARrhRfpOItQH6xB";
    const std::string ed = "AAAAC3NzaC1lZDI1NTE5AAAAIDcZ1ljm2uXPHugiNp0coxRgQj6YMf2VAMKOQNLiovrM";
    const char* kFirst = "First connection. Compare the fingerprint with the server's.";
    const char* kOther = "You trusted a key of another type for this host. Compare the fingerprint with the server's.";
    const struct {
        const char* host;
        vault::KnownHost stored;
        std::string presented_type, presented_key;
        const char* subtitle;
    } cases[] = {
        {"a.example", {"a.example", "ssh-rsa", "unreadable", "", std::nullopt}, "rsa-sha2-512", rsa, kFirst},
        {"b.example", {"b.example", "rsa-sha2-256", rsa, "", std::nullopt}, "rsa-sha2-512", rsa, kFirst},
        {"c.example", {"c.example", "ssh-ed25519", ed, "", std::nullopt}, "rsa-sha2-512", rsa, kOther},
        {"d.example", {"d.example", "rsa-sha2-256", rsa, "", std::nullopt}, "ssh-ed25519", ed, kOther},
        {"e.example", {"elsewhere.example", "ssh-ed25519", ed, "", std::nullopt}, "rsa-sha2-512", rsa, kFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        save(c.stored);
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            PromptQueueEntry e;
            e.label = "asked";
            e.question.host = c.host;
            e.question.key_type = c.presented_type;
            e.question.public_key = c.presented_key;
            e.question.fingerprint = "SHA256:presented";
            s.prompt_queue.push_back(std::move(e));
            cx.notify();
            return 0;
        });
        redraw();
        EXPECT_TRUE(w->has_text(c.subtitle));
        w->click("hk-reject");
        ASSERT_TRUE(read().prompt_queue.empty());
    }
}

TEST_F(TerminalTabsTest, PlanErrorsEndTheTabWithAToast) {
    listen();
    vault::Host a, b;
    a.label = "a";
    a.address = "a.example";
    a.username = "u";
    const Uuid ida = save(a);
    b = a;
    b.label = "b";
    b.jump_host = ida;
    const Uuid idb = save(b);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        auto item = std::find_if(s.items.begin(), s.items.end(), [&](auto& e) { return e.first == ida; })->second;
        auto host = std::get<vault::Host>(item.item);
        host.jump_host = idb;
        EXPECT_TRUE(s.vault->save_item_blocking(ida, item.vault_id, host));
        s.reload_from_vault();
        return 0;
    });
    const std::uint64_t id = open_tab(ida);
    EXPECT_EQ(tab(id)->status, TabStatus::disconnected("jump host chain loops back on itself"));
    EXPECT_EQ(notices.back(), "Connect failed: jump host chain loops back on itself");
    EXPECT_NE(screen(id).find("jump host chain loops back on itself"), std::string::npos);

    const auto none = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return s.connect_host(Uuid::random(), false, std::nullopt, window, cx);
    });
    EXPECT_FALSE(none.first);
    EXPECT_EQ(notices.back(), "Connect failed: host not found");
}

// What a batch of session events tells the tab's session task: go on receiving while the tab is there with the
// same connection attempt and its session has not ended, however much output the batch carried.
TEST_F(TerminalTabsTest, SessionBatchesSayWhetherTheTaskGoesOnReceiving) {
    const std::uint64_t id = act([](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return s.new_terminal(std::nullopt, "batches", std::nullopt, std::nullopt, window, cx);
    });
    const std::uint64_t attempt = tab(id)->generation;
    using Events = std::vector<ssh::SessionEvent>;
    const struct {
        const char* name;
        std::uint64_t tab;
        std::uint64_t attempt;
        Events events;
        bool go_on;
        const char* shown;  // on the screen afterwards, when not empty
    } cases[] = {
        {"a little output", id, attempt, Events{ssh::OutputEvent{"small-batch\r\n"}}, true, "small-batch"},
        {"more than 64 KiB of output", id, attempt, Events{ssh::OutputEvent{std::string(70'000, 'x') + "\r\nbig-end\r\n"}},
         true, "big-end"},
        {"progress and a round trip", id, attempt,
         Events{ssh::StatusEvent{{ssh::ConnectStage::Connected, ""}}, ssh::LatencyEvent{12ms}}, true, ""},
        {"an older connection attempt", id, attempt + 1, Events{ssh::OutputEvent{"stale-output"}}, false, ""},
        {"a tab that is gone", id + 100, attempt, Events{ssh::OutputEvent{"no-tab"}}, false, ""},
        {"the end of the stream", id, attempt, Events{ssh::ClosedEvent{std::nullopt}}, false, "[Connection closed]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool go_on = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            return s.apply_session_events(c.tab, c.attempt, c.events, cx);
        });
        EXPECT_EQ(go_on, c.go_on);
        if (*c.shown) {
            EXPECT_NE(screen(id).find(c.shown), std::string::npos) << screen(id);
        }
    }
    EXPECT_EQ(screen(id).find("stale-output"), std::string::npos) << "an older attempt's output is dropped";
    EXPECT_EQ(tab(id)->status.kind, TabStatus::Kind::Disconnected);
}

TEST_F(TerminalTabsTest, CyclingClosingAndQuickConnectOrder) {
    vault::Host h;
    h.username = "u";
    std::vector<Uuid> hosts;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        h.label = name;
        h.address = std::string(name) + ".example";
        hosts.push_back(save(h));
    }
    // Tabs without a host: nothing connects.
    std::vector<std::uint64_t> tabs;
    for (const char* name : {"one", "two", "three"}) {
        tabs.push_back(act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            return s.new_terminal(std::nullopt, name, std::nullopt, std::nullopt, window, cx);
        }));
    }
    auto cycle = [&](std::optional<std::uint64_t> from, int step) {
        return act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            s.active_tab = from;
            s.cycle_tab(step, window, cx);
            return *s.active_tab;
        });
    };
    EXPECT_EQ(cycle(tabs[0], -1), tabs[2]);
    EXPECT_EQ(cycle(std::nullopt, 1), tabs[1]);
    auto close = [&](std::optional<std::uint64_t> active, std::uint64_t id) {
        return act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            s.active_tab = active;
            s.close_tab(id, window, cx);
            return s.active_tab;
        });
    };
    EXPECT_EQ(close(tabs[1], tabs[1]), tabs[2]);  // the tab that moved into its place
    EXPECT_EQ(close(tabs[2], tabs[2]), tabs[0]);  // the new last one
    EXPECT_EQ(close(tabs[0], tabs[0]), std::nullopt);

    // Quick connect: prefix matches first, then the most recent connection.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.prefs.last_connected[hosts[2]] = UtcTime(std::chrono::seconds(2000));
        s.prefs.last_connected[hosts[1]] = UtcTime(std::chrono::seconds(1000));
        return 0;
    });
    auto order = [&](const std::string& filter) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.input(SshField::ConnectFilter).update([&](ui::input::KelmoInput& in, Context<ui::input::KelmoInput>& icx) {
                in.set_text(filter, icx);
            });
            return 0;
        });
        return read().filtered_hosts();
    };
    EXPECT_EQ(order(""), (std::vector<Uuid>{hosts[2], hosts[1], hosts[0]}));
    EXPECT_EQ(order("  BE "), (std::vector<Uuid>{hosts[1]}));
    EXPECT_EQ(order("example"), (std::vector<Uuid>{hosts[2], hosts[1], hosts[0]}));
    EXPECT_EQ(order("a"), (std::vector<Uuid>{hosts[0], hosts[2], hosts[1]}));
}

TEST(ConnectPalette, TabStatesByHostAndSnippetFirstLines) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const TabStatus ok{TabStatus::Kind::Connected, ""}, failed = TabStatus::disconnected("exit 3"),
                    connecting{TabStatus::Kind::Connecting, ""};
    std::vector<TerminalTab> tabs(5);
    const std::pair<std::optional<Uuid>, TabStatus> given[] = {
        {a, ok}, {a, failed}, {b, failed}, {b, connecting}, {std::nullopt, ok}};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        tabs[i].host_id = given[i].first;
        tabs[i].status = given[i].second;
    }
    const auto by_host = tab_status_by_host(tabs);
    EXPECT_EQ(by_host.size(), 2u);
    EXPECT_EQ(by_host.at(a), ok);  // a connected tab is never replaced
    EXPECT_EQ(by_host.at(b), connecting);
    EXPECT_FALSE(by_host.contains(c));

    const struct {
        std::string script, first;
    } lines[] = {{"uptime\r\ndf -h", "uptime"}, {"ls\n", "ls"}, {"one line", "one line"}, {"", ""},
                 {"a\rb\nc", "a\rb"}, {"\r\nrest", ""}};
    for (const auto& l : lines) {
        vault::LocalItem item;
        item.item = vault::Snippet{"s", l.script, {}};
        auto m = snippet_menu_item(a, item);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->first_line, l.first) << l.script;
        EXPECT_EQ(m->label, "s");
    }
    vault::LocalItem host;
    host.item = vault::Host{};
    EXPECT_FALSE(snippet_menu_item(a, host).has_value());
}

TEST_F(TerminalTabsTest, ConnectPaletteRowsDotsAndChoosing) {
    vault::Host h;
    h.label = "   ";
    h.address = "blank.invalid";
    const Uuid blank = save(h);
    h.label = "ops-box";
    h.address = "ops.invalid";
    h.username = "ops";
    h.port = 2222;
    const Uuid ops = save(h);
    h.label = "plain";
    h.address = "plain.invalid";
    h.username = "";
    h.port = 0;
    const Uuid plain = save(h);
    // Tabs without sessions: the states are set by hand.
    auto tab_for = [&](const Uuid& host, TabStatus status) {
        act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            const auto id = s.new_terminal(host, "t", std::nullopt, std::nullopt, window, cx);
            s.find_tab(id)->status = status;
            return 0;
        });
    };
    tab_for(ops, TabStatus{TabStatus::Kind::Connected, ""});
    tab_for(ops, TabStatus::disconnected("exit 3"));
    tab_for(plain, TabStatus::disconnected(""));
    tab_for(plain, TabStatus{TabStatus::Kind::Authenticating, ""});
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.new_connection(window, cx);
        return 0;
    });
    settle();
    EXPECT_EQ(read().sheet, OpenSheet{SshSheet::ConnectionPicker});
    const auto ids = read().filtered_hosts();
    ASSERT_EQ(ids.size(), 3u);
    const ui::KelmoTheme& th = theme();
    const std::map<Uuid, std::pair<std::string, std::optional<Hsla>>> expected{
        {blank, {"blank.invalidblank.invalid", std::nullopt}},
        {ops, {"ops-boxops@ops.invalid:2222", th.color(19)}},
        {plain, {"plainplain.invalid", th.color(26)}}};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string row = "ssh-picker-row#" + std::to_string(i);
        EXPECT_EQ(w->text(row), expected.at(ids[i]).first) << i;
        EXPECT_EQ(w->bounds(row)->origin.y - w->bounds("ssh-picker-row#0")->origin.y, 36.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(w->bounds(row)->size.height, 34.f) << i;
        const auto dot = w->find("ssh-picker-dot#" + std::to_string(i));
        ASSERT_EQ(dot.has_value(), expected.at(ids[i]).second.has_value()) << i;
        if (dot) {
            EXPECT_EQ(std::get<Hsla>(*dot->background), *expected.at(ids[i]).second) << i;
        }
    }

    // The search row: 40 px high, the 15 px search icon 10 px before the input.
    const auto search = w->bounds("ssh-picker-search");
    ASSERT_TRUE(search);
    EXPECT_FLOAT_EQ(search->size.height, 40.f);
    const auto parts = ui::testing::descendants(*w, "ssh-picker-search");
    const auto glass = std::find_if(parts.begin(), parts.end(), [](const auto& n) { return n.source == "icons/search.svg"; });
    ASSERT_NE(glass, parts.end());
    EXPECT_FLOAT_EQ(glass->bounds.size.width, 15.f);
    const auto field = std::find_if(glass + 1, parts.end(), [&](const auto& n) { return n.depth == glass->depth; });
    ASSERT_NE(field, parts.end());
    EXPECT_FLOAT_EQ(field->bounds.origin.x - glass->bounds.right(), 10.f);

    // Down moves the highlight, typing puts it back on the first row.
    EXPECT_FLOAT_EQ(w->bounds("ssh-picker-sel")->size.height, 34.f);
    const float first = w->bounds("ssh-picker-sel")->origin.y;
    w->press("down down down");
    settle();
    EXPECT_EQ(read().connect_selection, 2u);
    EXPECT_NEAR(w->bounds("ssh-picker-sel")->origin.y - first, 72.0f, 0.5f);
    w->type_text("ops");
    settle();
    EXPECT_EQ(read().connect_selection, 0u);
    EXPECT_EQ(read().filtered_hosts(), std::vector<Uuid>{ops});

    // A click on the row of a host with a live tab opens a second one; the sheet fades out.
    const std::size_t before = read().terminal_tabs.size();
    w->click("ssh-picker-row#0");
    EXPECT_FALSE(read().sheet.has_value());
    EXPECT_EQ(read().closing_sheet, OpenSheet{SshSheet::ConnectionPicker});
    redraw();
    EXPECT_TRUE(w->find("ssh-modal")) << "still fading";
    settle();
    EXPECT_FALSE(w->find("ssh-modal"));
    ASSERT_EQ(read().terminal_tabs.size(), before + 1);
    EXPECT_EQ(read().terminal_tabs.back().host_id, ops);
    EXPECT_EQ(read().active_tab, read().terminal_tabs.back().id);

    // Enter connects the highlighted host.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.new_connection(window, cx);
        return 0;
    });
    settle();
    EXPECT_EQ(read().input(SshField::ConnectFilter).read().content(), "");
    w->type_text("plain");
    w->press("enter");
    EXPECT_FALSE(read().sheet.has_value());
    EXPECT_FALSE(read().closing_sheet.has_value()) << "the keyboard's choice leaves at once";
    ASSERT_EQ(read().terminal_tabs.size(), before + 2);
    EXPECT_EQ(read().terminal_tabs.back().host_id, plain);
}

// Twelve matches: nine rows in view, the rest scrolled; a highlight index past
// the end of a narrowed list is drawn on its last row.
TEST_F(TerminalTabsTest, ConnectPaletteShowsNineRowsAndKeepsTheHighlightOnARow) {
    for (int i = 1; i <= 12; ++i) {
        vault::Host h;
        h.label = "web-" + std::to_string(i);
        h.address = "10.0.0." + std::to_string(i);
        save(h);
    }
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.new_connection(window, cx);
        return 0;
    });
    settle();
    ASSERT_EQ(read().filtered_hosts().size(), 12u);
    const auto list = w->bounds("ssh-picker-list");
    ASSERT_TRUE(list);
    EXPECT_FLOAT_EQ(list->size.height, 9 * 36.f);
    const auto highlight_on = [&](std::size_t selection, std::size_t row) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.connect_selection = selection;
            cx.notify();
            return 0;
        });
        settle();
        const auto sel = w->bounds("ssh-picker-sel");
        const auto at = w->bounds("ssh-picker-row#" + std::to_string(row));
        ASSERT_TRUE(sel && at);
        EXPECT_NEAR(sel->origin.y, at->origin.y, 0.5f) << selection;
    };
    highlight_on(11, 11);
    // "web-1" leaves web-1, web-10, web-11 and web-12.
    w->type_text("web-1");
    settle();
    ASSERT_EQ(read().filtered_hosts().size(), 4u);
    highlight_on(11, 3);
}

TEST_F(TerminalTabsTest, SnippetMenuTypesIntoTheSessionLineByLine) {
    listen();
    vault::Snippet sn;
    sn.label = "sum";
    sn.script = "echo a-$((1+1))\r\necho b-$((2+2))\n";
    const Uuid snippet = save(sn);

    // No session: a toast, nothing typed.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.new_terminal(std::nullopt, "idle", std::nullopt, std::nullopt, window, cx);
        return 0;
    });
    w->click("ssh-snippets-btn");
    settle();
    const std::string row = "term-snip-" + snippet.text();
    EXPECT_EQ(w->text(row), "sumecho a-$((1+1))");
    w->click(row);
    EXPECT_EQ(notices.back(), "Run failed: no connected session");
    EXPECT_FALSE(read().dropdown.has_value());

    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    trust(sshd, "127.0.0.1");
    const std::uint64_t id = open_tab(host_on(sshd, "loop", "127.0.0.1", key_for(sshd)));
    ASSERT_TRUE(wait_status(id, TabStatus::Kind::Connected)) << screen(id);
    redraw();
    w->click("ssh-snippets-btn");
    settle();
    w->click(row);
    // Each line entered as if typed with Enter, the last one once.
    ASSERT_TRUE(wait_screen(id, "\na-2"));
    ASSERT_TRUE(wait_screen(id, "\nb-4"));
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(TerminalTabsTest, EnteringTheTerminalPageFocusesTheActiveTerminal) {
    const std::uint64_t id = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return s.new_terminal(std::nullopt, "one", std::nullopt, std::nullopt, window, cx);
    });
    auto focused = [&] { return tab(id)->terminal.read().focus_handle().is_focused(w->window()); };
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Keychain, cx);
        s.focus_handle.focus(window);
        return 0;
    });
    redraw();
    EXPECT_FALSE(focused());
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Terminal, cx);
        return 0;
    });
    redraw();
    EXPECT_TRUE(focused());

    // Asking for the page already shown gives the terminal the keys back too.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.focus_handle.focus(window);
        cx.notify();
        return 0;
    });
    redraw();
    EXPECT_FALSE(focused());
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Terminal, cx);
        return 0;
    });
    redraw();
    EXPECT_TRUE(focused());
}

// Drawn in the window: labels of 2, 8 and 20 characters make tabs of 120, 152 and 196 px at 0, 122 and 276,
// and the new-tab button follows at 474.
TEST_F(TerminalTabsTest, StripPlacesTabsAndTheNewTabButton) {
    std::vector<std::uint64_t> tabs;
    for (const std::string& name : {std::string("ab"), std::string("abcdefgh"), std::string(20, 'x')}) {
        tabs.push_back(act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            return s.new_terminal(std::nullopt, name, std::nullopt, std::nullopt, window, cx);
        }));
    }
    // The chips grow in from the first frame that draws them.
    settle();
    settle();
    const float origin = w->bounds("ssh-tab-strip")->origin.x;
    const float widths[] = {120, 152, 196}, lefts[] = {0, 122, 276};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto b = w->bounds("ssh-tab#" + std::to_string(tabs[i]));
        ASSERT_TRUE(b) << i;
        EXPECT_NEAR(b->origin.x - origin, lefts[i], 0.5f) << i;
        EXPECT_NEAR(b->size.width, widths[i], 0.5f) << i;
    }
    EXPECT_NEAR(w->bounds("ssh-tab-new")->origin.x - origin, 474, 0.5f);
}

TEST_F(TerminalTabsTest, ClosedTabCollapsesWhereItStoodThenGoes) {
    std::vector<std::uint64_t> tabs;
    for (const char* name : {"one", "two"}) {
        tabs.push_back(act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            return s.new_terminal(std::nullopt, name, std::nullopt, std::nullopt, window, cx);
        }));
    }
    settle();
    const auto strip = *w->bounds("ssh-tab#" + std::to_string(tabs[1]));
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_tab(tabs[1], window, cx);
        return 0;
    });
    redraw();
    const std::string ghost = "ssh-tab-ghost#" + std::to_string(tabs[1]);
    ASSERT_TRUE(w->find(ghost).has_value());
    EXPECT_EQ(w->bounds(ghost)->origin.x, strip.origin.x);
    EXPECT_EQ(w->bounds(ghost)->size.width, terminal_tab_width("two"));
    frame();
    ASSERT_TRUE(w->find(ghost).has_value());
    EXPECT_LT(w->bounds(ghost)->size.width, terminal_tab_width("two"));
    EXPECT_LT(w->find(ghost)->opacity, 1.0f);
    // Frames drawn at 60 Hz: gone within a fifth of a second.
    for (int i = 0; i < 12; ++i) frame();
    EXPECT_TRUE(read().closing_tabs.empty());
    redraw();
    EXPECT_FALSE(w->find(ghost).has_value());

    // The last tab's ghost plays in the strip before the empty state shows.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_tab(tabs[0], window, cx);
        return 0;
    });
    redraw();
    EXPECT_TRUE(w->find("ssh-tab-ghost#" + std::to_string(tabs[0])).has_value());
    EXPECT_FALSE(w->has_text("No open sessions"));
    for (int i = 0; i < 13; ++i) frame();
    EXPECT_TRUE(w->has_text("No open sessions"));
}

TEST_F(SshWorkspaceTest, ATabDragReleasedOutsideTheCardEnds) {
    // The terminal area in a frame with room around it, so the release can miss the card.
    open({1000, 600}, [](SshWorkspace& s, Window& w, Context<SshWorkspace>& c) {
        return AnyElement(div().size_full().p(px(120)).child(s.render_terminal_area(w, c)));
    });
    std::vector<std::uint64_t> tabs;
    for (const char* name : {"one", "two"}) {
        tabs.push_back(act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            return s.new_terminal(std::nullopt, name, std::nullopt, std::nullopt, window, cx);
        }));
    }
    settle();
    const Bounds chip = *w->bounds("ssh-tab#" + std::to_string(tabs[0]));
    const Point from{chip.origin.x + 20, chip.origin.y + chip.size.height / 2};
    w->move_mouse(from);
    w->mouse_down(from);
    w->move_mouse(Point{from.x + 40, from.y}, MouseButton::Left);
    w->move_mouse(Point{from.x + 80, from.y}, MouseButton::Left);
    EXPECT_TRUE(read().tab_drag.dragging);
    w->move_mouse(Point{from.x + 80, 20}, MouseButton::Left);
    w->mouse_up(Point{from.x + 80, 20});
    redraw();
    EXPECT_FALSE(read().tab_drag.dragging);
}

// A right or middle release over the card ends a tab drag while the left button is still held: the tab stops
// following the pointer, the highlight comes back and the left release that follows changes nothing.
TEST_F(TerminalTabsTest, AnyButtonReleasedOverTheCardEndsATabDrag) {
    std::vector<std::uint64_t> tabs;
    for (const char* name : {"one", "two"}) {
        tabs.push_back(act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            return s.new_terminal(std::nullopt, name, std::nullopt, std::nullopt, window, cx);
        }));
    }
    auto chip = [&](std::uint64_t id) { return "ssh-tab#" + std::to_string(id); };
    auto order = [&] {
        std::vector<std::uint64_t> out;
        for (const auto& t : read().terminal_tabs) out.push_back(t.id);
        return out;
    };
    settle();
    const std::vector<std::uint64_t> before = order();
    const Bounds strip = *w->bounds("ssh-tab-strip");
    const Bounds first = *w->bounds(chip(before[0]));
    const Bounds second = *w->bounds(chip(before[1]));
    // Off every chip, still on the card: a middle release over a chip would close it.
    const Point off{strip.right() - 10, strip.center().y};
    for (MouseButton button : {MouseButton::Right, MouseButton::Middle}) {
        SCOPED_TRACE(button == MouseButton::Right ? "right" : "middle");
        // The second tab, a little to the left: not far enough to pass the first.
        const Point from{second.origin.x + 20, second.center().y};
        w->move_mouse(from);
        w->mouse_down(from);
        w->move_mouse(Point{from.x - 10, from.y}, MouseButton::Left);
        w->move_mouse(Point{from.x - 20, from.y}, MouseButton::Left);
        redraw();
        ASSERT_TRUE(read().tab_drag.dragging);
        EXPECT_FALSE(w->find("ssh-tab-ind")) << "the dragged active tab has no highlight";

        w->mouse_down(off, button);
        w->mouse_up(off, button);
        EXPECT_FALSE(read().tab_drag.dragging);
        for (float x = from.x - 30; x >= first.origin.x - 20; x -= 10) w->move_mouse(Point{x, from.y}, MouseButton::Left);
        w->mouse_up(Point{first.origin.x - 20, from.y});
        EXPECT_EQ(order(), before) << "the pointer no longer moves the tab";
        settle();
        EXPECT_TRUE(w->find("ssh-tab-ind")) << w->dump();
        EXPECT_NEAR(w->bounds(chip(before[1]))->origin.x, second.origin.x, 0.5f) << "back in its slot";
    }
}

// The strip's pointer controls, pressed in the window: a chip activates its tab, its close button closes it
// without activating it, a middle release closes, a drag reorders.
TEST_F(TerminalTabsTest, StripChipsActivateCloseAndReorder) {
    std::vector<std::uint64_t> tabs;
    for (const char* name : {"one", "two", "three", "four"}) {
        tabs.push_back(act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            return s.new_terminal(std::nullopt, name, std::nullopt, std::nullopt, window, cx);
        }));
    }
    settle();
    auto chip = [&](std::uint64_t id) { return "ssh-tab#" + std::to_string(id); };
    auto order = [&] {
        std::vector<std::uint64_t> out;
        for (const auto& t : read().terminal_tabs) out.push_back(t.id);
        return out;
    };
    ASSERT_EQ(read().active_tab, tabs[3]);

    w->click(chip(tabs[0]));
    EXPECT_EQ(read().active_tab, tabs[0]);
    EXPECT_TRUE(tab(tabs[0])->terminal.read().focus_handle().is_focused(w->window()));

    // The close button of an inactive tab closes that tab only.
    w->click("ssh-tab-x#" + std::to_string(tabs[1]));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{tabs[0], tabs[2], tabs[3]}));
    EXPECT_EQ(read().active_tab, tabs[0]);

    // A middle press alone does nothing; its release over the chip closes it.
    settle();
    const Point middle = w->bounds(chip(tabs[2]))->center();
    w->mouse_down(middle, MouseButton::Middle);
    EXPECT_EQ(order().size(), 3u);
    w->mouse_up(middle, MouseButton::Middle);
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{tabs[0], tabs[3]}));

    // Dragging the first chip past the second puts it after it.
    settle();
    const Bounds first = *w->bounds(chip(tabs[0]));
    const Bounds second = *w->bounds(chip(tabs[3]));
    const Point from{first.origin.x + 20, first.center().y};
    w->move_mouse(from);
    w->mouse_down(from);
    for (float dx = 10; dx <= second.origin.x + second.size.width - from.x; dx += 10) {
        w->move_mouse(Point{from.x + dx, from.y}, MouseButton::Left);
        redraw();
    }
    EXPECT_TRUE(read().tab_drag.dragging);
    w->mouse_up(Point{second.origin.x + second.size.width, from.y});
    redraw();
    EXPECT_FALSE(read().tab_drag.dragging);
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{tabs[3], tabs[0]}));
}

// "Reconnect" over an ended session connects the tab to the real sshd again; "Live" over a terminal scrolled back
// returns it to its live end.
TEST_F(TerminalTabsTest, ReconnectAndLiveInTheTerminalsCorner) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    trust(sshd, "127.0.0.1");
    const std::uint64_t id = open_tab(host_on(sshd, "loop", "127.0.0.1", key_for(sshd)));
    ASSERT_TRUE(wait_status(id, TabStatus::Kind::Connected)) << screen(id);
    redraw();
    EXPECT_FALSE(w->find("ssh-reconnect").has_value());
    EXPECT_FALSE(w->find("ssh-live").has_value());

    // Enough output to scroll back into, then the wheel over the terminal.
    w->type_text("seq 1 400");
    w->press("enter");
    ASSERT_TRUE(wait_screen(id, "\n400\n"));
    redraw();
    const Bounds body = *w->bounds("ssh-terminal-area");
    w->scroll_wheel(Point{body.center().x, body.center().y + 40}, Point{0, 2000});
    redraw();
    ASSERT_TRUE(tab(id)->terminal.read().model().scrolled_back());
    ASSERT_TRUE(w->find("ssh-live").has_value());
    w->click("ssh-live");
    redraw();
    EXPECT_FALSE(tab(id)->terminal.read().model().scrolled_back());
    EXPECT_FALSE(w->find("ssh-live").has_value());
    EXPECT_TRUE(tab(id)->terminal.read().focus_handle().is_focused(w->window()));

    w->type_text("exit");
    w->press("enter");
    ASSERT_TRUE(wait_screen(id, "[Session ended]"));
    ASSERT_TRUE(wait_status(id, TabStatus::Kind::Disconnected));
    redraw();
    ASSERT_TRUE(w->find("ssh-reconnect").has_value());
    const std::uint64_t generation = tab(id)->generation;
    w->click("ssh-reconnect");
    EXPECT_EQ(read().terminal_tabs.size(), 1u) << "the same tab connects again";
    ASSERT_TRUE(wait_status(id, TabStatus::Kind::Connected)) << screen(id);
    EXPECT_GT(tab(id)->generation, generation);
    redraw();
    w->type_text("echo again-$((3*3))");
    w->press("enter");
    ASSERT_TRUE(wait_screen(id, "\nagain-9"));
}

// The answer buttons of a keyboard-interactive round: "Continue" sends the typed answer, "Disconnect" closes the
// tab; a press beside the sheet changes nothing.
TEST_F(TerminalTabsTest, PromptButtonsAnswerAndTheBackdropHoldsTheQuestion) {
    ssh::test::ScriptedServer server({"", {{"Code: ", false, "c1"}}, false, true});
    if (!server.ok()) GTEST_SKIP() << "no scripted server";
    const ssh::HostSpec spec = server.spec({});
    for (const auto& kh : spec.known_host_keys)
        save(vault::KnownHost{kh.host, kh.key_type, kh.public_key, kh.fingerprint, std::nullopt});
    vault::Host h;
    h.label = "scripted";
    h.address = "127.0.0.1";
    h.port = server.port();
    h.username = "kelmo";
    const Uuid host = save(h);

    const std::uint64_t id = open_tab(host);
    ASSERT_TRUE(t->run_until([&] { return tab(id) && tab(id)->auth_prompt.has_value(); }, 30s)) << screen(id);
    redraw();
    redraw();
    w->mouse_down(Point{8, 8});
    w->mouse_up(Point{8, 8});
    redraw();
    EXPECT_TRUE(tab(id)->auth_prompt.has_value()) << "the backdrop does not dismiss the question";
    EXPECT_TRUE(w->find("ssh-session-sheet").has_value());
    w->type_text("c1");
    w->click("prompt-ok");
    EXPECT_FALSE(tab(id)->auth_prompt.has_value());
    ASSERT_TRUE(wait_screen(id, "scripted-ok"));
    EXPECT_EQ(server.received(), std::vector<std::string>{"c1"});

    const std::uint64_t second = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        return *s.connect_host(host, true, std::nullopt, window, cx).second;
    });
    ASSERT_TRUE(t->run_until([&] { return tab(second) && tab(second)->auth_prompt.has_value(); }, 30s));
    redraw();
    redraw();
    w->click("prompt-cancel");
    EXPECT_EQ(tab(second), nullptr);
    EXPECT_NE(tab(id), nullptr);
}

}  // namespace
}  // namespace kelmo::app::test
