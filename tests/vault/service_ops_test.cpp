#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/program_version.h"
#include "platform/process.h"
#include "support/vault_service.h"
#include "temp_dir.h"
#include "vault/account_ops.h"
#include "vault/api/endpoints.h"
#include "vault/avatar_refresh.h"
#include "vault/recovery_key.h"
#include "vault/service_session.h"
#include "vault/service_tasks.h"
#include "vault/sync_pass.h"

namespace kelmo::vault {
namespace {

using test::TempDir;

constexpr const char* kPassword = "correct horse battery";

// One PC: its own data folder and vault handle, trusting the service's CA.
struct Device {
    explicit Device(const kelmo::test::VaultService& service) : vault(*Vault::open(dir.path(), {service.ca_pem()})) {}
    TempDir dir;
    Vault vault;

    bool has_file() const { return std::filesystem::exists(dir.path() / "vault.json"); }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& [id, item] : vault.items())
            if (const auto* h = std::get_if<Host>(&item.item)) out.push_back(h->label);
        std::sort(out.begin(), out.end());
        return out;
    }
    Uuid personal() const {
        return vault.with_state([](const VaultState& st) { return st.header->personal_vault_id; });
    }
    Uuid save_host(std::string label, std::optional<Uuid> id = std::nullopt) {
        Host h;
        h.label = std::move(label);
        h.address = "10.0.0.1";
        h.password = "host-password-canary";
        auto saved = vault.save_item_blocking(id, personal(), h);
        EXPECT_TRUE(saved) << saved.error().chain();
        return *saved;
    }
    SyncReport sync() {
        auto r = sync_blocking(vault);
        EXPECT_TRUE(r) << r.error().chain();
        return r ? *r : SyncReport{};
    }
};

class ServiceOps : public ::testing::Test {
protected:
    Registration register_on(Device& d, const std::string& email = "alice@example.com") {
        auto r = register_blocking(d.vault, service.url() + "/", "Alice", email, kPassword);
        EXPECT_TRUE(r) << r.error().chain();
        return *r;
    }
    void sign_in_on(Device& d, const std::string& email = "alice@example.com",
                    std::optional<std::string> code = std::nullopt) {
        auto r = sign_in_blocking(d.vault, service.url(), email, kPassword, std::move(code));
        ASSERT_TRUE(r) << r.error().message();
    }
    std::string code_now(const std::string& email) {
        auto secret = service.totp_secret(email);
        EXPECT_TRUE(secret);
        return kelmo::test::totp_code(*secret, std::time(nullptr));
    }

    kelmo::test::VaultService service;
};

TEST(Totp, MeetsTheRfc6238Vectors) {
    const std::string key = "12345678901234567890";
    const std::pair<std::int64_t, const char*> vectors[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
    };
    for (auto [t, code] : vectors) EXPECT_EQ(kelmo::test::totp_code_raw(key, t, 8), code) << t;
    // 6 digits are the last six of the same value.
    EXPECT_EQ(kelmo::test::totp_code_raw(key, 59), "287082");
}

TEST(Totp, AgreesWithOathtool) {
    platform::ProcessSpec probe;
    probe.argv = {"oathtool", "--version"};
    auto found = platform::run_process(probe, {}, std::chrono::seconds(10));
    if (!found || !found->status.success()) GTEST_SKIP() << "oathtool is not installed";
    const std::string secret = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
    for (std::int64_t t : {std::int64_t(59), std::int64_t(1111111109), std::int64_t(1766150000)}) {
        platform::ProcessSpec run;
        run.argv = {"oathtool", "--totp", "-b", secret, "-N", "@" + std::to_string(t)};
        auto out = platform::run_process(run, {}, std::chrono::seconds(10));
        ASSERT_TRUE(out && out->status.success());
        EXPECT_EQ(out->out, kelmo::test::totp_code(secret, t) + "\n") << t;
    }
}

TEST_F(ServiceOps, RegisterThenSignInOnASecondDevice) {
    Device a(service), b(service);
    const Registration reg = register_on(a, "  Alice@Example.COM ");
    EXPECT_EQ(reg.email, "alice@example.com");
    EXPECT_EQ(reg.recovery_key.size(), 74u);
    auto st = std::get<StatusUnlocked>(a.vault.status());
    EXPECT_EQ(st.server_url, service.url());
    a.save_host("web-1");
    EXPECT_EQ(a.sync().pushed, 1u);

    sign_in_on(b, " ALICE@example.com");
    EXPECT_EQ(b.labels(), std::vector<std::string>{"web-1"});
    EXPECT_EQ(std::get<StatusUnlocked>(b.vault.status()).user_id, st.user_id);
    for (const auto& r : service.requests()) {
        if (r.path == "/api/v1/auth/login") {
            EXPECT_NE(r.body.find(R"("email":"alice@example.com")"), std::string::npos);
        }
    }

    Device c(service);
    auto again = register_blocking(c.vault, service.url(), "A", "alice@example.com", kPassword);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "An account with this email already exists.");
    EXPECT_EQ(register_blocking(a.vault, service.url(), "A", "x@example.com", kPassword).error().message(),
              "an account already exists on this device; sign out first");
}

