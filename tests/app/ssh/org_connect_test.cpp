// A host set to sign in with the organisation's certificate, opened from the
// host list in a terminal tab, against a real sshd that trusts only the
// organisation's authority (its key alone is not authorised): the workspace
// asks the test vault service for the certificate and the session connects.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/terminal/connect_trail.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/tunnels/tunnel_run.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"
#include "support/gate.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
using ssh::test::read_file;
using ssh::test::run_program;
using ssh::test::Sshd;
using ssh::test::write_file;

class OrgConnectTest : public SshWorkspaceTest {
protected:
    void TearDown() override {
        notices_sub = Subscription();  // before the app goes
        SshWorkspaceTest::TearDown();
    }
    std::shared_ptr<vault::Vault> registered(const std::string& name) {
        auto v = std::make_shared<vault::Vault>(*vault::Vault::open(dir / name, {service.ca_pem()}));
        auto r = vault::register_blocking(*v, service.url(), name, name + "@example.org", "correct-horse-battery");
        EXPECT_TRUE(r) << (r ? "" : r.error().chain());
        return v;
    }
    const TerminalTab* only_tab() { return read().terminal_tabs.size() == 1 ? &read().terminal_tabs.front() : nullptr; }
    std::string screen() {
        const TerminalTab* tab = only_tab();
        if (!tab) return {};
        const auto& vt = tab->terminal.read().model().vt();
        std::string out;
        for (std::uint16_t r = 0; r < vt.rows(); ++r) out += vt.row_text(r) + "\n";
        return out;
    }
    struct OrgTrust {
        std::string key_file;
        vault::Uuid policy;
    };
    // The organisation lets `role` sign in to 127.0.0.* as sshd's user, and sshd trusts its authority and
    // nothing else for the key made here (`comment` names it): the key file's path and the policy's id.
    OrgTrust trust_org_authority(Sshd& sshd, vault::Vault& owner, const vault::Uuid& org, vault::OrgRole role,
                                    const char* comment) {
        vault::api::AccessPolicy policy;
        policy.org_id = org;
        policy.name = "loopback";
        policy.roles = {role};
        policy.principals = {sshd.user()};
        policy.host_patterns = {"127.0.0.*"};
        policy.max_ttl_secs = 3600;
        auto saved_policy = vault::save_policy_blocking(owner, policy);
        EXPECT_TRUE(saved_policy) << (saved_policy ? "" : saved_policy.error().chain());
        auto ca = vault::fetch_org_ca_key_blocking(owner, org);
        EXPECT_TRUE(ca) << (ca ? "" : ca.error().chain());
        if (ca) write_file(sshd.dir() + "/ca.pub", *ca + "\n");
        const std::string key_file = sshd.dir() + "/org_only";
        EXPECT_EQ(run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", key_file}).status, 0);
        return {key_file, saved_policy ? saved_policy->id : vault::Uuid{}};
    }
    // The window on `v` with its organisations loaded; its toasts go to `notices`.
    bool open_with_organisations(std::shared_ptr<vault::Vault> v) {
        open({1440, 900});
        notices_sub = t->app().subscribe_raw(
            ws.id(), typeid(SshNotice), [this](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); });
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.vault = v;
            s.reload_from_vault();
            load_organizations(s, cx);
            return 0;
        });
        return t->run_until(
            [&] {
                const OrgState* o = find_org_state(read());
                return o && !o->orgs_loading && !o->orgs.empty();
            },
            60s);
    }
    // The key of `key_file` and sshd's host key, stored; the key's id.
    vault::Uuid save_org_key_and_host_key(Sshd& sshd, const std::string& key_file) {
        vault::SshKey key;
        key.label = "org key";
        key.private_key = read_file(key_file);
        key.public_key = read_file(key_file + ".pub");
        const vault::Uuid key_id = save(key);
        auto kh = sshd.known_host();
        save(vault::KnownHost{ssh::target_label("127.0.0.1", sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
        return key_id;
    }
    // A tunnel through a host that signs in with the organisation's certificate, sshd trusting only the
    // organisation's authority; the window open on the owner's vault.
    struct SignedTunnel {
        std::shared_ptr<vault::Vault> owner;
        vault::Uuid org, policy, id;
    };
    SignedTunnel signed_tunnel(Sshd& sshd) {
        SignedTunnel out;
        out.owner = registered("olga");
        auto org = vault::create_org_blocking(*out.owner, "Acme");
        EXPECT_TRUE(org) << org.error().chain();
        if (!org) return out;
        out.org = org->id;
        const OrgTrust trust = trust_org_authority(sshd, *out.owner, org->id, vault::OrgRole::Owner, "olga");
        out.policy = trust.policy;
        EXPECT_TRUE(open_with_organisations(out.owner));
        vault::Host h;
        h.label = "signed";
        h.address = "127.0.0.1";
        h.port = sshd.port();
        h.username = sshd.user();
        h.key = save_org_key_and_host_key(sshd, trust.key_file);
        h.use_org_certificate = true;
        const vault::Uuid host = save(h);
        out.id = save(vault::PortForward{"db", vault::ForwardKind::Local, host, "", 0, "127.0.0.1", sshd.port(), false});
        return out;
    }
    const TunnelRun* run_of(const vault::Uuid& id) { return find_tunnel_run(read(), id); }
    void launch(const vault::Uuid& id) {
        notices.clear();
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            launch_tunnel(s, id, cx);
            return 0;
        });
    }
    void stop(const vault::Uuid& id) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            stop_tunnel(s, id, cx);
            return 0;
        });
    }
    bool tasks_done() {
        return read().outcomes_awaited == 0;
    }
    std::vector<std::string> notices;
    Subscription notices_sub;
    kelmo::test::VaultService service;
};

