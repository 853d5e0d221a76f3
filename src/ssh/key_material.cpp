/*
 * Loads, generates, copies and describes SSH keys on top of libssh. OpenSSH and PuTTY texts are
 * decoded to a PlainKey first, which is written out as unencrypted OpenSSH text for libssh to
 * import; other texts go to libssh directly. The PlainKey stays attached to the imported key, so a
 * later copy or rewrite can start from it, while a key without one is exported and read back.
 * Fingerprints and type checks of public keys work on the blob that libssh exports.
 */
#include "ssh/key_material.h"

#include <libssh/libssh.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include <mutex>

#include "core/ascii.h"
#include "core/whitespace.h"
#include "ssh/openssh_key.h"
#include "ssh/putty_key.h"
#include "ssh/wire.h"

namespace kelmo::ssh {

Key::Key(ssh_key_struct* k) : k_(k) {}
void Key::Free::operator()(ssh_key_struct* k) const { ssh_key_free(k); }

void ensure_libssh_initialised() {
    // Threads that arrive during the first call wait until ssh_init has finished. Loading,
    // generating and parsing a public key each come through here before they use libssh.
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

namespace {

// White space as Unicode defines it.
std::string trim(std::string_view s) { return std::string(core::trim_whitespace(s)); }

struct CStr {
    char* p = nullptr;
    ~CStr() {
        if (p) {
            sodium_like_wipe(p);
            ssh_string_free_char(p);
        }
    }
    // The volatile writes keep the compiler from dropping the zeroing of memory that is about to
    // be freed. The loop stops at the terminating zero, so `p` must be a non-null C string.
    static void sodium_like_wipe(char* p) {
        for (volatile char* q = p; *q; ++q) *q = 0;
    }
};

Result<PrivateKey> import_plain(const PlainKey& plain) {
    auto text = write_openssh_private_key(plain, std::nullopt);
    if (!text) return make_error("could not read the private key: " + text.error().message());
    ssh_key k = nullptr;
    int rc = ssh_pki_import_privkey_base64(text->c_str(), "", nullptr, nullptr, &k);
    // Wiped before the result is checked, so that the failing path does it too; the text holds the
    // private key unencrypted.
    wipe(*text);
    if (rc != SSH_OK || !k) return make_error("could not read the private key: unsupported key data");
    PrivateKey key(k);
    key.comment = plain.comment;
    // Lets to_plain answer from this copy, without an export from libssh.
    key.plain = std::make_shared<PlainKey>(plain);
    return key;
}

Result<PrivateKey> from_decrypt(std::variant<PlainKey, DecryptFailure> r) {
    if (auto* f = std::get_if<DecryptFailure>(&r)) {
        // Only this kind blames the passphrase, so that the user is not told to retype it when the
        // key data is at fault.
        if (f->kind == DecryptError::WrongPassphrase) {
            return make_error(fmt::format("wrong passphrase for this private key ({})", f->text));
        }
        return make_error("could not read the private key: " + f->text);
    }
    return import_plain(std::get<PlainKey>(r));
}

std::string bn_bytes(const BIGNUM* bn) {
    // BN_num_bytes counts without leading zeros, so the result is the shortest big-endian form,
    // and zero becomes an empty string.
    std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::optional<std::string> bn_param(EVP_PKEY* pkey, const char* name) {
    // Starting from null makes OpenSSL allocate the number, which is then ours to free. It is
    // cleared as well, since it may be a private value.
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(pkey, name, &bn)) return std::nullopt;
    std::string s = bn_bytes(bn);
    BN_clear_free(bn);
    return s;
}

// The key's private section in the OpenSSH layout.
Result<PlainKey> to_plain(const Key& key) {
    if (key.plain) return *key.plain;
    char* b64 = nullptr;
    // No passphrase is given, so the export is unencrypted. It may be an OpenSSH container or PEM,
    // and both are handled below.
    if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &b64) != SSH_OK || !b64) {
        return make_error("the key cannot be exported");
    }
    std::string text(b64);
    CStr::sodium_like_wipe(b64);
    ssh_string_free_char(b64);
    if (looks_like_openssh_key(text)) {
        auto c = parse_openssh_container(text);
        wipe(text);
        if (!c) return c.error();
        auto opened = open_openssh_container(*c, std::nullopt);
        if (auto* f = std::get_if<DecryptFailure>(&opened)) return make_error(f->text);
        return std::get<PlainKey>(std::move(opened));
    }
    // The BIO reads `text` in place without a copy, so the text must stay unwiped until the PEM
    // reader is done.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    // With no callback, OpenSSL takes the last argument as the passphrase; the empty string keeps
    // it from asking on a terminal.
    EVP_PKEY* raw = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(""));
    wipe(text);
    if (!raw) return make_error("the exported key cannot be read");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(raw, EVP_PKEY_free);
    PlainKey plain;
    plain.public_blob = public_key_blob(key);
    WireReader pr(plain.public_blob);
    auto type = pr.string();
    if (!type) return make_error("invalid public key");
    plain.key_type = std::string(*type);
    WireWriter w;
    if (plain.key_type == "ssh-rsa") {
        auto n = bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N), e = bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_E);
        auto d = bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_D);
        auto p = bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR1), q = bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR2);
        auto iqmp = bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
        if (!n || !e || !d || !p || !q || !iqmp) return make_error("incomplete RSA key");
        // This is the order of the OpenSSH private section, with the coefficient ahead of the two
        // primes. The fields carry no names, so a reader relies on their position alone.
        w.mpint(*n), w.mpint(*e), w.mpint(*d), w.mpint(*iqmp), w.mpint(*p), w.mpint(*q);
        wipe(*d), wipe(*p), wipe(*q), wipe(*iqmp);
    } else if (plain.key_type.rfind("ecdsa-sha2-", 0) == 0) {
        // `pr` already stands behind the type name, so the next two strings are the curve name and
        // the public point, in that order.
        auto curve = pr.string(), point = pr.string();
        auto d = bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY);
        if (!curve || !point || !d) return make_error("incomplete ECDSA key");
        w.string(*curve), w.string(*point), w.mpint(*d);
        wipe(*d);
    } else {
        // Only RSA and ECDSA are rebuilt from PEM. An Ed25519 key gets through by its attached
        // PlainKey or by an export in the OpenSSH format.
        return make_error("unsupported key type " + plain.key_type);
    }
    plain.private_fields = w.take();
    return plain;
}

}  // namespace