TEST_F(ServiceOps, AnAddressTypedWithOtherSpacesAndCapitalsNamesOneAccount) {
    Device a(service), b(service);
    // NBSP and an ideographic space around it, an upper-case umlaut in it.
    const Registration reg = register_on(a, "\xc2\xa0\xc3\x84rger@Example.org\xe3\x80\x80");
    EXPECT_EQ(reg.email, "\xc3\xa4rger@example.org");
    sign_in_on(b, "\xc3\xa4RGER@example.org ");
    EXPECT_EQ(std::get<StatusUnlocked>(b.vault.status()).user_id, std::get<StatusUnlocked>(a.vault.status()).user_id);
}

TEST_F(ServiceOps, TwoSynchronisationsStartedTogetherRunOneAfterTheOther) {
    Device a(service);
    register_on(a);
    const std::size_t mark = service.requests().size();
    // The first pass is held at its first request while a second one starts.
    std::thread second;
    Result<SyncReport> later = Error("not run");
    service.before_answer("GET", "/api/v1/sync/state", [&] {
        second = std::thread([&] { later = sync_blocking(a.vault); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    auto first = sync_blocking(a.vault);
    second.join();
    ASSERT_TRUE(first) << first.error().chain();
    ASSERT_TRUE(later) << later.error().chain();
    std::vector<std::string> paths;
    const auto all = service.requests();
    for (std::size_t i = mark; i < all.size(); ++i) paths.push_back(all[i].path);
    const auto state = [](const std::string& p) { return p == "/api/v1/sync/state"; };
    const auto one = std::find_if(paths.begin(), paths.end(), state);
    ASSERT_NE(one, paths.end());
    const auto two = std::find_if(one + 1, paths.end(), state);
    ASSERT_NE(two, paths.end());
    // The second pass starts only once the first has pulled.
    EXPECT_NE(std::find(one, two, "/api/v1/sync/pull"), two) << fmt::format("{}", fmt::join(paths, " "));
}

TEST_F(ServiceOps, TwoFactorSignIn) {
    Device a(service), b(service);
    register_on(a);
    auto begun = begin_totp_blocking(a.vault);
    ASSERT_TRUE(begun) << begun.error().chain();
    EXPECT_EQ(begun->otpauth_url.find("otpauth://totp/"), 0u);
    auto wrong = confirm_totp_blocking(a.vault, "000000" == code_now("alice@example.com") ? "111111" : "000000");
    ASSERT_FALSE(wrong);
    EXPECT_FALSE(std::get<StatusUnlocked>(a.vault.status()).totp_enabled);
    const std::string secret = *service.totp_secret("alice@example.com");
    const std::int64_t confirmed_at = std::time(nullptr);
    const std::string used = kelmo::test::totp_code(secret, confirmed_at);
    ASSERT_TRUE(confirm_totp_blocking(a.vault, used));
    EXPECT_TRUE(std::get<StatusUnlocked>(a.vault.status()).totp_enabled);

    auto no_code = sign_in_blocking(b.vault, service.url(), "alice@example.com", kPassword, std::nullopt);
    ASSERT_FALSE(no_code);
    EXPECT_TRUE(no_code.error().is_server(401, "totp_required"));
    EXPECT_FALSE(b.has_file());
    // The confirming code was used: the same code is refused.
    auto reused = sign_in_blocking(b.vault, service.url(), "alice@example.com", kPassword, used);
    ASSERT_FALSE(reused);
    EXPECT_TRUE(reused.error().is_server(401, "totp_invalid"));
    EXPECT_EQ(reused.error().message(), "That code is wrong or was already used.");
    // The code of the next step goes in once.
    sign_in_on(b, "alice@example.com", kelmo::test::totp_code(secret, confirmed_at + 30));
    EXPECT_TRUE(std::get<StatusUnlocked>(b.vault.status()).totp_enabled);
}

TEST_F(ServiceOps, UnlockAfterAPasswordChangeElsewhere) {
    Device a(service), b(service);
    const Registration reg = register_on(a);
    a.save_host("kept");
    a.sync();
    a.vault.lock();
    // Device B forgot the password and resets it with the recovery key.
    const std::string new_password = "another long password";
    auto recovered = recover_account_blocking(b.vault, "alice@example.com", "  " + reg.recovery_key + " ",
                                              new_password, service.url());
    ASSERT_TRUE(recovered) << recovered.error().chain();
    EXPECT_EQ(b.labels(), std::vector<std::string>{"kept"});

    ASSERT_TRUE(unlock_account_blocking(a.vault, new_password));
    EXPECT_EQ(a.labels(), std::vector<std::string>{"kept"});
    a.vault.lock();
    EXPECT_EQ(unlock_account_blocking(a.vault, kPassword).error().message(), "wrong master password");
    ASSERT_TRUE(unlock_account_blocking(a.vault, new_password));
}

TEST_F(ServiceOps, RecoveryRefusals) {
    Device a(service), b(service);
    const Registration reg = register_on(a);
    std::string typo = reg.recovery_key;
    typo[6] = typo[6] == 'A' ? 'B' : 'A';
    auto r = recover_account_blocking(b.vault, "alice@example.com", typo, "another long password", service.url());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "recovery key checksum mismatch (typo?)");
    EXPECT_EQ(recover_account_blocking(b.vault, "alice@example.com", reg.recovery_key, "short", service.url())
                  .error()
                  .message(),
              "master password must be at least 8 characters");
    Device other(service);
    const Registration bob = register_on(other, "bob@example.com");
    EXPECT_EQ(recover_account_blocking(b.vault, "alice@example.com", bob.recovery_key, "another long password",
                                       service.url())
                  .error()
                  .message(),
              "The recovery key does not match this account.");
}

TEST_F(ServiceOps, SignOutAgainstAHangingServiceIsBounded) {
    Device a(service);
    register_on(a);
    a.save_host("unsent");
    service.hang("GET", "/api/v1/sync/state");
    service.hang("POST", "/api/v1/auth/logout");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sign_out_account_blocking(a.vault));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_FALSE(a.has_file());
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(a.vault.status()));
}

// The unsent changes go out within the sign-out's wait also while another
// pass holds the sync lock, or while the renewal of an expired session hangs.
TEST_F(ServiceOps, SignOutWaitsForNoPassOrRenewalPastItsLimit) {
    for (bool renewal : {false, true}) {
        Device a(service);
        register_on(a, renewal ? "bob@example.com" : "alice@example.com");
        a.save_host("unsent");
        std::optional<core::AsyncMutex::Guard> running;
        if (renewal) {
            service.fail_next("GET", "/api/v1/sync/state", 401, R"({"error":"unauthorized","message":"expired"})");
            service.hang("POST", "/api/v1/auth/login");
        } else {
            running.emplace(lock_sync_blocking(a.vault));
        }
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(sign_out_account_blocking(a.vault)) << renewal;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7)) << renewal;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("kelmo-vault: sync before sign-out failed: "), std::string::npos) << log;
        EXPECT_FALSE(a.has_file()) << renewal;
        EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(a.vault.status())) << renewal;
    }
}

