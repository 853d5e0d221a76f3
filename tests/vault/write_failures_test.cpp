// A change that vault.json cannot take (the disk is full) is not kept in
// memory either: memory and file hold the same state afterwards, so a retry
// starts from what the file holds. What is no user data (a pin, a renewed
// session token) stays in memory.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "full_disk.h"
#include "support/vault_service.h"
#include "temp_dir.h"
#include "vault/account_ops.h"
#include "vault/avatar_refresh.h"
#include "vault/item_crypto.h"
#include "vault/org_ops.h"
#include "vault/sync_pass.h"

namespace kelmo::vault {
namespace {

using test::TempDir;

constexpr const char* kFailPassword = "correct horse battery";
constexpr const char* kDiskFull = "File too large";

// The header and the body in memory are those of vault.json.
void expect_memory_is_the_file(const Vault& vault, const std::filesystem::path& dir, const std::string& what) {
    auto file = read_store_file(dir);
    ASSERT_TRUE(file && *file) << what;
    vault.with_state([&](const VaultState& st) {
        ASSERT_TRUE(st.header && st.unlocked) << what;
        EXPECT_EQ(*st.header, (*file)->header) << what;
        auto body = decrypt_body((*file)->header, st.unlocked->user_key, (*file)->body);
        ASSERT_TRUE(body) << what << ": " << body.error().chain();
        EXPECT_EQ(st.unlocked->body, *body) << what;
    });
}

struct FailDevice {
    explicit FailDevice(const kelmo::test::VaultService& service) : vault(*Vault::open(dir.path(), {service.ca_pem()})) {}
    Uuid personal() const {
        return vault.with_state([](const VaultState& st) { return st.header->personal_vault_id; });
    }
    Result<Uuid> save_host(std::string label) {
        Host h;
        h.label = std::move(label);
        return vault.save_item_blocking(std::nullopt, personal(), h);
    }
    TempDir dir;
    Vault vault;
};

class WriteFailures : public ::testing::Test {
protected:
    kelmo::test::VaultService service;
    std::optional<test::FullDisk> full;
};

TEST_F(WriteFailures, APinThatCannotBeWrittenStaysInMemory) {
    FailDevice alice(service), bob(service);
    ASSERT_TRUE(alice.vault.create_local_account_blocking("Alice", "alice@example.com", kFailPassword));
    ASSERT_TRUE(bob.vault.create_local_account_blocking("Bob", "bob@example.com", kFailPassword));
    const auto [bob_id, bob_keys] = bob.vault.with_state(
        [](const VaultState& st) { return std::pair(st.header->user_id, st.header->public_keys); });
    const auto pinned = [&] {
        return alice.vault.with_state([&](const VaultState& st) { return st.unlocked->body.pinned_keys.count(bob_id); });
    };

    full.emplace();
    auto failed = alice.vault.pin_member_keys(bob_id, "bob@example.com", bob_keys);
    full.reset();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), kDiskFull);
    EXPECT_EQ(pinned(), 1u) << "the pin is held although the file lacks it";

    // Other keys for bob are refused on the strength of the held pin.
    auto other = alice.vault.pin_member_keys(bob_id, "bob@example.com", alice.vault.with_state([](const VaultState& st) {
        return st.header->public_keys;
    }));
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().message().find("keys changed on the server"), std::string::npos) << other.error().message();

    // The same keys again write the pin, and the file keeps it.
    auto again = alice.vault.pin_member_keys(bob_id, "bob@example.com", bob_keys);
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(pinned(), 1u);
    expect_memory_is_the_file(alice.vault, alice.dir.path(), "after the retry");
}

// Stands in for the image decoder.
Result<std::string> picture_as_png(std::string_view bytes) { return "png-of-" + std::to_string(bytes.size()); }

