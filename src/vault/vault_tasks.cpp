/*
 * Runs the vault's blocking account calls on the blocking pool and offers them as coroutine tasks.
 * A task passes its arguments to a start function, which moves typed secrets into shared Wiped
 * holders and queues a closure, and then awaits the result. The closure works on its own Vault
 * object and keeps the holders alive until it is gone.
 */
#include "vault/vault_tasks.h"

#include "core/blocking.h"

namespace kelmo::vault {
namespace {

// Typed secrets are wiped once the work is done.
struct Wiped {
    std::string text;
    // The source is wiped too, because moving a short string copies its characters and may leave
    // them behind.
    explicit Wiped(std::string& s) : text(std::move(s)) { crypto::wipe_string(s); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { crypto::wipe_string(text); }
};

// The closures are made in plain functions, outside the coroutine bodies.
template <class R, class F>
core::BlockingResult<R> on_pool(F fn) {
    return core::spawn_blocking(std::move(fn));
}

auto start_create(Vault vault, std::string name, std::string email, std::string& password) {
    // Wiped can be neither copied nor moved, so the closure shares it by pointer and stays
    // copyable itself. The last owner to go wipes the text.
    auto pw = std::make_shared<Wiped>(password);
    return on_pool<Result<std::string>>([vault, name = std::move(name), email = std::move(email), pw]() mutable {
        return vault.create_local_account_blocking(name, email, pw->text);
    });
}

auto start_unlock(Vault vault, std::string& password) {
    auto pw = std::make_shared<Wiped>(password);
    return on_pool<Status>([vault, pw]() mutable { return vault.unlock_blocking(pw->text); });
}

auto start_recover(Vault vault, std::string& recovery_text, std::string& password) {
    auto key = std::make_shared<Wiped>(recovery_text);
    auto pw = std::make_shared<Wiped>(password);
    return on_pool<Status>([vault, key, pw]() mutable { return vault.recover_account_blocking(key->text, pw->text); });
}

auto start_sign_out(Vault vault) {
    return on_pool<Status>([vault]() mutable { return vault.sign_out_blocking(); });
}

}  // namespace

core::Task<Result<std::string>> create_local_account(Vault vault, std::string name, std::string email,
                                                     std::string master_password) {
    // The password goes by reference, so the coroutine's own parameter is wiped before the wait
    // begins. A caller that passed a copy still has its own string to wipe.
    auto work = start_create(std::move(vault), std::move(name), std::move(email), master_password);
    co_return co_await work;
}

core::Task<Status> unlock(Vault vault, std::string master_password) {
    auto work = start_unlock(std::move(vault), master_password);
    co_return co_await work;
}

core::Task<Status> recover_account(Vault vault, std::string recovery_text, std::string new_master_password) {
    auto work = start_recover(std::move(vault), recovery_text, new_master_password);
    co_return co_await work;
}

core::Task<Status> sign_out(Vault vault) {
    auto work = start_sign_out(std::move(vault));
    co_return co_await work;
}

}  // namespace kelmo::vault
