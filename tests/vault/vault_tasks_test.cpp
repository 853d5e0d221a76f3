#include <gtest/gtest.h>

#include "temp_dir.h"
#include "vault/vault_tasks.h"

namespace kelmo::vault {
namespace {

TEST(VaultTasks, AccountFlowOnTheBlockingPool) {
    test::TempDir dir;
    Vault vault = std::move(*Vault::open(dir.path()));
    auto text = core::block_on(create_local_account(vault, "T", "t@x", "task password"));
    ASSERT_TRUE(text.ok()) << text.error().chain();
    vault.lock();
    EXPECT_EQ(core::block_on(unlock(vault, "not the password")).error().message(), "wrong master password");
    ASSERT_TRUE(core::block_on(unlock(vault, "task password")).ok());
    vault.lock();
    ASSERT_TRUE(core::block_on(recover_account(vault, *text, "fresh password")).ok());
    EXPECT_TRUE(std::holds_alternative<StatusUnlocked>(vault.status()));
    ASSERT_TRUE(core::block_on(sign_out(vault)).ok());
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(vault.status()));
}

}  // namespace
}  // namespace kelmo::vault
