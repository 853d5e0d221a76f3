/*
 * Hands a vault key to one recipient and takes it out again at the other end. Making a grant
 * encapsulates a secret to the recipient's public keys, derives a wrapping key from it, seals the
 * vault key under that and signs the result. Opening checks addressee and signature first and then
 * retraces those steps with the recipient's private keys. Both ends must build identical
 * associated data and signed bytes, or the grant does not open.
 */
#include "vault/key_grant.h"

#include "core/base64.h"
#include "vault/crypto/base64.h"
#include "vault/labels.h"

namespace kelmo::vault {
namespace {

// Binds the sealed vault key to its place: a wrapped key moved to another vault, recipient or
// generation no longer opens.
AssociatedData grant_associated_data(const Uuid& vault_id, const Uuid& recipient, std::uint32_t generation) {
    AssociatedData ad(labels::kGrantData);
    ad.bytes(vault_id.bytes).bytes(recipient.bytes).u32(generation);
    return ad;
}

}  // namespace

Bytes grant_signed_bytes(const KeyGrant& g) {
    // The label is empty because hybrid_sign and hybrid_verify get kKeyGrantContext separately.
    AssociatedData b("");
    b.bytes(g.vault_id.bytes).bytes(g.user_id.bytes).u32(g.key_generation).bytes(g.granted_by.bytes);
    // Each text is preceded by its length, so "ab","c" and "a","bc" give different bytes. The
    // base64 text itself is signed, not what it decodes to.
    for (const std::string* field : {&g.kem_ct_x25519, &g.kem_ct_mlkem768, &g.wrapped_key})
        b.u32(std::uint32_t(field->size())).text(*field);
    return b.data();
}

Result<KeyGrant> make_key_grant(const Uuid& granter, const PrivateKeys& granter_keys, const Uuid& recipient,
                                const PublicKeys& recipient_keys, const Uuid& vault_id, std::uint32_t key_generation,
                                const Key32& vault_key) {
    KELMO_TRY(material, decode_public_keys(recipient_keys));
    KELMO_TRY(enc, hybrid_encapsulate(material));
    Key32 wrap = hkdf32(enc.secret, std::nullopt, labels::kGrantWrapInfo);
    Bytes wrapped = seal(wrap, vault_key, grant_associated_data(vault_id, recipient, key_generation));
    KeyGrant g{vault_id,
               recipient,
               key_generation,
               granter,
               crypto::base64_encode(enc.x25519_ct),
               crypto::base64_encode(enc.mlkem768_ct),
               crypto::base64_encode(wrapped),
               {}};
    // The signature is still empty here; grant_signed_bytes leaves it out, so filling it in
    // afterwards does not change what was signed.
    KELMO_TRY(sig, hybrid_sign(granter_keys, labels::kKeyGrantContext, grant_signed_bytes(g)));
    g.signature = std::move(sig);
    return g;
}

Status verify_key_grant(const KeyGrant& grant, const PublicKeys& granter_keys) {
    KELMO_TRY(material, decode_public_keys(granter_keys));
    auto ok = hybrid_verify(material, labels::kKeyGrantContext, grant_signed_bytes(grant), grant.signature);
    if (!ok) return Error("key grant signature is invalid").with_cause(ok.error().message());
    return {};
}

Result<Key32> open_key_grant(const KeyGrant& grant, const Uuid& own_user_id, const PrivateKeys& own_keys,
                             const PublicKeys& granter_keys) {
    if (grant.user_id != own_user_id) return Error("key grant is addressed to someone else");
    if (auto ok = verify_key_grant(grant, granter_keys); !ok) return std::move(ok).error();
    // The fields are decoded exactly as they were signed.
    KELMO_TRY(x_ct, core::base64_decode(grant.kem_ct_x25519));
    // The span below has a fixed extent of 32, so a shorter ciphertext would be read past its end.
    if (x_ct.size() != 32) return Error("bad X25519 ciphertext");
    KELMO_TRY(k_ct, core::base64_decode(grant.kem_ct_mlkem768));
    KELMO_TRY(secret, hybrid_decapsulate(own_keys, std::span<const std::uint8_t, 32>(x_ct.data(), 32), k_ct));
    Key32 wrap = hkdf32(secret, std::nullopt, labels::kGrantWrapInfo);
    KELMO_TRY(wrapped, core::base64_decode(grant.wrapped_key));
    auto plain = open_sealed(wrap, wrapped, grant_associated_data(grant.vault_id, own_user_id, grant.key_generation));
    if (!plain) return Error("cannot unwrap vault key").with_cause(plain.error().message());
    return key32_from(*plain);
}

}  // namespace kelmo::vault
