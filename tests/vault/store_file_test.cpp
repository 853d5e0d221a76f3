/*
 * Checks stored vault data from the outside in: the file with its plain header, the encrypted body
 * inside it, then single encrypted items. The file tests write into a fresh folder, look at the
 * raw text with slurp or put their own there with spit, and read it back through read_store_file.
 * The body and item tests seal with random keys, then change one input at a time or seal hand-made
 * JSON under the right associated data, so that the failure comes from the check they are after.
 * Error texts are compared exactly, so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "full_disk.h"
#include "vault/crypto/base64.h"
#include "vault/item_crypto.h"
#include "vault/json_text.h"
#include "vault/store_file.h"

namespace kelmo::vault {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so it needs a string it may
        // change.
        std::string tmpl = (fs::temp_directory_path() / "kelmo-vault-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Owner rights are put back first because a folder without them cannot be emptied. The
        // error code keeps both calls from throwing out of the destructor.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A missing file gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream is a temporary, so the file is closed and its bytes are written out by the end of the
// statement. Earlier content is replaced.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Every value is fixed, so two calls give equal headers and a test can compare what it read with a
// fresh call. The avatar and the server address stay unset, which the format test relies on.
Header sample_header() {
    Header h;
    h.user_id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    h.email = "a@example.com";
    h.name = "A";
    h.kdf_salt = "c2FsdHNhbHRzYWx0c2FsdA==";
    h.kdf = KdfParams::defaults();
    h.wrapped_user_key = "w";
    h.recovery_wrapped_user_key = "r";
    h.encrypted_private_keys = "p";
    h.public_keys = {"x", "k", "e", "d"};
    h.key_fingerprint = "ZRN-0000-0000-0000-0000-0000";
    h.personal_vault_id = *Uuid::parse("66666666-7777-4888-9999-aaaaaaaaaaaa");
    return h;
}

std::string cause_of(const Error& e) {
    if (e.causes().empty()) return "";
    auto c = e.causes()[0];
    return c.substr(0, c.find(" at line "));
}

TEST(StoreFile, AbsentFileReadsAsNothingAndDeletes) {
    TempDir dir;
    auto r = read_store_file(dir.path());
    ASSERT_TRUE(r.ok());
    // No file is a valid state, told apart from a failed read by an empty optional inside a
    // successful result.
    EXPECT_FALSE(r->has_value());
    EXPECT_TRUE(delete_store_file(dir.path()).ok());
}

TEST(StoreFile, WritesCompactHeaderAndCreatesFolders) {
    TempDir dir;
    // Neither folder exists yet, so the write has to make both levels.
    fs::path nested = dir.path() / "a" / "b";
    ASSERT_TRUE(write_store_file(nested, sample_header(), "Ym9keQ==").ok());
    std::string text = slurp(nested / "vault.json");
    // The first 81 characters end at the opening quote of the address. They pin the order of the
    // first members and the absence of spaces.
    EXPECT_EQ(text.substr(0, 81), R"({"header":{"version":1,"user_id":"11111111-2222-4333-8444-555555555555","email":")");
    // The two unset members differ in the file: the avatar is left out, while the server address
    // is written as null.
    EXPECT_EQ(text.find("avatar"), std::string::npos);
    EXPECT_NE(text.find(R"("server_url":null,"kdf_salt")"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 18), R"("body":"Ym9keQ=="})");
    EXPECT_EQ(text.find('\n'), std::string::npos);

    auto back = read_store_file(nested);
    ASSERT_TRUE(back.ok() && back->has_value()) << (back.ok() ? "" : back.error().chain());
    EXPECT_EQ((*back)->header, sample_header());
    EXPECT_EQ((*back)->body, "Ym9keQ==");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(nested)) names.insert(e.path().filename().string());
    // The lock file stays after a write, so it belongs to the expected names. Any other name would
    // be a leftover temporary.
    EXPECT_EQ(names, (std::set<std::string>{"vault.json", ".vault.json.lock"}));
}

TEST(StoreFile, ReadRefusals) {
    TempDir dir;
    const fs::path file = dir.path() / "vault.json";
    ASSERT_TRUE(write_store_file(dir.path(), sample_header(), "Ym9keQ==").ok());
    const std::string good = slurp(file);
    // Changes the first match in a copy of the good text. The searched text must occur there:
    // otherwise find returns npos and std::string::replace throws.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string corrupt = file.string() + " is corrupt";
    // An empty error means that the text must be read successfully, and an empty cause means that
    // the cause is not compared. Version 2 is a well-formed number and gets a message of its own,
    // while -1 and 1.5 count as corruption. With two headers the first fault met is reported: an
    // empty first one lacks its version before the second is reached.
    struct Case {
        std::string text, error, cause;
    } cases[] = {
        {good + " \n\t\r", "", ""},
        {replace(R"("email")", R"("extra":{"deep":[1]},"email")"), "", ""},
        {replace(R"("version":1)", R"("version":2)"), "unsupported vault file version 2", ""},
        {replace(R"("version":1)", R"("version":-1)"), corrupt, "invalid value: integer `-1`, expected u32"},
        {replace(R"("version":1)", R"("version":1.5)"), corrupt, "invalid type: floating point `1.5`, expected u32"},
        {replace(R"(,"totp_enabled":false)", ""), corrupt, "missing field `totp_enabled`"},
        {replace(R"({"header":)", R"({"header":{},"header":)"), corrupt, "missing field `version`"},
        {replace(R"("body":)", R"("header":1,"body":)"), corrupt, "duplicate field `header`"},
        {good + "x", corrupt, "trailing characters"},
        {replace(R"({"header":{)", R"({"header":[1],"old":{)"), corrupt,
         "invalid length 1, expected struct Header with 15 elements"},
        {replace(R"({"header":{)", R"({"header":"h","old":{)"), corrupt,
         "invalid type: string \"h\", expected struct Header"},
        {"not json", corrupt, ""},
    };
    for (const auto& c : cases) {
        spit(file, c.text);
        auto r = read_store_file(dir.path());
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().chain();
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
        if (!c.cause.empty()) {
            EXPECT_EQ(cause_of(r.error()), c.cause) << c.text;
        }
    }

    // A member nobody knows is read past and gone after the next write.
    spit(file, replace(R"("email")", R"("extra":{"deep":[1]},"email")"));
    auto read = read_store_file(dir.path());
    ASSERT_TRUE(read.ok() && read->has_value());
    ASSERT_TRUE(write_store_file(dir.path(), (*read)->header, (*read)->body).ok());
    // Equal bytes show both that the unknown member is gone and that writing the same header and
    // body again gives the same text.
    EXPECT_EQ(slurp(file), good);
}

// Every write has a temporary of its own, and a failed one leaves none.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // Anything but the two lasting names counts as a temporary, so the tests need not know how
        // temporaries are named.
        if (name != "vault.json" && name != ".vault.json.lock") out.push_back(name);
    }
    return out;
}

TEST(StoreFile, AFailedWriteKeepsTheOldFileAndNoTemporary) {
    TempDir dir;
    ASSERT_TRUE(write_store_file(dir.path(), sample_header(), "b2xk").ok());
    const std::string before = slurp(dir.path() / "vault.json");
    // Declared outside the block so that the result outlives FullDisk, and the checks run after
    // that object is gone.
    Status r;
    {
        test::FullDisk full;
        r = write_store_file(dir.path(), sample_header(), "bmV3");
    }
    ASSERT_FALSE(r.ok());
    // This is the system's text for EFBIG, passed on as the message.
    EXPECT_EQ(r.error().message(), "File too large");
    EXPECT_EQ(slurp(dir.path() / "vault.json"), before);
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(StoreFile, AFolderNobodyMayWriteToIsNamedAsTheFolder) {
    // sysfs takes no new files, not even from root.
    const fs::path sys = "/sys/kernel";
    if (!fs::is_directory(sys)) GTEST_SKIP() << "no /sys/kernel";
    auto r = write_store_file(sys, sample_header(), "bmV3");
    ASSERT_FALSE(r.ok());
    // The message names the folder the caller passed in, not the lock file inside it.
    EXPECT_EQ(r.error().message(), "cannot write " + sys.string());
    EXPECT_EQ(r.error().message().find(".vault.json.lock"), std::string::npos);
}

TEST(StoreFile, RenameOntoDirectoryFailsAndLeavesNoTemporary) {
    TempDir dir;
    // A file cannot be renamed onto a directory, not even by root, so the write gets as far as its
    // replacing step and fails there, with a temporary to clear away.
    fs::create_directories(dir.path() / "vault.json" / "inside");
    auto r = write_store_file(dir.path(), sample_header(), "bmV3");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "cannot replace " + (dir.path() / "vault.json").string());
    EXPECT_TRUE(temporaries(dir.path()).empty());
    EXPECT_TRUE(fs::is_directory(dir.path() / "vault.json" / "inside"));
}

// The random ids and key make each call a different body, so a test must keep the one it got in
// order to compare it later.
Body sample_body() {
    Body b;
    Uuid v = Uuid::random();
    b.vaults.push_back({v, "Personal", {}, 1, 0, OrgRole::Owner});
    b.set_vault_key(v, 1, random_key32());
    Snippet s{"s", "ls", {}};
    // The higher id goes in first, so finding the lower one first in the JSON shows that the order
    // comes from sorting and not from insertion.
    b.items[*Uuid::parse("ffffffff-0000-4000-8000-000000000000")] = {v, ItemKind::Snippet, 1, *parse_timestamp("2026-01-01T00:00:00Z"), s};
    b.items[*Uuid::parse("00000000-0000-4000-8000-000000000000")] = {v, ItemKind::Snippet, 2, *parse_timestamp("2026-01-01T00:00:00Z"), s};
    b.pending[Uuid::random()] = {v, ItemKind::Host, 0, true, 3};
    b.cursors[v] = 17;
    b.pinned_keys[Uuid::random()] = "ZRN-1";
    b.edit_counter = 3;
    return b;
}

TEST(Body, RoundTripsSortedAndBound) {
    Body b = sample_body();
    std::string json = body_json(b);
    EXPECT_LT(json.find("00000000-0000-4000"), json.find("ffffffff-0000-4000"));
    // An unset session token is written as null, though the reader also accepts a body that leaves
    // it out.
    EXPECT_EQ(json.substr(0, 22), R"({"session_token":null,)");
    auto back = read_body_json(json);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, b);

    Header h = sample_header();
    Key32 user_key = random_key32();
    auto text = encrypt_body(h, user_key, b);
    ASSERT_TRUE(text.ok());
    // Sealing adds 40 bytes to the JSON. The 39 bytes tried further down are therefore one short
    // of what even an empty text would give.
    EXPECT_EQ(crypto::base64_decode(*text)->size(), json.size() + 40);
    // Sealing the same body twice gives different texts, so encrypted texts cannot be compared to
    // find out whether a body changed.
    EXPECT_NE(*encrypt_body(h, user_key, b), *text);
    auto opened = decrypt_body(h, user_key, *text);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(*opened, b);

    Header other = h;
    // The key is still right here. The user id alone is changed, and it is part of the associated
    // data, so a body does not open under another user's header.
    other.user_id = Uuid::random();
    EXPECT_EQ(decrypt_body(other, user_key, *text).error().message(), "local vault data cannot be decrypted");
    auto short_body = decrypt_body(h, user_key, crypto::base64_encode(Bytes(39, 0)));
    EXPECT_EQ(short_body.error().chain(), "local vault data cannot be decrypted: ciphertext too short");
    // 37 is the character code of the percent sign, found at the first position. The text is
    // refused as base64 before any decryption is tried.
    EXPECT_EQ(decrypt_body(h, user_key, "%%").error().message(), "invalid base64: Invalid symbol 37, offset 0.");
}

TEST(Body, OptionalMembersAndCorruption) {
    Header h = sample_header();
    Key32 key = random_key32();
    // Seals any JSON with the prefix and user id that decrypt_body expects. With other associated
    // data it would fail to decrypt, and the parser's own errors would never be reached.
    auto sealed_text = [&](const std::string& json) {
        return crypto::base64_encode(seal(key, as_bytes(json), AssociatedData("kelmo-vault/store/v1:").bytes(h.user_id.bytes)));
    };
    // The session token and the last synchronisation may be absent. The members given here are
    // empty or zero but present.
    auto minimal = decrypt_body(h, key, sealed_text(R"({"vaults":[],"vault_keys":[],"items":{},"pending":{},"cursors":{},"orgs":[],"pinned_keys":{},"edit_counter":0})"));
    ASSERT_TRUE(minimal.ok()) << minimal.error().chain();
    EXPECT_FALSE(minimal->session_token);
    EXPECT_FALSE(minimal->last_sync);

    std::string bad_kind = body_json(sample_body());
    // 16 is the length of the text being replaced. Only the first item changes, and one unknown
    // kind is enough to refuse the whole body.
    bad_kind.replace(bad_kind.find(R"("kind":"snippet")"), 16, R"("kind":"folder")");
    auto r = decrypt_body(h, key, sealed_text(bad_kind));
    EXPECT_EQ(r.error().message(), "local vault data is corrupt");
    auto missing = decrypt_body(h, key, sealed_text(R"({"vaults":[]})"));
    EXPECT_EQ(missing.error().message(), "local vault data is corrupt");
    // vaults is present, so vault_keys is the first missing member to be reported, although others
    // are absent too.
    EXPECT_EQ(cause_of(missing.error()), "missing field `vault_keys`");
}

TEST(Body, VaultKeyBookkeeping) {
    Body b;
    Uuid v = Uuid::random(), w = Uuid::random();
    Key32 k1 = random_key32(), k2 = random_key32(), k2b = random_key32();
    b.set_vault_key(v, 1, k1);
    b.set_vault_key(v, 2, k2);
    b.set_vault_key(w, 1, k1);
    b.set_vault_key(v, 2, k2b);
    // Four calls leave three keys, because a key is stored by vault and generation: the second
    // call for v and generation 2 replaces k2 with k2b and adds no entry.
    ASSERT_EQ(b.vault_keys.size(), 3u);
    EXPECT_TRUE(*b.vault_key(v, 1) == k1);
    EXPECT_TRUE(*b.vault_key(v, 2) == k2b);

    b.vaults.push_back({v, "v", {}, 2, 0, OrgRole::Member});
    b.items[Uuid::random()] = {v, ItemKind::Host, 0, {}, Host{}};
    b.items[Uuid::random()] = {v, ItemKind::Host, 5, {}, Host{}};
    // This item belongs to the other vault. It must not be counted for v and must survive when v
    // is forgotten.
    b.items[Uuid::random()] = {w, ItemKind::Host, 5, {}, Host{}};
    b.pending[Uuid::random()] = {v, ItemKind::Host, 4, true, 1};
    b.cursors[v] = 9;
    EXPECT_EQ(server_items_of_vault(b.items, b.vaults[0]).size(), 1u);  // revision 0 skipped
    // Forgetting v has to clear its traces from every collection: keys go from three to one and
    // items from three to one, and what is left belongs to w.
    b.forget_vault(v);
    EXPECT_TRUE(b.vaults.empty());
    EXPECT_EQ(b.vault_keys.size(), 1u);
    EXPECT_EQ(b.items.size(), 1u);
    EXPECT_TRUE(b.pending.empty());
    EXPECT_TRUE(b.cursors.empty());
}

TEST(ItemCrypto, BoundToItemVaultKindAndGeneration) {
    Key32 key = random_key32();
    Uuid item = Uuid::random(), vault = Uuid::random();
    Host h;
    h.label = "web";
    auto ct = encrypt_item(key, item, vault, 2, h);
    ASSERT_TRUE(ct.ok());
    // The envelope repeats the ids, kind and generation given to encrypt_item. They are bound to
    // the ciphertext, so it opens only while all of them agree.
    ItemEnvelope env{item, vault, ItemKind::Host, 2, *ct, false};
    auto back = decrypt_item(key, env);
    ASSERT_TRUE(back.ok()) << back.error().chain();
    EXPECT_EQ(std::get<Host>(*back), h);

    const std::string bad = "decryption failed (wrong key or tampered data)";
    std::vector<std::pair<const char*, void (*)(ItemEnvelope&)>> moves = {
        {"other item", [](ItemEnvelope& e) { e.id = Uuid::random(); }},
        {"other vault", [](ItemEnvelope& e) { e.vault_id = Uuid::random(); }},
        {"other kind", [](ItemEnvelope& e) { e.kind = ItemKind::Group; }},
        {"other generation", [](ItemEnvelope& e) { e.key_generation = 1; }},
    };
    for (auto& [what, edit] : moves) {
        // Each edit starts from a fresh copy, so every failure is due to a single changed field.
        ItemEnvelope moved = env;
        edit(moved);
        EXPECT_EQ(decrypt_item(key, moved).error().message(), bad) << what;
    }
    EXPECT_EQ(decrypt_item(random_key32(), env).error().message(), bad);
    ItemEnvelope deleted = env;
    deleted.deleted = true;
    // The key, ids and ciphertext are still right; the flag alone makes the call refuse, with a
    // message of its own.
    EXPECT_EQ(decrypt_item(key, deleted).error().message(), "item is deleted");

    // A seal whose data names one kind while its JSON holds another.
    std::string json = item_json(Snippet{});
    // The seal and the envelope both say Host, so decryption succeeds, and the mismatch shows only
    // when the JSON inside turns out to be a snippet.
    ItemEnvelope lying{item, vault, ItemKind::Host, 2,
                       crypto::base64_encode(seal(key, as_bytes(json), item_associated_data(item, vault, ItemKind::Host, 2))), false};
    EXPECT_EQ(decrypt_item(key, lying).error().message(), "item kind does not match its envelope");
    // Sealed correctly as well, so the error comes from parsing the text and not from decryption.
    ItemEnvelope garbage{item, vault, ItemKind::Host, 2,
                         crypto::base64_encode(seal(key, as_bytes("{"), item_associated_data(item, vault, ItemKind::Host, 2))), false};
    EXPECT_EQ(decrypt_item(key, garbage).error().message(), "item JSON is malformed");
}

}  // namespace
}  // namespace kelmo::vault
