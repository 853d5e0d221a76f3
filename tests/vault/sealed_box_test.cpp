#include <gtest/gtest.h>

#include "test_util.h"
#include "vault/crypto/base64.h"
#include "vault/sealed_box.h"

namespace kelmo::vault {
namespace {

Key32 key_of(std::uint8_t v) {
    Key32 k;
    for (auto& b : k.span()) b = v;
    return k;
}

TEST(SealedBox, LayoutAndRoundTrip) {
    Key32 key = random_key32();
    AssociatedData ad("label");
    ad.u32(7);
    Bytes empty = seal(key, {}, ad);
    EXPECT_EQ(empty.size(), 40u);
    auto opened = open_sealed(key, empty, ad);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(opened->empty());

    Bytes msg = {1, 2, 3, 4, 5};
    Bytes a = seal(key, msg, ad), b = seal(key, msg, ad);
    EXPECT_EQ(a.size(), msg.size() + 40);
    EXPECT_NE(a, b);  // fresh nonce every time
    auto plain = open_sealed(key, a, ad);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(Bytes(plain->data(), plain->data() + plain->size()), msg);
}

TEST(SealedBox, RefusesShortWrongKeyOtherDataAndTampering) {
    Key32 key = key_of(1);
    AssociatedData ad("label");
    ad.bytes(Bytes{9, 9});
    Bytes sealed = seal(key, Bytes{42, 43}, ad);
    const std::string bad = "decryption failed (wrong key or tampered data)";

    EXPECT_EQ(open_sealed(key, Bytes(39, 0), ad).error().message(), "ciphertext too short");
    EXPECT_EQ(open_sealed(key, Bytes(40, 0), ad).error().message(), bad);
    EXPECT_EQ(open_sealed(key_of(2), sealed, ad).error().message(), bad);
    AssociatedData other("label");
    other.bytes(Bytes{9, 8});
    EXPECT_EQ(open_sealed(key, sealed, other).error().message(), bad);
    for (std::size_t i : {std::size_t(0), std::size_t(24), sealed.size() - 1}) {
        Bytes t = sealed;
        t[i] ^= 0x01;
        EXPECT_EQ(open_sealed(key, t, ad).error().message(), bad) << i;
    }
}

TEST(Hkdf32, RfcVectorAndSaltDefaults) {
    // RFC 5869 test case 1, first 32 bytes of the output.
    auto ikm = test::unhex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    auto salt = test::unhex("000102030405060708090a0b0c");
    std::string info;
    for (auto b : test::unhex("f0f1f2f3f4f5f6f7f8f9")) info += char(b);
    Key32 okm = hkdf32(ikm, std::span<const std::uint8_t>(salt), info);
    EXPECT_EQ(test::hex(okm.data(), 32), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");

    Bytes zeros(32, 0), none;
    Key32 a = hkdf32(ikm, std::nullopt, "info");
    EXPECT_TRUE(a == hkdf32(ikm, std::span<const std::uint8_t>(zeros), "info"));
    EXPECT_TRUE(a == hkdf32(ikm, std::span<const std::uint8_t>(none), "info"));
    EXPECT_FALSE(a == hkdf32(ikm, std::nullopt, "other"));
}

TEST(DecodeKey32, Cases) {
    Key32 k = key_of(0xab);
    std::string text = crypto::base64_encode(k);
    ASSERT_EQ(text.size(), 44u);
    for (const std::string& typed : {"  " + text + "\n", "\xc2\xa0" + text + "\xe3\x80\x80"}) {  // NBSP, ideographic space
        auto ok = decode_key32(typed);
        ASSERT_TRUE(ok.ok()) << typed;
        EXPECT_TRUE(*ok == k);
    }

    struct Case {
        std::string text, error;
    } cases[] = {
        {text.substr(0, 43), "invalid base64: Invalid padding"},
        {crypto::base64_encode(Bytes(31, 1)), "key must be 32 bytes"},
        {crypto::base64_encode(Bytes(33, 1)), "key must be 32 bytes"},
        {"AAA*", "invalid base64: Invalid symbol 42, offset 3."},
        {"AAAAA", "invalid base64: Invalid input length: 5"},
        {"AB==", "invalid base64: Invalid last symbol 66, offset 1."},
        {"AA=A", "invalid base64: Invalid symbol 61, offset 2."},
        {"AA=", "invalid base64: Invalid padding"},
    };
    for (const auto& c : cases) {
        auto r = decode_key32(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
}

TEST(Base64, RoundTripsAllLengths) {
    for (std::size_t n = 0; n < 10; ++n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 37 + 200);
        auto back = crypto::base64_decode(crypto::base64_encode(b));
        ASSERT_TRUE(back.ok()) << n;
        EXPECT_EQ(*back, b);
    }
    EXPECT_EQ(crypto::base64_encode(Bytes{'f', 'o', 'o', 'b'}), "Zm9vYg==");
}

}  // namespace
}  // namespace kelmo::vault
