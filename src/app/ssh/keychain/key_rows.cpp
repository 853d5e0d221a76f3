/*
 * Builds the row structs the keychain lists show from the map of vault items. Each collector walks
 * the map once, skips items of another type or vault, then matches the search against a joined
 * text. Rows come out in the map's own order and hold their own copies of the texts.
 */
#include "app/ssh/keychain/key_rows.h"

#include "app/ssh/sidebar/ssh_sidebar.h"

namespace kelmo::app {

using namespace vault;

namespace {

// An empty scope lets the items of every vault through.
bool in_scope(const LocalItem& item, const std::optional<Uuid>& scope) { return !scope || item.vault_id == *scope; }

}  // namespace

std::string_view key_algorithm_display(KeyAlgorithm a) {
    switch (a) {
        case KeyAlgorithm::Ed25519: return "ED25519";
        case KeyAlgorithm::EcdsaP256: return "ECDSA P-256";
        case KeyAlgorithm::EcdsaP384: return "ECDSA P-384";
        case KeyAlgorithm::Rsa4096: return "RSA 4096";
    }
    // Reached by a value that matches no case, such as one made by a cast from int.
    return "ED25519";
}

std::optional<KeyRow> key_row_model(const Uuid& id, const LocalItem& item) {
    const auto* k = std::get_if<SshKey>(&item.item);
    if (!k) return std::nullopt;
    return KeyRow{k->label, k->fingerprint, k->public_key, id, k->certificate.has_value(), k->algorithm,
                  k->passphrase.has_value(),
                  std::string(key_algorithm_display(k->algorithm)) + " \u00b7 " + short_fingerprint(k->fingerprint)};
}

std::vector<KeyRow> collect_key_rows(const VaultItems& items, const std::optional<Uuid>& scope, std::string_view search) {
    std::vector<KeyRow> rows;
    for (const auto& [id, item] : items) {
        auto row = key_row_model(id, item);
        if (!row || !in_scope(item, scope)) continue;
        // Display name and full fingerprint are part of the searched text, so "RSA 4096" can find
        // a key whose label doesn't mention it.
        const std::string hay = row->label + " " + std::string(key_algorithm_display(row->algorithm)) + " " + row->fingerprint;
        if (!sidebar_match(search, hay)) continue;
        rows.push_back(std::move(*row));
    }
    return rows;
}

std::vector<IdentityRow> collect_identity_rows(const VaultItems& items, const std::optional<Uuid>& scope,
                                               std::string_view search) {
    std::vector<IdentityRow> rows;
    for (const auto& [id, item] : items) {
        const auto* i = std::get_if<Identity>(&item.item);
        if (!i || !in_scope(item, scope)) continue;
        // The password is left out of the searched text.
        if (!sidebar_match(search, i->label + " " + i->username)) continue;
        rows.push_back(IdentityRow{id, i->label, i->username, i->password, i->key});
    }
    return rows;
}

}  // namespace kelmo::app
