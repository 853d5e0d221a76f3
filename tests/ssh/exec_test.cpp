/*
 * Runs commands over SSH against an sshd fixture and checks what comes back: exit status, standard
 * output, standard error and the exact error text. A test takes a spec from the fixture, adds
 * credentials or changes known host keys, and passes it to exec(), whose result is either an
 * optional exit status or an error. Successful logins cover plain keys, certificates and agent
 * identities, while refused ones compare the whole message, so a change of its wording has to be
 * made here too. Keys, certificates and a known_hosts file made along the way are written into the
 * fixture's directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ssh/client_config.h"
#include "ssh/import/known_hosts_import.h"
#include "ssh/key_material.h"
#include "ssh/sshd_fixture.h"
#include "ssh/test_helpers.h"

namespace kelmo::ssh::test {
namespace {

// Only the private key is filled in. The certificate tests put theirs in the third field, so a
// credential from here offers the bare key.
KeyCredential key_of(const Sshd& sshd, const std::string& name) {
    return KeyCredential{sshd.private_key(name), std::nullopt, std::nullopt};
}

// Gets the expected fingerprint from ssh-keygen rather than from the library under test, so the
// two are computed independently.
std::string fingerprint_of(const std::string& pub_path) {
    // "256 SHA256:... comment (ED25519)"
    auto r = run_program({"ssh-keygen", "-l", "-f", pub_path});
    // For "256 SHA256:abc me (ED25519)" the start is 4 and the next space is at 14, which gives
    // "SHA256:abc", prefix included, as the error messages print it.
    auto b = r.output.find("SHA256:");
    return r.output.substr(b, r.output.find(' ', b) - b);
}

// A command that exits with 3 is still a successful run: ok() says that the command was carried
// out, and the value holds its status. The two output streams must arrive apart, each with its own
// text.
TEST(SshExec, StatusStdoutAndStderrWithEachKeyKind) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    for (const char* name : {"ed25519", "rsa"}) {
        SCOPED_TRACE(name);
        auto run = exec(sshd.spec({key_of(sshd, name)}), "echo out; echo err >&2; exit 3");
        ASSERT_TRUE(run.result.has_value());
        ASSERT_TRUE(run.result->ok()) << run.result->error().chain();
        EXPECT_EQ(run.result->value(), std::optional<uint32_t>(3));
        EXPECT_EQ(run.out, "out\n");
        EXPECT_EQ(run.err, "err\n");
    }
}

// What the client offers in the handshake, as the server reads it: the lists the client configuration
// gives (less what libssh 0.10 lacks), with the key-exchange markers libssh adds itself at their end.
TEST(SshExec, TheHandshakeOffersTheClientConfiguration) {
    // The proposals are read from sshd's "debug2:" lines, which it writes only at a raised log
    // level.
    Sshd sshd(Sshd::Options{{"LogLevel DEBUG3"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({key_of(sshd, "ed25519")});
    auto run = exec(spec, "true");
    ASSERT_TRUE(run.result && run.result->ok()) << (run.result ? run.result->error().chain() : "no result");
    const std::string log = read_file(sshd.dir() + "/sshd.log");
    // The server logs its own proposal with the same labels, so the search for a list has to start
    // at the client's section. Searching from the start of the log could compare the server's list
    // instead.
    const auto peer = log.find("peer client KEXINIT proposal");
    ASSERT_NE(peer, std::string::npos) << log;
    // "debug2: {what}: {list}" after the peer's proposal.
    const auto offered = [&](const std::string& what) {
        const std::string key = "debug2: " + what + ": ";
        const auto at = log.find(key, peer);
        // A list that was not logged becomes a visible word, so the comparison fails with readable
        // text instead of working from an invalid position.
        if (at == std::string::npos) return std::string("(none)");
        const auto from = at + key.size();
        std::string list = log.substr(from, log.find('\n', from) - from);
        // Lines logged before authentication can end in " [preauth]", which is not part of the
        // list. "a,b [preauth]" is cut to "a,b".
        if (const auto tail = list.find(" [preauth]"); tail != std::string::npos) list.resize(tail);
        return list;
    };
    const auto cfg = client_config(spec, 0);
    EXPECT_EQ(offered("KEX algorithms"), join(cfg->kex, ",") + ",ext-info-c,kex-strict-c-v00@openssh.com");
    EXPECT_EQ(offered("host key algorithms"), join(cfg->host_keys, ","));
    // One configured cipher list serves both directions, so client-to-server and server-to-client
    // are compared with the same value.
    EXPECT_EQ(offered("ciphers ctos"), join(cfg->ciphers, ","));
    EXPECT_EQ(offered("ciphers stoc"), join(cfg->ciphers, ","));
    EXPECT_EQ(offered("MACs ctos"), join(cfg->macs, ","));
    EXPECT_EQ(offered("compression ctos"), join(cfg->compression, ","));
}

TEST(SshExec, StdinEnvAndLargeOutput) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({key_of(sshd, "ed25519")});
    // The command prints only the first variable. The second is there to show that a variable
    // which has no effect on the output does not fail the run either.
    spec.env = {{"KELMO_A", "one"}, {"NOT_ACCEPTED", "x"}};
    std::string input(100000, 'x');
    // wc prints its count only at the end of its input, so the run gets past it only if the end of
    // stdin is passed on after the 100000 bytes. The 3000000 zero bytes that follow are turned
    // into "y" to make a large output.
    auto run = exec(spec, "printf %s \"$KELMO_A\"; wc -c; head -c 3000000 /dev/zero | tr '\\0' y", input);
    ASSERT_TRUE(run.result && run.result->ok()) << (run.result ? run.result->error().chain() : "no result");
    EXPECT_EQ(run.result->value(), std::optional<uint32_t>(0));
    ASSERT_GE(run.out.size(), 3000000u);
    // The head is "one" (3 bytes) plus "100000" and a newline (7 bytes), 10 in all. A lost
    // variable or a short input would change it, and the size check below then covers the bulk.
    EXPECT_EQ(run.out.substr(0, 10), "one100000\n");
    EXPECT_EQ(run.out.size(), 10u + 3000000u);
}

// Input a command does not read all of fails the run with why; what it wrote first still arrives.
TEST(SshExec, InputTheCommandLeavesUnreadFailsWithWhy) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({key_of(sshd, "ed25519")});
    // 8 << 20 is 8388608 bytes, and the command reads none of them. The size matters: a small
    // input could be sent in full before the shell exits, and then there would be nothing to
    // report.
    auto run = exec(spec, "echo before; exit 4", std::string(8u << 20, 'x'));
    ASSERT_TRUE(run.result.has_value());
    // The command's own status 4 is not what the caller gets here, since the unsent input turns
    // the whole result into an error.
    ASSERT_FALSE(run.result->ok());
    EXPECT_EQ(run.result->error().message(), "Could not send input: the channel was closed before all of it was read");
    EXPECT_EQ(run.out, "before\n");
}

TEST(SshExec, SilentCommandAndSignal) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({key_of(sshd, "ed25519")});
    auto quiet = exec(spec, "true");
    ASSERT_TRUE(quiet.result && quiet.result->ok());
    // No output must mean no chunk at all, not one empty chunk.
    EXPECT_TRUE(quiet.chunks.empty());
    EXPECT_EQ(quiet.result->value(), std::optional<uint32_t>(0));

    // $$ is the shell that runs the command, so the command ends by a signal and has no exit
    // status of its own.
    auto killed = exec(spec, "kill -TERM $$");
    ASSERT_TRUE(killed.result && killed.result->ok());
    EXPECT_EQ(killed.err, "killed by signal TERM\n");
    // The status for a signal is a plain 128, not the 143 (128 + 15) a shell would show for TERM.
    // The signal's name is found only in the error text.
    EXPECT_EQ(killed.result->value(), std::optional<uint32_t>(128));
}

TEST(SshExec, CertificateSignedByTheTestCa) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    // The stranger key is not in authorized_keys: only its certificate lets it in.
    KeyCredential cred{sshd.private_key("stranger"), std::nullopt, sshd.certificate()};
    auto run = exec(sshd.spec({cred}), "echo cert");
    ASSERT_TRUE(run.result && run.result->ok()) << run.result->error().chain();
    EXPECT_EQ(run.out, "cert\n");

    // A certificate of nothing but blanks counts as none: the bare key is offered, and the server
    // refuses it because it does not know that key. The message shows this by naming the type
    // ssh-ed25519 and the key's own fingerprint.
    KeyCredential plain{sshd.private_key("stranger"), std::nullopt, std::string("  \n")};
    auto refused = exec(sshd.spec({plain}), "true");
    ASSERT_TRUE(refused.result && !refused.result->ok());
    EXPECT_EQ(refused.result->error().message(),
              "Authentication failed for " + sshd.user() + "@" + sshd.label() + ". Tried: publickey (ssh-ed25519 " +
                  fingerprint_of(sshd.key_path("stranger.pub")) + "). Server accepts: publickey");
}

// A key the server knows only through a certificate from its trusted CA, for each kind of key and for an
// RSA key in the older PEM file layout.
TEST(SshExec, CertificateOfEachKeyKindLogsIn) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    struct Case {
        const char* type;
        std::vector<std::string> layout;
    };
    for (const Case& c : {Case{"ed25519", {}}, Case{"rsa", {}}, Case{"rsa", {"-m", "PEM"}}}) {
        // The two RSA cases need different names ("certified-rsa" and "certified-rsa-pem"),
        // because ssh-keygen asks before it overwrites an existing key file and nobody is there to
        // answer.
        const std::string path = sshd.dir() + "/certified-" + c.type + (c.layout.empty() ? "" : "-pem");
        SCOPED_TRACE(path);
        std::vector<std::string> gen = {"ssh-keygen", "-q", "-t", c.type, "-N", "", "-f", path};
        gen.insert(gen.end(), c.layout.begin(), c.layout.end());
        ASSERT_EQ(run_program(gen).status, 0);
        // The principal given with -n has to be the user who logs in, or the server turns the
        // certificate down. Its validity starts five minutes in the past, so it is already valid
        // when used. ssh-keygen writes it next to the public key, as the path plus "-cert.pub".
        ASSERT_EQ(run_program({"ssh-keygen", "-q", "-s", sshd.key_path("ca"), "-I", "certified", "-n", sshd.user(),
                               "-V", "-5m:+1h", path + ".pub"})
                      .status,
                  0);
        KeyCredential cred{read_file(path), std::nullopt, read_file(path + "-cert.pub")};
        auto run = exec(sshd.spec({cred}), "echo cert");
        ASSERT_TRUE(run.result.has_value());
        ASSERT_TRUE(run.result->ok()) << run.result->error().chain();
        EXPECT_EQ(run.out, "cert\n");
    }
}

TEST(SshExec, AgentIdentities) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    Agent agent;
    if (!agent.ok()) GTEST_SKIP() << "ssh-agent did not start";
    ASSERT_TRUE(agent.add(sshd.key_path("rsa")));
    // The spec carries no key material, so the login can succeed only with a signature made by the
    // agent.
    auto run = exec(sshd.spec({AgentCredential{}}), "echo agent");
    ASSERT_TRUE(run.result && run.result->ok()) << run.result->error().chain();
    EXPECT_EQ(run.out, "agent\n");
}

// The agent's identities are tried in its order, past a refused one; the RSA identity signs with SHA-512,
// which the server announces (it announces every hash it knows) and is the only one it takes here.
TEST(SshExec, AgentIdentitiesInOrderWithTheServersRsaHash) {
    Sshd sshd(Sshd::Options{{"PubkeyAcceptedAlgorithms rsa-sha2-512"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    Agent agent;
    if (!agent.ok()) GTEST_SKIP() << "ssh-agent did not start";
    const std::string other = sshd.dir() + "/other";
    ASSERT_EQ(run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other}).status, 0);
    // This key is new and unknown to the server. Adding it first makes the agent list it first, so
    // the login has to get over a refusal before it reaches the RSA key.
    ASSERT_TRUE(agent.add(other));
    ASSERT_TRUE(agent.add(sshd.key_path("rsa")));
    auto run = exec(sshd.spec({AgentCredential{}}), "echo agent");
    ASSERT_TRUE(run.result && run.result->ok()) << run.result->error().chain();
    EXPECT_EQ(run.out, "agent\n");
}

// An identity the agent will not sign for (it must ask the user, and nothing can) is passed over, and
// the next identity signs the user in.
TEST(SshExec, AgentIdentityThatWillNotSignIsPassedOver) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    // Both variables are set before the agent starts, since a process gets its environment at
    // launch. With /bin/false as the program that asks, each confirmation is answered with a
    // failure.
    ScopedEnv no_askpass("SSH_ASKPASS", "/bin/false");
    ScopedEnv no_display("DISPLAY", std::nullopt);
    Agent agent;
    if (!agent.ok()) GTEST_SKIP() << "ssh-agent did not start";
    // The -c option makes the agent ask for confirmation at each use of the key. ssh-add is run
    // directly with the agent's socket in order to pass that option.
    ASSERT_EQ(run_program({"ssh-add", "-c", sshd.key_path("ed25519")}, {"SSH_AUTH_SOCK=" + agent.socket()}).status, 0);
    ASSERT_TRUE(agent.add(sshd.key_path("rsa")));
    auto run = exec(sshd.spec({AgentCredential{}}), "echo agent");
    ASSERT_TRUE(run.result && run.result->ok()) << run.result->error().chain();
    EXPECT_EQ(run.out, "agent\n");

    // With only the identity that will not sign, the sign-in fails with the agent's entry alone; the
    // server refused nothing, so what it accepts is not known.
    Agent lone;
    if (!lone.ok()) GTEST_SKIP() << "ssh-agent did not start";
    ASSERT_EQ(run_program({"ssh-add", "-c", sshd.key_path("ed25519")}, {"SSH_AUTH_SOCK=" + lone.socket()}).status, 0);
    auto refused = exec(sshd.spec({AgentCredential{}}), "true");
    ASSERT_TRUE(refused.result && !refused.result->ok());
    EXPECT_EQ(refused.result->error().message(), "Authentication failed for " + sshd.user() + "@" + sshd.label() +
                                                     ". Tried: ssh-agent (1 keys). Server accepts: unknown");
}

TEST(SshExec, FailureSummaryNamesEveryAttempt) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    Agent agent;  // empty
    if (!agent.ok()) GTEST_SKIP() << "ssh-agent did not start";
    // The order of the credentials is the order of the entries in the expected message. The
    // garbage key cannot be read, yet it only leaves its own entry and does not stop the stranger
    // key after it from being tried.
    auto spec = sshd.spec({AgentCredential{}, PasswordCredential{"secret-pw"},
                           KeyCredential{"garbage", std::nullopt, std::nullopt},
                           key_of(sshd, "stranger")});
    auto run = exec(spec, "true");
    ASSERT_TRUE(run.result && !run.result->ok());
    const std::string msg = run.result->error().message();
    EXPECT_EQ(msg, "Authentication failed for " + sshd.user() + "@" + sshd.label() +
                       ". Tried: ssh-agent (0 keys), password, publickey (key unusable: could not read the private key: "
                       "unsupported or damaged key data), publickey (ssh-ed25519 " +
                       fingerprint_of(sshd.key_path("stranger.pub")) + "). Server accepts: publickey");
    // The message names the password as a method, but the secret itself must not appear in it.
    EXPECT_EQ(msg.find("secret-pw"), std::string::npos);

    // With no credentials nothing is refused, so there is no answer from which to learn the
    // accepted methods, and the message says "unknown".
    auto none = exec(sshd.spec({}), "true");
    ASSERT_TRUE(none.result && !none.result->ok());
    EXPECT_EQ(none.result->error().message(), "Authentication failed for " + sshd.user() + "@" + sshd.label() +
                                                  ". Tried: nothing (no credentials configured). Server accepts: unknown");
}

TEST(SshExec, HostKeyRefusalsWithoutAnybodyToAsk) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    const std::string fp = fingerprint_of(sshd.dir() + "/host_ed25519.pub");
    auto unknown = sshd.spec({key_of(sshd, "ed25519")});
    // Without a stored key exec() has nobody to put the question to, so it refuses. The message
    // carries the fingerprint so that the user can compare it.
    unknown.known_host_keys.clear();
    auto r1 = exec(unknown, "true");
    ASSERT_TRUE(r1.result && !r1.result->ok());
    EXPECT_EQ(r1.result->error().message(), "Kelmo doesn't trust " + sshd.label() + "'s host key yet (" + fp +
                                                "). Connect to it once in Kelmo and trust the key");

    auto changed = unknown;
    KnownHost other = sshd.known_host();
    auto stranger = read_file(sshd.key_path("ed25519.pub"));
    // Takes the middle field of "type blob comment". In "ssh-ed25519 AAAA me" the first space is
    // at 11 and the last at 16, so 16 - 11 - 1 = 4 characters, "AAAA", are kept. This relies on a
    // comment without spaces.
    other.public_key = stranger.substr(stranger.find(' ') + 1, stranger.rfind(' ') - stranger.find(' ') - 1);
    changed.known_host_keys = {other};
    auto r2 = exec(changed, "true");
    ASSERT_TRUE(r2.result && !r2.result->ok());
    // Only the stored public key was swapped, and the "was" fingerprint is expected to be that of
    // the swapped key.
    EXPECT_EQ(r2.result->error().message(), "Host key for " + sshd.label() + " CHANGED (was " +
                                                fingerprint_of(sshd.key_path("ed25519.pub")) + ", now " + fp +
                                                "); not connecting");
}

// A known_hosts line may name an RSA host key by the hash it is used with; the entry it imports as trusts
// the server's RSA key on connecting (and only the key it carries).
TEST(SshExec, AnImportedRsaHashEntryTrustsTheServer) {
    Sshd sshd(Sshd::Options{{}, true});
    KELMO_REQUIRE_SSHD(sshd);
    std::istringstream pub(read_file(sshd.dir() + "/host_rsa.pub"));
    std::string type, blob;
    pub >> type >> blob;
    // The key file itself says "ssh-rsa". The loop writes the same blob under the two hash names,
    // so only the name differs from the server's own file.
    ASSERT_EQ(type, "ssh-rsa");
    std::istringstream other_pub(read_file(sshd.key_path("rsa.pub")));
    std::string other_type, other_blob;
    other_pub >> other_type >> other_blob;
    const std::string fp = fingerprint_of(sshd.dir() + "/host_rsa.pub");
    for (const char* name : {"rsa-sha2-256", "rsa-sha2-512"}) {
        SCOPED_TRACE(name);
        const std::string file = sshd.dir() + "/known_hosts";
        // The stream is a temporary, closed and flushed at the end of this statement, before the
        // import reads the file. Opening it also empties the file, so the second round sees one
        // line again.
        std::ofstream(file) << sshd.label() << " " << name << " " << blob << "\n";
        auto read = import_known_hosts(file);
        ASSERT_TRUE(read.ok()) << read.error().chain();
        ASSERT_EQ(read->hosts.size(), 1u);
        EXPECT_EQ(read->skipped_lines, 0u);
        EXPECT_EQ(read->hosts[0].fingerprint, fp);
        auto spec = sshd.spec({key_of(sshd, "ed25519")});
        spec.known_host_keys = read->hosts;
        auto run = exec(spec, "true");
        ASSERT_TRUE(run.result.has_value());
        EXPECT_TRUE(run.result->ok()) << run.result->error().chain();

        // Another RSA key under the same name is a changed key, not a trusted one.
        spec.known_host_keys[0].public_key = other_blob;
        // The fingerprint is replaced together with the key to keep the entry consistent. Host and
        // key type stay, so the entry still applies to this server and the mismatch is reported as
        // a change, not as an unknown host.
        spec.known_host_keys[0].fingerprint = fingerprint_of(sshd.key_path("rsa.pub"));
        auto changed = exec(spec, "true");
        ASSERT_TRUE(changed.result && !changed.result->ok());
        EXPECT_NE(changed.result->error().message().find("CHANGED"), std::string::npos)
            << changed.result->error().message();
    }
}

}  // namespace
}  // namespace kelmo::ssh::test
