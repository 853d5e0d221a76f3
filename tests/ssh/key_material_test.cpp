#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "ssh/bcrypt_pbkdf.h"
#include "ssh/certificate.h"
#include "ssh/lib.h"
#include "ssh/openssh_key.h"
#include "ssh/sshd_fixture.h"

namespace kelmo::ssh::test {
namespace {

bool have(const char* program) { return run_program({"sh", "-c", std::string("command -v ") + program}).status == 0; }

// The "SHA256:..." field of `ssh-keygen -l` (or `puttygen -l`) output.
std::string fingerprint_field(const std::string& output) {
    auto b = output.find("SHA256:");
    if (b == std::string::npos) return "none: " + output;
    return output.substr(b, output.find_first_of(" \n", b) - b);
}

std::string first_two_fields(const std::string& line) {
    std::istringstream in(line);
    std::string a, b;
    in >> a >> b;
    return a + " " + b;
}

void write_private(const std::string& path, const std::string& text) {
    write_file(path, text);
    ::chmod(path.c_str(), 0600);
}

TEST(SshKeys, BlowfishStateIsPi) {
    const auto& s = blowfish_initial_state();
    EXPECT_EQ(s[0], 0x243F6A88u);
    EXPECT_EQ(s[17], 0x8979FB1Bu);
    EXPECT_EQ(s[18], 0xD1310BA6u);      // first S-box word
    EXPECT_EQ(s[18 + 1023], 0x3AC372E6u);  // last S-box word
}

TEST(SshKeys, GeneratedKeysReadByOpenSsh) {
    if (!have("ssh-keygen")) GTEST_SKIP() << "ssh-keygen is not installed";
    TempDir dir;
    struct Case {
        SshKeyAlgorithm alg;
        const char* label;
        std::optional<std::string> pass;
        const char* storage;
    };
    const Case cases[] = {
        {SshKeyAlgorithm::Ed25519, "", std::nullopt, "ed25519"},
        {SshKeyAlgorithm::Ed25519, "laptop key", std::string("pässphrase"), "ed25519"},
        {SshKeyAlgorithm::EcdsaP256, "p256", std::string("pw"), "ecdsa_p256"},
        {SshKeyAlgorithm::EcdsaP384, "p384", std::nullopt, "ecdsa_p384"},
        {SshKeyAlgorithm::Rsa4096, "rsa", std::string("pw"), "rsa4096"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storage + std::string(c.pass ? " encrypted" : " plain"));
        auto key = generate_key(c.alg, c.label, c.pass);
        ASSERT_TRUE(key.ok()) << key.error().chain();
        EXPECT_EQ(algorithm_storage_name(key->algorithm), c.storage);
        EXPECT_EQ(key->passphrase, c.pass);
        EXPECT_EQ(key->fingerprint.size(), 50u);
        // No label: two fields; a label becomes the comment.
        EXPECT_EQ(key->public_key, first_two_fields(key->public_key) + (*c.label ? std::string(" ") + c.label : ""));

        auto container = parse_openssh_container(key->private_key);
        ASSERT_TRUE(container.ok());
        EXPECT_EQ(container->cipher, c.pass ? "aes256-ctr" : "none");
        EXPECT_EQ(container->kdf, c.pass ? "bcrypt" : "none");
        if (c.pass) {
            EXPECT_EQ(container->rounds, 16u);
        }
        std::istringstream lines(key->private_key);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 70u);

        const std::string path = dir.path() + "/k" + std::to_string(n++);
        write_private(path, key->private_key);
        auto pub = run_program({"ssh-keygen", "-y", "-P", c.pass.value_or(""), "-f", path});
        ASSERT_EQ(pub.status, 0) << pub.output;
        EXPECT_EQ(first_two_fields(pub.output), first_two_fields(key->public_key));
        write_file(path + ".pub", key->public_key + "\n");
        EXPECT_EQ(fingerprint_field(run_program({"ssh-keygen", "-l", "-f", path + ".pub"}).output), key->fingerprint);

        auto back = load_private_key(key->private_key, c.pass);
        ASSERT_TRUE(back.ok()) << back.error().chain();
        EXPECT_EQ(sha256_fingerprint(*back), key->fingerprint);
        EXPECT_EQ(back->comment, c.label);
        if (c.pass) {
            EXPECT_EQ(load_private_key(key->private_key, std::nullopt).error().message(),
                      "this private key is encrypted: a passphrase is required");
            EXPECT_EQ(load_private_key(key->private_key, std::string()).error().message(),
                      "this private key is encrypted: a passphrase is required");
            EXPECT_EQ(load_private_key(key->private_key, std::string("wrong")).error().message(),
                      "wrong passphrase for this private key (incorrect passphrase)");
        }
    }
}

TEST(SshKeys, ReadsTheFormsOpenSshWrites) {
    if (!have("ssh-keygen")) GTEST_SKIP() << "ssh-keygen is not installed";
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string pass;
        const char* expect_text;  // in the PEM text, to be sure of the form
    };
    const Case cases[] = {
        {{"-t", "ed25519"}, "", "BEGIN OPENSSH PRIVATE KEY"},
        {{"-t", "ed25519"}, "secret", "BEGIN OPENSSH PRIVATE KEY"},
        {{"-t", "rsa", "-b", "2048", "-m", "PEM"}, "", "BEGIN RSA PRIVATE KEY"},
        {{"-t", "rsa", "-b", "2048", "-m", "PEM"}, "secret", "Proc-Type: 4,ENCRYPTED"},
        {{"-t", "ecdsa", "-b", "256", "-m", "PEM"}, "", "BEGIN EC PRIVATE KEY"},
        {{"-t", "ecdsa", "-b", "384", "-m", "PKCS8"}, "", "BEGIN PRIVATE KEY"},
        {{"-t", "rsa", "-b", "2048", "-m", "PKCS8"}, "secret", "BEGIN ENCRYPTED PRIVATE KEY"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/k" + std::to_string(n++);
        std::vector<std::string> args = {"ssh-keygen", "-q", "-N", c.pass, "-C", "from-keygen", "-f", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(run_program(args).status, 0);
        const std::string text = read_file(path);
        SCOPED_TRACE(c.expect_text);
        ASSERT_NE(text.find(c.expect_text), std::string::npos);
        const std::string want = fingerprint_field(run_program({"ssh-keygen", "-l", "-f", path + ".pub"}).output);
        auto key = load_private_key("\n  " + text + "\n\n", c.pass.empty() ? std::nullopt : std::optional(c.pass));
        ASSERT_TRUE(key.ok()) << key.error().chain();
        EXPECT_EQ(sha256_fingerprint(*key), want);
        if (!c.pass.empty()) {
            EXPECT_EQ(load_private_key(text, std::nullopt).error().message(),
                      "this private key is encrypted: a passphrase is required");
            auto wrong = load_private_key(text, std::string("nope"));
            ASSERT_FALSE(wrong.ok());
            EXPECT_EQ(wrong.error().message().rfind("wrong passphrase for this private key (", 0), 0u)
                << wrong.error().message();
        }
    }
}

TEST(SshKeys, ReadsPuttyKeysVersionTwoAndThree) {
    if (!have("puttygen")) GTEST_SKIP() << "puttygen is not installed";
    TempDir dir;
    write_file(dir.path() + "/pass", "putty pass\n");
    write_file(dir.path() + "/nopass", "");
    int n = 0;
    for (const char* type : {"ed25519", "rsa", "ecdsa"}) {
        for (const char* version : {"2", "3"}) {
            for (bool encrypted : {false, true}) {
                SCOPED_TRACE(std::string(type) + " v" + version + (encrypted ? " encrypted" : ""));
                const std::string path = dir.path() + "/k" + std::to_string(n++) + ".ppk";
                std::vector<std::string> args = {"puttygen", "-q", "-t", type, "-C", "putty-comment", "-o", path,
                                                 "--ppk-param", std::string("version=") + version};
                if (std::string(type) == "rsa") args.insert(args.end(), {"-b", "2048"});
                args.insert(args.end(), {"--new-passphrase", dir.path() + (encrypted ? "/pass" : "/nopass")});
                if (std::string(version) == "3" && encrypted) args.insert(args.end(), {"--ppk-param", "memory=1024"});
                auto made = run_program(args);
                ASSERT_EQ(made.status, 0) << made.output;
                const std::string text = read_file(path);
                const std::string want = fingerprint_field(run_program({"puttygen", "-l", path}).output);
                std::optional<std::string> pass = encrypted ? std::optional<std::string>("putty pass") : std::nullopt;
                auto key = load_private_key(text, pass);
                ASSERT_TRUE(key.ok()) << key.error().chain();
                EXPECT_EQ(sha256_fingerprint(*key), want);
                EXPECT_EQ(key->comment, "putty-comment");
                if (encrypted) {
                    EXPECT_EQ(load_private_key(text, std::nullopt).error().message(),
                              "this private key is encrypted: a passphrase is required");
                    EXPECT_EQ(load_private_key(text, std::string("bad")).error().message(),
                              "wrong passphrase for this private key (incorrect passphrase)");
                }
                // Stored again in the OpenSSH format, under the same passphrase.
                auto stored = import_private_key("", text, pass);
                ASSERT_TRUE(stored.ok()) << stored.error().chain();
                EXPECT_EQ(stored->fingerprint, want);
                EXPECT_TRUE(stored->public_key.ends_with(" putty-comment"));
                EXPECT_TRUE(load_private_key(stored->private_key, pass).ok());
            }
        }
    }
}

TEST(SshKeys, ImportRules) {
    if (!have("ssh-keygen")) GTEST_SKIP() << "ssh-keygen is not installed";
    TempDir dir;
    EXPECT_EQ(import_private_key("x", " \n\t ", std::nullopt).error().message(), "the private key is empty");
    EXPECT_EQ(import_private_key("x", "\u00a0\u2003\n", std::nullopt).error().message(), "the private key is empty");
    EXPECT_EQ(import_private_key("x", "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----",
                                 std::string("pw"))
                  .error()
                  .message(),
              "could not read the private key: missing openssh-key-v1 header");
    struct Case {
        std::vector<std::string> args;
        std::string result;  // storage name or the error text
    };
    const Case cases[] = {
        {{"-t", "rsa", "-b", "2048"}, "rsa4096"},
        {{"-t", "ecdsa", "-b", "521"}, "unsupported key type ecdsa-sha2-nistp521 (use Ed25519, ECDSA P-256/P-384 or RSA)"},
        {{"-t", "dsa"}, "unsupported key type ssh-dss (use Ed25519, ECDSA P-256/P-384 or RSA)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/i" + std::to_string(n++);
        std::vector<std::string> args = {"ssh-keygen", "-q", "-N", "", "-C", "file-comment", "-f", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(run_program(args).status, 0);
        auto key = import_private_key("", read_file(path), std::nullopt);
        if (key.ok()) {
            EXPECT_EQ(algorithm_storage_name(key->algorithm), c.result);
            EXPECT_TRUE(key->public_key.ends_with(" file-comment"));  // an empty label keeps the file's comment
            EXPECT_FALSE(key->passphrase.has_value());
        } else {
            EXPECT_EQ(key.error().message(), c.result);
        }
    }
}

TEST(SshKeys, PublicKeyTextsAndCertificates) {
    Sshd sshd;  // for its ssh-keygen-made keys and certificate
    KELMO_REQUIRE_SSHD(sshd);
    std::istringstream line(read_file(sshd.key_path("rsa.pub")));
    std::string type, b64;
    line >> type >> b64;
    auto pub = parse_public_key(type, b64);
    ASSERT_TRUE(pub.has_value());
    EXPECT_EQ(public_key_base64(*pub), b64);
    EXPECT_EQ(key_algorithm_name(*pub).rfind("ssh-rsa SHA256:", 0), 0u);
    // A key read under a signature hash's name is the same RSA key, and is named "ssh-rsa" all the same.
    for (const char* hash : {"rsa-sha2-256", "rsa-sha2-512"}) {
        auto named = parse_public_key(hash, b64);
        ASSERT_TRUE(named.has_value()) << hash;
        EXPECT_EQ(key_type_name(*named), "ssh-rsa");
        EXPECT_EQ(key_algorithm_name(*named), key_algorithm_name(*pub));
        EXPECT_TRUE(same_public_key(*named, *pub));
    }
    if (have("ssh-keygen")) {
        TempDir dir;
        ASSERT_EQ(run_program({"ssh-keygen", "-q", "-t", "dsa", "-N", "", "-f", dir.path() + "/dsa"}).status, 0);
        std::istringstream dsa_line(read_file(dir.path() + "/dsa.pub"));
        std::string dsa_type, dsa_b64;
        dsa_line >> dsa_type >> dsa_b64;
        auto dsa = parse_public_key(dsa_type, dsa_b64);
        ASSERT_TRUE(dsa.has_value());
        EXPECT_EQ(key_algorithm_name(*dsa).rfind("ssh-dss SHA256:", 0), 0u);
        EXPECT_EQ(key_algorithm_name(*dsa), "ssh-dss " + fingerprint_field(run_program({"ssh-keygen", "-l", "-f", dir.path() + "/dsa.pub"}).output));
    }
    EXPECT_FALSE(parse_public_key(type, "not*base64").has_value());
    EXPECT_FALSE(parse_public_key("ssh-ed25519", b64).has_value());  // an RSA blob under another name

    auto cert = parse_certificate(sshd.certificate());
    ASSERT_TRUE(cert.ok()) << cert.error().chain();
    EXPECT_EQ(cert->key_id, "kelmo-test-id");
    EXPECT_EQ(cert->cert_type, 1u);
    EXPECT_FALSE(parse_certificate(read_file(sshd.key_path("rsa.pub"))).ok());
    EXPECT_EQ(parse_certificate("ssh-ed25519-cert-v01@openssh.com AAAA").error().message(),
              "certificate type does not match its data");
}

}  // namespace
}  // namespace kelmo::ssh::test
