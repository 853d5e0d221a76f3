/*
 * Runs the blocking account operations on the blocking pool and lets a coroutine await each
 * result. Every public task hands its arguments to a start function, which moves them into a
 * closure and returns the pool's work for the task to await. Passwords and the recovery text
 * travel in a shared Wiped holder, so they are erased when the last copy of the closure is gone,
 * whatever the operation returned.
 */
#include "vault/service_tasks.h"

#include "core/blocking.h"

namespace kelmo::vault {
namespace {

// Takes a secret over from the caller's string and erases it on destruction. The source is wiped
// too, because moving a short string may copy its characters instead of handing over a buffer. Not
// copyable, so no second copy of the text arises by accident.
struct Wiped {
    std::string text;
    explicit Wiped(std::string& s) : text(std::move(s)) { crypto::wipe_string(s); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { crypto::wipe_string(text); }
};

// The closures are made in plain functions, outside the coroutine bodies.
auto start_register(Vault vault, std::string url, std::string name, std::string email, std::string& password) {
    // The shared pointer lets the closure be copied while the text stays single. The password
    // reference is used only here, before the function returns; the closure keeps none.
    auto pw = std::make_shared<Wiped>(password);
    return core::spawn_blocking([vault, url = std::move(url), name = std::move(name), email = std::move(email), pw]() mutable {
        return register_blocking(vault, url, name, email, pw->text);
    });
}

auto start_sign_in(Vault vault, std::string url, std::string email, std::string& password,
                   std::optional<std::string> totp) {
    auto pw = std::make_shared<Wiped>(password);
    return core::spawn_blocking([vault, url = std::move(url), email = std::move(email), pw, totp = std::move(totp)]() mutable {
        return sign_in_blocking(vault, url, email, pw->text, totp);
    });
}

auto start_unlock(Vault vault, std::string& password) {
    auto pw = std::make_shared<Wiped>(password);
    return core::spawn_blocking([vault, pw]() mutable { return unlock_account_blocking(vault, pw->text); });
}

auto start_recover(Vault vault, std::string email, std::string& key, std::string& password,
                   std::optional<std::string> url) {
    // Each secret gets its own holder, and both live until the closure is destroyed.
    auto k = std::make_shared<Wiped>(key);
    auto pw = std::make_shared<Wiped>(password);
    return core::spawn_blocking([vault, email = std::move(email), k, pw, url = std::move(url)]() mutable {
        return recover_account_blocking(vault, email, k->text, pw->text, url);
    });
}

auto start_sign_out(Vault vault) {
    return core::spawn_blocking([vault]() mutable { return sign_out_account_blocking(vault); });
}

auto start_sync(Vault vault) {
    // Not mutable, unlike the others: the sync gets the handle as const.
    return core::spawn_blocking([vault]() { return sync_blocking(vault); });
}

}  // namespace

core::Task<Result<Registration>> register_account(Vault vault, std::string server_url, std::string name,
                                                  std::string email, std::string master_password) {
    // The password is passed as an lvalue, so it is the coroutine's own parameter that gets
    // emptied and wiped.
    auto work = start_register(std::move(vault), std::move(server_url), std::move(name), std::move(email), master_password);
    co_return co_await work;
}

core::Task<ApiStatus> sign_in(Vault vault, std::string server_url, std::string email, std::string master_password,
                              std::optional<std::string> totp) {
    auto work = start_sign_in(std::move(vault), std::move(server_url), std::move(email), master_password, std::move(totp));
    co_return co_await work;
}

core::Task<Status> unlock_account(Vault vault, std::string master_password) {
    auto work = start_unlock(std::move(vault), master_password);
    co_return co_await work;
}

core::Task<Status> recover_account(Vault vault, std::string email, std::string recovery_text,
                                   std::string new_master_password, std::optional<std::string> server_url) {
    auto work = start_recover(std::move(vault), std::move(email), recovery_text, new_master_password, std::move(server_url));
    co_return co_await work;
}

core::Task<Status> sign_out_account(Vault vault) {
    auto work = start_sign_out(std::move(vault));
    co_return co_await work;
}

core::Task<Result<SyncReport>> sync(Vault vault) {
    auto work = start_sync(std::move(vault));
    co_return co_await work;
}

}  // namespace kelmo::vault
