#include "net/detail/tls_context.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "net/errors.h"

namespace kelmo::net::detail {
namespace ssl = boost::asio::ssl;

namespace {

// Runtime workers are never joined, so one can be in a TLS handshake while the
// process exits; OpenSSL's exit-time cleanup would free what it is using.
// Asked before main, ahead of any other OpenSSL call.
[[maybe_unused]] const bool kNoOpenSslExitCleanup = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

std::string openssl_reason(const boost::system::error_code& ec) {
    if (ec.category() == boost::asio::error::get_ssl_category()) {
        const char* r = ERR_reason_error_string(static_cast<unsigned long>(ec.value()));
        if (r) return r;
    }
    return ec.message();
}

bool is_ip(const std::string& host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

std::string verify_name(const TlsSettings& s, const std::string& host) {
    return s.server_name.empty() ? host : s.server_name;
}

bool parses_as_key(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ERR_clear_error();
    if (!key) return false;
    EVP_PKEY_free(key);
    return true;
}

// Resumable sessions of one client context, the latest per server. Resuming
// skips the key exchange's signature and the certificate chain; a session
// only ever comes from a handshake that passed this context's checks, which
// never change, and the server name is part of the key, so a resumed
// connection is trusted exactly as a full one.
class SessionCache {
public:
    struct Slot {
        SSL_SESSION* session = nullptr;
    };

    SessionCache() = default;
    SessionCache(const SessionCache&) = delete;
    SessionCache& operator=(const SessionCache&) = delete;
    ~SessionCache() {
        for (auto& [server, slot] : slots_) SSL_SESSION_free(slot.session);
    }

    // The slot of `server`; none once the cache holds many servers already.
    Slot* slot(const std::string& server) {
        constexpr std::size_t kMaxServers = 256;
        std::lock_guard lock(mu_);
        auto it = slots_.find(server);
        if (it != slots_.end()) return &it->second;
        if (slots_.size() >= kMaxServers) return nullptr;
        return &slots_[server];  // nodes are stable: the pointer outlives later inserts
    }
    // A reference the caller must free, or null.
    SSL_SESSION* session(Slot& s) {
        std::lock_guard lock(mu_);
        if (s.session) SSL_SESSION_up_ref(s.session);
        return s.session;
    }
    // Takes over `session` (may be null).
    void keep(Slot& s, SSL_SESSION* session) {
        SSL_SESSION* old = nullptr;
        {
            std::lock_guard lock(mu_);
            old = std::exchange(s.session, session);
        }
        SSL_SESSION_free(old);
    }

private:
    std::mutex mu_;
    std::unordered_map<std::string, Slot> slots_;
};

void free_session_cache(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    std::unique_ptr<SessionCache> owned(static_cast<SessionCache*>(ptr));
}

// The cache lives on the OpenSSL context, so it lasts as long as any
// connection made with it (a WebSocket may outlive its client).
int cache_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_session_cache);
    return index;
}

// A connection's slot in its context's cache.
int slot_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

SessionCache* cache_of(SSL* ssl) {
    return static_cast<SessionCache*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), cache_index()));
}

// TLS 1.3 sends its tickets after the handshake, so sessions are taken as
// they arrive rather than when the handshake ends. The cache keeps a copy:
// OpenSSL marks a connection's own session spent when that connection ends
// without a close notice, as forwarded connections do.
int on_new_session(SSL* ssl, SSL_SESSION* session) {
    auto* cache = cache_of(ssl);
    auto* slot = static_cast<SessionCache::Slot*>(SSL_get_ex_data(ssl, slot_index()));
    if (!cache || !slot || !SSL_SESSION_is_resumable(session)) return 0;
    if (SSL_SESSION* copy = SSL_SESSION_dup(session)) cache->keep(*slot, copy);
    return 0;
}

Status enable_session_cache(SSL_CTX* ctx) {
    auto cache = std::make_unique<SessionCache>();
    if (cache_index() < 0 || slot_index() < 0 || SSL_CTX_set_ex_data(ctx, cache_index(), cache.get()) != 1) {
        ERR_clear_error();
        return Error("could not set up TLS session resumption");
    }
    cache.release();  // owned by the context now: free_session_cache
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, on_new_session);
    return {};
}

