#pragma once
// What a client trusts and presents on TLS connections.
#include <string>

namespace kelmo::net {

struct TlsSettings {
    // PEM certificates to trust instead of the system's roots; empty uses the
    // system's roots.
    std::string ca_pem;
    // PEM client certificate (chain) and its PEM private key; both or neither.
    std::string client_cert_pem;
    std::string client_key_pem;
    // Name to send as SNI and to check the certificate against instead of the
    // address's host (Kubernetes' tls-server-name).
    std::string server_name;
    // Skips certificate and host-name verification. Only ever set from an
    // explicit user choice (insecure-skip-tls-verify).
    bool insecure = false;

    friend bool operator==(const TlsSettings&, const TlsSettings&) = default;
};

}  // namespace kelmo::net