TEST_F(ServiceOps, SignOutSendsUnsentChangesFirst) {
    Device a(service), b(service);
    register_on(a);
    a.save_host("last edit");
    ASSERT_TRUE(sign_out_account_blocking(a.vault));
    EXPECT_FALSE(a.has_file());
    sign_in_on(b);
    EXPECT_EQ(b.labels(), std::vector<std::string>{"last edit"});
}

TEST_F(ServiceOps, TwoDevicesKeepEveryEdit) {
    Device a(service), b(service);
    register_on(a);
    sign_in_on(b);
    const Uuid shared = a.save_host("shared");
    b.save_host("from b");
    a.sync();
    b.sync();
    a.sync();
    EXPECT_EQ(a.labels(), (std::vector<std::string>{"from b", "shared"}));
    EXPECT_EQ(b.labels(), (std::vector<std::string>{"from b", "shared"}));

    // Both edit one item before either syncs: the first push wins, the other
    // edit survives as a local copy, which the next pass sends to the others.
    a.save_host("edited on a", shared);
    b.save_host("edited on b", shared);
    a.sync();
    const SyncReport rb = b.sync();
    EXPECT_EQ(rb.local_copies, 1u);
    EXPECT_EQ(local_copies_notice(rb).value_or(""), "Kept 1 local copy after sync conflicts");
    const std::vector<std::string> both = {"edited on a", "edited on b (local copy)", "from b"};
    EXPECT_EQ(b.labels(), both);
    EXPECT_EQ(b.sync().pushed, 1u);
    a.sync();
    EXPECT_EQ(a.labels(), both);
    EXPECT_EQ(service.item_count(a.personal().text()), 3u);

    // A deletion on one device and an edit on the other: the edit is kept.
    ASSERT_TRUE(a.vault.delete_item_blocking(shared));
    b.save_host("edited again on b", shared);
    a.sync();
    b.sync();
    b.sync();
    a.sync();
    const std::vector<std::string> kept = {"edited again on b (local copy)", "edited on b (local copy)", "from b"};
    EXPECT_EQ(a.labels(), kept);
    EXPECT_EQ(b.labels(), kept);
}

// A pass that fails part way keeps every page it pulled before, written.
TEST_F(ServiceOps, EachPulledPageIsWrittenBeforeTheNextRequest) {
    Device a(service);
    register_on(a);
    const Uuid id = a.save_host("gone");
    a.sync();
    const Uuid personal = a.personal();
    const Uuid me = std::get<StatusUnlocked>(a.vault.status()).user_id;
    const std::string deletion = R"({"items":[{"seq":99,"envelope":{"id":")" + id.text() + R"(","vault_id":")" +
                                 personal.text() +
                                 R"(","kind":"host","revision":9,"key_generation":1,"ciphertext":"","deleted":true,)"
                                 R"("updated_at":"2026-01-01T00:00:00Z","updated_by":")" + me.text() +
                                 R"("}}],"has_more":true})";
    service.fail_next("POST", "/sync/pull", 200, deletion);
    service.fail_next("POST", "/sync/pull", 503, R"({"error":"unavailable","message":"try later"})");
    auto failed = sync_blocking(a.vault);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "try later");
    Vault again = *Vault::open(a.dir.path(), {service.ca_pem()});
    ASSERT_TRUE(again.unlock_blocking(kPassword));
    EXPECT_TRUE(again.items().empty()) << "the first page's deletion is in the file";
    again.with_state([&](const VaultState& st) {
        EXPECT_EQ(st.unlocked->body.cursors.at(personal), 99u);
        EXPECT_NE(st.unlocked->body.last_sync, std::optional<Timestamp>{}) << "from the earlier pass";
    });
}