// A tunnel to a host that signs in with the organisation's certificate: the certificate is fetched before the
// forward starts, its failures name the step, and a stop while it is fetched leaves nothing running.
TEST_F(OrgConnectTest, TunnelFetchesItsCertificateFirst) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto owner = registered("olga");
    auto org = vault::create_org_blocking(*owner, "Acme");
    ASSERT_TRUE(org) << org.error().chain();
    const OrgTrust trust = trust_org_authority(sshd, *owner, org->id, vault::OrgRole::Owner, "olga");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(open_with_organisations(owner));
    const vault::Uuid key_id = save_org_key_and_host_key(sshd, trust.key_file);
    vault::Host h;
    h.label = "signed";
    h.address = "127.0.0.1";
    h.port = sshd.port();
    h.username = sshd.user();
    h.key = key_id;
    h.use_org_certificate = true;
    const vault::Uuid host = save(h);
    const vault::Uuid id = save(vault::PortForward{"db", vault::ForwardKind::Local, host, "", 0, "127.0.0.1", sshd.port(), false});
    const auto run = [&]() { return find_tunnel_run(read(), id); };
    const auto launch = [&] {
        notices.clear();
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            launch_tunnel(s, id, cx);
            return 0;
        });
    };
    const auto stop = [&] {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            stop_tunnel(s, id, cx);
            return 0;
        });
    };

    // Signed by the authority, the key alone being unknown to the server, the forward comes up.
    launch();
    ASSERT_TRUE(t->run_until([&] { return run() && run()->status == TunnelStatus::Forwarding; }, 60s))
        << (run() ? run()->ended_text : "no run") << testing::PrintToString(notices);
    EXPECT_TRUE(notices.empty()) << notices.front();
    stop();

    // Stopped while the certificate is fetched: nothing comes back to life when it arrives.
    launch();
    ASSERT_TRUE(run());
    stop();
    EXPECT_FALSE(run());
    ASSERT_TRUE(t->run_until(
        [&] { return read().outcomes_awaited == 0; }, 60s));
    t->run_until_parked();
    EXPECT_FALSE(run());
    EXPECT_TRUE(notices.empty()) << notices.front();

    // The authority refuses without a policy; with no vault open nothing is asked. Each names the step.
    // The item leaves the list while its certificate is asked for: the toast still names it.
    ASSERT_TRUE(vault::delete_policy_blocking(*owner, trust.policy));
    launch();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        std::erase_if(s.items, [&](const auto& entry) { return entry.first == id; });
        return 0;
    });
    ASSERT_TRUE(t->run_until([&] { return !notices.empty(); }, 60s));
    EXPECT_EQ(notices[0].rfind("Starting db failed: certificate request: ", 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find("No access policy allows this certificate."), std::string::npos) << notices[0];
    ASSERT_TRUE(run());
    EXPECT_EQ(run()->status, TunnelStatus::Ended);
    EXPECT_EQ(run()->error, std::optional<std::string>(notices[0].substr(std::string("Starting db failed: ").size())));

    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.reload_from_vault();
        s.vault.reset();
        return 0;
    });
    ASSERT_TRUE(find_tunnel(read(), id));
    launch();
    EXPECT_EQ(notices, std::vector<std::string>{"Starting db failed: certificate request: the vault isn't open"});
    ASSERT_TRUE(run());
    EXPECT_EQ(run()->status, TunnelStatus::Ended);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        dispose_tunnel_runs(s);
        return 0;
    });
}

