// Cross-checks the in-project Keccak, ML-KEM-768 and ML-DSA-65 against
// vectors made by an independent implementation (gen/generate.mjs).
#include <gtest/gtest.h>

#include <array>

#include "test_util.h"
#include "vault/crypto/keccak.h"
#include "vault/crypto/ml_dsa.h"
#include "vault/crypto/ml_kem.h"

namespace kelmo::vault::crypto {
namespace {

using test::hex;
using test::unhex;

// Each message runs through the one-shot hashes and both streaming functions, and a failure is
// labelled with the message length because sponge errors often depend on where the input ends
// within a block.
TEST(Keccak, MatchesIndependentDigests) {
    for (const auto& v : test::load_vectors("keccak.json")) {
        auto msg = unhex(v["msg"]);
        SCOPED_TRACE(msg.size());
        EXPECT_EQ(hex(sha3_256(msg)), v["sha3_256"].get<std::string>());
        EXPECT_EQ(hex(sha3_512(msg)), v["sha3_512"].get<std::string>());
        // 500 bytes take three SHAKE128 blocks of 168 bytes and four SHAKE256 blocks of 136, so
        // squeezing must permute the state again along the way. The SHAKE256 pass below refills
        // the same buffer from the start.
        std::vector<std::uint8_t> out(500);
        Shake128 s128;
        s128.absorb(msg);
        s128.squeeze(out);
        EXPECT_EQ(hex(out), v["shake128_500"].get<std::string>());
        // Absorbing in pieces and squeezing in odd pieces gives the same stream.
        Shake256 s256;
        // The split falls at a third of the message. Below three bytes it is zero, so the first
        // absorb gets an empty piece, which must not change the state.
        std::size_t half = msg.size() / 3;
        s256.absorb({msg.data(), half});
        s256.absorb({msg.data() + half, msg.size() - half});
        // The steps grow 1, 3, 7, 15 and so on, giving offsets 0, 1, 4, 11, 26, 57, 120 and 247.
        // The last step would be 255, so min cuts it to the 253 bytes that are left.
        for (std::size_t off = 0, step = 1; off < out.size(); off += step, step = step * 2 + 1)
            s256.squeeze({out.data() + off, std::min(step, out.size() - off)});
        EXPECT_EQ(hex(out), v["shake256_500"].get<std::string>());
    }
}

TEST(MlKem768, KeygenEncapsDecapsMatchVectors) {
    auto vectors = test::load_vectors("mlkem768.json");
    // Without this an empty vector file would skip the loop and the test would pass having checked
    // nothing.
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        auto d = unhex(v["d"]), z = unhex(v["z"]), m = unhex(v["m"]);
        std::array<std::uint8_t, mlkem768::kEncapsulationKeySize> ek;
        std::array<std::uint8_t, mlkem768::kDecapsulationKeySize> dk;
        // The seeds d and z come from the vector, which makes key generation reproducible. The
        // spans take a literal 32 rather than the vector's size, so both must decode to at least
        // that many bytes.
        mlkem768::keygen_internal(std::span<const std::uint8_t, 32>(d.data(), 32),
                                  std::span<const std::uint8_t, 32>(z.data(), 32), ek, dk);
        EXPECT_EQ(hex(ek), v["ek"].get<std::string>());
        EXPECT_EQ(hex(dk), v["dk"].get<std::string>());
        EXPECT_TRUE(mlkem768::check_encapsulation_key(ek));

        auto h = mlkem768::hash_encapsulation_key(ek);
        std::array<std::uint8_t, mlkem768::kCiphertextSize> ct;
        std::array<std::uint8_t, 32> ss, ss2;
        // Encapsulation gets its message m and the key's hash h from outside, so the ciphertext
        // and the secret can be compared byte for byte.
        mlkem768::encaps_internal(ek, h, std::span<const std::uint8_t, 32>(m.data(), 32), ct, ss);
        EXPECT_EQ(hex(ct), v["ct"].get<std::string>());
        EXPECT_EQ(hex(ss), v["ss"].get<std::string>());
        mlkem768::decaps(dk, ct, ss2);
        EXPECT_EQ(ss2, ss);

        // Implicit rejection: a flipped bit gives the rejection secret, not an error.
        auto bad = unhex(v["ct_tampered"]);
        // A span of fixed extent requires bad to be exactly kCiphertextSize long. ss2 still holds
        // the good secret here, so a decaps that left its output untouched would fail both checks
        // below.
        mlkem768::decaps(dk, std::span<const std::uint8_t, mlkem768::kCiphertextSize>(bad.data(), bad.size()), ss2);
        EXPECT_EQ(hex(ss2), v["ss_tampered"].get<std::string>());
        EXPECT_NE(ss2, ss);
    }
}

TEST(MlKem768, EncapsulationKeyCheckRefusesOutOfRangeCoefficient) {
    auto v = test::load_vectors("mlkem768.json")[0];
    auto ek = unhex(v["ek"]);
    std::span<const std::uint8_t, mlkem768::kEncapsulationKeySize> view(ek.data(), ek.size());
    ASSERT_TRUE(mlkem768::check_encapsulation_key(view));
    // Coefficient 0 is the low 12 bits of bytes 0..1: set it to 3329 (q), then 4095.
    for (unsigned value : {3329u, 4095u}) {
        // Each round starts from a fresh copy of the valid key. 3329 is 0xD01, so byte 0 becomes
        // 0x01 and the low nibble of byte 1 becomes 0xD; the high nibble belongs to coefficient 1
        // and is kept.
        auto bad = ek;
        bad[0] = std::uint8_t(value);
        bad[1] = std::uint8_t((bad[1] & 0xf0) | (value >> 8));
        EXPECT_FALSE(mlkem768::check_encapsulation_key(
            std::span<const std::uint8_t, mlkem768::kEncapsulationKeySize>(bad.data(), bad.size())));
    }
    auto edge = ek;  // 3328 is still in range
    // 3328 is 0xD00, hence a zero byte and the nibble 0xD.
    edge[0] = 0x00;
    edge[1] = std::uint8_t((edge[1] & 0xf0) | 0x0d);
    EXPECT_TRUE(mlkem768::check_encapsulation_key(
        std::span<const std::uint8_t, mlkem768::kEncapsulationKeySize>(edge.data(), edge.size())));
}

TEST(MlDsa65, KeygenSignVerifyMatchVectors) {
    auto vectors = test::load_vectors("mldsa65.json");
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        auto xi = unhex(v["xi"]), msg = unhex(v["msg"]), ctx = unhex(v["ctx"]), rnd = unhex(v["rnd"]);
        SCOPED_TRACE(ctx.size());
        std::array<std::uint8_t, mldsa65::kPublicKeySize> pk;
        std::array<std::uint8_t, mldsa65::kSecretKeySize> sk;
        mldsa65::keygen_internal(std::span<const std::uint8_t, 32>(xi.data(), 32), pk, sk);
        EXPECT_EQ(hex(pk), v["pk"].get<std::string>());
        EXPECT_EQ(hex(sk), v["sk"].get<std::string>());

        std::array<std::uint8_t, mldsa65::kSignatureSize> sig;
        // ASSERT stops the test here, because after a failed sign the contents of sig mean nothing
        // to the checks that follow.
        ASSERT_TRUE(mldsa65::sign(sk, msg, ctx, std::span<const std::uint8_t, 32>(rnd.data(), 32), sig));
        EXPECT_EQ(hex(sig), v["sig_hedged"].get<std::string>());
        EXPECT_TRUE(mldsa65::verify(pk, msg, ctx, sig));

        // The same call with zero randomness must give the deterministic signature, so the output
        // depends on rnd only through this argument.
        std::array<std::uint8_t, 32> zero{};
        ASSERT_TRUE(mldsa65::sign(sk, msg, ctx, zero, sig));
        EXPECT_EQ(hex(sig), v["sig_deterministic"].get<std::string>());

        auto bad_sig = unhex(v["sig_tampered"]);
        // The expected verdict is read from the vector, so it is the independent implementation
        // that decides whether the altered input verifies.
        EXPECT_EQ(mldsa65::verify(pk, msg, ctx, bad_sig), v["sig_tampered_ok"].get<bool>());
        auto good = unhex(v["sig_hedged"]);
        EXPECT_EQ(mldsa65::verify(pk, unhex(v["msg_tampered"]), ctx, good), v["msg_tampered_ok"].get<bool>());
    }
}

