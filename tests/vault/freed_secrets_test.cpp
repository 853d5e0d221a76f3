// The session token handed out for service calls: every copy made of it for a
// call (the session, the call's client, their copies and moves) is wiped
// before its memory goes back, so no freed block still holds the token.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "support/vault_service.h"
#include "temp_dir.h"
#include "vault/account_ops.h"
#include "vault/api/api_client.h"
#include "vault/crypto/secret.h"

// AddressSanitizer keeps its own allocator: freeing its blocks here would
// be a mismatch, so the watch is left out there.
#if defined(__SANITIZE_ADDRESS__)
#define KELMO_FREED_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMO_FREED_UNDER_ASAN 1
#endif
#endif

namespace {

// While set, each freed block is searched for these bytes.
std::atomic<const std::string*> watched{nullptr};
std::atomic<int> freed_holding{0};

[[maybe_unused]] void check_freed(void* p) noexcept {
    const std::string* w = watched.load(std::memory_order_acquire);
    if (!p || !w) return;
    if (::memmem(p, ::malloc_usable_size(p), w->data(), w->size())) freed_holding.fetch_add(1);
}

}  // namespace

#ifndef KELMO_FREED_UNDER_ASAN
void operator delete(void* p) noexcept {
    check_freed(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    check_freed(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    check_freed(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    check_freed(p);
    std::free(p);
}
#endif

namespace kelmo::vault {
namespace {

using test::TempDir;

// Counts the freed blocks holding `needle` while `body` runs.
template <class Body>
int freed_blocks_holding(const std::string& needle, Body&& body) {
    freed_holding = 0;
    watched.store(&needle, std::memory_order_release);
    std::forward<Body>(body)();
    watched.store(nullptr, std::memory_order_release);
    return freed_holding.load();
}

TEST(FreedSecrets, TheSessionTokenOfACallLeavesNoCopyBehind) {
#ifdef KELMO_FREED_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer owns freeing";
#endif
    kelmo::test::VaultService service;
    TempDir dir;
    auto vault = Vault::open(dir.path(), {service.ca_pem()});
    ASSERT_TRUE(vault) << vault.error().chain();
    auto r = register_blocking(*vault, service.url(), "", "token@example.com", "token master password");
    ASSERT_TRUE(r) << r.error().chain();
    const std::string token = vault->with_state([](const VaultState& st) { return *st.unlocked->body.session_token; });
    ASSERT_GT(token.size(), 15u) << "a token kept inside the text object would say nothing about freed blocks";

    // Sanity: the watch sees a plain text holding it.
    EXPECT_GT(freed_blocks_holding(token, [&] {
        std::string copy = token;
        EXPECT_EQ(copy, token);
    }), 0);

    const int holding = freed_blocks_holding(token, [&] {
        auto session = vault->server_session();
        ASSERT_TRUE(session && session->session_token);
        api::ApiClient client = api::client_for(*session);
        api::ApiClient copy = client;
        api::ApiClient moved = std::move(copy);
        copy = moved;
        moved.token.reset();
        ServerSession taken = std::move(*session);
        *session = taken;
    });
    EXPECT_EQ(holding, 0) << "freed blocks still held the token";

    // Wiping outgrown and replaced texts, a short one included.
    const std::string twice = token + token;
    EXPECT_EQ(freed_blocks_holding(token, [&] {
        crypto::SecretString a(token), b(twice);
        a = b;
        b = crypto::SecretString("short");
        a = std::move(b);
    }), 0);
}

}  // namespace
}  // namespace kelmo::vault
