// Account operations that check the state, wait (for the service, for
// Argon2id) and then write: another operation landing in between must not be
// overwritten, and a write that fails installs nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <latch>
#include <thread>

#include "support/vault_service.h"
#include "temp_dir.h"
#include "vault/account_ops.h"

namespace kelmo::vault {
namespace {

using test::TempDir;

constexpr const char* kPassword = "correct horse battery";

std::string file_email(const std::filesystem::path& dir) {
    auto file = read_store_file(dir);
    if (!file || !*file) return {};
    return (*file)->header.email;
}

class AccountRaces : public ::testing::Test {
protected:
    // `between` runs on its own thread, and is waited for, right before an
    // account install takes the state for its commit.
    Vault open_device(const TempDir& dir) {
        VaultOptions options{service.ca_pem()};
        options.before_install = [this] {
            if (!between) return;
            auto run = std::exchange(between, nullptr);
            std::thread other(run);
            other.join();
        };
        return *Vault::open(dir.path(), options);
    }

    kelmo::test::VaultService service;
    std::function<void()> between;
};

std::size_t registrations(const kelmo::test::VaultService& service) {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.method == "POST" && r.path == "/api/v1/auth/register";
    return n;
}

// A registration claims the device before the service makes the account: a
// local account asked for while the service answers waits for the claim and
// then finds the registered account.
TEST_F(AccountRaces, ALocalAccountAskedForWhileTheServiceRegistersWaitsAndIsRefused) {
    TempDir dir;
    Vault device = open_device(dir);
    Result<std::string> local = Error("not run");
    std::latch asked(1);
    std::thread other;
    service.before_answer("POST", "/auth/register", [&] {
        other = std::thread([&] {
            asked.count_down();
            local = device.create_local_account_blocking("Lou", "lou@example.com", kPassword);
        });
        asked.wait();
    });
    auto registered = register_blocking(device, service.url(), "Alice", "alice@example.com", kPassword);
    other.join();
    ASSERT_TRUE(registered) << registered.error().chain();
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().message(), "an account already exists on this device; sign out first");
    const auto status = device.status();
    ASSERT_TRUE(std::holds_alternative<StatusUnlocked>(status));
    EXPECT_EQ(std::get<StatusUnlocked>(status).email, "alice@example.com");
    EXPECT_EQ(file_email(dir.path()), "alice@example.com");
}

// An account set up on the device by another writer (here another handle on
// the folder, as another copy of Kelmo would) before the claim: the
// registration stops there, and the service never makes an account for it.
TEST_F(AccountRaces, ARegistrationThatLosesTheDeviceMakesNoServerAccount) {
    TempDir dir;
    Vault device = open_device(dir);
    Vault other = *Vault::open(dir.path());
    ASSERT_TRUE(other.create_local_account_blocking("Lou", "lou@example.com", kPassword));
    auto registered = register_blocking(device, service.url(), "Alice", "alice@example.com", kPassword);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message(), "an account already exists on this device; sign out first");
    EXPECT_EQ(registrations(service), 0u);
    EXPECT_EQ(device.status(), (VaultStatus{StatusLocked{"lou@example.com", std::nullopt}}));
    EXPECT_EQ(file_email(dir.path()), "lou@example.com");
    // The address is still free on the service.
    TempDir elsewhere;
    Vault fresh = open_device(elsewhere);
    EXPECT_TRUE(register_blocking(fresh, service.url(), "Alice", "alice@example.com", kPassword));
}

TEST_F(AccountRaces, ARegistrationThatCannotWriteTheFileInstallsNothing) {
    TempDir dir;
    Vault device = open_device(dir);
    // A folder in the file's place: it cannot be read before the write, nor replaced.
    std::filesystem::create_directory(dir.path() / "vault.json");
    auto registered = register_blocking(device, service.url(), "Alice", "alice@example.com", kPassword);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message(), "cannot read " + (dir.path() / "vault.json").string());
    EXPECT_EQ(registrations(service), 0u) << "found before the service is asked";
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(device.status()));
    EXPECT_TRUE(device.items().empty());
}

TEST_F(AccountRaces, AnEditMadeWhileASignInInstallsItsAccountIsKept) {
    TempDir dir;
    Vault device = open_device(dir);
    ASSERT_TRUE(register_blocking(device, service.url(), "Alice", "alice@example.com", kPassword));
    const Uuid personal = device.with_state([](const VaultState& st) { return st.header->personal_vault_id; });
    // Signing in again to the account on this device keeps its local body;
    // an item saved from another thread just before the install is part of it.
    between = [&] {
        Host h;
        h.label = "saved during sign-in";
        ASSERT_TRUE(device.save_item_blocking(std::nullopt, personal, h));
    };
    auto signed_in = sign_in_blocking(device, service.url(), "alice@example.com", kPassword, std::nullopt);
    ASSERT_TRUE(signed_in) << signed_in.error().message();
    EXPECT_FALSE(between);
    std::vector<std::string> labels;
    for (const auto& [id, item] : device.items())
        if (const auto* h = std::get_if<Host>(&item.item)) labels.push_back(h->label);
    EXPECT_EQ(labels, std::vector<std::string>{"saved during sign-in"});
    // What the file holds opens to the same item.
    device.lock();
    ASSERT_TRUE(device.unlock_blocking(kPassword));
    EXPECT_EQ(device.items().size(), 1u);
}

TEST_F(AccountRaces, AnItemSavedWhileALocalRecoveryDerivesItsKeyIsKept) {
    TempDir dir;
    Vault device = open_device(dir);
    auto recovery = device.create_local_account_blocking("Lou", "lou@example.com", kPassword);
    ASSERT_TRUE(recovery) << recovery.error().chain();
    const Uuid personal = device.with_state([](const VaultState& st) { return st.header->personal_vault_id; });
    device.lock();
    // Another handle on the folder, unlocked, saves an item while the
    // recovery derives the new password's key.
    Vault other = *Vault::open(dir.path());
    ASSERT_TRUE(other.unlock_blocking(kPassword));
    between = [&] {
        Host h;
        h.label = "saved during recovery";
        ASSERT_TRUE(other.save_item_blocking(std::nullopt, personal, h));
    };
    ASSERT_TRUE(device.recover_account_blocking(*recovery, "new password 1"));
    EXPECT_FALSE(between);
    ASSERT_EQ(device.items().size(), 1u);
    // The file holds the item under the new password.
    Vault fresh = *Vault::open(dir.path());
    ASSERT_TRUE(fresh.unlock_blocking("new password 1"));
    ASSERT_EQ(fresh.items().size(), 1u);
    EXPECT_EQ(std::get<Host>(fresh.items().at(0).second.item).label, "saved during recovery");
    EXPECT_EQ(fresh.unlock_blocking(kPassword).error().message(), "wrong master password");
}

}  // namespace
}  // namespace kelmo::vault
