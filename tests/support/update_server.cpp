/*
 * Drives bsdtar and openssl through the shell to pack and sign a release, and serves the results
 * from a TLS test server. The constructor makes the key pair in the work folder, and sign reads
 * the private key back from there, so that folder must stay in place. A test passes the archive's
 * bytes to serve and to manifest_for under the same path, then hands the resulting text to
 * set_manifest. Until it does, the feed answers "{}".
 */
#include "support/update_server.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace kelmo::test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// later command reads the file.
void write_all(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Runs a command line of fixed words and test paths; fails the test program when it fails.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as an addition because size() - 2 would wrap for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    // One byte left over: "M" (0x4D) gives the indexes 19 and 16, so "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

// The 32 raw bytes, not hex. They may hold zero bytes, hence the explicit length.
std::string digest(const std::string& bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    return std::string(reinterpret_cast<const char*>(d), sizeof d);
}

}  // namespace

std::string make_release_archive(const fs::path& folder) {
    const fs::path out = folder / "release.tgz";
    run(fmt::format("bsdtar -czf '{}' -C '{}' Kelmo", out.string(), folder.string()));
    return read_all(out);
}

UpdateServer::UpdateServer(fs::path work) : work_(std::move(work)) {
    fs::create_directories(work_);
    run(fmt::format("openssl genpkey -algorithm ed25519 -out '{}' 2>/dev/null", (work_ / "key.pem").string()));
    run(fmt::format("openssl pkey -in '{}' -pubout -outform DER -out '{}' 2>/dev/null", (work_ / "key.pem").string(),
                    (work_ / "pub.der").string()));
    const std::string der = read_all(work_ / "pub.der");
    public_key_ = base64(der.substr(der.size() - 32));  // the raw key ends the DER form
    // The handler holds its own shared pointers. The members mutex_ and manifest_ are destroyed
    // before server_, so a request still running then must not reach them through this object.
    server_.on("GET", "/linux/latest.json", [m = mutex_, manifest = manifest_](const ServerRequest&) {
        std::lock_guard lock(*m);
        return ServerResponse::json(*manifest);
    });
}

std::string UpdateServer::sign(const std::string& bytes) const {
    const fs::path in = work_ / "digest.bin", out = work_ / "sig.bin";
    // The signed message is the 32-byte digest, not the archive. Both file names are fixed, so
    // calls to sign must not overlap.
    write_all(in, digest(bytes));
    run(fmt::format("openssl pkeyutl -sign -rawin -inkey '{}' -in '{}' -out '{}'", (work_ / "key.pem").string(),
                    in.string(), out.string()));
    return base64(read_all(out));
}

std::string UpdateServer::sha256_hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : digest(bytes)) out += fmt::format("{:02x}", c);
    return out;
}

void UpdateServer::serve(const std::string& path, std::string body, std::optional<std::size_t> cut_after) {
    // Shared: the server copies a route's handler for each request, and a
    // release may be tens of megabytes.
    auto shared = std::make_shared<const std::string>(std::move(body));
    server_.on_stream("GET", path, [body = std::move(shared), cut_after](const ServerRequest&, ResponseWriter& w) {
        w.start(200, {{"Content-Type", "application/gzip"}});
        const std::size_t end = cut_after.value_or(body->size());
        // Pieces of at most 64 KiB: 150000 bytes go out as 65536, 65536 and 18928.
        for (std::size_t at = 0; at < end; at += 65536) {
            if (!w.write(std::string_view(*body).substr(at, std::min<std::size_t>(65536, end - at)))) return;
        }
        if (!cut_after) w.finish();  // else the connection ends without the last chunk
    });
}

void UpdateServer::set_manifest(std::string json) {
    std::lock_guard lock(*mutex_);
    *manifest_ = std::move(json);
}

// The texts go into the JSON unescaped, so version and path must hold no quotes or backslashes.
// Each call runs openssl again through sign.
std::string UpdateServer::manifest_for(const std::string& version, const std::string& path,
                                       const std::string& bytes) const {
    return fmt::format(R"({{"version":"{}","url":"{}","sha256":"{}","size":{},"signature":"{}"}})", version,
                       url(path), sha256_hex(bytes), bytes.size(), sign(bytes));
}

}  // namespace kelmo::test
