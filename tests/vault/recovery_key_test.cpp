#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "vault/recovery_key.h"

namespace kelmo::vault {
namespace {

TEST(RecoveryKeyText, ShapeAndParsingVariants) {
    Key32 k = random_key32();
    std::string text = recovery_key_text(k);
    ASSERT_EQ(text.size(), 74u);
    EXPECT_EQ(text.substr(0, 4), "ZRN1");
    for (std::size_t pos = 5; pos <= 70; pos += 5) EXPECT_EQ(text[pos - 1], '-') << pos;
    for (std::size_t i = 4; i < text.size(); ++i) {
        bool ok = text[i] == '-' || std::isupper((unsigned char)text[i]) || (text[i] >= '2' && text[i] <= '7');
        EXPECT_TRUE(ok) << i;
    }

    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string bare = text;
    bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    std::string lines = text.substr(0, 39) + "\r\n" + text.substr(39) + "\n";
    for (const auto& typed : {text, lower, bare, spaced, lines}) {
        auto r = parse_recovery_key(typed);
        ASSERT_TRUE(r.ok()) << typed;
        EXPECT_TRUE(*r == k);
    }
}

TEST(RecoveryKeyText, RefusesTypingErrors) {
    std::string text = recovery_key_text(random_key32());
    auto with_char = [&](std::size_t at, char c) {
        std::string t = text;
        t[at] = c;
        return t;
    };
    // A letter of the alphabet changed into another one: the checksum sees it.
    char swapped = text[10] == 'A' ? 'B' : 'A';
    struct Case {
        std::string typed, error;
    } cases[] = {
        {"ZRN2" + text.substr(4), "recovery key must start with ZRN1-"},
        {"ZR", "recovery key must start with ZRN1-"},
        {with_char(6, '0'), "recovery key is not valid base32"},
        {with_char(6, '1'), "recovery key is not valid base32"},
        {with_char(6, '8'), "recovery key is not valid base32"},
        {with_char(6, '9'), "recovery key is not valid base32"},
        {text.substr(0, 64), "recovery key has the wrong length"},      // two groups dropped: 48 chars, 30 bytes
        {text.substr(0, 72), "recovery key is not valid base32"},       // 54 chars
        {text + "A", "recovery key is not valid base32"},               // 57 chars
        {with_char(10, swapped), "recovery key checksum mismatch (typo?)"},
    };
    for (const auto& c : cases) {
        auto r = parse_recovery_key(c.typed);
        ASSERT_FALSE(r.ok()) << c.typed;
        EXPECT_EQ(r.error().message(), c.error) << c.typed;
    }
}

TEST(RecoveryWrap, OpensOnlyForSameAccount) {
    Key32 recovery = random_key32(), user_key = random_key32();
    Uuid user = Uuid::random();
    Bytes wrapped = wrap_user_key_for_recovery(recovery, user, user_key);
    EXPECT_EQ(wrapped.size(), 72u);
    auto back = unwrap_user_key_with_recovery_key(recovery, user, wrapped);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(*back == user_key);

    for (auto r : {unwrap_user_key_with_recovery_key(recovery, Uuid::random(), wrapped),
                   unwrap_user_key_with_recovery_key(random_key32(), user, wrapped)}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().chain(),
                  "recovery key does not match this account: decryption failed (wrong key or tampered data)");
    }
    EXPECT_FALSE(recovery_authenticator(recovery) == hkdf32(recovery, std::nullopt, "kelmo-vault/recovery-wrap/v1"));
}

}  // namespace
}  // namespace kelmo::vault
