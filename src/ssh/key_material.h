#pragma once
// SSH key material: reading private keys, generating keys, the stored key
// record, fingerprints and the small text forms of public keys.
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

struct ssh_key_struct;

namespace kelmo::ssh {

struct PlainKey;

// An owned libssh key, private or public.
class Key {
public:
    Key() = default;
    explicit Key(ssh_key_struct* k);
    ssh_key_struct* get() const { return k_.get(); }
    explicit operator bool() const { return k_ != nullptr; }
    ssh_key_struct* release() { return k_.release(); }

    std::string comment;
    // The OpenSSH layout of the private key when we read it ourselves.
    std::shared_ptr<const struct PlainKey> plain;

private:
    struct Free {
        void operator()(ssh_key_struct* k) const;
    };
    std::unique_ptr<ssh_key_struct, Free> k_;
};
using PrivateKey = Key;
using PublicKey = Key;

enum class SshKeyAlgorithm { Ed25519, EcdsaP256, EcdsaP384, Rsa4096 };
// "ed25519", "ecdsa_p256", "ecdsa_p384", "rsa4096".
std::string algorithm_storage_name(SshKeyAlgorithm a);
// "ED25519", "ECDSA P-256", "ECDSA P-384", "RSA 4096".
std::string algorithm_display_name(SshKeyAlgorithm a);

// The vault's key record.
struct SshKey {
    std::string label;
    SshKeyAlgorithm algorithm = SshKeyAlgorithm::Ed25519;
    std::string private_key;
    std::optional<std::string> passphrase;
    std::string public_key;
    std::optional<std::string> certificate;
    std::string fingerprint;
};

Result<PrivateKey> load_private_key(const std::string& text, const std::optional<std::string>& passphrase);
Result<SshKey> generate_key(SshKeyAlgorithm algorithm, const std::string& label,
                            const std::optional<std::string>& passphrase);
Result<SshKey> format_key_fingerprint(const std::string& label, PrivateKey key,
                                      const std::optional<std::string>& passphrase);

// A separate key with the same private part (through the OpenSSH layout, which every key type has).
Result<PrivateKey> copy_private_key(const Key& key);

// "SHA256:" and 43 unpadded base64 characters.
std::string sha256_fingerprint(const Key& key);
// The base64 blob (second field of the OpenSSH public-key line); empty on failure.
std::string public_key_base64(const Key& key);
// Also takes "rsa-sha2-256" and "rsa-sha2-512" for an "ssh-rsa" blob, as OpenSSH's reader does: the key is
// the RSA key, named "ssh-rsa" like every other.
std::optional<PublicKey> parse_public_key(const std::string& key_type, const std::string& base64_blob);
// The algorithm name and the fingerprint.
std::string key_algorithm_name(const Key& key);
// The key's algorithm name, which also tells two keys' kinds apart: "ssh-dss", "ecdsa-sha2-nistp256"
// (and the other curves), "ssh-ed25519", "ssh-rsa" for every RSA key whatever hash it signs with, the
// security-key names, else the key's own.
std::string key_type_name(const Key& key);
// The public key as wire blob.
std::string public_key_blob(const Key& key);
std::optional<PublicKey> public_key_of(const Key& key);
bool same_public_key(const Key& a, const Key& b);
// Whether the key is an RSA key (or an RSA certificate).
bool is_rsa(const Key& key);

// Called before any libssh use.
void ensure_libssh_initialised();

}  // namespace kelmo::ssh