void offer_session(SSL* ssl, const std::string& server) {
    auto* cache = cache_of(ssl);
    if (!cache) return;
    auto* slot = cache->slot(server);
    if (!slot) return;
    SSL_set_ex_data(ssl, slot_index(), slot);
    if (SSL_SESSION* session = cache->session(*slot)) {
        SSL_set_session(ssl, session);  // takes its own reference
        SSL_SESSION_free(session);
    }
}

}  // namespace

void forget_session(SSL* ssl) {
    auto* cache = cache_of(ssl);
    auto* slot = static_cast<SessionCache::Slot*>(SSL_get_ex_data(ssl, slot_index()));
    if (cache && slot) cache->keep(*slot, nullptr);
}

std::string describe(const boost::system::error_code& ec) { return openssl_reason(ec); }

Result<std::shared_ptr<ssl::context>> make_client_context(const TlsSettings& s) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    boost::system::error_code ec;
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // AES-128-GCM first, as Go's and the browsers' clients offer it (servers
    // follow the client's order): bulk streams cost both ends less than with
    // OpenSSL's default first choice, AES-256-GCM.
    if (SSL_CTX_set_ciphersuites(ctx->native_handle(),
                                 "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256") != 1) {
        ERR_clear_error();
        return Error("could not set the TLS cipher suites");
    }
    if (s.insecure) {
        ctx->set_verify_mode(ssl::verify_none);
    } else {
        ctx->set_verify_mode(ssl::verify_peer);
        if (s.ca_pem.empty()) {
            ctx->set_default_verify_paths(ec);
            if (ec) return Error("could not load the system's certificate authorities").with_cause(openssl_reason(ec));
        } else {
            ctx->add_certificate_authority(boost::asio::buffer(s.ca_pem), ec);
            if (ec) return Error("could not read the certificate authority").with_cause(openssl_reason(ec));
        }
    }
    if (s.client_cert_pem.empty() != s.client_key_pem.empty()) {
        return Error(s.client_cert_pem.empty() ? "a client key was given without a client certificate"
                                               : "a client certificate was given without its key");
    }
    if (!s.client_cert_pem.empty()) {
        ctx->use_certificate_chain(boost::asio::buffer(s.client_cert_pem), ec);
        if (ec) return Error("could not read the client certificate").with_cause(openssl_reason(ec));
        if (!parses_as_key(s.client_key_pem)) return Error("could not read the client key");
        ctx->use_private_key(boost::asio::buffer(s.client_key_pem), ssl::context::pem, ec);
        if (ec || SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
            ERR_clear_error();
            return Error("the client key does not match the client certificate");
        }
    }
    if (auto cached = enable_session_cache(ctx->native_handle()); !cached) return std::move(cached).error();
    return ctx;
}

Status prepare_connection(SSL* ssl, const TlsSettings& s, const std::string& host, const std::string& server) {
    const std::string name = verify_name(s, host);
    const bool ip = is_ip(name);
    if (!ip && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
        ERR_clear_error();
        return errors::invalid_request(fmt::format("`{}` cannot be sent as a TLS server name", name));
    }
    offer_session(ssl, server + " " + name);
    if (s.insecure) return {};
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    int ok = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) : X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
    if (ok != 1) {
        ERR_clear_error();
        return errors::invalid_request(fmt::format("`{}` cannot be checked against a certificate", name));
    }
    if (!ip) X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return {};
}

Error handshake_failure(SSL* ssl, const TlsSettings& s, const std::string& host, const std::string& authority,
                        const boost::system::error_code& ec) {
    long verdict = SSL_get_verify_result(ssl);
    if (!s.insecure && verdict != X509_V_OK) {
        std::string reason = X509_verify_cert_error_string(verdict);
        if (verdict == X509_V_ERR_HOSTNAME_MISMATCH || verdict == X509_V_ERR_IP_ADDRESS_MISMATCH) {
            reason += fmt::format(" (the certificate is not valid for `{}`)", verify_name(s, host));
        }
        return errors::certificate_unverified(reason);
    }
    return errors::tls_failed(authority, openssl_reason(ec));
}

}  // namespace kelmo::net::detail
