/*
 * Calls the client's matching, configuration and error-text functions directly and compares what
 * they return with fixed values; no test here starts a server. Tables of cases are walked with
 * EXPECT checks, so one wrong row is reported with its input and the rest still run. The expected
 * messages are compared in full, so rewording one in the client means changing it here too. The
 * host key test goes furthest: it generates real keys, builds records from them, judges a
 * presented key against those and turns the verdict into the refusal text. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include "ssh/client_config.h"
#include "ssh/connect.h"
#include "ssh/exec.h"
#include "ssh/host_key_check.h"
#include "ssh/key_material.h"
#include "ssh/ssh_error.h"

namespace kelmo::ssh {
namespace {

// A field holds comma-separated pieces, and a piece without brackets stands for port 22 alone:
// "alpha" matches alpha at 22 but not at 2222, which needs "[alpha]:2222" or "[alpha]:*".
TEST(SshConfig, KnownHostPatterns) {
    struct Case {
        const char* field;
        const char* host;
        uint16_t port;
        bool match;
    };
    // A matching "!" piece vetoes the host wherever it stands in the field, so web9 fails with
    // "!web9" first or last. A veto that does not apply is no match by itself: "!web9" alone
    // leaves web1 unmatched. "*" may need several stretches: in "a*b*c" against "axxbyyc" they are
    // "xx" and "yy", while "axxbyy" fails because nothing is left for the final "c". "?" takes
    // exactly one character, so "w?b" refuses "wb".
    const Case cases[] = {
        {"alpha", "alpha", 22, true},
        {"[alpha]:22", "alpha", 22, true},
        {"[alpha]:2222", "alpha", 22, false},
        {"alpha", "alpha", 2222, false},
        {"[alpha]:2222", "alpha", 2222, true},
        {"[alpha]:*", "alpha", 2222, true},
        {"web*,!web9", "web1", 22, true},
        {"web*,!web9", "web9", 22, false},
        {"!web9,web*", "web9", 22, false},
        {"!web9", "web1", 22, false},
        {" , web1 ,,", "web1", 22, true},
        {"\u00a0web1\u3000,x", "web1", 22, true},  // Unicode white space around a piece
        {"web*", "WEB1", 22, true},
        {"[ALPHA]:22", "alpha", 22, false},  // the exact bracketed form keeps case
        {"|1|abc=|def=", "alpha", 22, false},
        {"w?b", "web", 22, true},
        {"w?b", "wb", 22, false},
        {"*.example.com", "a.b.example.com", 22, true},
        {"a*b*c", "axxbyyc", 22, true},
        {"a*b*c", "axxbyy", 22, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(known_host_matches(c.field, c.host, c.port), c.match) << c.field << " vs " << c.host << ":" << c.port;
    }
}

// Ports 0 and 22 both give the bare host. Any other port puts the host in brackets, which for
// "::1" keeps the colons of the address apart from the one before the port.
TEST(SshConfig, LabelsAndHostKeyOrder) {
    EXPECT_EQ(target_label("alpha", 0), "alpha");
    EXPECT_EQ(target_label("alpha", 22), "alpha");
    EXPECT_EQ(target_label("10.0.0.5", 2222), "[10.0.0.5]:2222");
    EXPECT_EQ(target_label("::1", 2222), "[::1]:2222");

    // Port 0 stays in the spec for the whole test, and the record for "[alpha]:22" further down
    // still applies to it, so an unset port has to count as 22 when known keys are looked up.
    HostSpec spec;
    spec.address = "alpha";
    spec.port = 0;
    // The order without known keys, kept as the reference for the last reordering case.
    auto base = client_config(spec, 0)->host_keys;
    EXPECT_EQ(join(base, ","), "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
                               "rsa-sha2-256,ssh-rsa");
    // Only the record for alpha may count. Its algorithm moves to the front and the others keep
    // their relative order; ssh-rsa staying last shows that beta's record was passed over.
    spec.known_host_keys = {{"alpha", "ecdsa-sha2-nistp384", "", ""}, {"beta", "ssh-rsa", "", ""}};
    EXPECT_EQ(join(client_config(spec, 0)->host_keys, ","),
              "ecdsa-sha2-nistp384,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,ssh-rsa");
    // A known RSA key brings the names it is signed under today to the front with its own.
    spec.known_host_keys = {{"[alpha]:22", "ssh-rsa", "", ""}};
    // The three RSA names move as a block and keep their own order, so the SHA-2 signatures are
    // still preferred to ssh-rsa.
    EXPECT_EQ(join(client_config(spec, 0)->host_keys, ","),
              "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521");
    // Here the record's type is a signature name, not the key type ssh-rsa, and it must still be
    // recognised as a name to prefer.
    spec.known_host_keys = {{"alpha", "rsa-sha2-256", "", ""}};
    EXPECT_EQ(client_config(spec, 0)->host_keys.front(), "rsa-sha2-256") << "a record of an older import";
    // Neither type is in the list the client offers, so these records must not add a name to it or
    // change its order.
    spec.known_host_keys = {{"alpha", "sk-ssh-ed25519@openssh.com", "", ""}, {"alpha", "ssh-dss", "", ""}};
    EXPECT_EQ(client_config(spec, 0)->host_keys, base);
    // The second argument is the keepalive interval in seconds.
    auto cfg = client_config(spec, 15);
    EXPECT_EQ(cfg->keepalive_secs, 15u);
    EXPECT_EQ(cfg->identification, "SSH-2.0-Kelmo_0.6.0");
    // The whole list in its order, less what the installed libssh cannot offer (libssh 0.10: ML-KEM and
    // groups 15 and 17).
    const std::vector<std::string> wanted = {
        "mlkem768x25519-sha256", "curve25519-sha256", "curve25519-sha256@libssh.org",
        "diffie-hellman-group-exchange-sha256", "diffie-hellman-group18-sha512", "diffie-hellman-group17-sha512",
        "diffie-hellman-group16-sha512", "diffie-hellman-group15-sha512", "diffie-hellman-group14-sha256"};
    // The expectation is filtered by what the client itself reports as unsupported, so the test
    // holds with a libssh that has more or fewer of these algorithms.
    std::vector<std::string> kept;
    for (const auto& name : wanted) {
        const auto& dropped = unsupported_offered_algorithms();
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) kept.push_back(name);
    }
    EXPECT_EQ(cfg->kex, kept);
    // Catches a reported name that is not in the wanted list, which the filter would pass over.
    // With three of the nine dropped, 6 + 3 gives 9; a stray fourth name would make it 10.
    EXPECT_EQ(kept.size() + unsupported_offered_algorithms().size(), wanted.size());
    // The filter accepts whatever is reported as unsupported, even the whole list, so one name
    // that has to survive is checked on its own.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "curve25519-sha256"), 1) << "libssh 0.10 has it";
}

TEST(SshConfig, IpLiterals) {
    for (const char* yes : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "::1", "fe80::1", "2001:db8::8a2e:370:7334"}) {
        EXPECT_TRUE(detail::is_ip_literal(yes)) << yes;
    }
    // Near misses: a name, an octet with a leading zero, too few or too many parts, an octet above
    // 255, and IPv6 with brackets or a zone. The bare address is the only accepted form, so
    // brackets have to come off before the call.
    for (const char* no : {"localhost", "01.2.3.4", "1.2.3", "256.1.1.1", "[::1]", "fe80::1%eth0", "1.2.3.4.5"}) {
        EXPECT_FALSE(detail::is_ip_literal(no)) << no;
    }
}

TEST(SshErrors, HandshakeDescriptions) {
    const std::string label = "[web]:2222";
    struct Case {
        const char* libssh;
        const char* text;
    };
    // In the "no match" texts libssh names the server's list first, while the message puts ours
    // first, so the two change places; an empty list stays visible as []. The packet length row
    // gives one number in decimal and in hexadecimal (2625a00 is 40000000), and the decimal one is
    // shown. The last row is the fallback: a text no rule knows is passed on whole behind the
    // handshake prefix.
    const Case cases[] = {
        {"kex error : no match for method server host key algo: server [ssh-dss], client [ssh-ed25519,rsa-sha2-512]",
         "No common Key algorithm with [web]:2222 (ours: [\"ssh-ed25519\", \"rsa-sha2-512\"], theirs: [\"ssh-dss\"])"},
        {"kex error : no match for method kex algos: server [], client [curve25519-sha256]",
         "No common Kex algorithm with [web]:2222 (ours: [\"curve25519-sha256\"], theirs: [])"},
        {"kex error : no match for method mac algo client->server: server [hmac-md5], client [hmac-sha2-256]",
         "No common Mac algorithm with [web]:2222 (ours: [\"hmac-sha2-256\"], theirs: [\"hmac-md5\"])"},
        {"Socket error: disconnected", "[web]:2222 closed the connection"},
        {"Received SSH_MSG_DISCONNECT: 2:Too many authentication failures", "[web]:2222 closed the connection"},
        {"Socket error: Connection reset by peer", "Connection to [web]:2222 failed: Connection reset by peer"},
        // A hang-up that left libssh no error number of its own: whatever errno held, no failure.
        {"Socket error: Success", "[web]:2222 closed the connection"},
        {"Socket error: Operation now in progress", "[web]:2222 closed the connection"},
        {"Writing packet: error on socket (or connection closed): Resource temporarily unavailable",
         "[web]:2222 closed the connection"},
        {"Timeout connecting to web", "Connection to [web]:2222 timed out"},
        // The socket's own time-out is a network error, told with its cause.
        {"Socket error: Connection timed out", "Connection to [web]:2222 failed: Connection timed out"},
        {"Writing packet: error on socket (or connection closed): Connection timed out",
         "Connection to [web]:2222 failed: Connection timed out"},
        {"Writing packet: error on socket (or connection closed): Broken pipe",
         "Connection to [web]:2222 failed: Broken pipe"},
        // Every other kind: libssh's text as the SSH client's description of its kind.
        {"Protocol mismatch: HTTP/1.1 400 Bad Request", "SSH handshake with [web]:2222 failed: invalid SSH version string"},
        {"Receiving banner: too large banner", "SSH handshake with [web]:2222 failed: invalid SSH version string"},
        {"No version of SSH protocol usable (banner: SSH-1.5-x)", "SSH handshake with [web]:2222 failed: invalid SSH version string"},
        {"Failed to send kex", "SSH handshake with [web]:2222 failed: Key exchange init failed"},
        {"Invalid DH_GEX_REPLY packet", "SSH handshake with [web]:2222 failed: Key exchange failed"},
        {"Failed to derive X25519 shared secret: x", "SSH handshake with [web]:2222 failed: Key exchange failed"},
        {"Failed to verify server hostkey signature", "SSH handshake with [web]:2222 failed: Wrong server signature"},
        {"Signature has wrong size: 3", "SSH handshake with [web]:2222 failed: Signature: Signature has wrong size: 3"},
        {"HMAC error", "SSH handshake with [web]:2222 failed: Wrong packet authentication code"},
        {"poly1305 verify error", "SSH handshake with [web]:2222 failed: Wrong packet authentication code"},
        {"Decryption error", "SSH handshake with [web]:2222 failed: Failed to decrypt a packet"},
        {"read_packet(): Packet len too high(40000000 2625a00)", "SSH handshake with [web]:2222 failed: Bad packet size: 40000000"},
        {"SSH_KEXINIT received in wrong state", "SSH handshake with [web]:2222 failed: Inconsistent state of the protocol"},
        {"Invalid state when receiving channel open request (must be authenticated)",
         "SSH handshake with [web]:2222 failed: Not yet authenticated"},
        {"The ED25519 host key has the wrong type", "SSH handshake with [web]:2222 failed: Could not read key"},
        {"Unknown signature name ssh-foo", "SSH handshake with [web]:2222 failed: Unknown algorithm"},
        {"Received unexpected packets in strict KEX mode.",
         "SSH handshake with [web]:2222 failed: Violation detected during strict key exchange"},
        {"Couldn't apply options", "SSH handshake with [web]:2222 failed: Invalid config: Couldn't apply options"},
        {"status -2 initialising zlib deflate", "SSH handshake with [web]:2222 failed: deflate compression error"},
        {"Status = -3 initiating inflate context!", "SSH handshake with [web]:2222 failed: deflate decompression error"},
        {"Some text libssh alone knows", "SSH handshake with [web]:2222 failed: Some text libssh alone knows"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_ssh_error(c.libssh, label), c.text) << c.libssh;
    // The same descriptions where a channel or a request fails.
    const Case channel_cases[] = {
        {"Channel opening failure: channel 3 error (2) Connection refused",
         "Failed to open channel (connect failed: Connection refused)"},
        {"Channel opening failure: channel 0 error (1) open failed", "Failed to open channel (administratively prohibited: open failed)"},
        {"Channel opening failure: channel 0 error (9) ", "Failed to open channel (reason 9)"},
        {"Channel request subsystem failed", "The request was rejected by the other party"},
        {"Global request tcpip-forward failed", "The request was rejected by the other party"},
        {"Remote channel is closed.", "Channel not open"},
    };
    // No label is passed here, so these messages name no host. The reason code in parentheses
    // picks the wording: 1 and 2 have a phrase of their own, followed by the server's text, while
    // 9 has none and is shown as a number.
    for (const auto& c : channel_cases) EXPECT_EQ(describe_libssh_error(c.libssh), c.text) << c.libssh;
    // The result is the reason code in parentheses, 2, and not the channel number 3 that comes
    // before it.
    EXPECT_EQ(channel_open_refusal("Channel opening failure: channel 3 error (2) Connection refused"), 2);
    // A text that does not report a failed channel opening gives no code at all, which callers can
    // tell apart from any number.
    EXPECT_EQ(channel_open_refusal("Socket error: disconnected"), std::nullopt);
    // Quotes and backslashes inside an item are escaped; otherwise an item holding a quote could
    // look like the end of one item and the start of another.
    EXPECT_EQ(quoted_list({"a\"b", "c\\d"}), "[\"a\\\"b\", \"c\\\\d\"]");
}

TEST(SshErrors, SignalNames) {
    EXPECT_EQ(signal_text("TERM"), "TERM");
    EXPECT_EQ(signal_text("USR1"), "USR1");
    // USR2 takes the wrapped form although USR1 does not, so being a real signal name is not
    // enough to be shown bare.
    EXPECT_EQ(signal_text("USR2"), "Custom(\"USR2\")");
    EXPECT_EQ(signal_text("X\"Y"), "Custom(\"X\\\"Y\")");
    // The backslash is doubled, so that one in the name cannot be confused with one added by the
    // escaping.
    EXPECT_EQ(signal_text("A\\B"), "Custom(\"A\\\\B\")");
    // Control characters are escaped too: the name comes from the server.
    EXPECT_EQ(signal_text("X\nY\x1b"), "Custom(\"X\\nY\\u{1b}\")");
}

TEST(SshHostKeys, SummaryAgainstKnownHosts) {
    // Two keys of one algorithm and one of another: a differing key of the same algorithm means a
    // changed host key, while a key of another algorithm says nothing about the presented one.
    auto ed_a = generate_key(SshKeyAlgorithm::Ed25519, "", std::nullopt);
    auto ed_b = generate_key(SshKeyAlgorithm::Ed25519, "", std::nullopt);
    auto p256 = generate_key(SshKeyAlgorithm::EcdsaP256, "", std::nullopt);
    ASSERT_TRUE(ed_a.ok() && ed_b.ok() && p256.ok());
    // The public key text is the algorithm, a space and the encoded key; both helpers split it at
    // the first space.
    auto pub = [](const SshKey& k) {
        auto sp = k.public_key.find(' ');
        return parse_public_key(k.public_key.substr(0, sp), k.public_key.substr(sp + 1)).value();
    };
    // Without with_fp the stored fingerprint is left empty, which makes the summary work it out
    // from the key.
    auto record = [](const std::string& host, const SshKey& k, bool with_fp) {
        auto sp = k.public_key.find(' ');
        return KnownHost{host, k.public_key.substr(0, sp), k.public_key.substr(sp + 1), with_fp ? k.fingerprint : ""};
    };
    const PublicKey presented = pub(*ed_a);
    using K = HostKeyStatus::Kind;
    // Known wins over a differing record in either order.
    EXPECT_EQ(host_key_summary({record("h", *ed_b, true), record("h", *ed_a, true)}, "h", 22, presented).kind, K::Known);
    // With the records in both orders, a search that stopped at the first differing record would
    // fail one of the two checks by answering Changed.
    EXPECT_EQ(host_key_summary({record("h", *ed_a, true), record("h", *ed_b, true)}, "h", 22, presented).kind, K::Known);
    // Another algorithm only: unknown.
    EXPECT_EQ(host_key_summary({record("h", *p256, true)}, "h", 22, presented).kind, K::Unknown);
    // A differing key without a stored fingerprint: the fingerprint is computed.
    auto changed = host_key_summary({record("h", *ed_b, false)}, "h", 22, presented);
    EXPECT_EQ(changed.kind, K::Changed);
    // The computed fingerprint must equal the one generate_key gave, so both have to write
    // fingerprints in the same form.
    EXPECT_EQ(changed.previous, ed_b->fingerprint);
    // Only records for this host and port count.
    EXPECT_EQ(host_key_summary({record("h", *ed_b, true)}, "h", 2222, presented).kind, K::Unknown);
    EXPECT_EQ(host_key_summary({record("[h]:2222", *ed_a, true)}, "h", 2222, presented).kind, K::Known);
    // An unreadable record is compared by its texts.
    KnownHost broken{"h", "ssh-ed25519", "AAAA", "SHA256:stored"};
    // "AAAA" does not decode to a key. The record must still count as a differing one: if it were
    // skipped, the host would come out as Unknown and the user would not learn that another key
    // had been stored.
    auto r = host_key_summary({broken}, "h", 22, presented);
    EXPECT_EQ(r.kind, K::Changed);
    EXPECT_EQ(r.previous, "SHA256:stored");

    // Uses the verdict from above, so the old fingerprint in the text is the computed one. The
    // last argument is the verb that goes into the sentence.
    EXPECT_EQ(host_key_refusal(changed, "h", "SHA256:now", "rejected"),
              "Host key for h CHANGED (was " + ed_b->fingerprint + ", now SHA256:now) and was rejected; not connecting");
    // An unknown host has no previous fingerprint, so the text gives just the present one and
    // leaves out the "was ... now" pair.
    EXPECT_EQ(host_key_refusal({K::Unknown, {}}, "h", "SHA256:now", "dismissed"),
              "Host key for h (SHA256:now) was dismissed; not connecting");
}

}  // namespace
}  // namespace kelmo::ssh