// The cursor moves only with pulled entries: a pass pulls back its own
// accepted changes and counts none of them, since they equal what is held,
// while a change made elsewhere in between counts.
TEST_F(ServiceOps, OwnChangesPulledBackCountNothingButOthersInBetweenDo) {
    Device a(service), b(service);
    register_on(a);
    const Uuid mine = a.save_host("one");
    for (const char* label : {"two", "three"}) a.save_host(label);
    const SyncReport first = a.sync();
    EXPECT_EQ(first.pushed, 3u);
    EXPECT_EQ(first.pulled, 0u);
    const auto pulls = [&] {
        std::vector<std::string> bodies;
        for (const auto& r : service.requests())
            if (r.path == "/api/v1/sync/pull") bodies.push_back(r.body);
        return bodies;
    };
    EXPECT_EQ(pulls().back(), R"({"cursors":{},"limit":500})") << "asked from before the push";
    const Uuid personal = a.personal();
    EXPECT_EQ(a.vault.with_state([&](const VaultState& st) { return st.unlocked->body.cursors.at(personal); }), 3u);

    sign_in_on(b);
    b.save_host("from b");
    b.sync();
    a.save_host("edited on a", mine);
    const SyncReport r = a.sync();
    EXPECT_EQ(r.pushed, 1u);
    EXPECT_EQ(r.pulled, 1u);
    EXPECT_EQ(pulls().back(), R"({"cursors":{")" + personal.text() + R"(":3},"limit":500})");
    EXPECT_EQ(a.labels(), (std::vector<std::string>{"edited on a", "from b", "three", "two"}));
    EXPECT_EQ(a.sync().pulled, 0u);
    b.sync();
    EXPECT_EQ(b.labels(), a.labels());
}

TEST_F(ServiceOps, AStaleKeyGenerationRetriesOnceAfterMergingTheState) {
    Device a(service);
    register_on(a);
    const Uuid id = a.save_host("retried");
    const std::string stale = R"({"accepted":[],"conflicts":[{"id":")" + id.text() + R"(","reason":"stale_key_generation"}]})";
    service.fail_next("POST", "/api/v1/sync/push", 200, stale);
    const SyncReport r = a.sync();
    EXPECT_EQ(r.pushed, 1u);
    EXPECT_EQ(r.conflicts, 0u);
    std::size_t states = 0, pushes = 0;
    for (const auto& q : service.requests()) {
        states += q.path == "/api/v1/sync/state";
        pushes += q.path == "/api/v1/sync/push";
    }
    EXPECT_EQ(states, 2u);  // merged again before the second attempt
    EXPECT_EQ(pushes, 2u);

    // Twice stale: the edit stays unsent and the pass goes on.
    a.save_host("retried again", id);
    service.fail_next("POST", "/api/v1/sync/push", 200, stale);
    service.fail_next("POST", "/api/v1/sync/push", 200, stale);
    EXPECT_EQ(a.sync().pushed, 0u);
    EXPECT_EQ(a.vault.with_state([](const VaultState& st) { return st.unlocked->body.pending.size(); }), 1u);
    EXPECT_EQ(a.sync().pushed, 1u);
}

TEST_F(ServiceOps, AnExpiredSessionIsRenewedOnce) {
    Device a(service);
    register_on(a);
    a.save_host("after expiry");
    service.expire_sessions();
    EXPECT_EQ(a.sync().pushed, 1u);
    std::size_t logins = 0;
    for (const auto& r : service.requests()) logins += r.path == "/api/v1/auth/login";
    EXPECT_EQ(logins, 1u);
}

// The refresh's own first check: an account gone while the refused call was
// out fails with "no account", and no sign-in goes out for it.
TEST_F(ServiceOps, ARefreshWithoutTheAccountSaysNoAccount) {
    Device a(service);
    register_on(a);
    service.expire_sessions();
    service.before_answer("GET", "/api/v1/sync/state", [&] { EXPECT_TRUE(a.vault.sign_out_blocking()); });
    const auto logins = [&] {
        std::size_t n = 0;
        for (const auto& q : service.requests()) n += q.path == "/api/v1/auth/login";
        return n;
    };
    const std::size_t before = logins();
    auto r = sync_blocking(a.vault);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "no account");
    EXPECT_EQ(logins(), before);
    TempDir empty;
    EXPECT_EQ(refresh_session(*Vault::open(empty.path())).error().message(), "no account");
}