// Stopped and launched again while the first launch's certificate is still being issued: that late step belongs
// to no run. Whether the authority signs it or refuses it, the newer run keeps its forward and its state, and no
// toast speaks of the abandoned launch.
TEST_F(OrgConnectTest, ALateCertificateLeavesTheNewerRunAlone) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    const SignedTunnel tunnel = signed_tunnel(sshd);
    ASSERT_FALSE(HasFailure());
    const std::string issue = "/api/v1/orgs/" + tunnel.org.text() + "/certificates";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "signed");
        auto gate = std::make_shared<kelmo::test::Gate>();
        auto held = std::make_shared<std::atomic<int>>(0);
        service.before_answer("POST", issue, [gate, held] {
            ++*held;
            const auto give_up = std::chrono::steady_clock::now() + 60s;
            gate->wait([give_up] { return std::chrono::steady_clock::now() > give_up; });
        });
        launch(tunnel.id);
        ASSERT_TRUE(t->run_until([&] { return held->load() == 1; }, 30s)) << "the first certificate is asked for";
        stop(tunnel.id);
        launch(tunnel.id);
        // Up once it listens: the session can report itself up a moment before the listener does.
        ASSERT_TRUE(t->run_until(
            [&] {
                const TunnelRun* r = run_of(tunnel.id);
                return r && r->status == TunnelStatus::Forwarding && r->listen;
            },
            60s))
            << (run_of(tunnel.id) ? run_of(tunnel.id)->ended_text : "no run") << testing::PrintToString(notices);
        const std::optional<std::string> listen = run_of(tunnel.id)->listen;
        if (refused) {
            ASSERT_TRUE(vault::delete_policy_blocking(*tunnel.owner, tunnel.policy));
        }
        gate->open();
        ASSERT_TRUE(t->run_until([&] { return tasks_done(); }, 60s));
        t->run_until_parked();
        const TunnelRun* run = run_of(tunnel.id);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, TunnelStatus::Forwarding) << run->ended_text;
        EXPECT_EQ(run->listen, listen) << "the same forward";
        EXPECT_FALSE(run->error);
        EXPECT_TRUE(notices.empty()) << notices.front();
        stop(tunnel.id);
    }
}

// A terminal tab closed by its close button while the authority still signs its key: once the certificate
// arrives nothing dials the host (sshd, which logs every connection, sees none), and once the authority
// refuses it no toast speaks of the tab that is gone.
TEST_F(OrgConnectTest, ATabClosedDuringItsCertificateStepDialsNobody) {
    Sshd sshd(Sshd::Options{{"LogLevel VERBOSE"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    const SignedTunnel signed_host = signed_tunnel(sshd);  // its host signs in with the organisation's certificate
    ASSERT_FALSE(HasFailure());
    settle();
    const auto connections = [&] {
        const std::string log = read_file(sshd.dir() + "/sshd.log");
        std::size_t n = 0;
        for (auto at = log.find("Connection from"); at != std::string::npos; at = log.find("Connection from", at + 1)) ++n;
        return n;
    };
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "signed");
        auto gate = std::make_shared<kelmo::test::Gate>();
        auto held = std::make_shared<std::atomic<int>>(0);
        service.before_answer("POST", "/api/v1/orgs/" + signed_host.org.text() + "/certificates", [gate, held] {
            ++*held;
            const auto give_up = std::chrono::steady_clock::now() + 60s;
            gate->wait([give_up] { return std::chrono::steady_clock::now() > give_up; });
        });
        w->click("ssh-host-row#0", 2);
        ASSERT_TRUE(only_tab());
        ASSERT_TRUE(t->run_until([&] { return held->load() == 1; }, 30s)) << "the certificate is asked for";
        EXPECT_EQ(only_tab()->status.kind, TabStatus::Kind::Authenticating);
        const std::size_t before = connections();
        settle();  // the tab's chip grown in
        w->click("ssh-tab-x#" + std::to_string(only_tab()->id));
        EXPECT_TRUE(read().terminal_tabs.empty());
        if (refused) {
            ASSERT_TRUE(vault::delete_policy_blocking(*signed_host.owner, signed_host.policy));
        }
        gate->open();
        ASSERT_TRUE(t->run_until([&] { return tasks_done(); }, 60s));
        t->run_until_parked();
        // Time enough for a dial to reach the log.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(connections(), before);
        EXPECT_TRUE(read().terminal_tabs.empty());
        EXPECT_TRUE(notices.empty()) << notices.front();
        act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.show_view(SshView::Hosts, cx);
            return 0;
        });
        settle();
    }
}