std::string algorithm_storage_name(SshKeyAlgorithm a) {
    // There is no default case, so the compiler can warn when an algorithm is added without a
    // name.
    switch (a) {
        case SshKeyAlgorithm::Ed25519: return "ed25519";
        case SshKeyAlgorithm::EcdsaP256: return "ecdsa_p256";
        case SshKeyAlgorithm::EcdsaP384: return "ecdsa_p384";
        case SshKeyAlgorithm::Rsa4096: return "rsa4096";
    }
    return {};
}

std::string algorithm_display_name(SshKeyAlgorithm a) {
    switch (a) {
        case SshKeyAlgorithm::Ed25519: return "ED25519";
        case SshKeyAlgorithm::EcdsaP256: return "ECDSA P-256";
        case SshKeyAlgorithm::EcdsaP384: return "ECDSA P-384";
        case SshKeyAlgorithm::Rsa4096: return "RSA 4096";
    }
    return {};
}

// The look of the text picks the reader: OpenSSH, then PuTTY, then libssh for the rest. In each
// branch a missing passphrase is reported before decryption is tried, with the same message, so
// that it differs from a wrong one.
Result<PrivateKey> load_private_key(const std::string& raw_text, const std::optional<std::string>& passphrase) {
    ensure_libssh_initialised();
    std::string text = trim(raw_text);
    if (text.empty()) return make_error("the private key is empty");
    // An empty passphrase counts as none.
    const bool has_pass = passphrase && !passphrase->empty();
    const std::optional<std::string> pass = has_pass ? passphrase : std::nullopt;
    static const std::string kNeedPass = "this private key is encrypted: a passphrase is required";

    if (looks_like_openssh_key(text)) {
        auto c = parse_openssh_container(text);
        wipe(text);
        if (!c) return make_error("could not read the private key: " + c.error().message());
        if (c->encrypted() && !has_pass) return make_error(kNeedPass);
        return from_decrypt(open_openssh_container(*c, pass));
    }
    if (looks_like_putty_key(text)) {
        if (putty_key_encrypted(text) && !has_pass) return make_error(kNeedPass);
        auto r = read_putty_key(text, pass);
        wipe(text);
        return from_decrypt(std::move(r));
    }
    // Both encrypted PEM forms contain this word, the "Proc-Type: 4,ENCRYPTED" header and the
    // "BEGIN ENCRYPTED PRIVATE KEY" line.
    const bool encrypted = text.find("ENCRYPTED") != std::string::npos;
    if (encrypted && !has_pass) return make_error(kNeedPass);
    ssh_key k = nullptr;
    // A passphrase is always given so that the reader never asks on a terminal.
    int rc = ssh_pki_import_privkey_base64(text.c_str(), has_pass ? passphrase->c_str() : "", nullptr, nullptr, &k);
    if (rc == SSH_OK && k) {
        wipe(text);
        // No PlainKey or comment is attached on this path, so to_plain has to export such a key.
        return PrivateKey(k);
    }
    wipe(text);
    // libssh's result does not tell the two causes apart here, so a damaged encrypted key gets
    // this message as well.
    if (has_pass && encrypted) return make_error("wrong passphrase for this private key (decryption failed)");
    return make_error("could not read the private key: unsupported or damaged key data");
}