TEST_F(ServiceOps, NoSecretGoesOnTheWire) {
    Device a(service), b(service);
    register_on(a);
    Host h;
    h.label = "label-canary";
    h.address = "10.0.0.9";
    h.password = "password-canary";
    ASSERT_TRUE(a.vault.save_item_blocking(std::nullopt, a.personal(), h));
    Snippet s;
    s.label = "snippet";
    s.script = "echo script-canary";
    ASSERT_TRUE(a.vault.save_item_blocking(std::nullopt, a.personal(), s));
    SshKey k;
    k.label = "key";
    k.private_key = "-----BEGIN OPENSSH PRIVATE KEY-----\nprivate-key-canary\n-----END OPENSSH PRIVATE KEY-----";
    ASSERT_TRUE(a.vault.save_item_blocking(std::nullopt, a.personal(), k));
    a.sync();
    sign_in_on(b);
    ASSERT_EQ(b.vault.items().size(), 3u);
    for (const auto& r : service.requests()) {
        std::string all = r.target + "\n" + r.body;
        for (const auto& [name, value] : r.headers) all += "\n" + name + ": " + value;
        for (const char* canary : {"canary", kPassword})
            EXPECT_EQ(all.find(canary), std::string::npos) << canary << " in " << r.method << " " << r.path;
    }
}

TEST_F(ServiceOps, ServerInformationNeedsNoAccount) {
    Device a(service);
    auto info = fetch_server_info_blocking(a.vault, " " + service.url() + "/ ");
    ASSERT_TRUE(info) << info.error().error().chain();
    EXPECT_TRUE(info->signups_allowed);
    // The handle's one client names itself and the program's version.
    ASSERT_FALSE(service.requests().empty());
    for (const auto& r : service.requests())
        EXPECT_EQ(r.headers.get("User-Agent").value_or(""), "kelmo-vault/" + std::string(core::program_version()));
    EXPECT_EQ(fetch_server_info_blocking(a.vault, "ftp://x").error().message(),
              "server URL must start with https:// (or http:// for local testing)");
}

}  // namespace
}  // namespace kelmo::vault

namespace kelmo::vault {
namespace {

// Stands in for the image decoder: the picture's size as its "PNG".
Result<std::string> fake_decoder(std::string_view bytes) { return "png-of-" + std::to_string(bytes.size()); }

TEST_F(ServiceOps, AccountPicture) {
    Device a(service);
    register_on(a);
    ASSERT_TRUE(refresh_avatar_blocking(a.vault, fake_decoder));  // none on the service: nothing stored
    EXPECT_FALSE(a.vault.avatar());

    service.set_avatar("alice@example.com", std::string(api::kMaxPictureBytes, 'p'));
    ASSERT_TRUE(refresh_avatar_blocking(a.vault, fake_decoder));
    auto header = a.vault.with_state([](const VaultState& st) { return *st.header; });
    ASSERT_TRUE(header.avatar);
    EXPECT_EQ(header.avatar->version, 1u);
    EXPECT_EQ(header.avatar->png, "png-of-524288");

    // The same version is not downloaded again.
    const auto downloads = [&] {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.path.find("/avatar") != std::string::npos;
        return n;
    };
    const std::size_t before = downloads();
    ASSERT_TRUE(refresh_avatar_blocking(a.vault, fake_decoder));
    EXPECT_EQ(downloads(), before);

    service.set_avatar("alice@example.com", std::string(api::kMaxPictureBytes + 1, 'p'));
    auto big = refresh_avatar_blocking(a.vault, fake_decoder);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message(), "picture too large");
    EXPECT_EQ(a.vault.with_state([](const VaultState& st) { return st.header->avatar->version; }), 1u);

    service.set_avatar("alice@example.com", "GIF89a");
    auto refused = refresh_avatar_blocking(a.vault, [](std::string_view) -> Result<std::string> {
        return Error("unsupported picture format");
    });
    EXPECT_EQ(refused.error().message(), "unsupported picture format");

    service.set_avatar("alice@example.com", "");
    ASSERT_TRUE(refresh_avatar_blocking(a.vault, fake_decoder));
    EXPECT_FALSE(a.vault.with_state([](const VaultState& st) { return st.header->avatar.has_value(); }));
}

}  // namespace
}  // namespace kelmo::vault

namespace kelmo::vault {
namespace {

TEST_F(ServiceOps, TasksRunTheOperationsOnThePool) {
    Device a(service), b(service);
    auto reg = core::block_on(register_account(a.vault, service.url(), "A", "alice@example.com", kPassword));
    ASSERT_TRUE(reg) << reg.error().chain();
    a.save_host("via tasks");
    auto synced = core::block_on(sync(a.vault));
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->pushed, 1u);
    auto in = core::block_on(sign_in(b.vault, service.url(), "alice@example.com", kPassword, std::nullopt));
    ASSERT_TRUE(in) << in.error().message();
    EXPECT_EQ(b.labels(), std::vector<std::string>{"via tasks"});
    b.vault.lock();
    EXPECT_TRUE(core::block_on(unlock_account(b.vault, kPassword)));
    EXPECT_TRUE(core::block_on(sign_out_account(b.vault)));
    EXPECT_FALSE(b.has_file());
}

}  // namespace
}  // namespace kelmo::vault