TEST_F(OrgConnectTest, HostWithOrgCertificateConnectsThroughTheTerminalTab) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto owner = registered("olga"), member = registered("mia");
    auto org = vault::create_org_blocking(*owner, "Acme");
    ASSERT_TRUE(org) << org.error().chain();
    auto invite = vault::invite_member_blocking(*owner, org->id, "mia@example.org", vault::OrgRole::Member);
    ASSERT_TRUE(invite);
    ASSERT_TRUE(vault::accept_invite_blocking(*member, service.url() + "/invite/" + invite->token));
    const auto me = std::get<vault::StatusUnlocked>(member->status());
    ASSERT_TRUE(vault::confirm_member_blocking(*owner, org->id, me.user_id, me.key_fingerprint));
    const OrgTrust trust = trust_org_authority(sshd, *owner, org->id, vault::OrgRole::Member, "mia");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(open_with_organisations(member));
    const vault::Uuid key_id = save_org_key_and_host_key(sshd, trust.key_file);
    const auto host_with = [&](const char* label, bool certificate) {
        vault::Host h;
        h.label = label;
        h.address = "127.0.0.1";
        h.port = sshd.port();
        h.username = sshd.user();
        h.key = key_id;
        h.use_org_certificate = certificate;
        return save(h);
    };
    host_with("signed", true);
    settle();

    // A double click on the host's row connects it in a terminal tab.
    w->click("ssh-host-row#0", 2);
    ASSERT_TRUE(only_tab());
    ASSERT_TRUE(t->run_until([&] { return only_tab() && only_tab()->status.kind == TabStatus::Kind::Connected; }, 60s))
        << screen() << (notices.empty() ? "" : notices.back());
    // The tab showed it was authenticating while the authority signed, before the session's own phases.
    const auto* trail = read().extras.find<ConnectTrail>();
    ASSERT_TRUE(trail && trail->stages.contains(only_tab()->id));
    ASSERT_FALSE(trail->stages.at(only_tab()->id).empty());
    EXPECT_EQ(trail->stages.at(only_tab()->id).front(), TabStatus::Kind::Authenticating);
    EXPECT_TRUE(notices.empty()) << notices.front();
    // The shell is the server's: what is typed comes back.
    w->type_text("echo via-$((40+2))\r");
    ASSERT_TRUE(t->run_until([&] { return screen().find("via-42") != std::string::npos; }, 30s)) << screen();

    // The same key without the certificate is refused by the server.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.terminal_tabs.clear();
        s.show_view(SshView::Hosts, cx);
        return 0;
    });
    host_with("bare", false);
    settle();
    w->click("ssh-host-row#0", 2);  // "bare" sorts first
    ASSERT_TRUE(only_tab());
    EXPECT_EQ(only_tab()->label, "bare");
    ASSERT_TRUE(t->run_until([&] { return only_tab() && only_tab()->status.kind == TabStatus::Kind::Disconnected; }, 60s))
        << screen();

    // Without a policy the authority refuses; then with no vault open. Each ends the tab with the reason.
    ASSERT_TRUE(vault::delete_policy_blocking(*owner, trust.policy));
    const auto connect_signed = [&] {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.terminal_tabs.clear();
            s.show_view(SshView::Hosts, cx);
            return 0;
        });
        settle();
        notices.clear();
        w->click("ssh-host-row#1", 2);  // "signed"
        EXPECT_TRUE(only_tab() && only_tab()->label == "signed");
        EXPECT_TRUE(t->run_until(
            [&] { return only_tab() && only_tab()->status.kind == TabStatus::Kind::Disconnected && !notices.empty(); },
            60s))
            << screen();
    };
    connect_signed();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("Certificate request failed: ", 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find("No access policy allows this certificate."), std::string::npos) << notices[0];
    ASSERT_TRUE(only_tab());
    EXPECT_EQ(only_tab()->status.text, "certificate: " + notices[0].substr(28));
    EXPECT_NE(screen().find("certificate: "), std::string::npos) << screen();

    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault.reset();
        return 0;
    });
    connect_signed();
    EXPECT_EQ(notices, std::vector<std::string>{"Certificate request failed: the vault isn't open"});
    ASSERT_TRUE(only_tab());
    EXPECT_EQ(only_tab()->status.text, "certificate: the vault isn't open");
}

}  // namespace
}  // namespace kelmo::app::test
