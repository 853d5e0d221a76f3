/*
 * Pins how pasted text, a whole link or a bare token, is reduced to the invite token, and the form
 * of a log line on standard error.
 */
#include "vault/invite_token.h"

#include <gtest/gtest.h>

#include "vault/vault_log.h"

namespace kelmo::vault {
namespace {

// The rows fix the order of steps: keep what follows the last "/invite/", cut at the first "/",
// "?" or "#", then trim. Trimming last is what turns "  spaced  ?q" into "spaced".
TEST(InviteToken, TakesTheTokenOutOfWhatWasPasted) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://vault.example.com/invite/tok123?from=mail#top", "tok123"},
        {"  tok123 \n", "tok123"},
        {"https://vault.example.com/invite/tok123/", "tok123"},
        {"https://a/invite/first/invite/second", "second"},
        {"https://vault.example.com/invite/", ""},
        {"abc/def", "abc"},
        {"tok#frag", "tok"},
        {"/invite/  spaced  ?q", "spaced"},
        {"\xc2\xa0tok123\xe3\x80\x80", "tok123"},  // NBSP, ideographic space
        {"https://a/invite/\xc2\xa0tok\xc2\xa0#x", "tok"},
        {"", ""},
    };
    for (const auto& [input, token] : cases) EXPECT_EQ(invite_token_from_input(input), token) << input;
}

TEST(VaultLog, WritesOnePrefixedLine) {
    ::testing::internal::CaptureStderr();
    vault_log("refresh failed: timed out");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kelmo-vault: refresh failed: timed out\n");
}

}  // namespace
}  // namespace kelmo::vault
