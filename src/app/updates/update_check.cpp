/*
 * Finds a newer release and turns it into an unpacked version folder, reporting the outcome as one
 * final event. Control runs down check(): read and parse the feed, compare versions, empty the
 * cache folder, stream the archive to disk while hashing it, test checksum and signature on that
 * hash, then unpack on the blocking pool. The order matters: the feed's version becomes a path
 * only after release_usable, and the archive is opened only once its digest has passed. Helpers
 * return a Result naming the failed step, which check() flattens into the text of a Failed event.
 */
#include "app/updates/update_check.h"

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "app/updates/update_manifest.h"
#include "app/updates/update_unpack.h"
#include "app/updates/update_version.h"
#include "core/base64.h"
#include "core/blocking.h"
#include "core/whitespace.h"
#include "net/errors.h"
#include "net/http_client.h"

namespace kelmo::app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kArchiveName = "Kelmo.tar.gz";

// The total time belongs to the client, not to a request, so check() builds one client for the
// short feed and another for the archive; one shared client would hold a large download to the
// feed's 30 seconds.
Result<net::HttpClient> update_client(const UpdateCheckOptions& o, std::chrono::milliseconds total) {
    net::ClientOptions c;
    c.user_agent = update_user_agent();
    c.tls.ca_pem = o.ca_pem;
    c.limits.connect = 15s;
    c.limits.total = total;
    return net::HttpClient::create(std::move(c));
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// Folds only A to F, so "AB" equals "ab". A checksum that is cut short fails on its length before
// any digit is compared.
bool same_hex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Removes every older release folder (plain files stay), then this one.
Status prepare_release_folder(const fs::path& cache, const fs::path& folder) {
    std::error_code ec;
    // A cache folder that does not exist yet sets ec and skips the loop; the calls after it
    // overwrite ec, so a first run is not a failure.
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // A link to a folder is left alone, since is_directory follows links and would count it as
        // a folder. An old folder that can't be removed does not stop the update.
        if (it->path() != folder && it->is_directory(e) && !it->is_symlink(e)) fs::remove_all(it->path(), e);
    }
    // Also clears what an earlier failed try at this same version left behind.
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) return Error(ec.message()).context("creating the update folder");
    return {};
}

using Digest = std::array<std::uint8_t, crypto_hash_sha256_BYTES>;

// Streams the body into `archive`, hashing as it goes: never more than one
// chunk in memory, and never a byte past the feed's size.
core::Task<Result<Digest>> download(const net::HttpClient& client, const Release& release, const fs::path& archive) {
    auto opened = co_await client.open(net::Request("GET", release.url));
    if (!opened) co_return opened.error().context("downloading the update");
    net::ResponseStream stream = std::move(*opened);
    if (stream.status() < 200 || stream.status() > 299)
        co_return Error(fmt::format("the server answered {} {}", stream.status(), stream.head().reason))
            .context("downloading the update");
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) co_return Error(std::error_code(errno, std::generic_category()).message()).context("saving the update");
    std::uint64_t count = 0;
    crypto_hash_sha256_state sha;
    crypto_hash_sha256_init(&sha);
    for (;;) {
        auto piece = co_await stream.next();
        if (!piece) co_return piece.error().context("downloading the update");
        // An empty optional is the end of the body; a broken transfer arrives as an error above,
        // so the two are not confused.
        if (!*piece) break;
        const std::string& chunk = **piece;
        // Tested before the chunk is hashed or written: with a size of 100 and 90 bytes on disk, a
        // chunk of 11 ends the download and the file stays at 90.
        if (count + chunk.size() > release.size) co_return Error("the download is larger than the feed says");
        crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out) co_return Error(std::error_code(errno, std::generic_category()).message()).context("saving the update");
        count += chunk.size();
    }
    // Closing flushes the stream's buffer, so a full disk may show up only here.
    out.close();
    if (!out) co_return Error(std::error_code(errno, std::generic_category()).message()).context("saving the update");
    // The loop caught only a body that is too long; this catches one that ended early.
    if (count != release.size) co_return Error(fmt::format("the download is {} bytes, not {}", count, release.size));
    Digest d{};
    crypto_hash_sha256_final(&sha, d.data());
    co_return d;
}

// The manifest is a few hundred bytes; a feed that answers more than this
// is cut off there rather than held whole.
constexpr std::size_t kFeedLimit = 1u << 20;

// The feed's body, read piece by piece up to kFeedLimit. Failures carry their
// step: no answer is "reaching", anything after the head "reading".
core::Task<Result<std::string>> read_feed(const net::HttpClient& client, const std::string& url) {
    auto opened = co_await client.open(net::Request("GET", url));
    if (!opened) co_return opened.error().context("reaching the update feed");
    net::ResponseStream stream = std::move(*opened);
    if (stream.status() < 200 || stream.status() > 299)
        co_return Error(fmt::format("reading the update feed: the server answered {} {}", stream.status(),
                                    stream.head().reason));
    std::string body;
    for (;;) {
        auto piece = co_await stream.next();
        if (!piece) co_return piece.error().context("reading the update feed");
        if (!*piece) break;
        // Checked before appending, so the body never holds more than 1048576 bytes; exactly that
        // many still pass.
        if (body.size() + (*piece)->size() > kFeedLimit)
            co_return Error(fmt::format("reading the update feed: the answer is larger than {}",
                                        net::format_size(kFeedLimit)));
        body += **piece;
    }
    co_return body;
}

