#include "net/detail/tls_context.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "net/errors.h"

namespace kelmo::net::detail {
namespace ssl = boost::asio::ssl;

namespace {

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

}  // namespace

std::string describe(const boost::system::error_code& ec) { return openssl_reason(ec); }

Result<std::shared_ptr<ssl::context>> make_client_context(const TlsSettings& s) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    boost::system::error_code ec;
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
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
    return ctx;
}

Status prepare_connection(SSL* ssl, const TlsSettings& s, const std::string& host) {
    const std::string name = verify_name(s, host);
    const bool ip = is_ip(name);
    if (!ip && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
        ERR_clear_error();
        return errors::invalid_request(fmt::format("`{}` cannot be sent as a TLS server name", name));
    }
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
