/*
 * Exercises the paired classical and post-quantum keys: public keys derived from private ones,
 * secrets agreed through X25519 with ML-KEM-768, and messages signed with Ed25519 and ML-DSA-65.
 * Keys and signatures travel as base64 text, and hybrid_encapsulate and hybrid_verify take the
 * decoded form, so decode_public_keys comes first. Refusals are compared by exact message, which
 * pins both the reason and which check speaks first.
 */
#include <gtest/gtest.h>

#include "vault/crypto/base64.h"
#include "vault/hybrid_keys.h"

namespace kelmo::vault {
namespace {

using crypto::base64_encode;
using crypto::base64_decode;

// The order of the members matters: pub is computed from priv, and members are initialized as
// declared, so swapping them would read priv before it exists.
struct Account {
    PrivateKeys priv = generate_private_keys();
    PublicKeys pub = derive_public_keys(priv);
};

TEST(PublicKeys, DeriveDecodeAndFingerprint) {
    Account a;
    // The sizes are those of padded base64, four characters for each started group of three bytes:
    // 32 bytes give 44, 1184 give 1580 and 1952 give 2604.
    EXPECT_EQ(a.pub.kem_x25519.size(), 44u);
    EXPECT_EQ(a.pub.kem_mlkem768.size(), 1580u);
    EXPECT_EQ(a.pub.sig_ed25519.size(), 44u);
    EXPECT_EQ(a.pub.sig_mldsa65.size(), 2604u);
    ASSERT_TRUE(decode_public_keys(a.pub).ok());
    auto fp = key_fingerprint(a.pub);
    ASSERT_TRUE(fp.ok());
    ASSERT_EQ(fp->size(), 28u);
    EXPECT_EQ(fp->substr(0, 4), "ZRN-");
    // Each position is the start of a group of four, and the character before it must be a dash:
    // indexes 3, 8, 13, 18 and 23. With the prefix of four, five groups and four dashes between
    // them, that makes 28.
    for (std::size_t pos : {4, 9, 14, 19, 24}) EXPECT_EQ((*fp)[pos - 1], '-');
    EXPECT_EQ(*fp, *key_fingerprint(a.pub));
    EXPECT_EQ(derive_public_keys(a.priv), a.pub);
}

TEST(PublicKeys, DecodeRefusals) {
    Account a;
    // A valid key is the starting point, so that the coefficient changed next is its only fault.
    auto kem = *base64_decode(a.pub.kem_mlkem768);
    kem[0] = 0x01;  // coefficient 0 = 0xd01 = 3329
    // Coefficients are packed in 12 bits, low byte first, so the low half of this byte is the top
    // of coefficient 0. The high half belongs to coefficient 1 and is kept. Valid values end at
    // 3328, which makes 3329 the smallest one to refuse.
    kem[1] = std::uint8_t((kem[1] & 0xf0) | 0x0d);
    Bytes neutral(32, 0);
    // Ed25519 stores y in little-endian order, so this is y = 1, the neutral element. It is a
    // proper point, hence "weak" rather than "invalid".
    neutral[0] = 1;
    Bytes off_curve(32, 0);
    off_curve[0] = 2;  // y = 2 is not on the curve

    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so prepared bytes reach
        // the edit through arg.
        void (*edit)(PublicKeys&, const Bytes&);
        Bytes arg;
        std::string error;
    } cases[] = {
        {"short x25519", [](PublicKeys& p, const Bytes&) { p.kem_x25519 = base64_encode(Bytes(31, 9)); }, {}, "bad X25519 key"},
        {"coefficient q", [](PublicKeys& p, const Bytes& b) { p.kem_mlkem768 = base64_encode(b); }, kem,
         "invalid ML-KEM-768 key"},
        {"short kem", [](PublicKeys& p, const Bytes&) { p.kem_mlkem768 = base64_encode(Bytes(1183, 0)); }, {},
         "bad ML-KEM-768 key length"},
        {"neutral point", [](PublicKeys& p, const Bytes& b) { p.sig_ed25519 = base64_encode(b); }, neutral,
         "weak Ed25519 key"},
        {"not a point", [](PublicKeys& p, const Bytes& b) { p.sig_ed25519 = base64_encode(b); }, off_curve,
         "invalid Ed25519 key"},
        {"short ed25519", [](PublicKeys& p, const Bytes&) { p.sig_ed25519 = base64_encode(Bytes(33, 0)); }, {},
         "bad Ed25519 key"},
        {"short mldsa", [](PublicKeys& p, const Bytes&) { p.sig_mldsa65 = base64_encode(Bytes(1951, 0)); }, {},
         "bad ML-DSA-65 key length"},
        // The texts are decoded as they stand: white space around one is no base64.
        {"line feed", [](PublicKeys& p, const Bytes&) { p.kem_x25519 += "\n"; }, {},
         "invalid base64: Invalid symbol 10, offset 44."},
        {"spaces", [](PublicKeys& p, const Bytes&) { p.sig_mldsa65 = " " + p.sig_mldsa65; }, {},
         "invalid base64: Invalid symbol 32, offset 0."},
        // Base64 of every field is checked before any length: a later bad text wins over an earlier short key.
        {"two faults", [](PublicKeys& p, const Bytes&) {
             p.kem_x25519 = base64_encode(Bytes(31, 9));
             p.sig_mldsa65 = "***";
         }, {}, "invalid base64: Invalid symbol 42, offset 0."},
    };
    for (const auto& c : cases) {
        // Each case edits a fresh copy, so faults don't add up from one row to the next.
        PublicKeys p = a.pub;
        c.edit(p, c.arg);
        auto r = decode_public_keys(p);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().message(), c.error) << c.what;
    }
}

