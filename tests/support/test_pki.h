#pragma once
// A throw-away certificate authority made at test time with OpenSSL, and the
// server and client certificates it signs. Nothing is written to disk.
//
//   auto pki = kelmo::test::TestPki::create();
//   auto server = pki.issue({"localhost", "127.0.0.1"});   // DNS names or IPs
//   auto client = pki.issue_client("alice");
//   net::TlsSettings tls{.ca_pem = pki.ca_pem()};
#include <memory>
#include <string>
#include <vector>

namespace kelmo::test {

struct CertifiedKey {
    std::string cert_pem;
    std::string key_pem;
};

class TestPki {
public:
    // A new CA with its own key; each call gives an unrelated CA.
    static TestPki create(const std::string& common_name = "Kelmo Test CA");

    TestPki(TestPki&&) noexcept;
    TestPki& operator=(TestPki&&) noexcept;
    ~TestPki();

    const std::string& ca_pem() const;
    const std::string& ca_key_pem() const;

    // A server certificate for the given names (subject alternative names);
    // entries that parse as IP addresses become IP names.
    CertifiedKey issue(const std::vector<std::string>& names = {"localhost", "127.0.0.1"}) const;
    // A client certificate with that common name (Kubernetes reads the user
    // name from it) and optional organisations (groups).
    CertifiedKey issue_client(const std::string& common_name, const std::vector<std::string>& organisations = {}) const;

private:
    struct State;
    explicit TestPki(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

}  // namespace kelmo::test