namespace kelmo::vault {
namespace {

TEST(LocalRecovery, TellsWhichWayToGo) {
    TempDir dir;
    Vault v = *Vault::open(dir.path());
    auto key = v.create_local_account_blocking("A", "a@example.com", kPassword);
    ASSERT_TRUE(key);
    EXPECT_EQ(recover_account_blocking(v, "b@example.com", *key, "another long password", std::nullopt).error().message(),
              "the account on this device belongs to a@example.com");
    ASSERT_TRUE(recover_account_blocking(v, " A@example.com ", " " + *key + " ", "another long password", std::nullopt));
    v.lock();
    EXPECT_TRUE(unlock_account_blocking(v, "another long password"));
}

TEST_F(ServiceOps, ALocalResetOfAServerAccountIsRefused) {
    Device a(service);
    const Registration reg = register_on(a);
    EXPECT_EQ(recover_account_blocking(a.vault, "alice@example.com", reg.recovery_key, "another long password",
                                       std::nullopt)
                  .error()
                  .message(),
              "this account is on a server; recover it with the server URL");
}

}  // namespace
}  // namespace kelmo::vault

namespace kelmo::vault {
namespace {

std::size_t service_calls_to(const kelmo::test::VaultService& service, std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.path == path;
    return n;
}

std::size_t unsent_count(const Vault& v) {
    return v.with_state([](const VaultState& st) { return st.unlocked ? st.unlocked->body.pending.size() : 0; });
}

// The account in the file is the one the fallback signs in to: a server
// account replaced by a local one is not tried at the service memory names.
TEST_F(ServiceOps, TheSignInAfterAFailedUnlockFollowsTheFile) {
    Device a(service);
    register_on(a);
    a.vault.lock();
    TempDir other_dir;
    Vault other = *Vault::open(other_dir.path());
    ASSERT_TRUE(other.create_local_account_blocking("B", "b@example.com", "another long password"));
    std::filesystem::copy_file(other_dir.path() / "vault.json", a.dir.path() / "vault.json",
                               std::filesystem::copy_options::overwrite_existing);
    const std::size_t before = service.requests().size();
    EXPECT_EQ(unlock_account_blocking(a.vault, kPassword).error().message(), "wrong master password");
    EXPECT_EQ(service.requests().size(), before);
}

// Until the new password signs in, the old one still opens the file; a
// service that cannot be asked leaves the new one "wrong".
TEST_F(ServiceOps, ANewPasswordNeedsTheServiceToUnlock) {
    Device a(service), b(service);
    const Registration reg = register_on(a);
    a.vault.lock();
    ASSERT_TRUE(recover_account_blocking(b.vault, "alice@example.com", reg.recovery_key, "another long password",
                                         service.url()));
    service.fail_next("POST", "/api/v1/auth/prelogin", 503, R"({"error":"unavailable","message":"down"})");
    EXPECT_EQ(unlock_account_blocking(a.vault, "another long password").error().message(), "wrong master password");
    EXPECT_TRUE(std::holds_alternative<StatusLocked>(a.vault.status()));
    ASSERT_TRUE(unlock_account_blocking(a.vault, kPassword));
}

// The derivation settings of vault.json as a damaged or tampered file has them.
void edit_file_header(const std::filesystem::path& dir, const std::function<void(nlohmann::json&)>& edit) {
    const auto path = dir / "vault.json";
    std::ifstream in(path);
    nlohmann::json file = nlohmann::json::parse(in);
    in.close();
    edit(file["header"]);
    std::ofstream(path, std::ios::trunc) << file.dump();
}

// A salt or settings the password cannot be tried with do not open the
// file: a local account hears "wrong master password", a server account
// signs in (the service's settings are the ones it checks) and the file
// gets its settings back. Settings beyond the bounds are never run.
TEST_F(ServiceOps, SettingsThatCannotBeUsedFallBackLikeAWrongPassword) {
    const std::vector<std::pair<std::string, std::function<void(nlohmann::json&)>>> cases = {
        {"salt not base64", [](nlohmann::json& h) { h["kdf_salt"] = "not base64!"; }},
        {"derivation too weak", [](nlohmann::json& h) { h["kdf"]["memory_kib"] = 8; }},
        {"derivation too costly", [](nlohmann::json& h) { h["kdf"]["iterations"] = 1000; }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [name, edit] = cases[i];
        SCOPED_TRACE(name);
        TempDir local_dir;
        Vault local = *Vault::open(local_dir.path());
        ASSERT_TRUE(local.create_local_account_blocking("L", "l@example.com", kPassword));
        local.lock();
        edit_file_header(local_dir.path(), edit);
        auto refused = unlock_account_blocking(local, kPassword);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "wrong master password");
        EXPECT_TRUE(std::holds_alternative<StatusLocked>(local.status()));

        Device a(service);
        register_on(a, "s" + std::to_string(i) + "@example.com");
        a.save_host("kept");
        a.sync();
        a.vault.lock();
        edit_file_header(a.dir.path(), edit);
        service.fail_next("POST", "/api/v1/auth/prelogin", 503, R"({"error":"unavailable","message":"down"})");
        EXPECT_EQ(unlock_account_blocking(a.vault, kPassword).error().message(), "wrong master password");
        ASSERT_TRUE(unlock_account_blocking(a.vault, kPassword));
        EXPECT_EQ(a.labels(), std::vector<std::string>{"kept"});
        a.vault.lock();
        ASSERT_TRUE(a.vault.unlock_blocking(kPassword)) << "the sign-in wrote the service's settings";
    }
}

// Signing in again to the account already here, unlocked or locked, keeps
// its items and unsent edits and replaces the session token.
TEST_F(ServiceOps, SigningInAgainKeepsItemsAndUnsentEdits) {
    Device a(service);
    register_on(a);
    a.save_host("synced");
    a.sync();
    a.save_host("unsent");
    const auto token = [&] { return std::string(a.vault.server_session()->session_token->view()); };
    for (bool locked : {false, true}) {
        const std::string before = token();
        if (locked) a.vault.lock();
        // The first sync after the sign-in fails, so the edit is still unsent afterwards.
        service.fail_next("GET", "/api/v1/sync/state", 503, R"({"error":"unavailable","message":"later"})");
        ::testing::internal::CaptureStderr();
        sign_in_on(a);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("kelmo-vault: initial sync after sign-in failed: later\n"), std::string::npos) << log;
        EXPECT_EQ(a.labels(), (std::vector<std::string>{"synced", "unsent"})) << locked;
        EXPECT_EQ(unsent_count(a.vault), 1u) << locked;
        EXPECT_NE(token(), before) << locked;
    }
}

TEST_F(ServiceOps, SignOutOfALockedAccountSendsNothingAndAGoneFileIsNoError) {
    Device a(service);
    register_on(a);
    a.vault.lock();
    const std::size_t before = service.requests().size();
    ASSERT_TRUE(sign_out_account_blocking(a.vault));
    EXPECT_EQ(service.requests().size(), before) << "no session to end while locked";
    EXPECT_FALSE(a.has_file());
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(a.vault.status()));

