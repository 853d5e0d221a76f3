/*
 * Serves a small in-memory vault API for client tests: accounts, sessions, encrypted items,
 * organizations and SSH certificates. The constructor registers the JSON routes through one
 * wrapper, which applies the failures, hooks and delays a test has queued, parses the body, takes
 * State's mutex and runs the handler. A handler returns JSON or throws a Refusal, which becomes an
 * error reply. Ciphertexts and wrapped keys are kept as opaque text and never decrypted here. The
 * public methods let a test steer or inspect the same State under the same mutex.
 */
#include "support/vault_service.h"

#include <fnmatch.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base32.h"
#include "core/base64.h"
#include "platform/process.h"

namespace kelmo::test {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

// Thrown by handlers for a refusal; becomes the error reply.
struct Refusal {
    // The type does not derive from std::exception, so a route needs a catch clause of its own for
    // it.
    int status;
    std::string code, message;
};

// Being noreturn, it can end a handler that must return a value, and code after a guarded call may
// rely on the check having passed.
[[noreturn]] void refuse(int status, std::string code, std::string message) {
    throw Refusal{status, std::move(code), std::move(message)};
}

std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
    return out;
}

std::string random_uuid() {
    std::string b = random_bytes(16);
    // Sets the version digit to 4 and the variant bits to binary 10: a byte 6 of 0xAB becomes
    // 0x4B, a byte 8 of 0xFF becomes 0xBF.
    b[6] = char((b[6] & 0x0F) | 0x40);
    b[8] = char((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping. The digits are lower
        // case, as need_id demands of ids that come back.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        // The cast keeps a byte above 0x7F from turning into a negative index where char is
        // signed.
        out += hex[(unsigned char)b[i] >> 4];
        out += hex[(unsigned char)b[i] & 15];
    }
    return out;
}

// Gives 64 lower-case hex digits. Besides the stored proofs of password and recovery key, it feeds
// the invitation tokens, the key fingerprints and the made-up salts of prelogin.
std::string sha256_hex(std::string_view text) {
    unsigned char md[32];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// UTC in whole seconds; the fraction is dropped.
std::string rfc3339(Clock::time_point t) {
    const std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return out;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The arguments stay separate argv entries, so an empty passphrase or a name with spaces needs no
// quoting. It runs with State's mutex held, so other handlers wait for it, up to the 20 second
// limit. A failure reaches the client as a 500.
void ssh_keygen(std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.argv = {"ssh-keygen"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.pipe_stdin = false;
    auto out = platform::run_process(spec, {}, std::chrono::seconds(20));
    if (!out || !out->status.success())
        refuse(500, "internal", "ssh-keygen failed: " + (out ? out->err : out.error().message()));
}

// Checks the shape only: either letter case passes, and so does any version digit. need_id adds
// the lower-case rule.
bool is_uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // One comparison catches both a missing dash and a dash in the wrong place.
        if (dash != (s[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

ServerResponse error(int status, std::string code, std::string message) {
    return ServerResponse::json(Json{{"error", std::move(code)}, {"message", std::move(message)}}.dump(), status);
}

ServerResponse reply(const Json& j) { return ServerResponse::json(j.dump()); }

const std::vector<std::string> kRoles = {"owner", "admin", "member", "read_only"};
const std::vector<std::string> kKinds = {"host", "group", "identity", "ssh_key", "snippet", "port_forward", "known_host"};

// A value that is not a string is simply unknown, so callers can answer with their own refusal
// instead of a JSON type error.
bool known(const std::vector<std::string>& words, const Json& v) {
    return v.is_string() && std::find(words.begin(), words.end(), v.get<std::string>()) != words.end();
}

// An empty request body arrives as JSON null and is refused here as a missing field. A field that
// is present but null passes, so the caller must check the type. The result refers into body and
// lives no longer than it does.
const Json& need(const Json& body, const char* key) {
    if (!body.is_object() || !body.contains(key)) refuse(400, "bad_request", std::string("missing field `") + key + "`");
    return body.at(key);
}

std::string need_text(const Json& body, const char* key) {
    const Json& v = need(body, key);
    if (!v.is_string()) refuse(400, "bad_request", std::string("`") + key + "` must be a string");
    return v.get<std::string>();
}

std::string need_id(const Json& body, const char* key) {
    std::string v = need_text(body, key);
    if (!is_uuid(v)) refuse(400, "bad_request", std::string("`") + key + "` is no UUID");
    // Ids are map keys compared as text, so two spellings of one UUID would count as two things.
    std::string lower = v;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (lower != v) refuse(400, "bad_request", "ids must be lower case");
    return v;
}

std::uint64_t need_number(const Json& body, const char* key) {
    const Json& v = need(body, key);
    // The parser stores whole numbers from zero up as unsigned, so -1, 1.5 and "3" are all
    // refused.
    if (!v.is_number_unsigned()) refuse(400, "bad_request", std::string("`") + key + "` must be a number");
    return v.get<std::uint64_t>();
}

}  // namespace

// The time-based code over HMAC-SHA1 with 30 second steps. The key is raw bytes, and second 59
// falls in step 1 because 59 / 30 is 1.
std::string totp_code_raw(const std::string& key, std::int64_t unix_seconds, int digits) {
    std::uint64_t step = static_cast<std::uint64_t>(unix_seconds / 30);
    unsigned char msg[8];
    // Fills from the last byte back, so the step is big-endian: step 1 is seven zero bytes and a
    // 1.
    for (int i = 7; i >= 0; --i, step >>= 8) msg[i] = static_cast<unsigned char>(step & 0xFF);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg, sizeof msg, mac, &len);
    // The low four bits of the last byte pick an offset from 0 to 15. With a 20-byte SHA-1 result,
    // the four bytes read below end at index 18 at the latest.
    const int off = mac[len - 1] & 0x0F;
    // Clearing the top bit leaves a 31-bit number.
    const std::uint32_t bin = ((mac[off] & 0x7Fu) << 24) | (mac[off + 1] << 16) | (mac[off + 2] << 8) | mac[off + 3];
    // Six digits give a modulus of 1000000. At most nine digits fit, since ten would overflow 32
    // bits.
    std::uint32_t mod = 1;
    for (int i = 0; i < digits; ++i) mod *= 10;
    // The remainder loses its leading zeros, so they are put back: 4821 becomes "004821".
    std::string out = std::to_string(bin % mod);
    return std::string(digits - out.size(), '0') + out;
}

std::string totp_code(std::string_view secret_base32, std::int64_t unix_seconds) {
    auto key = core::base32_decode(secret_base32);
    // A secret that is not valid base32 gives an empty string.
    if (!key) return {};
    return totp_code_raw(std::string(key->begin(), key->end()), unix_seconds);
}

// Everything the server knows, guarded by one mutex. References to users, vaults and organizations
// stay valid while others are added, because std::map does not move its nodes, but they may only
// be used while the mutex is held.
struct VaultService::State {
    struct User {
        // auth_hash and recovery_hash are SHA-256 values of what the client sent as proof. The
        // wrapped and encrypted fields are stored and returned just as they came.
        std::string id, email, name, kdf_salt, auth_hash, wrapped_user_key, recovery_wrapped_user_key,
            recovery_hash, encrypted_private_keys, personal_vault_id;
        Json kdf, public_keys;
        // pending_totp holds a secret handed out by totp/begin. It moves to totp_secret once a
        // code made from it is accepted, so an unfinished setup does not affect login.
        std::optional<std::string> totp_secret, pending_totp;
        bool totp_enabled = false;
        // The newest time step whose code was accepted; accept_code takes only later ones.
        std::int64_t last_totp_step = -1;
        std::string avatar;
        std::uint64_t avatar_version = 0;
    };
    struct Item {
        // The item as clients see it, including its id, revision, deleted flag and ciphertext.
        Json envelope;
        // Zero means never stored; store_item gives out numbers from 1 up.
        std::uint64_t seq = 0;
    };
    struct StoredVault {
        std::string id, name;
        // Exactly one of the two is set. vault_role relies on this when it reads org without a
        // check.
        std::optional<std::string> personal_of, org;
        // Raised by one each time the vault is rekeyed. A push made for another generation is
        // turned down as a conflict.
        std::uint32_t key_generation = 1;
        std::map<std::string, Item> items;
        std::map<std::uint64_t, std::string> stream;  // seq -> item id, latest change of each item
        // The last sequence number given out in this vault. Numbers are not reused, so a client's
        // cursor stays meaningful.
        std::uint64_t seq = 0;
    };
    struct Membership {
        // The status is "accepted" after an invitation is taken up and "confirmed" once a manager
        // has handed over the vault grants.
        std::string role, status;
        std::string joined_at;
    };
    struct StoredOrg {
        std::string id, name, created_at;
        std::map<std::string, Membership> members;  // by user id
        // Both are empty until ca_public first makes the organization's key pair.
        std::string ca_dir;
        std::string ca_public;
    };

    VaultServiceOptions options;
    std::unique_ptr<TestServer> server;
    mutable std::mutex mutex;
    std::map<std::string, User> users;  // by email
    std::map<std::string, std::string> sessions;  // token -> email
    std::map<std::string, StoredVault> vaults;
    // A flat list over all vaults and users; readers filter it by user_id or vault_id.
    std::vector<Json> grants;
    std::map<std::string, StoredOrg> orgs;
    // Keyed by the invitation's id, not its token, so accepting one searches the values.
    std::map<std::string, Json> invites;
    std::map<std::string, Json> policies;
    std::vector<Json> audit;
    // The keys of this map and the next two are a method, a space and a path, either as the route
    // is registered or as the request is sent.
    std::map<std::string, std::vector<ServerResponse>> failures;
    std::map<std::string, std::chrono::milliseconds> delays;
    std::map<std::string, std::vector<std::function<void()>>> before_answers;
    // Moves only the clock used to check TOTP codes; the times in replies stay real.
    std::chrono::seconds clock_shift{0};
    // Counts certificates over all organizations, so each has its own serial number and request
    // file.
    std::uint64_t serial = 0;
    std::string temp_root;

    ~State() {
        // The error_code overload keeps a failed clean-up from throwing out of a destructor.
        std::error_code ec;
        if (!temp_root.empty()) std::filesystem::remove_all(temp_root, ec);
    }

    // --- helpers, called with the mutex held ---
    User* user_by_id(const std::string& id) {
        // A scan, because the map is keyed by email. Null when no account has the id.
        for (auto& [_, u] : users)
            if (u.id == id) return &u;
        return nullptr;
    }

    // Finds the caller from the bearer token or refuses with 401. Routes that need an account call
    // it first.
    User& session_user(const ServerRequest& r) {
        auto auth = r.headers.get("Authorization");
        if (!auth || auth->substr(0, 7) != "Bearer ") refuse(401, "unauthorized", "Sign in first.");
        auto it = sessions.find(std::string(auth->substr(7)));
        if (it == sessions.end()) refuse(401, "unauthorized", "Your session has expired.");
        // The lookup cannot miss: sessions are opened for stored accounts only, and accounts are
        // not removed.
        return users.at(it->second);
    }

    // Opens one more session and leaves the account's others in place. Twenty-four random bytes
    // make a 32-character URL-safe token. The expiry time is only reported; a session ends by
    // logout, by recovery or through expire_sessions.
    Json session_for(const User& u) {
        std::string token = core::base64_encode(random_bytes(24), core::Base64Alphabet::UrlSafe);
        token.erase(std::remove(token.begin(), token.end(), '='), token.end());
        sessions[token] = u.email;
        return Json{{"token", token}, {"expires_at", rfc3339(Clock::now() + std::chrono::hours(24))},
                    {"account", bundle(u)}};
    }

    // What a client gets after signing in to rebuild its keys. The two hashes and the TOTP secret
    // are left out.
    Json bundle(const User& u) const {
        return Json{{"user_id", u.id},
                    {"email", u.email},
                    {"name", u.name},
                    {"totp_enabled", u.totp_enabled},
                    {"kdf_salt", u.kdf_salt},
                    {"kdf", u.kdf},
                    {"wrapped_user_key", u.wrapped_user_key},
                    {"recovery_wrapped_user_key", u.recovery_wrapped_user_key},
                    {"encrypted_private_keys", u.encrypted_private_keys},
                    {"public_keys", u.public_keys},
                    {"personal_vault_id", u.personal_vault_id},
                    {"avatar_url", avatar_url(u)},
                    {"is_admin", false}};
    }

    // Null without a picture. The version in the query makes the address change with each new
    // picture, so a cached copy is not taken for the current one.
    static Json avatar_url(const User& u) {
        if (u.avatar.empty()) return nullptr;
        return "/api/v1/users/" + u.id + "/avatar?v=" + std::to_string(u.avatar_version);
    }

    // Entries are appended, so the list runs from oldest to newest. An event without an
    // organization gets a null org_id.
    void log_event(const std::optional<std::string>& org, const User& actor, std::string action, std::string target) {
        audit.push_back(Json{{"id", random_uuid()},
                             {"org_id", org ? Json(*org) : Json(nullptr)},
                             {"actor_email", actor.email},
                             {"action", std::move(action)},
                             {"target", std::move(target)},
                             {"ip", "127.0.0.1"},
                             {"at", rfc3339(Clock::now())}});
    }

    // A missing code and a wrong one get different error codes, so the client can tell when to ask
    // the user for one.
    void check_totp(User& u, const Json& code) {
        if (!u.totp_enabled) return;
        if (code.is_null()) refuse(401, "totp_required", "Enter the 6-digit code from your authenticator app.");
        // totp_secret is set whenever totp_enabled is, since totp/confirm sets both together.
        if (!code.is_string() || !accept_code(u, *u.totp_secret, code.get<std::string>()))
            refuse(401, "totp_invalid", "That code is wrong or was already used.");
    }

    // One step either side of now; a step once used is refused.
    bool accept_code(User& u, const std::string& secret, const std::string& code) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch() + clock_shift).count();
        // At second 1000 the loop tries steps 32, 33 and 34. If step 33 was accepted before, only
        // 34 is left.
        for (int d = -1; d <= 1; ++d) {
            const std::int64_t t = now + d * 30;
            const std::int64_t step = t / 30;
            if (step <= u.last_totp_step) continue;
            if (totp_code(secret, t) == code) {
                // Recording the step is what stops the same code from working twice.
                u.last_totp_step = step;
                return true;
            }
        }
        return false;
    }

    // Null when the user is not in the organization.
    const Membership* membership(const StoredOrg& o, const User& u) const {
        auto it = o.members.find(u.id);
        return it == o.members.end() ? nullptr : &it->second;
    }

    StoredOrg& member_org(const std::string& org_id, const User& u) {
        auto it = orgs.find(org_id);
        // An unknown organization and one the user is not in get the same answer, so the reply
        // does not tell which it was.
        if (it == orgs.end() || !membership(it->second, u)) refuse(404, "not_found", "No such organization.");
        return it->second;
    }

    // Non-members get the 404 of member_org; members without the needed role get a 403.
    StoredOrg& managed_org(const std::string& org_id, const User& u) {
        StoredOrg& o = member_org(org_id, u);
        const std::string& role = membership(o, u)->role;
        if (role != "owner" && role != "admin") refuse(403, "forbidden", "Only owners and admins can do that.");
        return o;
    }

    // The vault's role for the user, none when unreachable.
    std::optional<std::string> vault_role(const StoredVault& v, const User& u) const {
        // A personal vault is reachable by its owner alone. An organization's vault takes the role
        // the user has in that organization.
        if (v.personal_of) return *v.personal_of == u.id ? std::optional<std::string>("owner") : std::nullopt;
        auto o = orgs.find(*v.org);
        if (o == orgs.end()) return std::nullopt;
        const Membership* m = membership(o->second, u);
        if (!m) return std::nullopt;
        return m->role;
    }

    Json vault_info(const StoredVault& v, const std::string& role) const {
        std::size_t live = 0;
        // Adds one for each item that is not deleted; deleted items remain in the map as markers.
        for (const auto& [_, i] : v.items) live += !i.envelope["deleted"].get<bool>();
        return Json{{"id", v.id},
                    {"name", v.name},
                    {"owner", v.org ? Json{{"org", *v.org}} : Json("personal")},
                    {"key_generation", v.key_generation},
                    {"item_count", live},
                    {"my_role", role}};
    }

    // The user must be a member, because the role is read without a null check; callers test this
    // first.
    Json org_json(const StoredOrg& o, const User& u) const {
        return Json{{"id", o.id},
                    {"name", o.name},
                    {"my_role", membership(o, u)->role},
                    {"member_count", o.members.size()},
                    {"created_at", o.created_at}};
    }

    // Stores key grants for one vault. Each must name that vault and be issued by the caller, so
    // nobody can hand out a grant in another user's name.
    void take_grants(const Json& list, const std::string& vault_id, const User& granter) {
        if (!list.is_array()) refuse(400, "bad_request", "grants must be a list");
        for (const Json& g : list) {
            if (need_id(g, "vault_id") != vault_id) refuse(400, "bad_request", "grant for another vault");
            if (need_id(g, "granted_by") != granter.id) refuse(400, "bad_request", "grant by someone else");
            // Called only for the check, so that later code can read these fields without testing
            // their types.
            need_id(g, "user_id");
            need_number(g, "key_generation");
            grants.push_back(g);
        }
    }

    // Makes a vault from the client's id, name and grants. Callers pass either personal_of or org,
    // never both.
    StoredVault& new_vault(const Json& body, std::optional<std::string> personal_of, std::optional<std::string> org,
                           const User& granter) {
        const std::string id = need_id(body, "id");
        if (vaults.count(id)) refuse(409, "conflict", "A vault with this id exists.");
        StoredVault v;
        v.id = id;
        v.name = need_text(body, "name");
        v.personal_of = std::move(personal_of);
        v.org = std::move(org);
        take_grants(need(body, "grants"), id, granter);
        // take_grants has checked the list by now. The last grant sets the generation, and an
        // empty list leaves it at 1.
        for (const Json& g : body["grants"]) v.key_generation = g["key_generation"].get<std::uint32_t>();
        return vaults[id] = std::move(v);
    }

    // Makes the organization's signing key on first use, so tests that need no certificates do not
    // pay for ssh-keygen. It stores the result in o, which must therefore be the stored
    // organization and not a copy.
    std::string ca_public(StoredOrg& o) {
        if (o.ca_public.empty()) {
            o.ca_dir = temp_root + "/ca-" + o.id;
            std::filesystem::create_directories(o.ca_dir);
            // The empty passphrase lets issue sign later without a prompt.
            ssh_keygen({"-q", "-t", "ed25519", "-N", "", "-C", "kelmo-test-ca " + o.name, "-f", o.ca_dir + "/ca"});
            o.ca_public = read_file(o.ca_dir + "/ca.pub");
            while (!o.ca_public.empty() && (o.ca_public.back() == '\n' || o.ca_public.back() == '\r')) o.ca_public.pop_back();
        }
        return o.ca_public;
    }

    // Signs the client's public key with the organization's key. The caller has already checked
    // the policies and limited ttl, which is in seconds.
    Json issue(StoredOrg& o, const User& u, const std::string& public_key, const std::string& principal,
               const std::string& host, std::uint64_t ttl) {
        // Called for its effect: it makes sure the key and ca_dir exist before they are used
        // below.
        ca_public(o);
        const std::uint64_t number = ++serial;
        const std::string base = o.ca_dir + "/req-" + std::to_string(number);
        // The temporary stream is closed at the end of this statement, so ssh-keygen finds the
        // whole key in the file.
        std::ofstream(base + ".pub") << public_key << "\n";
        const auto now = Clock::now();
        // A ttl of 600 becomes "+600s", a validity that starts now. For an input named req-1.pub,
        // ssh-keygen writes the certificate to req-1-cert.pub.
        ssh_keygen({"-q", "-s", o.ca_dir + "/ca", "-I", u.email + "@" + host, "-n", principal, "-V",
                    "+" + std::to_string(ttl) + "s", "-z", std::to_string(number), base + ".pub"});
        std::string cert = read_file(base + "-cert.pub");
        while (!cert.empty() && (cert.back() == '\n' || cert.back() == '\r')) cert.pop_back();
        log_event(o.id, u, "cert_issued", principal + "@" + host);
        return Json{{"certificate", cert},
                    {"principals", Json::array({principal})},
                    {"valid_after", rfc3339(now)},
                    {"valid_before", rfc3339(now + std::chrono::seconds(ttl))},
                    {"serial", number}};
    }

    // Adds or replaces an item and makes it the vault's newest change.
    void store_item(StoredVault& v, Json envelope) {
        // Copied out first, because the envelope is moved away below.
        const std::string id = envelope["id"];
        auto& item = v.items[id];
        // Dropping the old entry keeps each item in the stream once. With A at 1 and B at 2, a
        // change to A leaves B at 2 and A at 3, so a client at cursor 2 gets A alone.
        if (item.seq) v.stream.erase(item.seq);
        item.seq = ++v.seq;
        item.envelope = std::move(envelope);
        v.stream[item.seq] = id;
    }

    // The item must exist, since at() throws otherwise.
    Json pulled(const StoredVault& v, const std::string& item_id) const {
        const Item& i = v.items.at(item_id);
        Json out = Json::object();
        out["seq"] = i.seq;
        out["envelope"] = i.envelope;
        return out;
    }
};

namespace {

using State = VaultService::State;
// A route may take its body apart (`Json&`); most only read it.
using Route = std::function<Json(State&, const ServerRequest&, Json&)>;

// The path's n-th segment after "/api/v1/" (0-based).
std::string segment(const ServerRequest& r, std::size_t n) {
    // Drops the eight characters of "/api/v1/". For "/api/v1/orgs/abc/members/m1/role", segment 1
    // is "abc", 2 is "members" and 4 is "role".
    std::string_view p = std::string_view(r.path).substr(8);
    for (std::size_t i = 0; i < n; ++i) {
        auto at = p.find('/');
        // A missing segment is an empty string, which matches no action or id and so ends in a
        // 404.
        if (at == std::string_view::npos) return {};
        p.remove_prefix(at + 1);
    }
    return std::string(p.substr(0, p.find('/')));
}

}  // namespace

VaultService::VaultService(VaultServiceOptions options) : s_(std::make_shared<State>()) {
    s_->options = options;
    ServerOptions so;
    so.tls = options.tls;
    s_->server = std::make_unique<TestServer>(so);
    // A writable array, because mkdtemp puts the chosen name into it.
    char tmpl[] = "/tmp/kelmo-vault-service-XXXXXX";
    // On failure temp_root stays empty and the destructor removes nothing.
    if (char* d = ::mkdtemp(tmpl)) s_->temp_root = d;

    // State owns the server and the server owns the handlers, so a shared pointer captured in a
    // handler would form a cycle and State would never be freed.
    std::weak_ptr<State> weak = s_;
    // Every route goes through one wrapper: failure hooks, delays, the JSON
    // body, the lock and refusals.
    auto route = [this, weak](std::string method, std::string path, Route handler) {
        const std::string key = method + " " + path;
        s_->server->on(method, "/api/v1" + path, [weak, key, handler](const ServerRequest& r) {
            // Keeps State alive until this request is answered.
            auto s = weak.lock();
            if (!s) return error(503, "stopping", "stopping");
            const std::string exact = r.method + " " + r.path;
            std::chrono::milliseconds wait{0};
            std::function<void()> before;
            {
                std::lock_guard lock(s->mutex);
                // The exact path is tried first. Once a hook is found, the second key is not
                // touched, so one request uses up one hook.
                for (const std::string& k : {exact, key})
                    if (auto b = s->before_answers.find(k); !before && b != s->before_answers.end() && !b->second.empty()) {
                        before = std::move(b->second.front());
                        b->second.erase(b->second.begin());
                    }
                for (const std::string& k : {exact, key}) {
                    auto f = s->failures.find(k);
                    if (f != s->failures.end() && !f->second.empty()) {
                        ServerResponse out = f->second.front();
                        // Each queued failure answers one request, in the order queued. It is sent
                        // at once, without the delay, the hook call or the handler.
                        f->second.erase(f->second.begin());
                        return out;
                    }
                    // A delay stays in force for later requests. If both spellings have one, the
                    // route's own wins, being looked up last.
                    if (auto d = s->delays.find(k); d != s->delays.end()) wait = d->second;
                }
            }
            // Run with the mutex released: a hook may call this service's methods, which lock it,
            // and std::mutex cannot be locked twice by one thread. The delay below likewise holds
            // up only its own request.
            if (before) before();
            if (wait.count()) std::this_thread::sleep_for(wait);
            Json body;
            if (!r.body.empty()) {
                // With exceptions turned off, bad JSON comes back as a discarded value. An empty
                // body skips this and stays null.
                body = Json::parse(r.body, nullptr, false);
                if (body.is_discarded()) return error(400, "bad_request", "The body is not JSON.");
            }
            // Held until the reply is built, so handlers run one at a time and see no half-made
            // changes.
            std::lock_guard lock(s->mutex);
            try {
                return reply(handler(*s, r, body));
            } catch (const Refusal& f) {
                return error(f.status, f.code, f.message);
            } catch (const nlohmann::json::exception& e) {
                // Fields read with the wrong type end up here, so handlers need not check each one
                // themselves.
                return error(400, "bad_request", e.what());
            }
        });
    };

    route("GET", "/server", [](State&, const ServerRequest&, const Json&) {
        return Json{{"version", "0.6.0-test"}, {"signups_allowed", true}, {"public_url", nullptr}, {"smtp_enabled", false}};
    });

    route("POST", "/auth/register", [](State& s, const ServerRequest&, const Json& b) {
        State::User u;
        u.id = need_id(b, "user_id");
        u.email = need_text(b, "email");
        // Refused before anything is stored.
        if (s.users.count(u.email)) refuse(409, "email_taken", "An account with this email already exists.");
        u.name = need_text(b, "name");
        u.kdf_salt = need_text(b, "kdf_salt");
        u.kdf = need(b, "kdf");
        // Only the hash is kept; login hashes what it receives and compares.
        u.auth_hash = sha256_hex(need_text(b, "auth_key"));
        u.wrapped_user_key = need_text(b, "wrapped_user_key");
        u.recovery_wrapped_user_key = need_text(b, "recovery_wrapped_user_key");
        u.recovery_hash = sha256_hex(need_text(b, "recovery_auth"));
        u.public_keys = need(b, "public_keys");
        u.encrypted_private_keys = need_text(b, "encrypted_private_keys");
        const Json& pv = need(b, "personal_vault");
        u.personal_vault_id = need_id(pv, "id");
        // Made before the account is stored, so a refused vault leaves no account behind. The
        // grants must name this user as granter, which is why u.id is set first.
        s.new_vault(pv, u.id, std::nullopt, u);
        // The map copies the email as its key before the assignment moves u away. From here on
        // only stored may be used.
        auto& stored = s.users[u.email] = std::move(u);
        return s.session_for(stored);
    });

    route("POST", "/auth/prelogin", [](State& s, const ServerRequest&, const Json& b) {
        const std::string email = need_text(b, "email");
        auto it = s.users.find(email);
        // The salt is derived from the address, so asking again gives the same one, as it would
        // for a real account.
        if (it == s.users.end())  // the same shape for unknown addresses
            return Json{{"kdf_salt", core::base64_encode(sha256_hex(email).substr(0, 16))},
                        {"kdf", {{"algorithm", "argon2id"}, {"memory_kib", 65536}, {"iterations", 3}, {"parallelism", 4}}}};
        return Json{{"kdf_salt", it->second.kdf_salt}, {"kdf", it->second.kdf}};
    });

    route("POST", "/auth/login", [](State& s, const ServerRequest&, const Json& b) {
        auto it = s.users.find(need_text(b, "email"));
        // An unknown address and a wrong key give the same reply.
        if (it == s.users.end() || it->second.auth_hash != sha256_hex(need_text(b, "auth_key")))
            refuse(401, "invalid_credentials", "Wrong email or master password.");
        // Asked only after the password has matched. value() yields null when the client sent no
        // code, which check_totp reports as totp_required.
        s.check_totp(it->second, b.value("totp", Json(nullptr)));
        return s.session_for(it->second);
    });

    route("POST", "/auth/logout", [](State& s, const ServerRequest& r, const Json&) {
        // Also proves that the header is there, which the next line reads without a check.
        s.session_user(r);
        s.sessions.erase(std::string(r.headers.get("Authorization")->substr(7)));
        return Json{{"ok", true}};
    });

    route("POST", "/auth/recover/start", [](State& s, const ServerRequest&, const Json& b) {
        auto it = s.users.find(need_text(b, "email"));
        if (it == s.users.end() || it->second.recovery_hash != sha256_hex(need_text(b, "recovery_auth")))
            refuse(401, "invalid_recovery", "The recovery key does not match this account.");
        // Hands over the user key wrapped for recovery, so the client can unwrap it and set a new
        // password through recover/finish.
        return Json{{"user_id", it->second.id}, {"recovery_wrapped_user_key", it->second.recovery_wrapped_user_key}};
    });

    route("POST", "/auth/recover/finish", [](State& s, const ServerRequest&, const Json& b) {
        auto it = s.users.find(need_text(b, "email"));
        // The proof is checked again, because recover/start opens no session to build on.
        if (it == s.users.end() || it->second.recovery_hash != sha256_hex(need_text(b, "recovery_auth")))
            refuse(401, "invalid_recovery", "The recovery key does not match this account.");
        State::User& u = it->second;
        u.kdf_salt = need_text(b, "kdf_salt");
        u.kdf = need(b, "kdf");
        u.auth_hash = sha256_hex(need_text(b, "auth_key"));
        // Only the password side is replaced; the recovery fields and the account's key pairs stay
        // as registered.
        u.wrapped_user_key = need_text(b, "wrapped_user_key");
        // A new password ends every other session of the account.
        std::erase_if(s.sessions, [&](const auto& e) { return e.second == u.email; });
        return s.session_for(u);
    });

    route("GET", "/account", [](State& s, const ServerRequest& r, const Json&) {
        State::User& u = s.session_user(r);
        return Json{{"user_id", u.id}, {"avatar_url", State::avatar_url(u)}};
    });

    route("POST", "/account/totp/begin", [](State& s, const ServerRequest& r, const Json&) {
        State::User& u = s.session_user(r);
        const std::string raw = random_bytes(20);
        // Twenty bytes become 32 base32 characters. Starting again replaces the pending secret,
        // and login is unaffected until totp/confirm.
        u.pending_totp = core::base32_encode(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
        return Json{{"otpauth_url", "otpauth://totp/Kelmo:" + u.email + "?secret=" + *u.pending_totp + "&issuer=Kelmo"},
                    {"secret", *u.pending_totp}};
    });

    route("POST", "/account/totp/confirm", [](State& s, const ServerRequest& r, const Json& b) {
        State::User& u = s.session_user(r);
        if (!u.pending_totp) refuse(400, "totp_not_started", "Start the two-factor setup first.");
        // The accepted step counts as used, so a login straight afterwards needs a later code;
        // shift_clock saves a test the wait.
        if (!s.accept_code(u, *u.pending_totp, need_text(b, "code")))
            refuse(400, "totp_invalid", "That code is wrong or was already used.");
        u.totp_secret = u.pending_totp;
        u.totp_enabled = true;
        return Json{{"ok", true}};
    });

    // Everything but the items: the organizations, vaults and grants the caller can see, and the
    // public keys of whoever issued those grants.
    route("GET", "/sync/state", [](State& s, const ServerRequest& r, const Json&) {
        State::User& u = s.session_user(r);
        Json orgs = Json::array(), vaults = Json::array(), grants = Json::array(), users = Json::array();
        for (const auto& [_, o] : s.orgs)
            if (s.membership(o, u)) orgs.push_back(s.org_json(o, u));
        for (const auto& [_, v] : s.vaults)
            if (auto role = s.vault_role(v, u)) vaults.push_back(s.vault_info(v, *role));
        // A set, so a user who issued several grants is listed once.
        std::set<std::string> granters;
        for (const Json& g : s.grants)
            if (g["user_id"] == u.id) {
                grants.push_back(g);
                granters.insert(g["granted_by"].get<std::string>());
            }
        for (const std::string& id : granters)
            if (const State::User* g = s.user_by_id(id))
                users.push_back(Json{{"user_id", g->id}, {"email", g->email}, {"public_keys", g->public_keys}});
        return Json{{"account", {{"user_id", u.id}, {"email", u.email}, {"name", u.name}, {"totp_enabled", u.totp_enabled}}},
                    {"orgs", orgs},
                    {"vaults", vaults},
                    {"grants", grants},
                    {"users", users}};
    });

    // Decides each change on its own: one that cannot be applied is listed under conflicts and the
    // rest go on. A malformed field refuses the request instead.
    route("POST", "/sync/push", [](State& s, const ServerRequest& r, Json& b) {
        State::User& u = s.session_user(r);
        Json accepted = Json::array(), conflicts = Json::array();
        need(b, "changes");
        for (Json& c : b["changes"]) {  // ciphertexts move into the store
            const std::string id = need_id(c, "id");
            auto vit = s.vaults.find(need_id(c, "vault_id"));
            // An unknown vault has no role, so it gets the same "forbidden" as one the user cannot
            // reach.
            auto role = vit == s.vaults.end() ? std::nullopt : s.vault_role(vit->second, u);
            // Sends the server's envelope along where there is one, so the client can merge
            // without another pull.
            const auto conflict = [&](const char* reason, const Json* current) {
                conflicts.push_back(Json{{"id", id}, {"reason", reason}, {"current", current ? *current : Json(nullptr)}});
            };
            if (!role || *role == "read_only") {
                conflict("forbidden", nullptr);
                continue;
            }
            State::StoredVault& v = vit->second;
            if (!known(kKinds, need(c, "kind"))) refuse(400, "bad_request", "unknown kind");
            auto existing = v.items.find(id);
            const Json* current = existing == v.items.end() ? nullptr : &existing->second.envelope;
            // The client encrypted under another vault key, so storing this would leave an item
            // the current key cannot open.
            if (need_number(c, "key_generation") != v.key_generation) {
                conflict("stale_key_generation", current);
                continue;
            }
            const std::uint64_t base = need_number(c, "base_revision");
            // A new item counts as revision 0. The first push sends base 0 and gets revision 1, an
            // edit sends 1 and gets 2, and a second client still sending 1 is told of a conflict.
            const std::uint64_t revision = current ? (*current)["revision"].get<std::uint64_t>() : 0;
            if (base != revision) {
                conflict("revision_conflict", current);
                continue;
            }
            const bool deleted = need(c, "deleted").get<bool>();
            // A new item with base 0 passes the revision check, so deleting something that never
            // existed needs this test.
            if (deleted && !current) {
                conflict("not_found", nullptr);
                continue;
            }
            if (!need(c, "ciphertext").is_string()) refuse(400, "bad_request", "`ciphertext` must be a string");
            // Built key by key: a braced list would copy the ciphertext twice.
            Json envelope = Json::object();
            // The fields moved from c have been checked above and are not read again.
            envelope["id"] = id;
            envelope["vault_id"] = v.id;
            envelope["kind"] = std::move(c["kind"]);
            envelope["revision"] = revision + 1;
            envelope["key_generation"] = v.key_generation;
            envelope["ciphertext"] = std::move(c["ciphertext"]);
            // A deletion is stored like any other change, so other clients learn of it when they
            // pull.
            envelope["deleted"] = deleted;
            envelope["updated_at"] = rfc3339(Clock::now());
            envelope["updated_by"] = u.id;
            s.store_item(v, std::move(envelope));
            accepted.push_back(s.pulled(v, id));
        }
        Json out = Json::object();
        out["accepted"] = std::move(accepted);
        out["conflicts"] = std::move(conflicts);
        return out;
    });

    // Returns changes after the client's cursor for each vault it can reach. The cursor is the seq
    // of the last item it has seen there.
    route("POST", "/sync/pull", [](State& s, const ServerRequest& r, const Json& b) {
        State::User& u = s.session_user(r);
        const Json& cursors = need(b, "cursors");
        std::uint64_t limit = b.contains("limit") && b["limit"].is_number_unsigned() ? b["limit"].get<std::uint64_t>() : 500;
        Json items = Json::array();
        bool more = false;
        for (const auto& [id, v] : s.vaults) {
            if (!s.vault_role(v, u)) continue;
            // A vault without a cursor is sent from the start, as sequence numbers begin at 1.
            const std::uint64_t after = cursors.contains(id) ? cursors[id].get<std::uint64_t>() : 0;
            // Strictly after the cursor: with changes at 2, 3 and 5 and a cursor of 3, only 5 is
            // sent.
            for (auto it = v.stream.upper_bound(after); it != v.stream.end(); ++it) {
                // The limit spans all vaults. It is tested only when another item is waiting, so a
                // pull that ends exactly at the limit reports has_more as false.
                if (items.size() >= limit) {
                    more = true;
                    break;
                }
                items.push_back(s.pulled(v, it->second));
            }
            if (more) break;
        }
        Json out = Json::object();
        out["items"] = std::move(items);
        out["has_more"] = more;
        return out;
    });

    route("GET", "/orgs", [](State& s, const ServerRequest& r, const Json&) {
        State::User& u = s.session_user(r);
        Json out = Json::array();
        for (const auto& [_, o] : s.orgs)
            if (s.membership(o, u)) out.push_back(s.org_json(o, u));
        return out;
    });

    route("POST", "/orgs", [](State& s, const ServerRequest& r, const Json& b) {
        State::User& u = s.session_user(r);
        State::StoredOrg o;
        o.id = need_id(b, "id");
        if (s.orgs.count(o.id)) refuse(409, "conflict", "An organization with this id exists.");
        o.name = need_text(b, "name");
        if (o.name.empty()) refuse(400, "bad_request", "Name the organization.");
        o.created_at = rfc3339(Clock::now());
        // The creator needs no invitation or confirmation.
        o.members[u.id] = {"owner", "confirmed", o.created_at};
        // Done before the organization is stored, so a refused vault leaves no organization
        // behind.
        s.new_vault(need(b, "vault"), std::nullopt, o.id, u);
        auto& stored = s.orgs[o.id] = std::move(o);
        s.log_event(stored.id, u, "org.create", stored.name);
        return s.org_json(stored, u);
    });

    // One wildcard route covers the calls below an organization: segment 1 is its id and segment 2
    // picks the branch. The return type is spelled out because the branches return different types
    // and the last statement only throws.
    route("POST", "/orgs/*", [](State& s, const ServerRequest& r, const Json& b) -> Json {
        State::User& u = s.session_user(r);
        const std::string org_id = segment(r, 1), what = segment(r, 2);
        if (what == "vaults") {
            State::StoredOrg& o = s.managed_org(org_id, u);
            State::StoredVault& v = s.new_vault(need(b, "vault"), std::nullopt, o.id, u);
            s.log_event(o.id, u, "vault.create", v.name);
            return s.vault_info(v, s.membership(o, u)->role);
        }
        if (what == "invites") {
            State::StoredOrg& o = s.managed_org(org_id, u);
            const Json& role = need(b, "role");
            if (!known(kRoles, role)) refuse(400, "bad_request", "unknown role");
            const std::string email = need_text(b, "email");
            if (email.find('@') == std::string::npos) refuse(400, "bad_request", "Enter a valid email address.");
            // Forty hex digits of a hash over 32 random bytes.
            const std::string token = sha256_hex(random_bytes(32)).substr(0, 40);
            Json invite{{"id", random_uuid()},
                        {"org_id", o.id},
                        {"org_name", o.name},
                        {"email", email},
                        {"role", role},
                        {"token", token},
                        {"expires_at", rfc3339(Clock::now() + std::chrono::hours(24 * 7))},
                        {"accepted", false}};
            s.invites[invite["id"]] = invite;
            s.log_event(o.id, u, "invite.create", email);
            // Nothing is mailed; the inviter gets the link to pass on.
            return Json{{"invite", invite}, {"link", s.server->base_url() + "/invite/" + token}, {"emailed", false}};
        }
        if (what == "members") {
            State::StoredOrg& o = s.managed_org(org_id, u);
            const std::string member_id = segment(r, 3), action = segment(r, 4);
            auto m = o.members.find(member_id);
            if (m == o.members.end()) refuse(404, "not_found", "That person is not a member.");
            if (action == "confirm") {
                if (m->second.status == "confirmed") refuse(409, "conflict", "Already confirmed.");
                for (const Json& g : need(b, "grants")) {
                    auto v = s.vaults.find(need_id(g, "vault_id"));
                    // The vault must exist and belong to this organization, and the grant must be
                    // for the member being confirmed. A personal vault has no org, so it never
                    // compares equal.
                    if (v == s.vaults.end() || v->second.org != o.id || need_id(g, "user_id") != member_id)
                        refuse(400, "bad_request", "grant outside this organization");
                    // Wrapped in a list of one, because take_grants handles a single vault per
                    // call and the grants here may cover several.
                    s.take_grants(Json::array({g}), v->first, u);
                }
                // Set only after the whole list has passed.
                m->second.status = "confirmed";
                s.log_event(o.id, u, "member.confirm", s.user_by_id(member_id)->email);
                return Json{{"ok", true}};
            }
            if (action == "remove") {
                if (m->second.role == "owner" && s.membership(o, u)->role != "owner")
                    refuse(403, "forbidden", "Only an owner can remove an owner.");
                // Removing a member who holds grants moves every vault of the organisation to its next key,
                // every item with it; one who never held any leaves the keys as they are.
                const Json& rotations = need(b, "rotations");
                // The pointers refer into the request body, which outlives this handler. If a
                // vault is listed twice, the later entry counts.
                std::map<std::string, const Json*> by_vault;
                for (const Json& k : rotations) by_vault[need_id(k, "vault_id")] = &k;
                // Grants are handed over at confirmation, so the status tells whether this member
                // had any.
                const bool held_grants = m->second.status == "confirmed";
                // This loop and the next only check, so a refusal leaves the member, keys and
                // items as they were.
                for (auto& [vid, v] : s.vaults) {
                    if (v.org != o.id || !held_grants) continue;
                    auto k = by_vault.find(vid);
                    // A vault at generation 3 must come with new_generation 4; leaving the vault
                    // out is refused too.
                    if (k == by_vault.end() || need_number(*k->second, "new_generation") != v.key_generation + 1)
                        refuse(409, "conflict", "Every vault must move to its next key generation.");
                    std::set<std::string> rotated;
                    for (const Json& i : need(*k->second, "items")) rotated.insert(need_id(i, "id"));
                    // Deleted items may be left out of the rotation, but a live one may not, as it
                    // would stay under the old key.
                    for (const auto& [iid, item] : v.items)
                        if (!item.envelope["deleted"].get<bool>() && !rotated.count(iid))
                            refuse(409, "conflict", "Every item must be re-encrypted under the new key.");
                }
                for (const auto& [vid, k] : by_vault) {
                    auto v = s.vaults.find(vid);
                    if (v == s.vaults.end() || v->second.org != o.id) refuse(400, "bad_request", "vault outside this organization");
                }
                // Ends the iterator m, so its role and status had to be read before this.
                o.members.erase(m);
                for (const auto& [vid, k] : by_vault) {
                    State::StoredVault& v = s.vaults.at(vid);
                    v.key_generation = (*k)["new_generation"].get<std::uint32_t>();
                    // The old grants carry the old key and are all dropped. The new list must
                    // therefore cover each member who stays.
                    std::erase_if(s.grants, [&](const Json& g) { return g["vault_id"] == vid; });
                    s.take_grants((*k)["grants"], vid, u);
                    for (const Json& i : (*k)["items"]) {
                        auto it = v.items.find(i["id"].get<std::string>());
                        // An id the vault does not hold is ignored.
                        if (it == v.items.end()) continue;
                        Json env = it->second.envelope;
                        env["ciphertext"] = need_text(i, "ciphertext");
                        env["key_generation"] = v.key_generation;
                        // The higher revision makes a push based on the old item conflict, and
                        // store_item's new sequence number brings the re-encrypted item to every
                        // client on its next pull.
                        env["revision"] = env["revision"].get<std::uint64_t>() + 1;
                        env["updated_at"] = rfc3339(Clock::now());
                        env["updated_by"] = u.id;
                        s.store_item(v, std::move(env));
                    }
                }
                s.log_event(o.id, u, "member_removed", member_id);
                return Json{{"ok", true}};
            }
            refuse(404, "not_found", "No such call.");
        }
        if (what == "policies") {
            State::StoredOrg& o = s.managed_org(org_id, u);
            // A copy, because the id is replaced below.
            Json p = need(b, "policy");
            if (need_text(p, "id") != "00000000-0000-0000-0000-000000000000") refuse(400, "bad_request", "new policies have the nil id");
            if (need_id(p, "org_id") != o.id) refuse(400, "bad_request", "policy of another organization");
            for (const Json& role : need(p, "roles"))
                if (!known(kRoles, role)) refuse(400, "bad_request", "unknown role");
            // Checks the type now, since the certificates branch reads this field as a number.
            need_number(p, "max_ttl_secs");
            p["id"] = random_uuid();
            // Stored and returned with the id picked here, which the client needs for later
            // changes.
            s.policies[p["id"]] = p;
            s.log_event(o.id, u, "policy.create", p["name"]);
            return p;
        }
        // Open to every member: the policies decide, not the organization role alone.
        if (what == "certificates") {
            State::StoredOrg& o = s.member_org(org_id, u);
            const std::string role = s.membership(o, u)->role;
            const std::string principal = need_text(b, "principal"), host = need_text(b, "host");
            std::optional<std::uint64_t> allowed;
            // Role, principal and host must all match within one policy. Among the policies that
            // match, the longest lifetime wins.
            for (const auto& [_, p] : s.policies) {
                if (p["org_id"] != o.id) continue;
                const auto& roles = p["roles"];
                const auto& principals = p["principals"];
                if (std::find(roles.begin(), roles.end(), role) == roles.end()) continue;
                if (std::find(principals.begin(), principals.end(), principal) == principals.end()) continue;
                // One matching pattern is enough. Without flags, fnmatch lets "*" cover dots, so
                // "db-*" matches "db-1.prod".
                bool host_ok = false;
                for (const Json& pat : p["host_patterns"])
                    host_ok |= ::fnmatch(pat.get<std::string>().c_str(), host.c_str(), 0) == 0;
                if (host_ok) allowed = std::max(allowed.value_or(0), p["max_ttl_secs"].get<std::uint64_t>());
            }
            // Refuses both when no policy matched and when the matching ones allow zero seconds.
            if (!allowed || *allowed == 0) refuse(403, "forbidden", "No access policy allows this certificate.");
            std::uint64_t ttl = *allowed;
            // A client may ask for less but not for more: with 7200 allowed, 600 gives 600 and
            // 9999 gives 7200. Without a number it gets the full time.
            if (b.contains("ttl_secs") && b["ttl_secs"].is_number_unsigned()) ttl = std::min(ttl, b["ttl_secs"].get<std::uint64_t>());
            return s.issue(o, u, need_text(b, "public_key"), principal, host, ttl);
        }
        refuse(404, "not_found", "No such call.");
    });

    route("GET", "/orgs/*", [](State& s, const ServerRequest& r, const Json&) -> Json {
        State::User& u = s.session_user(r);
        const std::string org_id = segment(r, 1), what = segment(r, 2);
        if (what == "members") {
            State::StoredOrg& o = s.member_org(org_id, u);
            Json out = Json::array();
            for (const auto& [id, m] : o.members) {
                // Found without a null check, because members are stored accounts and accounts are
                // not removed.
                const State::User* mu = s.user_by_id(id);
                // The fingerprint is the first 16 hex digits of a hash over the public keys' JSON.
                // The ordered JSON type keeps the client's field order, so the same keys sent in
                // another order give another value.
                out.push_back(Json{{"member",
                                    {{"user_id", id},
                                     {"email", mu->email},
                                     {"name", mu->name},
                                     {"role", m.role},
                                     {"status", m.status},
                                     {"key_fingerprint", sha256_hex(mu->public_keys.dump()).substr(0, 16)},
                                     {"joined_at", m.joined_at},
                                     {"avatar_url", State::avatar_url(*mu)}}},
                                   {"public_keys", mu->public_keys}});
            }
            return out;
        }
        if (what == "invites") {
            // Managers only, since the entries include the tokens.
            State::StoredOrg& o = s.managed_org(org_id, u);
            Json out = Json::array();
            // Only the pending ones: an accepted invitation is a member now.
            for (const auto& [_, i] : s.invites)
                if (i["org_id"] == o.id && !i.value("accepted", false)) out.push_back(i);
            return out;
        }
        if (what == "policies") {
            State::StoredOrg& o = s.member_org(org_id, u);
            Json out = Json::array();
            for (const auto& [_, p] : s.policies)
                if (p["org_id"] == o.id) out.push_back(p);
            return out;
        }
        // The first call makes the key pair and later ones return it. Any member may ask.
        if (what == "ca") return Json{{"public_key", s.ca_public(s.member_org(org_id, u))}};
        if (what == "audit") {
            State::StoredOrg& o = s.managed_org(org_id, u);
            Json events = Json::array();
            // Walks from the back, so the newest 500 events come first.
            for (auto it = s.audit.rbegin(); it != s.audit.rend() && events.size() < 500; ++it)
                if ((*it)["org_id"] == o.id) events.push_back(*it);
            return Json{{"events", events}};
        }
        refuse(404, "not_found", "No such call.");
    });

    route("PUT", "/orgs/*", [](State& s, const ServerRequest& r, const Json& b) -> Json {
        State::User& u = s.session_user(r);
        // A caller who may not manage the organization is refused before the rest of the path is
        // looked at.
        State::StoredOrg& o = s.managed_org(segment(r, 1), u);
        if (segment(r, 2) != "members" || segment(r, 4) != "role") refuse(404, "not_found", "No such call.");
        auto m = o.members.find(segment(r, 3));
        if (m == o.members.end()) refuse(404, "not_found", "That person is not a member.");
        const Json& role = need(b, "role");
        if (!known(kRoles, role)) refuse(400, "bad_request", "unknown role");
        const std::string& mine = s.membership(o, u)->role;
        // Covers both directions: an admin can neither demote an owner nor make one.
        if ((m->second.role == "owner" || role == "owner") && mine != "owner")
            refuse(403, "forbidden", "Only an owner can change an owner's role.");
        // Comes after the check because mine is a reference and changes here when callers set
        // their own role.
        m->second.role = role;
        s.log_event(o.id, u, "member.role", m->first + " " + role.get<std::string>());
        return Json{{"ok", true}};
    });

    route("POST", "/invites/accept", [](State& s, const ServerRequest& r, const Json& b) {
        State::User& u = s.session_user(r);
        const std::string token = need_text(b, "token");
        for (auto& [_, i] : s.invites) {
            // Searched by token; when none matches, the loop falls through to the 404 below.
            if (i["token"] != token) continue;
            if (i["accepted"].get<bool>()) refuse(409, "invite_used", "This invitation was already used.");
            if (i["email"] != u.email) refuse(403, "forbidden", "This invitation is for another email address.");
            State::StoredOrg& o = s.orgs.at(i["org_id"]);
            i["accepted"] = true;
            // The new member holds no grants yet; a manager adds them through members/confirm.
            o.members[u.id] = {i["role"], "accepted", rfc3339(Clock::now())};
            s.log_event(o.id, u, "invite.accept", u.email);
            return s.org_json(o, u);
        }
        refuse(404, "not_found", "This invitation does not exist or was revoked.");
    });

    route("DELETE", "/invites/*", [](State& s, const ServerRequest& r, const Json&) {
        State::User& u = s.session_user(r);
        auto it = s.invites.find(segment(r, 1));
        if (it == s.invites.end()) refuse(404, "not_found", "No such invitation.");
        // Called only for its permission check. It needs the entry's org_id, so the lookup comes
        // first and the erase last.
        s.managed_org(it->second["org_id"], u);
        s.invites.erase(it);
        return Json{{"ok", true}};
    });

    route("PUT", "/policies/*", [](State& s, const ServerRequest& r, const Json& b) {
        State::User& u = s.session_user(r);
        auto it = s.policies.find(segment(r, 1));
        if (it == s.policies.end()) refuse(404, "not_found", "No such policy.");
        s.managed_org(it->second["org_id"], u);
        Json p = need(b, "policy");
        // Id and organization come from the stored policy, so an update cannot move it to another
        // organization.
        p["id"] = it->first;
        p["org_id"] = it->second["org_id"];
        it->second = p;
        return p;
    });

    route("DELETE", "/policies/*", [](State& s, const ServerRequest& r, const Json&) {
        State::User& u = s.session_user(r);
        auto it = s.policies.find(segment(r, 1));
        if (it == s.policies.end()) refuse(404, "not_found", "No such policy.");
        s.managed_org(it->second["org_id"], u);
        // Copied before the erase, which destroys the key it refers to.
        const std::string id = it->first;
        s.policies.erase(it);
        return Json{{"id", id}};
    });

    // The picture route answers bytes, not JSON.
    s_->server->on("GET", "/api/v1/users/*", [weak](const ServerRequest& r) {
        auto s = weak.lock();
        if (!s) return error(503, "stopping", "stopping");
        std::lock_guard lock(s->mutex);
        try {
            State::User& u = s->session_user(r);
            // Users can fetch only their own picture; another user's id gets the same 404 as a
            // missing picture.
            if (segment(r, 1) != u.id || u.avatar.empty()) refuse(404, "not_found", "No picture.");
            ServerResponse out;
            out.headers.set("Content-Type", "image/png");
            out.body = u.avatar;
            return out;
        } catch (const Refusal& f) {
            return error(f.status, f.code, f.message);
        }
    });
}

VaultService::~VaultService() {
    // Done while s_ still owns State. Otherwise a handler that has locked its weak pointer could
    // be the last owner and destroy the server from one of the server's own threads.
    if (s_->server) s_->server->stop();
}

std::string VaultService::url() const { return s_->server->base_url(); }
const std::string& VaultService::ca_pem() const { return s_->server->ca_pem(); }
TestServer& VaultService::server() { return *s_->server; }
std::vector<ServerRequest> VaultService::requests() const { return s_->server->requests(); }

void VaultService::fail_next(std::string method, std::string path, int status, std::string body) {
    std::lock_guard lock(s_->mutex);
    s_->failures[method + " " + path].push_back(ServerResponse::json(std::move(body), status));
}

// Applies to every matching request until set again; zero turns it off.
void VaultService::delay(std::string method, std::string path, std::chrono::milliseconds wait) {
    std::lock_guard lock(s_->mutex);
    s_->delays[method + " " + path] = wait;
}

// Each hook runs once, on the connection's thread, before the handler sees the request. It can
// change State to stage a race.
void VaultService::before_answer(std::string method, std::string path, std::function<void()> run) {
    std::lock_guard lock(s_->mutex);
    s_->before_answers[method + " " + path].push_back(std::move(run));
}

// Goes straight to the test server, so unlike the three methods above it needs the full path with
// "/api/v1".
void VaultService::hang(std::string method, std::string path) { s_->server->hang(std::move(method), std::move(path)); }

void VaultService::expire_sessions() {
    std::lock_guard lock(s_->mutex);
    // Accounts stay as they are; the next request with an old token gets a 401.
    s_->sessions.clear();
}

void VaultService::shift_clock(std::chrono::seconds by) {
    std::lock_guard lock(s_->mutex);
    // Shifts add up: two calls of 30 seconds move the clock by one minute.
    s_->clock_shift += by;
}

std::optional<std::string> VaultService::totp_secret(std::string_view email) const {
    std::lock_guard lock(s_->mutex);
    auto it = s_->users.find(std::string(email));
    if (it == s_->users.end()) return std::nullopt;
    // The confirmed secret comes first. The pending one lets a test work out the code that
    // totp/confirm expects.
    return it->second.totp_secret ? it->second.totp_secret : it->second.pending_totp;
}

void VaultService::swap_public_keys(std::string_view email, std::string_view keys_of) {
    std::lock_guard lock(s_->mutex);
    // From now on the first account is reported with the second one's keys, in sync/state and in
    // member lists. An unknown email makes at() throw.
    s_->users.at(std::string(email)).public_keys = s_->users.at(std::string(keys_of)).public_keys;
}

void VaultService::set_avatar(std::string_view email, std::string bytes) {
    std::lock_guard lock(s_->mutex);
    auto& u = s_->users.at(std::string(email));
    u.avatar = std::move(bytes);
    // Changes the address given by avatar_url. Empty bytes take the picture away.
    ++u.avatar_version;
}

std::size_t VaultService::item_count(std::string_view vault_id) const {
    std::lock_guard lock(s_->mutex);
    auto it = s_->vaults.find(std::string(vault_id));
    if (it == s_->vaults.end()) return 0;
    std::size_t n = 0;
    // Deleted items are kept as markers and not counted. An unknown vault also gives zero.
    for (const auto& [_, i] : it->second.items) n += !i.envelope["deleted"].get<bool>();
    return n;
}

std::uint32_t VaultService::key_generation(std::string_view vault_id) const {
    std::lock_guard lock(s_->mutex);
    auto it = s_->vaults.find(std::string(vault_id));
    // An unknown vault gives 0.
    return it == s_->vaults.end() ? 0 : it->second.key_generation;
}

}  // namespace kelmo::test
