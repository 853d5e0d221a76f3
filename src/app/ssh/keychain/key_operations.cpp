/*
 * Turns key material from the ssh layer into vault items and writes them to a vault. A new key is
 * generated first in a blocking task, then copied field by field into a vault key. Generated and
 * already parsed keys end in the same save, which passes no item id and so adds a new item.
 */
#include "app/ssh/keychain/key_operations.h"

#include "core/blocking.h"

namespace kelmo::app {

vault::SshKey to_vault_key(const ssh::SshKey& key) {
    vault::SshKey out;
    out.label = key.label;
    // The cast goes through int, so both enums must give each algorithm the same number;
    // reordering one alone would mislabel stored keys.
    out.algorithm = static_cast<vault::KeyAlgorithm>(static_cast<int>(key.algorithm));
    out.private_key = key.private_key;
    out.passphrase = key.passphrase;
    out.public_key = key.public_key;
    out.certificate = key.certificate;
    out.fingerprint = key.fingerprint;
    return out;
}

ssh::SshKeyAlgorithm to_ssh_algorithm(vault::KeyAlgorithm a) {
    return static_cast<ssh::SshKeyAlgorithm>(static_cast<int>(a));
}

Status store_key_blocking(vault::Vault& vault, const vault::Uuid& vault_id, const std::string& label,
                          vault::KeyAlgorithm algorithm, const std::optional<std::string>& passphrase) {
    // An RSA key takes seconds: it is made in a task of its own rather than inside this vault write.
    auto made = core::wait_blocking_task(
        [algorithm, label, passphrase] { return ssh::generate_key(to_ssh_algorithm(algorithm), label, passphrase); });
    if (!made) return made.error();
    return save_ssh_key_blocking(vault, vault_id, to_vault_key(*made));
}

Status save_ssh_key_blocking(vault::Vault& vault, const vault::Uuid& vault_id, vault::SshKey key) {
    auto saved = vault.save_item_blocking(std::nullopt, vault_id, std::move(key));
    if (!saved) return saved.error();
    return {};
}

}  // namespace kelmo::app