    Device b(service);
    register_on(b, "bob@example.com");
    std::filesystem::remove(b.dir.path() / "vault.json");
    ASSERT_TRUE(sign_out_account_blocking(b.vault));
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(b.vault.status()));
    EXPECT_EQ(service_calls_to(service, "/api/v1/auth/logout"), 1u) << "the unlocked one ended its session";
}

// Server recovery: an address with a trailing "/" is the same service, and a
// failed first sync afterwards is only logged.
TEST_F(ServiceOps, ServerRecoveryWithASlashAndAFailedSync) {
    Device a(service), b(service);
    const Registration reg = register_on(a);
    service.fail_next("GET", "/api/v1/sync/state", 503, R"({"error":"unavailable","message":"later"})");
    ::testing::internal::CaptureStderr();
    auto recovered = recover_account_blocking(b.vault, "alice@example.com", reg.recovery_key, "another long password",
                                              service.url() + "/");
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(recovered) << recovered.error().chain();
    EXPECT_NE(log.find("kelmo-vault: sync after recovery failed: later\n"), std::string::npos) << log;
    EXPECT_EQ(std::get<StatusUnlocked>(b.vault.status()).server_url, service.url());
    for (const auto& r : service.requests()) EXPECT_EQ(r.path.find("//"), std::string::npos) << r.path;
}

// Beginning changes nothing here, however often; only an accepted code
// writes the flag into vault.json.
TEST_F(ServiceOps, TwoFactorEnrolmentWritesOnlyAnAcceptedCode) {
    Device a(service);
    register_on(a);
    const auto file = a.dir.path() / "vault.json";
    const std::string before = test::slurp(file);
    ChangeWatcher watcher = a.vault.subscribe_changes();
    auto first = begin_totp_blocking(a.vault);
    auto second = begin_totp_blocking(a.vault);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->secret, second->secret);
    const std::string code = code_now("alice@example.com");
    ASSERT_FALSE(confirm_totp_blocking(a.vault, code == "000000" ? "111111" : "000000"));
    EXPECT_EQ(test::slurp(file), before);
    EXPECT_FALSE(watcher.has_changed());
    ASSERT_TRUE(confirm_totp_blocking(a.vault, code));
    EXPECT_NE(test::slurp(file).find(R"("totp_enabled":true)"), std::string::npos);
    EXPECT_TRUE(watcher.has_changed());
}

TEST_F(ServiceOps, APassWithNothingUnsentMakesNoPush) {
    Device a(service);
    register_on(a);
    const SyncReport r = a.sync();
    EXPECT_EQ(r.pushed, 0u);
    EXPECT_EQ(service_calls_to(service, "/api/v1/sync/push"), 0u);
    EXPECT_EQ(service_calls_to(service, "/api/v1/sync/state"), 1u);
    EXPECT_EQ(service_calls_to(service, "/api/v1/sync/pull"), 1u);
    EXPECT_EQ(a.vault.with_state([](const VaultState& st) { return st.unlocked->body.last_sync; }), r.at);
}