Result<SshKey> generate_key(SshKeyAlgorithm algorithm, const std::string& label,
                            const std::optional<std::string>& passphrase) {
    ensure_libssh_initialised();
    ssh_keytypes_e type = SSH_KEYTYPE_ED25519;
    // Stays 0 for Ed25519, whose keys have one fixed size.
    int bits = 0;
    switch (algorithm) {
        case SshKeyAlgorithm::Ed25519: type = SSH_KEYTYPE_ED25519; break;
        case SshKeyAlgorithm::EcdsaP256: type = SSH_KEYTYPE_ECDSA_P256; bits = 256; break;
        case SshKeyAlgorithm::EcdsaP384: type = SSH_KEYTYPE_ECDSA_P384; bits = 384; break;
        case SshKeyAlgorithm::Rsa4096: type = SSH_KEYTYPE_RSA; bits = 4096; break;
    }
    ssh_key k = nullptr;
    if (ssh_pki_generate(type, bits, &k) != SSH_OK || !k) {
        return make_error(fmt::format("generate {} key: {}", algorithm_display_name(algorithm), "key generation failed"));
    }
    return format_key_fingerprint(label, PrivateKey(k), passphrase);
}

// Builds the stored record: the public line, the fingerprint and the private key as OpenSSH text.
// Generated keys end up here too. The first failing step returns an error, so no half-filled
// record gets out.
Result<SshKey> format_key_fingerprint(const std::string& label, PrivateKey key,
                                      const std::optional<std::string>& passphrase) {
    SshKey out;
    switch (ssh_key_type(key.get())) {
        case SSH_KEYTYPE_ED25519: out.algorithm = SshKeyAlgorithm::Ed25519; break;
        case SSH_KEYTYPE_ECDSA_P256: out.algorithm = SshKeyAlgorithm::EcdsaP256; break;
        case SSH_KEYTYPE_ECDSA_P384: out.algorithm = SshKeyAlgorithm::EcdsaP384; break;
        case SSH_KEYTYPE_RSA: out.algorithm = SshKeyAlgorithm::Rsa4096; break;
        default:
            return make_error(fmt::format("unsupported key type {} (use Ed25519, ECDSA P-256/P-384 or RSA)",
                                          key_type_name(key)));
    }
    // The label wins over the comment that came with the key; the same text then goes into both
    // the public line and the private key.
    std::string comment = label.empty() ? key.comment : label;
    std::string b64 = public_key_base64(key);
    if (b64.empty()) return make_error("encode public key").with_cause("the public key cannot be written");
    // The form is "type base64 comment"; with an empty comment the last space is left out too.
    out.public_key = key_type_name(key) + " " + b64 + (comment.empty() ? "" : " " + comment);
    out.fingerprint = sha256_fingerprint(key);
    auto plain = to_plain(key);
    if (!plain) return make_error("encode private key: " + plain.error().message());
    plain->comment = comment;
    // An empty passphrase writes the key unencrypted, and the record then carries no passphrase.
    const bool has_pass = passphrase && !passphrase->empty();
    auto text = write_openssh_private_key(*plain, has_pass ? passphrase : std::nullopt);
    if (!text) {
        return make_error((has_pass ? "encrypt key: " : "encode private key: ") + text.error().message());
    }
    out.label = label;
    out.private_key = std::move(*text);
    if (has_pass) out.passphrase = passphrase;
    return out;
}

