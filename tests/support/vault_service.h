#pragma once
// A vault service for tests, on TestServer, built from the service's wire
// alone: it keeps only what clients send (the login and recovery values
// hashed), revisions and change streams per vault, key generations and
// rotations, organisation roles, invitations, access policies, an SSH
// certificate authority (ssh-keygen -s), an audit log and RFC 6238
// one-time codes. Hooks make it fail, expire sessions or hang.
//
//   kelmo::test::VaultService service;              // TLS with its own CA
//   vault::Vault::open(dir, {service.ca_pem()});
//   ... service.url() ...
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_server.h"

namespace kelmo::test {

struct VaultServiceOptions {
    bool tls = true;
};

class VaultService {
public:
    explicit VaultService(VaultServiceOptions options = {});
    ~VaultService();
    VaultService(const VaultService&) = delete;
    VaultService& operator=(const VaultService&) = delete;

    // "https://127.0.0.1:PORT" (http:// with tls off).
    std::string url() const;
    const std::string& ca_pem() const;
    TestServer& server();
    std::vector<ServerRequest> requests() const;

    // The next request to this method and path (query excluded) gets this
    // answer instead; queued answers are used in order.
    void fail_next(std::string method, std::string path, int status, std::string body);
    // Every request to this method and path waits this long first.
    void delay(std::string method, std::string path, std::chrono::milliseconds wait);
    // The next request to this method and path (query excluded) first runs
    // `run` on the service's thread, without the service's lock, while the
    // client waits for its answer.
    void before_answer(std::string method, std::string path, std::function<void()> run);
    // Requests to this method and path are read and never answered.
    void hang(std::string method, std::string path);
    // Every session token stops working (401 "unauthorized").
    void expire_sessions();
    // Shifts the service's clock for one-time codes.
    void shift_clock(std::chrono::seconds by);
    // The one-time-code secret of an account (base32), once enrolment began.
    std::optional<std::string> totp_secret(std::string_view email) const;
    // Hands out another account's public keys for `email`, as a server that
    // swapped them would.
    void swap_public_keys(std::string_view email, std::string_view keys_of);
    // The picture the service hands out for an account (empty: none).
    void set_avatar(std::string_view email, std::string bytes);
    // Number of items of a vault as stored, deleted ones excluded.
    std::size_t item_count(std::string_view vault_id) const;
    // The key generation of a vault as stored.
    std::uint32_t key_generation(std::string_view vault_id) const;

    struct State;

private:
    std::shared_ptr<State> s_;
};

// RFC 6238 with HMAC-SHA-1, 30-second steps, 6 digits.
std::string totp_code(std::string_view secret_base32, std::int64_t unix_seconds);
std::string totp_code_raw(const std::string& key, std::int64_t unix_seconds, int digits = 6);

}  // namespace kelmo::test
