// The organisation's certificate authority against OpenSSH: the key the
// authority page copies, trusted by sshd, lets in a certificate the service
// issued, through our SSH library and through the ssh program.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ssh/org/org_loading.h"
#include "ssh/sshd_fixture.h"
#include "ssh/test_helpers.h"
#include "ssh_fixture.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"
#include "vault/sync_pass.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using ssh::test::read_file;
using ssh::test::run_program;
using ssh::test::write_file;

// Follows one certificate from the vault service to a real login. The owner creates the
// organisation, confirms the member and saves a policy; the member's window then supplies the
// authority key, which is written where sshd looks for it, and only after that does the member
// request a certificate and log in. The same logins are tried without the certificate to show that
// it makes the difference. A separate test runs the copied set-up lines in a shell, with no window
// or service.
constexpr const char* kPassword = "correct-horse-battery";

class OrgCertificateTest : public SshWorkspaceTest {
protected:
    std::shared_ptr<vault::Vault> device(const std::string& name) {
        auto v = std::make_shared<vault::Vault>(*vault::Vault::open(dir / name, {service.ca_pem()}));
        auto r = vault::register_blocking(*v, service.url(), name, name + "@example.org", kPassword);
        EXPECT_TRUE(r) << (r ? "" : r.error().chain());
        return v;
    }
    kelmo::test::VaultService service;
};

TEST_F(OrgCertificateTest, IssuedCertificateLogsIntoSshd) {
    ssh::test::Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto owner = device("olga"), member = device("mia");
    auto org = vault::create_org_blocking(*owner, "Acme");
    ASSERT_TRUE(org) << org.error().chain();
    auto invite = vault::invite_member_blocking(*owner, org->id, "mia@example.org", vault::OrgRole::Member);
    ASSERT_TRUE(invite);
    ASSERT_TRUE(vault::accept_invite_blocking(*member, service.url() + "/invite/" + invite->token));
    // std::get throws unless the member's vault is unlocked. The owner needs the member's user id
    // and key fingerprint to confirm the membership.
    const auto me = std::get<vault::StatusUnlocked>(member->status());
    ASSERT_TRUE(vault::confirm_member_blocking(*owner, org->id, me.user_id, me.key_fingerprint));
    vault::api::AccessPolicy policy;
    policy.org_id = org->id;
    policy.name = "loopback";
    policy.roles = {vault::OrgRole::Member};
    policy.principals = {sshd.user()};
    policy.host_patterns = {"127.0.0.*"};
    policy.max_ttl_secs = 3600;
    ASSERT_TRUE(vault::save_policy_blocking(*owner, policy));

    // The member's authority page: "ca-copy" puts the key sshd is to trust on the clipboard.
    open({1440, 900});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault = member;
        s.reload_from_vault();
        s.view = SshView::Authority;
        return 0;
    });
    redraw();
    // An error ends the wait as well as a key does, so a failed load shows its message in the
    // assertion below instead of using up the 60 seconds.
    ASSERT_TRUE(t->run_until(
        [&] {
            const auto* o = find_org_state(read());
            return o && (o->ca_public_key || o->ca_error) && !o->org_loading;
        },
        std::chrono::seconds(60)));
    settle();
    ASSERT_TRUE(read().account->org.ca_public_key) << read().account->org.ca_error.value_or("");
    w->click("ca-copy");
    const std::string ca = t->clipboard().read_text().value_or("");
    // rfind with position 0 tests for a prefix: it gives 0 only if the text starts with the key
    // type.
    ASSERT_EQ(ca.rfind("ssh-ed25519 ", 0), 0u) << ca;
    write_file(sshd.dir() + "/ca.pub", ca + "\n");  // the file TrustedUserCAKeys names, now only the organisation's

    const std::string key = sshd.dir() + "/org_member";
    // Made without a passphrase, so that neither client has to ask for one. The private half stays
    // here; the service gets only the .pub text.
    ASSERT_EQ(run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "mia", "-f", key}).status, 0);
    auto cert = vault::issue_certificate_blocking(*member, org->id, read_file(key + ".pub"), sshd.user(), "127.0.0.1");
    ASSERT_TRUE(cert) << cert.error().chain();
    write_file(key + "-cert.pub", cert->certificate + "\n");

    // Through our SSH library: the key alone is not authorised, its certificate is.
    ssh::KeyCredential with_cert{read_file(key), std::nullopt, cert->certificate};
    auto run = ssh::test::exec(sshd.spec({with_cert}), "echo in");
    // Two things can go wrong: no result at all, or a result that holds an error. The message
    // tells them apart.
    ASSERT_TRUE(run.result && run.result->ok()) << (run.result ? run.result->error().chain() : "no result");
    EXPECT_EQ(run.out, "in\n");
    ssh::KeyCredential bare{read_file(key), std::nullopt, std::nullopt};
    auto refused = ssh::test::exec(sshd.spec({bare}), "true");
    // A result has to exist, so that a run which never answered does not count as a refusal.
    ASSERT_TRUE(refused.result);
    EXPECT_FALSE(refused.result->ok());

    // Through OpenSSH's own client.
    auto ssh_with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"ssh", "-F", "/dev/null", "-i", key, "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                                      "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                                      "GlobalKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-p",
                                      std::to_string(sshd.port())};
        // The extra options go before the destination, because ssh takes what follows the host as
        // the remote command.
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {sshd.user() + "@127.0.0.1", "echo", "ssh-in"});
        return run_program(args);
    };
    const auto by_ssh = ssh_with({"-o", "CertificateFile=" + key + "-cert.pub"});
    EXPECT_EQ(by_ssh.status, 0) << by_ssh.output;
    EXPECT_NE(by_ssh.output.find("ssh-in"), std::string::npos) << by_ssh.output;
    std::filesystem::remove(key + "-cert.pub");  // ssh also looks beside the key
    EXPECT_NE(ssh_with({}).status, 0);

    // ssh-keygen reads the principals, serial and validity the service reported.
    write_file(key + "-cert.pub", cert->certificate + "\n");
    const std::string listed = run_program({"ssh-keygen", "-L", "-f", key + "-cert.pub"}).output;
    EXPECT_NE(listed.find("Serial: " + std::to_string(cert->serial)), std::string::npos) << listed;
    // ssh-keygen prints each principal on an indented line of its own. The line breaks on both
    // sides pin the full name, so a longer one that merely contains it does not match.
    EXPECT_NE(listed.find("Principals: \n                " + sshd.user() + "\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Valid: from "), std::string::npos) << listed;
    EXPECT_EQ(cert->principals, std::vector<std::string>{sshd.user()});
    // Measured from the certificate's own start, so a start set 300 seconds back adds to the hour:
    // at most 3900 seconds.
    const auto lifetime = cert->valid_before - cert->valid_after;
    EXPECT_GT(lifetime, std::chrono::seconds(0));
    EXPECT_LE(lifetime, std::chrono::seconds(3600 + 300));  // the policy's hour (a back-dated start at most)

    // A login or host the policy does not name is refused by the service.
    const std::pair<std::string, std::string> outside_cases[] = {{"not-" + sshd.user(), "127.0.0.1"},
                                                                 {sshd.user(), "db.example.org"}};
    for (const auto& [login, host] : outside_cases) {
        auto outside = vault::issue_certificate_blocking(*member, org->id, read_file(key + ".pub"), login, host);
        ASSERT_FALSE(outside) << login << " " << host;
        EXPECT_EQ(outside.error().message(), "No access policy allows this certificate.");
    }
}

