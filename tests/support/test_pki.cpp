/*
 * Builds X.509 certificates in memory with OpenSSL and hands them out as PEM text. The CA is made
 * once in create() and kept in State with its key. The two issue functions make a fresh key and an
 * unsigned certificate through new_cert(), add the extensions for their role and pass both to
 * State::sign(), which sets the issuer and signs. Extensions have to be in place before the
 * signature, which covers them. OpenSSL failures that go through check() become a
 * std::runtime_error.
 */
#include "support/test_pki.h"

#include <boost/asio/ip/address.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace kelmo::test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key new_key() {
    Key k(EVP_EC_gen("P-256"));
    check(k != nullptr, "key generation");
    return k;
}

std::string pem_of(EVP_PKEY* k) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pem_of(X509* c) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(bio, c) == 1, "certificate PEM");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

// The context tells OpenSSL which certificate is the subject and which the issuer; key identifiers
// are worked out from them, so the subject's public key must be set already. value uses OpenSSL's
// configuration syntax.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const std::string& cn, const std::vector<std::string>& orgs) {
    Cert c(X509_new());
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(c.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the number fits 16 bytes in DER; otherwise a zero byte would be put
    // in front to keep it positive.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
    BN_free(bn);
    // Starting an hour back lets a peer whose clock runs a little slow accept the certificate at
    // once.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 7 * 24 * 3600);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    for (const auto& o : orgs) {
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(o.c_str()), -1, -1, 0);
    }
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    return c;
}

}  // namespace

struct TestPki::State {
    Key ca_key;
    Cert ca_cert;
    std::string ca_pem;
    std::string ca_key_pem;

    CertifiedKey sign(Cert cert, Key key) const {
        X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
        // Copies the CA's subject key identifier, so create() must have given the CA one.
        add_ext(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
        check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "signing");
        return {pem_of(cert.get()), pem_of(key.get())};
    }
};

TestPki::TestPki(std::unique_ptr<State> s) : s_(std::move(s)) {}
TestPki::TestPki(TestPki&&) noexcept = default;
TestPki& TestPki::operator=(TestPki&&) noexcept = default;
// Defaulted here and not in the header, where State is incomplete and unique_ptr could not delete
// it.
TestPki::~TestPki() = default;

TestPki TestPki::create(const std::string& common_name) {
    auto s = std::make_unique<State>();
    s->ca_key = new_key();
    s->ca_cert = new_cert(s->ca_key.get(), common_name, {});
    X509* c = s->ca_cert.get();
    // Subject and issuer are the same name, and the CA's own key signs: a self-signed root.
    X509_set_issuer_name(c, X509_get_subject_name(c));
    add_ext(c, c, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, c, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    add_ext(c, c, NID_subject_key_identifier, "hash");
    check(X509_sign(c, s->ca_key.get(), EVP_sha256()) > 0, "CA signing");
    s->ca_pem = pem_of(c);
    s->ca_key_pem = pem_of(s->ca_key.get());
    return TestPki(std::move(s));
}

const std::string& TestPki::ca_pem() const { return s_->ca_pem; }
const std::string& TestPki::ca_key_pem() const { return s_->ca_key_pem; }

CertifiedKey TestPki::issue(const std::vector<std::string>& names) const {
    auto key = new_key();
    // With no names the certificate is issued to "server" and gets no alternative name extension.
    auto cert = new_cert(key.get(), names.empty() ? "server" : names.front(), {});
    std::string san;
    for (const auto& n : names) {
        boost::system::error_code ec;
        boost::asio::ip::make_address(n, ec);
        if (!san.empty()) san += ',';
        san += (ec ? "DNS:" : "IP:") + n;
    }
    add_ext(cert.get(), s_->ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), s_->ca_cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), s_->ca_cert.get(), NID_ext_key_usage, "serverAuth");
    if (!san.empty()) add_ext(cert.get(), s_->ca_cert.get(), NID_subject_alt_name, san);
    return s_->sign(std::move(cert), std::move(key));
}

CertifiedKey TestPki::issue_client(const std::string& common_name, const std::vector<std::string>& orgs) const {
    auto key = new_key();
    auto cert = new_cert(key.get(), common_name, orgs);
    add_ext(cert.get(), s_->ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), s_->ca_cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), s_->ca_cert.get(), NID_ext_key_usage, "clientAuth");
    return s_->sign(std::move(cert), std::move(key));
}

}  // namespace kelmo::test