// An edit made while its push is on the wire stays unsent, on the revision
// the service gave the first one, and goes out with the next pass.
TEST_F(ServiceOps, AnEditDuringItsPushStaysUnsent) {
    Device a(service);
    register_on(a);
    const Uuid id = a.save_host("first");
    service.before_answer("POST", "/api/v1/sync/push", [&] { a.save_host("edited during the push", id); });
    EXPECT_EQ(a.sync().pushed, 1u);
    const auto [pending, item] = a.vault.with_state([&](const VaultState& st) {
        return std::pair(st.unlocked->body.pending.at(id), st.unlocked->body.items.at(id));
    });
    EXPECT_EQ(item.revision, 1u);
    EXPECT_EQ(pending.base_revision, 1u);
    EXPECT_EQ(std::get<Host>(item.item).label, "edited during the push");
    EXPECT_EQ(a.sync().pushed, 1u);
    EXPECT_EQ(unsent_count(a.vault), 0u);
    Device b(service);
    sign_in_on(b);
    EXPECT_EQ(b.labels(), std::vector<std::string>{"edited during the push"});
}

// A refusal without the service's version removes the local item (its edit
// lives on as a local copy); a push refused twice with 401 "unauthorized"
// ends the pass after one session renewal.
TEST_F(ServiceOps, RefusedPushes) {
    Device a(service);
    register_on(a);
    const Uuid id = a.save_host("refused");
    service.fail_next("POST", "/api/v1/sync/push", 200,
                      R"({"accepted":[],"conflicts":[{"id":")" + id.text() + R"(","reason":"gone","current":null}]})");
    const SyncReport r = a.sync();
    EXPECT_EQ(r.conflicts, 1u);
    EXPECT_EQ(a.vault.with_state([&](const VaultState& st) { return st.unlocked->body.items.count(id); }), 0u);
    EXPECT_EQ(a.labels(), std::vector<std::string>{"refused (local copy)"});

    a.save_host("after expiry");
    const std::size_t logins = service_calls_to(service, "/api/v1/auth/login");
    for (int i = 0; i < 2; ++i)
        service.fail_next("POST", "/api/v1/sync/push", 401, R"({"error":"unauthorized","message":"expired"})");
    auto failed = sync_blocking(a.vault);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "expired");
    EXPECT_EQ(service_calls_to(service, "/api/v1/auth/login"), logins + 1);
}

// Pulled entries that cannot be opened: a vault without the key of the
// entry's generation waits (its later entries too, and no further page),
// an entry that fails to decrypt is logged once and passed.
TEST_F(ServiceOps, PulledEntriesThatCannotBeOpened) {
    Device a(service);
    register_on(a);
    const Uuid kept = a.save_host("kept");
    a.sync();
    const Uuid personal = a.personal();
    const Uuid me = std::get<StatusUnlocked>(a.vault.status()).user_id;
    const auto cursor = [&] { return a.vault.with_state([&](const VaultState& st) { return st.unlocked->body.cursors.at(personal); }); };
    const auto entry = [&](std::uint64_t seq, const Uuid& id, std::uint32_t generation, bool deleted, const char* ciphertext) {
        return R"({"seq":)" + std::to_string(seq) + R"(,"envelope":{"id":")" + id.text() + R"(","vault_id":")" +
               personal.text() + R"(","kind":"host","revision":9,"key_generation":)" + std::to_string(generation) +
               R"(,"ciphertext":")" + ciphertext + R"(","deleted":)" + (deleted ? "true" : "false") +
               R"(,"updated_at":"2026-01-01T00:00:00Z","updated_by":")" + me.text() + R"("}})";
    };
    const std::uint64_t start = cursor();
    const std::size_t pulls = service_calls_to(service, "/api/v1/sync/pull");
    service.fail_next("POST", "/api/v1/sync/pull", 200,
                      R"({"items":[)" + entry(start + 1, Uuid::random(), 2, false, "AAAA") + "," +
                          entry(start + 2, kept, 1, true, "") + R"(],"has_more":true})");
    EXPECT_EQ(a.sync().pulled, 0u);
    EXPECT_EQ(service_calls_to(service, "/api/v1/sync/pull"), pulls + 1) << "no page after one with a missing key";
    EXPECT_EQ(cursor(), start);
    EXPECT_EQ(a.labels(), std::vector<std::string>{"kept"}) << "the vault's later deletion waits too";

    const Uuid broken = Uuid::random();
    service.fail_next("POST", "/api/v1/sync/pull", 200,
                      R"({"items":[)" + entry(start + 7, broken, 1, false, "AAAA") + R"(],"has_more":false})");
    ::testing::internal::CaptureStderr();
    a.sync();
    a.sync();
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line = "kelmo-vault: skipping item " + broken.text() + " that fails to decrypt: ";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";
    EXPECT_GE(cursor(), start + 7);
}

}  // namespace
}  // namespace kelmo::vault
