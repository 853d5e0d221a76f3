#pragma once
// OpenSSL client contexts built from TlsSettings, and the per-connection
// checks (SNI, host name) with readable verification failures.
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <openssl/ssl.h>
#include <string>

#include "core/result.h"
#include "net/tls_settings.h"

namespace kelmo::net::detail {

Result<std::shared_ptr<boost::asio::ssl::context>> make_client_context(const TlsSettings& settings);

// Sets SNI and the name the certificate must carry on one connection, and
// offers the session kept from the last connection to `server` (its
// "host:port"), keeping the ones this connection receives for the next.
Status prepare_connection(SSL* ssl, const TlsSettings& settings, const std::string& host,
                          const std::string& server);

// Drops the session kept for the server of a connection whose handshake
// failed: the next connection starts afresh.
void forget_session(SSL* ssl);

// The user-facing failure of a handshake that did not complete.
Error handshake_failure(SSL* ssl, const TlsSettings& settings, const std::string& host,
                        const std::string& authority, const boost::system::error_code& ec);

// The text of an OpenSSL-side failure (reason string without the library tag).
std::string describe(const boost::system::error_code& ec);

}  // namespace kelmo::net::detail
