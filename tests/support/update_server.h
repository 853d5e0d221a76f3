#pragma once
// A loopback update feed over TLS: a manifest at "/linux/latest.json" and
// release archives, built with bsdtar and signed with openssl (Ed25519 over
// the archive's SHA-256), plus the faulty answers an updater must survive.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/test_server.h"

namespace kelmo::test {

// A gzip tar of `folder`'s "Kelmo" folder, made by bsdtar.
std::string make_release_archive(const std::filesystem::path& folder);

class UpdateServer {
public:
    // Keys and archives live in `work`.
    explicit UpdateServer(std::filesystem::path work);

    // Base64 of the raw 32-byte Ed25519 public key.
    const std::string& public_key() const { return public_key_; }
    // Base64 signature (openssl pkeyutl -rawin) of the SHA-256 of `bytes`.
    std::string sign(const std::string& bytes) const;
    static std::string sha256_hex(const std::string& bytes);

    // Serves `body` at `path` ("/r.tgz"); `cut_after` ends the answer early
    // without its last chunk, a connection dropped mid-download.
    void serve(const std::string& path, std::string body, std::optional<std::size_t> cut_after = std::nullopt);
    void set_manifest(std::string json);
    // A manifest for an archive served at `path`, with its true size,
    // checksum and signature unless given.
    std::string manifest_for(const std::string& version, const std::string& path, const std::string& bytes) const;

    std::string feed_url() const { return server_.url("/linux/latest.json"); }
    std::string url(const std::string& path) const { return server_.url(path); }
    const std::string& ca_pem() const { return server_.ca_pem(); }
    TestServer& server() { return server_; }

private:
    std::filesystem::path work_;
    std::string public_key_;
    TestServer server_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::string> manifest_ = std::make_shared<std::string>("{}");
};

}  // namespace kelmo::test