TEST(HybridKem, EncapsulateDecapsulate) {
    Account a;
    auto m = *decode_public_keys(a.pub);
    auto enc = hybrid_encapsulate(m);
    ASSERT_TRUE(enc.ok());
    EXPECT_EQ(enc->mlkem768_ct.size(), 1088u);
    auto dec = hybrid_decapsulate(a.priv, enc->x25519_ct, enc->mlkem768_ct);
    ASSERT_TRUE(dec.ok());
    EXPECT_TRUE(*dec == enc->secret);

    Bytes bad = enc->mlkem768_ct;
    // One flipped bit keeps the length at 1088, so the ciphertext passes the length check and
    // reaches decapsulation itself. Dropping a byte further down triggers the length check
    // instead.
    bad[100] ^= 1;
    auto rejected = hybrid_decapsulate(a.priv, enc->x25519_ct, bad);
    ASSERT_TRUE(rejected.ok());  // implicit rejection: another secret, no error
    EXPECT_FALSE(*rejected == enc->secret);

    bad.pop_back();
    EXPECT_EQ(hybrid_decapsulate(a.priv, enc->x25519_ct, bad).error().message(), "bad ML-KEM-768 ciphertext length");
    std::array<std::uint8_t, 32> zero{};
    EXPECT_EQ(hybrid_decapsulate(a.priv, zero, enc->mlkem768_ct).error().message(),
              "X25519 shared secret is not contributory");

    // The sending side must refuse such a point as well. This spoils m, so it comes last.
    m.x25519.fill(0);
    EXPECT_EQ(hybrid_encapsulate(m).error().message(), "X25519 shared secret is not contributory");
}

TEST(HybridSignature, SignVerifyAndRefusals) {
    Account a;
    auto m = *decode_public_keys(a.pub);
    Bytes msg = {1, 2, 3};
    auto s1 = hybrid_sign(a.priv, "ctx", msg);
    auto s2 = hybrid_sign(a.priv, "ctx", msg);
    ASSERT_TRUE(s1.ok() && s2.ok());
    // Base64 again: 64 bytes give 88 characters and 3309 give 4412. The offsets expected further
    // down, 88 and 4412, are therefore the first character after each text.
    EXPECT_EQ(s1->ed25519.size(), 88u);
    EXPECT_EQ(s1->mldsa65.size(), 4412u);
    EXPECT_EQ(s1->ed25519, s2->ed25519);  // Ed25519 is deterministic...
    EXPECT_NE(s1->mldsa65, s2->mldsa65);  // ...ML-DSA is hedged
    EXPECT_TRUE(hybrid_verify(m, "ctx", msg, *s1).ok());

    EXPECT_EQ(hybrid_verify(m, "other", msg, *s1).error().message(),
              "invalid signature (ed25519 ok: false, ml-dsa-65 ok: false)");
    auto other_msg = *hybrid_sign(a.priv, "ctx", Bytes{9});
    // Each half is a true signature by the same account, but over different messages. Both must
    // hold for the message at hand, and the error tells which one did not.
    HybridSignature mixed{s1->ed25519, other_msg.mldsa65};
    EXPECT_EQ(hybrid_verify(m, "ctx", msg, mixed).error().message(),
              "invalid signature (ed25519 ok: true, ml-dsa-65 ok: false)");
    // This is good base64 of the wrong length: a short Ed25519 half is refused as malformed before
    // verifying, while a short ML-DSA half, further down, counts as a failed check.
    HybridSignature short_ed{base64_encode(Bytes(63, 0)), s1->mldsa65};
    EXPECT_EQ(hybrid_verify(m, "ctx", msg, short_ed).error().message(), "malformed Ed25519 signature");
    HybridSignature padded_ed{s1->ed25519 + " ", s1->mldsa65};
    EXPECT_EQ(hybrid_verify(m, "ctx", msg, padded_ed).error().message(), "invalid base64: Invalid symbol 32, offset 88.");
    HybridSignature padded_ml{s1->ed25519, s1->mldsa65 + "\n"};
    EXPECT_EQ(hybrid_verify(m, "ctx", msg, padded_ml).error().message(),
              "invalid base64: Invalid symbol 10, offset 4412.");
    HybridSignature short_ml{s1->ed25519, base64_encode(Bytes(100, 0))};
    EXPECT_EQ(hybrid_verify(m, "ctx", msg, short_ml).error().message(),
              "invalid signature (ed25519 ok: true, ml-dsa-65 ok: false)");
    // The longest context allowed is 255 bytes, so the two calls sit on either side of the limit.
    EXPECT_EQ(hybrid_sign(a.priv, std::string(256, 'c'), msg).error().message(), "signature context too long");
    EXPECT_TRUE(hybrid_sign(a.priv, std::string(255, 'c'), msg).ok());
}

}  // namespace
}  // namespace kelmo::vault
