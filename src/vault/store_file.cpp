/*
 * Keeps the account in one JSON file, made of a readable header and a body sealed under the user
 * key. On the way out, encrypt_body turns a Body into base64 text, store_file_text puts it next to
 * the header, and write_store_text replaces the file under the folder's lock. On the way in,
 * read_store_text fetches the raw text and parse_store_file splits it, leaving the body sealed;
 * read_body_json takes the JSON only after decryption. Body's own methods keep its lists
 * consistent per vault and key generation.
 */
#include "vault/store_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "vault/crypto/base64.h"
#include "vault/crypto/hkdf_sha256.h"
#include "vault/crypto/random.h"
#include "vault/json_text.h"
#include "vault/labels.h"
#include "vault/store_file_json.h"

namespace kelmo::vault {
namespace {

namespace fs = std::filesystem;

void write_json(JsonOut& o, const Avatar& a) {
    o.begin_object().key("version").number(a.version).key("png").string(a.png).end_object();
}

// Shared by header_json and store_file_text, so both give the same JSON for a header. The avatar
// key is left out entirely when there is no avatar.
void write_header(JsonOut& o, const Header& h) {
    o.begin_object();
    o.key("version").number(h.version);
    o.key("user_id").uuid(h.user_id);
    o.key("email").string(h.email);
    o.key("name").string(h.name);
    if (h.avatar) {
        o.key("avatar");
        write_json(o, *h.avatar);
    }
    o.key("server_url").optional(h.server_url, [&](const std::string& s) { o.string(s); });
    o.key("kdf_salt").string(h.kdf_salt);
    o.key("kdf");
    write_json(o, h.kdf);
    o.key("wrapped_user_key").string(h.wrapped_user_key);
    o.key("recovery_wrapped_user_key").string(h.recovery_wrapped_user_key);
    o.key("encrypted_private_keys").string(h.encrypted_private_keys);
    o.key("public_keys");
    write_json(o, h.public_keys);
    o.key("key_fingerprint").string(h.key_fingerprint);
    o.key("totp_enabled").boolean(h.totp_enabled);
    o.key("personal_vault_id").uuid(h.personal_vault_id);
    o.end_object();
}

// This is the plaintext that encrypt_body seals, session token and vault keys included, so its
// output must not reach the disk as it is.
void write_body(JsonOut& o, const Body& b) {
    o.begin_object();
    o.key("session_token").optional(b.session_token, [&](const std::string& s) { o.string(s); });
    o.key("vaults").begin_array();
    for (const auto& v : b.vaults) write_json(o, v);
    o.end_array();
    o.key("vault_keys").begin_array();
    for (const auto& k : b.vault_keys)
        o.begin_object().key("vault_id").uuid(k.vault_id).key("generation").number(k.generation).key("key").string(k.key).end_object();
    o.end_array();
    o.key("items").begin_object();
    for (const auto& [id, it] : b.items) {
        o.key(id.text()).begin_object();
        o.key("vault_id").uuid(it.vault_id);
        o.key("kind").string(item_kind_word(it.kind));
        o.key("revision").number(it.revision);
        o.key("updated_at").time(it.updated_at);
        o.key("item");
        write_json(o, it.item);
        o.end_object();
    }
    o.end_object();
    // A pending entry carries no item content, only the vault, the kind, the base revision, the
    // deleted flag and the edit number.
    o.key("pending").begin_object();
    for (const auto& [id, p] : b.pending) {
        o.key(id.text()).begin_object();
        o.key("vault_id").uuid(p.vault_id);
        o.key("kind").string(item_kind_word(p.kind));
        o.key("base_revision").number(p.base_revision);
        o.key("deleted").boolean(p.deleted);
        o.key("edit").number(p.edit);
        o.end_object();
    }
    o.end_object();
    o.key("cursors").begin_object();
    for (const auto& [id, c] : b.cursors) o.key(id.text()).number(c);
    o.end_object();
    o.key("orgs").begin_array();
    for (const auto& org : b.orgs) write_json(o, org);
    o.end_array();
    o.key("pinned_keys").begin_object();
    for (const auto& [id, fp] : b.pinned_keys) o.key(id.text()).string(fp);
    o.end_object();
    o.key("last_sync").optional(b.last_sync, [&](const Timestamp& t) { o.time(t); });
    o.key("edit_counter").number(b.edit_counter);
    o.end_object();
}

Error os_error(int err) { return Error(std::error_code(err, std::generic_category()).message()); }

// Returns success only once every byte is written and flushed. A short write resumes where it
// stopped: if 4 of 10 bytes went out, the next call offers the 6 from offset 4. Empty input goes
// straight to the flush.
Status write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        // Taken as a failure, since retrying without progress could loop forever.
        if (n == 0) return Error("failed to write whole buffer");
        done += std::size_t(n);
    }
    // write_store_text renames right after this; without the flush, a crash could leave the final
    // name on a file whose data never reached the disk.
    if (::fsync(fd) != 0) return os_error(errno);
    return {};
}