// The copy is a new import with a libssh key of its own, so neither key depends on the lifetime of
// the other.
Result<PrivateKey> copy_private_key(const Key& key) {
    auto plain = to_plain(key);
    if (!plain) return make_error("the key cannot be copied: " + plain.error().message());
    return import_plain(*plain);
}

std::string public_key_blob(const Key& key) {
    auto blob = base64_decode(public_key_base64(key));
    return blob ? *blob : std::string();
}

std::string sha256_fingerprint(const Key& key) {
    std::string blob = public_key_blob(key);
    unsigned char md[SHA256_DIGEST_LENGTH];
    // The digest covers the decoded blob, not its base64 text, as OpenSSH fingerprints do.
    SHA256(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), md);
    return "SHA256:" + base64_encode(std::string_view(reinterpret_cast<char*>(md), sizeof md), false);
}

std::string public_key_base64(const Key& key) {
    char* b64 = nullptr;
    if (!key || ssh_pki_export_pubkey_base64(key.get(), &b64) != SSH_OK || !b64) return {};
    // Copied first, because the buffer belongs to libssh and has to go back through its own free
    // function.
    std::string out(b64);
    ssh_string_free_char(b64);
    return out;
}

std::optional<PublicKey> parse_public_key(const std::string& key_type, const std::string& base64_blob) {
    ensure_libssh_initialised();
    // libssh knows the RSA hashes only as signature names, not as key types.
    const bool rsa_hash = key_type == "rsa-sha2-256" || key_type == "rsa-sha2-512";
    ssh_keytypes_e t = rsa_hash ? SSH_KEYTYPE_RSA : ssh_key_type_from_name(key_type.c_str());
    if (t == SSH_KEYTYPE_UNKNOWN) return std::nullopt;
    if (!base64_decode(base64_blob)) return std::nullopt;
    ssh_key k = nullptr;
    if (ssh_pki_import_pubkey_base64(base64_blob.c_str(), t, &k) != SSH_OK || !k) return std::nullopt;
    // Ownership is taken before the checks below, so that their early returns free the key.
    PublicKey key(k);
    // The blob must hold a key of the named type.
    const std::string blob = public_key_blob(key);
    WireReader r(blob);
    auto name = r.string();
    if (!name) return std::nullopt;
    std::string n(*name);
    // The name inside the blob decides: an RSA blob stored as "ssh-ed25519" is turned down. For
    // "rsa-sha2-512" the name expected is "ssh-rsa", since a blob names the key type and not the
    // signature hash.
    if (n != (rsa_hash ? "ssh-rsa" : key_type)) return std::nullopt;
    return key;
}

// libssh names each key type as the protocol does, an RSA key "ssh-rsa": the hashes are signature names.
std::string key_type_name(const Key& key) {
    const char* n = ssh_key_type_to_char(ssh_key_type(key.get()));
    return n ? n : "unknown";
}

std::string key_algorithm_name(const Key& key) { return key_type_name(key) + " " + sha256_fingerprint(key); }

// The result is a separate key that holds the public part only, so it can outlive the private one.
std::optional<PublicKey> public_key_of(const Key& key) {
    ssh_key pub = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key.get(), &pub) != SSH_OK || !pub) return std::nullopt;
    return PublicKey(pub);
}

bool same_public_key(const Key& a, const Key& b) {
    // A null key equals nothing, not even another null one. Only the public parts are compared, so
    // a private key matches its own public key.
    return a && b && ssh_key_cmp(a.get(), b.get(), SSH_KEY_CMP_PUBLIC) == 0;
}

bool is_rsa(const Key& key) {
    auto t = ssh_key_type(key.get());
    // libssh gives RSA certificates a type of their own, so a test for the plain type alone would
    // miss them.
    return t == SSH_KEYTYPE_RSA || t == SSH_KEYTYPE_RSA_CERT01;
}

}  // namespace kelmo::ssh