TEST_F(WriteFailures, EveryChangeThatCannotBeWrittenLeavesMemoryAsTheFileIs) {
    // `fill` makes the disk full; most changes call it just before they run,
    // the synchronisation once the service has its push.
    using Fill = std::function<void()>;
    struct Case {
        std::string what;
        std::function<void(FailDevice&, const std::string& email)> before;
        std::function<Status(FailDevice&, const std::string& email, const Fill& fill)> change;
    } cases[] = {
        {"saving an item", {}, [](FailDevice& d, const std::string&, const Fill& fill) {
             fill();
             auto r = d.save_host("new");
             return r ? Status{} : Status(r.error());
         }},
        {"deleting an item", [](FailDevice& d, const std::string&) { ASSERT_TRUE(d.save_host("gone")); },
         [](FailDevice& d, const std::string&, const Fill& fill) {
             const Uuid id = d.vault.items().at(0).first;
             fill();
             return d.vault.delete_item_blocking(id);
         }},
        {"confirming two-factor sign-in",
         [](FailDevice& d, const std::string&) { ASSERT_TRUE(begin_totp_blocking(d.vault)); },
         [this](FailDevice& d, const std::string& email, const Fill& fill) {
             const std::string code = kelmo::test::totp_code(*service.totp_secret(email), std::time(nullptr));
             fill();
             return confirm_totp_blocking(d.vault, code);
         }},
        {"refreshing the picture",
         [this](FailDevice&, const std::string& email) { service.set_avatar(email, "picture bytes"); },
         [](FailDevice& d, const std::string&, const Fill& fill) {
             fill();
             return refresh_avatar_blocking(d.vault, picture_as_png);
         }},
        {"creating an organisation", {}, [](FailDevice& d, const std::string&, const Fill& fill) {
             fill();
             auto r = create_org_blocking(d.vault, "Ops");
             return r ? Status{} : Status(r.error());
         }},
        {"applying a push reply", [](FailDevice& d, const std::string&) { ASSERT_TRUE(d.save_host("unsent")); },
         [this](FailDevice& d, const std::string&, const Fill& fill) {
             service.before_answer("POST", "/api/v1/sync/push", fill);
             auto r = sync_blocking(d.vault);
             return r ? Status{} : Status(r.error());
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FailDevice d(service);
        const std::string email = "user" + std::to_string(n++) + "@example.com";
        ASSERT_TRUE(register_blocking(d.vault, service.url(), "User", email, kFailPassword));
        if (c.before) c.before(d, email);
        const auto before = d.vault.with_state([](const VaultState& st) { return std::pair(*st.header, st.unlocked->body); });
        Status changed = c.change(d, email, [this] { full.emplace(); });
        full.reset();
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().message(), kDiskFull) << changed.error().chain();
        expect_memory_is_the_file(d.vault, d.dir.path(), c.what);
        // Only the pass keeps what it wrote before the failed step.
        if (c.what != "applying a push reply") {
            EXPECT_TRUE(d.vault.with_state([&](const VaultState& st) {
                return before == std::pair(*st.header, st.unlocked->body);
            }));
        }
    }
}

// A renewed session whose token vault.json cannot take fails the operation
// with the write's error, but the token stays in memory: the next call uses
// it without signing in again, and the next write takes it to the file.
TEST_F(WriteFailures, ARenewedSessionThatCannotBeWrittenIsKeptInMemory) {
    FailDevice d(service);
    ASSERT_TRUE(register_blocking(d.vault, service.url(), "User", "renew@example.com", kFailPassword));
    const auto token = [&] { return d.vault.with_state([](const VaultState& st) { return st.unlocked->body.session_token; }); };
    const auto logins = [&] {
        int n = 0;
        for (const auto& r : service.requests()) n += r.path.ends_with("/auth/login");
        return n;
    };
    // The write fails (a full disk), or the folder cannot even be locked (a read-only disk: here the lock's
    // name taken by a folder).
    const auto lock_path = d.dir.path() / kStoreLockName;
    for (const bool locked_out : {false, true}) {
        SCOPED_TRACE(locked_out ? "the folder cannot be locked" : "the disk is full");
        const auto old_token = token();
        ASSERT_TRUE(old_token);
        service.expire_sessions();
        if (locked_out) {
            std::filesystem::remove(lock_path);
            std::filesystem::create_directory(lock_path);
        } else {
            full.emplace();
        }
        auto renewed = begin_totp_blocking(d.vault);
        full.reset();
        if (locked_out) std::filesystem::remove(lock_path);
        ASSERT_FALSE(renewed);
        if (!locked_out) {
            EXPECT_EQ(renewed.error().message(), kDiskFull) << renewed.error().chain();
        }
        ASSERT_TRUE(token());
        EXPECT_NE(token(), old_token);
        auto file = read_store_file(d.dir.path());
        ASSERT_TRUE(file && *file);
        const auto file_token = d.vault.with_state([&](const VaultState& st) {
            return decrypt_body((*file)->header, st.unlocked->user_key, (*file)->body)->session_token;
        });
        EXPECT_EQ(file_token, old_token) << "the file lacks it";

        const int before = logins();
        auto again = begin_totp_blocking(d.vault);
        ASSERT_TRUE(again) << again.error().chain();
        EXPECT_EQ(logins(), before) << "signed in again";
        ASSERT_TRUE(d.save_host(locked_out ? "after the lock" : "after the full disk"));
    }
    ASSERT_TRUE(d.save_host("after"));
    expect_memory_is_the_file(d.vault, d.dir.path(), "after the next write");
}

}  // namespace
}  // namespace kelmo::vault