// ".vault.json.{pid}.{12 random hex digits}.tmp": a name of its own for every write, beyond the process
// id alone (shared by the handles of one process, and back after a crash). The folder's lock keeps
// writers apart where the file system honours it; where it does not (a folder shared over a network
// file system from two machines), a shared name would let one writer truncate the other's temporary.
// Since no name is used twice, a failed write removes its temporary rather than leaving it for a later
// write to truncate.
std::string temporary_name() {
    std::array<std::uint8_t, 6> r{};
    crypto::fill_random(r);
    std::string suffix;
    for (auto b : r) suffix += fmt::format("{:02x}", b);
    return fmt::format(".{}.{}.{}.tmp", kStoreFileName, ::getpid(), suffix);
}

// Ties the sealed body to the user id, so it does not open beside the header of another account.
// No other header field is bound, so those can change without sealing the body again.
AssociatedData store_ad(const Header& h) {
    AssociatedData ad(labels::kLocalStoreData);
    ad.bytes(h.user_id.bytes);
    return ad;
}

}  // namespace

// Drops everything kept under the vault's id, including pending edits not yet sent. A new
// per-vault field in Body needs a line here, or its entries outlive the vault. An unknown id
// changes nothing.
void Body::forget_vault(const Uuid& id) {
    std::erase_if(vaults, [&](const VaultInfo& v) { return v.id == id; });
    std::erase_if(vault_keys, [&](const StoredKey& k) { return k.vault_id == id; });
    std::erase_if(items, [&](const auto& e) { return e.second.vault_id == id; });
    std::erase_if(pending, [&](const auto& e) { return e.second.vault_id == id; });
    cursors.erase(id);
}

// Keeps at most one key per vault and generation. With generations 1 and 2 stored, setting 2
// replaces that entry and leaves 1 in place.
void Body::set_vault_key(const Uuid& id, std::uint32_t generation, const Key32& key) {
    std::erase_if(vault_keys, [&](const StoredKey& k) { return k.vault_id == id && k.generation == generation; });
    vault_keys.emplace_back(id, generation, crypto::base64_encode(key));
}

std::optional<Key32> Body::vault_key(const Uuid& id, std::uint32_t generation) const {
    for (const auto& k : vault_keys) {
        if (k.vault_id != id || k.generation != generation) continue;
        auto key = decode_key32(k.key);
        // An entry that does not decode is passed over, so the caller sees it as a missing key,
        // not as an error.
        if (key) return *key;
    }
    return std::nullopt;
}

// Copies the vault's items in id order, leaving out those with revision 0.
std::vector<std::pair<Uuid, VaultItem>> server_items_of_vault(const std::map<Uuid, LocalItem>& items,
                                                              const VaultInfo& vault) {
    std::vector<std::pair<Uuid, VaultItem>> out;
    for (const auto& [id, it] : items)
        if (it.vault_id == vault.id && it.revision != 0) out.emplace_back(id, it.item);
    return out;
}

std::string header_json(const Header& h) {
    std::string s;
    JsonOut o(s);
    write_header(o, h);
    return s;
}

std::string body_json(const Body& b) {
    std::string s;
    s.reserve(128);
    JsonOut o(s);
    write_body(o, b);
    return s;
}

Result<Body> read_body_json(std::string_view text) { return core::read_json<Body>(text); }

fs::path store_file_path(const fs::path& dir) { return dir / kStoreFileName; }