// Made outside the coroutine: g++ 12 mishandles init-captures of lambdas
// built inside one.
core::BlockingResult<Result<fs::path>> unpack_on_pool(fs::path root, fs::path archive, std::string version) {
    // The job owns its three values, so nothing it reads on the pool thread lives in the coroutine
    // that waits for it.
    return core::spawn_blocking([root = std::move(root), archive = std::move(archive), version = std::move(version)] {
        return unpack_update(root, archive, version);
    });
}

// Holds both arguments by reference across its awaits; they live in the frame of run_update_check,
// which waits for it to end.
core::Task<UpdateEvent> check(const UpdateCheckOptions& o, core::Sender<UpdateEvent>& events) {
    using Failed = UpdateEvent::Failed;
    if (!o.feed_url.starts_with("https://"))
        co_return UpdateEvent{Failed{"reaching the update feed: the feed must be an https:// address"}};
    auto feed_client = update_client(o, 30s);
    if (!feed_client) co_return UpdateEvent{Failed{feed_client.error().chain()}};
    auto body = co_await read_feed(*feed_client, o.feed_url);
    if (!body) co_return UpdateEvent{Failed{body.error().chain()}};
    auto release = parse_release(*body);
    if (!release) co_return UpdateEvent{Failed{release.error().context("reading the update feed").chain()}};

    const auto theirs = parse_version(release->version), ours = parse_version(current_version());
    // A version that can't be read on either side counts as up to date, and so does an equal or
    // older one: 1.4 against 1.4.0 is no update.
    if (!theirs || !ours || !(*theirs > *ours)) co_return UpdateEvent{UpdateEvent::UpToDate{}};
    // Must come before the version is used as a folder name below: a version of ".." would
    // otherwise make prepare_release_folder delete the parent of the cache folder.
    if (!release_usable(*release)) co_return UpdateEvent{Failed{"the update feed lists an invalid release"}};
    events.send(UpdateEvent{UpdateEvent::Downloading{release->version}});

    const fs::path folder = o.cache_dir / release->version;
    if (auto made = prepare_release_folder(o.cache_dir, folder); !made) co_return UpdateEvent{Failed{made.error().chain()}};
    auto client = update_client(o, 0ms);
    if (!client) co_return UpdateEvent{Failed{client.error().chain()}};
    const fs::path archive = folder / kArchiveName;
    auto digest = co_await download(*client, *release, archive);
    if (!digest) co_return UpdateEvent{Failed{digest.error().chain()}};
    // Nothing is unpacked before both the checksum and the signature hold.
    if (!same_hex(hex(*digest), core::trim_whitespace(release->sha256)))
        co_return UpdateEvent{Failed{"the download does not match the feed's checksum"}};
    // The checksum comes from the same feed as the address, so it only shows that the download
    // matches the feed. This test ties the archive to o.public_key, over the 32 raw bytes computed
    // here and not the feed's hex text.
    if (!update_signature_valid(*digest, release->signature, o.public_key))
        co_return UpdateEvent{Failed{"the update is not signed by Tarsk"}};

    auto unpacked = co_await unpack_on_pool(o.install_root, archive, release->version);
    std::error_code ec;
    // Done before the result is looked at, so the archive goes whether or not the unpacking
    // worked.
    fs::remove(archive, ec);
    if (!unpacked) co_return UpdateEvent{Failed{unpacked.error().chain()}};
    co_return UpdateEvent{UpdateEvent::Ready{release->version, *unpacked}};
}

}  // namespace

std::string update_user_agent() { return "Kelmo/" + current_version() + " (Linux)"; }

fs::path default_update_cache_dir() {
    // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask. With HOME unset or empty as
    // well, the folder ends up under the working directory.
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return fs::path(x) / "Kelmo" / "updates";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".cache" / "Kelmo" / "updates";
}

bool update_signature_valid(std::span<const std::uint8_t> digest, const std::string& signature,
                            const std::string& public_key) {
    auto key = core::decode_base64_trimmed(public_key);
    auto sig = core::decode_base64_trimmed(signature);
    // The verify call takes bare pointers and reads 32 key bytes and 64 signature bytes, so any
    // other length must be turned away first.
    if (!key || !sig || key->size() != crypto_sign_PUBLICKEYBYTES || sig->size() != crypto_sign_BYTES) return false;
    // sodium_init answers 1 when it has already run, so only a negative value is a failure.
    if (sodium_init() < 0) return false;
    return crypto_sign_verify_detached(sig->data(), digest.data(), digest.size(), key->data()) == 0;
}

core::Task<> run_update_check(UpdateCheckOptions options, core::Sender<UpdateEvent> events) {
    UpdateEvent last = co_await check(options, events);
    events.send(std::move(last));
}

}  // namespace kelmo::app