TEST(MlDsa65, VerifyRefusesOtherContextAndMalformedSignatures) {
    // This vector needs a non-empty ctx, or the check with {} below would pass the correct context
    // and verify.
    auto v = test::load_vectors("mldsa65.json")[2];
    auto pk_bytes = unhex(v["pk"]);
    std::span<const std::uint8_t, mldsa65::kPublicKeySize> pk(pk_bytes.data(), pk_bytes.size());
    auto msg = unhex(v["msg"]), ctx = unhex(v["ctx"]), sig = unhex(v["sig_hedged"]);
    ASSERT_TRUE(mldsa65::verify(pk, msg, ctx, sig));
    auto other_ctx = ctx;
    // A trailing zero byte must count: the context's length is bound into the signed message, not
    // just its contents.
    other_ctx.push_back(0);
    EXPECT_FALSE(mldsa65::verify(pk, msg, other_ctx, sig));
    EXPECT_FALSE(mldsa65::verify(pk, msg, {}, sig));

    auto shorter = sig;
    shorter.pop_back();
    EXPECT_FALSE(mldsa65::verify(pk, msg, ctx, shorter));
    // Hint counts past omega (55) or decreasing are malformed encodings.
    auto hint_over = sig;
    // A signature ends with 55 hint slots and six running counts, one per polynomial. The last
    // byte is the final count, and 56 is more than the slots can hold.
    hint_over[mldsa65::kSignatureSize - 1] = 56;
    EXPECT_FALSE(mldsa65::verify(pk, msg, ctx, hint_over));
    // Unused hint slots must be zero.
    auto hint_pad = sig;
    // 3309 - 55 - 6 puts the first hint slot at offset 3248, so hints + 54 is 3302, the last slot
    // before the counts.
    const std::size_t hints = mldsa65::kSignatureSize - 55 - 6;
    // The slot is unused only if the total count is below 55. With all 55 in use the edit would
    // change a real hint and test something else.
    ASSERT_LT(sig.back(), 55);
    hint_pad[hints + 54] = 1;
    EXPECT_FALSE(mldsa65::verify(pk, msg, ctx, hint_pad));

    std::array<std::uint8_t, mldsa65::kSignatureSize> out;
    std::array<std::uint8_t, 32> rnd{};
    auto sk = unhex(v["sk"]);
    // The context length is encoded in one byte, so 255 is the longest allowed and 256 is the
    // first length sign must refuse.
    std::vector<std::uint8_t> long_ctx(256, 7);
    EXPECT_FALSE(mldsa65::sign(std::span<const std::uint8_t, mldsa65::kSecretKeySize>(sk.data(), sk.size()), msg,
                               long_ctx, rnd, out));
}

TEST(PostQuantumSizes, MatchTheStandards) {
    // The sizes are written as literals so that a changed constant fails here. For example, a
    // public key is a 32-byte seed and six polynomials of 320 bytes: 32 + 1920 = 1952.
    EXPECT_EQ(mlkem768::kEncapsulationKeySize, 1184u);
    EXPECT_EQ(mlkem768::kCiphertextSize, 1088u);
    EXPECT_EQ(mldsa65::kPublicKeySize, 1952u);
    EXPECT_EQ(mldsa65::kSignatureSize, 3309u);
    auto k = test::load_vectors("mlkem768.json")[0];
    auto d = test::load_vectors("mldsa65.json")[0];
    EXPECT_EQ(unhex(k["ek"]).size(), 1184u);
    EXPECT_EQ(unhex(k["ct"]).size(), 1088u);
    EXPECT_EQ(unhex(d["pk"]).size(), 1952u);
    EXPECT_EQ(unhex(d["sig_hedged"]).size(), 3309u);
}

}  // namespace
}  // namespace kelmo::vault::crypto