// The result is the body_text that store_file_text expects. seal draws a new nonce each time, so
// encrypting an unchanged body still gives different text, and with it a different store_digest of
// the file.
Result<std::string> encrypt_body(const Header& header, const Key32& user_key, const Body& body) {
    std::string plain = body_json(body);
    Bytes sealed = seal(user_key, as_bytes(plain), store_ad(header));
    // The JSON holds keys and the token in the clear, so it is erased as soon as it is sealed.
    crypto::wipe_string(plain);
    return crypto::base64_encode(sealed);
}

std::string store_file_text(const Header& header, std::string_view body_text) {
    std::string text;
    text.reserve(128);
    JsonOut o(text);
    o.begin_object().key("header");
    write_header(o, header);
    o.key("body").string(body_text).end_object();
    return text;
}

// Covers the exact bytes of the file, so even a change in spacing gives another digest.
StoreDigest store_digest(std::string_view text) { return crypto::sha256(as_bytes(text)); }

// Has three outcomes: an error, no value when there is no file, or the text. An empty file gives
// an empty string, not the no-value case.
Result<std::optional<std::string>> read_store_text(const fs::path& dir) {
    const fs::path path = store_file_path(dir);
    const auto failed = [&](int err) {
        return Error(fmt::format("cannot read {}", path.string())).with_cause(os_error(err).message());
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // No file, also under a folder that is a file: no account there.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return std::optional<std::string>();
    if (fd < 0) return failed(errno);
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return failed(err);
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(text));
}

// The folder serves only to name the file in messages. The version is checked after parsing, so a
// file of another version whose layout does not parse is reported as corrupt.
Result<StoreFile> parse_store_file(const fs::path& dir, std::string_view text) {
    const fs::path path = store_file_path(dir);
    auto parsed = core::read_json<StoreFile>(text);
    if (!parsed) return Error(fmt::format("{} is corrupt", path.string())).with_cause(parsed.error().message());
    if (parsed->header.version != 1)
        return Error(fmt::format("unsupported vault file version {}", parsed->header.version));
    return std::move(*parsed);
}

// Replaces the file in one step: write a temporary, flush it, rename it over the final name, then
// flush the folder. A reader finds either the old text or the new one, never a part. Taking a
// StoreLock obliges the caller to hold the folder's lock.
Status write_store_text(const StoreLock& folder, std::string_view text) {
    const fs::path& dir = folder.dir();
    const fs::path final_path = store_file_path(dir);
    // Lies in the same folder because rename cannot cross file systems.
    const fs::path tmp = dir / temporary_name();
    // O_EXCL refuses a name that already exists, a symbolic link included, and 0600 limits access
    // to the owner from the moment of creation.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error(fmt::format("cannot write {}", tmp.string())).with_cause(os_error(errno).message());
    Status written = write_all(fd, text);
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        return written;
    }
    if (::rename(tmp.c_str(), final_path.c_str()) != 0) {
        // Kept before unlink can change errno.
        const int err = errno;
        ::unlink(tmp.c_str());
        return Error(fmt::format("cannot replace {}", final_path.string())).with_cause(os_error(err).message());
    }
    // Make the rename durable; failures here are ignored.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new file is already in place, so an error returned from here would wrongly tell
    // the caller that the old one still stands.
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

// For callers that do not hold the folder's lock; it is held until the write is done. To read,
// change and write as one step, take a StoreLock around all of it and use write_store_text.
Status write_store_file(const fs::path& dir, const Header& header, std::string body_text) {
    KELMO_TRY(folder, StoreLock::take(dir));
    return write_store_text(folder, store_file_text(header, body_text));
}

// Takes no lock: the rename in write_store_text swaps whole files, so an open file stays complete
// while it is read.
Result<std::optional<StoreFile>> read_store_file(const fs::path& dir) {
    KELMO_TRY(text, read_store_text(dir));
    if (!text) return std::optional<StoreFile>();
    KELMO_TRY(file, parse_store_file(dir, *text));
    return std::optional<StoreFile>(std::move(file));
}

Status delete_store_file(const StoreLock& folder) {
    // A file that is already gone counts as deleted, so repeating the call succeeds.
    if (::unlink(store_file_path(folder.dir()).c_str()) != 0 && errno != ENOENT) return os_error(errno);
    return {};
}

// Takes the lock itself; a caller that already holds it uses the overload above.
Status delete_store_file(const fs::path& dir) {
    KELMO_TRY(folder, StoreLock::take(dir));
    return delete_store_file(folder);
}

}  // namespace kelmo::vault