// The set-up lines the authority page copies, run by a shell with a stand-in
// sudo that writes under a temporary folder.
TEST(OrgCertificate, SetupSnippetStoresTheKeyIntact) {
    ssh::test::TempDir root;
    const std::string r = root.path();
    std::filesystem::create_directories(r + "/bin");
    std::filesystem::create_directories(r + "/etc/ssh");
    // Logs a systemctl call instead of running it and sends tee's output under $ROOT, appending if
    // -a is given. Any other command exits with 9, so the snippet cannot reach past these two
    // through sudo.
    write_file(r + "/bin/sudo",
               "#!/bin/sh\n"
               "if [ \"$1\" = systemctl ]; then echo \"$*\" >> \"$ROOT/systemctl\"; exit 0; fi\n"
               "[ \"$1\" = tee ] || exit 9\n"
               "shift\n"
               "if [ \"$1\" = -a ]; then exec tee -a \"$ROOT$2\" > /dev/null; fi\n"
               "exec tee \"$ROOT$1\" > /dev/null\n");
    std::filesystem::permissions(r + "/bin/sudo", std::filesystem::perms::owner_all);
    // The blanks and the apostrophe in the comment are the point: an apostrophe would end a
    // single-quoted shell string unless the snippet escapes it.
    const std::string key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHf7Tz2LpQw9Xe4NcRb6YuJm1Kd8Gs3Va5Oi0Ey7WnBq o'brien's ca";
    // An existing setting has to survive, which shows that the snippet appends to the file and
    // does not replace it.
    write_file(r + "/etc/ssh/sshd_config", "Port 22\n");
    // The temporary bin folder comes first in PATH, so `sudo` finds the script above, which reads
    // ROOT from the environment.
    const auto ran = run_program({"/bin/sh", "-c", ca_setup_snippet(key)},
                                 {"PATH=" + r + "/bin:/usr/bin:/bin", "ROOT=" + r});
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(read_file(r + "/etc/ssh/kelmo_ca.pub"), key + "\n");
    EXPECT_EQ(read_file(r + "/etc/ssh/sshd_config"), "Port 22\nTrustedUserCAKeys /etc/ssh/kelmo_ca.pub\n");
    // The script adds one line per call, so an exact match also shows that sshd is reloaded just
    // once.
    EXPECT_EQ(read_file(r + "/systemctl"), "systemctl reload sshd\n");
}

}  // namespace
}  // namespace kelmo::app::test
