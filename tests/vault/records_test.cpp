/*
 * Checks the JSON readers and writers for account records and vault items: what input is accepted,
 * the exact wording of refusals, and the canonical text written back. Small helpers turn a value
 * into text, or a read into either ok or its bare error message, and the case tables compare those
 * strings. Account records refuse a missing field, while vault items fill it with a default unless
 * it is the type tag. Both skip unknown members and refuse a repeated known one. Timestamps are
 * converted to UTC and refused outside the range that can be stored.
 */
#include <gtest/gtest.h>

#include "vault/account_records_json.h"
#include "vault/json_text.h"
#include "vault/vault_item_json.h"

namespace kelmo::vault {
namespace {

// JsonOut writes into s, which is returned while o is still alive, so the text must be complete
// once write_json returns.
template <class T>
std::string to_json(const T& v) {
    std::string s;
    JsonOut o(s);
    write_json(o, v);
    return s;
}

// The message before the reader's " at line L column C".
std::string message_of(const Error& e) {
    auto at = e.message().find(" at line ");
    return e.message().substr(0, at);
}

// Success becomes the string ok, so one table can hold both accepted and refused inputs.
template <class T>
std::string read_error(std::string_view text) {
    auto r = core::read_json<T>(text);
    return r.ok() ? "ok" : message_of(r.error());
}

constexpr const char* kVaultId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The input has its members out of order, an unknown member, and UUIDs in upper case without
// hyphens. The output must have the fixed member order and hyphenated lower-case UUIDs. 4294967295
// is the largest value key_generation can hold.
TEST(AccountRecords, VaultInfoReadsLenientlyAndWritesCanonically) {
    auto v = core::read_json<VaultInfo>(
        R"({"my_role":"read_only","extra":{"x":[1,2]},"owner":{"org":"7C9E6679742540DE944BE07FC1F90AE7"},)"
        R"("item_count":5,"key_generation":4294967295,"name":"Ops","id":"0F8FAD5BD9CB469FA16570867728950E"})");
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->my_role, OrgRole::ReadOnly);
    EXPECT_EQ(to_json(*v), std::string(R"({"id":")") + kVaultId +
                               R"(","name":"Ops","owner":{"org":"7c9e6679-7425-40de-944b-e07fc1f90ae7"},)"
                               R"("key_generation":4294967295,"item_count":5,"my_role":"read_only"})");
    // The canonical text must itself be readable and give an equal value, so nothing is lost by
    // writing.
    auto again = core::read_json<VaultInfo>(to_json(*v));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *v);
}

TEST(AccountRecords, VaultInfoRefusals) {
    // The arguments are spliced in as raw JSON, so a string value must bring its own quotes. That
    // lets a case pass a number or an object where a string belongs. The order here is owner,
    // role, generation, count, which differs from the order in the text.
    auto with = [](std::string owner, std::string role, std::string gen, std::string count = "0") {
        return std::string(R"({"id":")") + kVaultId + R"(","name":"n","owner":)" + owner + R"(,"key_generation":)" +
               gen + R"(,"item_count":)" + count + R"(,"my_role":)" + role + "}";
    };
    // A variant may be a bare name or an object with exactly one member, so {"admin":null} reads
    // as admin and two members are refused. A variant that carries data, such as org, cannot be a
    // bare name. The repeated name is reported although other fields are missing too, because
    // duplicates are found while reading and gaps only at the end.
    struct Case {
        std::string text, error;
    } cases[] = {
        {with(R"({"personal":null})", R"("owner")", "1"), "ok"},
        {with(R"("org")", R"("owner")", "1"), "invalid type: unit variant, expected newtype variant"},
        {with(R"("shared")", R"("owner")", "1"), "unknown variant `shared`, expected one of `personal`, `org`"},
        {with(R"({"org":"x"})", R"("owner")", "1"), "UUID parsing failed: invalid length: expected length 32 for simple format, found 1"},
        {with(R"("personal")", R"("Owner")", "1"),
         "unknown variant `Owner`, expected one of `owner`, `admin`, `member`, `read_only`"},
        {with(R"("personal")", R"("readonly")", "1"),
         "unknown variant `readonly`, expected one of `owner`, `admin`, `member`, `read_only`"},
        {with(R"("personal")", R"({"admin":null})", "1"), "ok"},
        {with(R"("personal")", R"({"admin":null,"owner":null})", "1"), "expected value"},
        {with(R"("personal")", "2", "1"), "expected value"},
        {with(std::string(R"({"org":")") + kVaultId + R"(","personal":null})", R"("owner")", "1"), "expected value"},
        {with("7", R"("owner")", "1"), "expected value"},
        {with(R"("personal")", R"("owner")", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {with(R"("personal")", R"("owner")", "-1"), "invalid value: integer `-1`, expected u32"},
        {with(R"("personal")", R"("owner")", "1.5"), "invalid type: floating point `1.5`, expected u32"},
        {with(R"("personal")", R"("owner")", "1", R"("3")"), "invalid type: string \"3\", expected u32"},
        {std::string(R"({"id":")") + kVaultId + R"(","name":"n","owner":"personal","key_generation":1,"my_role":"owner"})",
         "missing field `item_count`"},
        {std::string(R"({"name":"a","name":"b"})"), "duplicate field `name`"},
        {"5", "invalid type: integer `5`, expected struct VaultInfo"},
        {std::string(R"([")") + kVaultId + R"(","n","personal",1,0])", "invalid length 5, expected struct VaultInfo with 6 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<VaultInfo>(c.text), c.error) << c.text;
    // A list fails as a whole when one element fails; an empty one reads.
    auto list = core::read_json<std::vector<VaultInfo>>("[]");
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->empty());
    const std::string whole = with(R"("personal")", R"("owner")", "1");
    std::string lacking = whole;
    // my_role is the last member, so cutting it together with its leading comma leaves valid JSON.
    // The error is then the missing field and not a syntax error.
    lacking.erase(lacking.find(R"(,"my_role")"), std::string(R"(,"my_role":"owner")").size());
    // Two complete elements read without error, which shows that the refusal below comes from the
    // shortened one.
    EXPECT_TRUE(core::read_json<std::vector<VaultInfo>>("[" + whole + "," + whole + "]").ok());
    EXPECT_EQ(read_error<std::vector<VaultInfo>>("[" + whole + "," + lacking + "]"), "missing field `my_role`");
}

TEST(AccountRecords, OrgTimesAreUtc) {
    // 10:00 at +02:00 is 08:00 UTC, and the .250 fraction has to survive the conversion.
    auto org = core::read_json<Org>(
        std::string(R"({"id":")") + kVaultId + R"(","name":"Acme","my_role":"admin","member_count":3,"created_at":"2026-03-01T10:00:00.250+02:00"})");
    ASSERT_TRUE(org.ok()) << org.error().message();
    EXPECT_NE(to_json(*org).find(R"("created_at":"2026-03-01T08:00:00.250Z")"), std::string::npos) << to_json(*org);
    // A fraction is written with three, six or nine digits, or left out when zero: .5 becomes .500
    // and .000001 stays as it is. A negative offset is added to reach UTC, so 03:04 at -01:30 is
    // 04:34. The range applies after that conversion: 23:47:15 at -00:01 is 23:48:15 UTC, past the
    // upper edge, and is refused below.
    struct Case {
        const char* in;
        const char* out;
    } times[] = {{"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"},
                 {"2026-01-02T03:04:05.5Z", "2026-01-02T03:04:05.500Z"},
                 {"2026-01-02T03:04:05.000001Z", "2026-01-02T03:04:05.000001Z"},
                 {"2026-01-02T03:04:05.123456789-01:30", "2026-01-02T04:34:05.123456789Z"},
                 {"2026-01-01T00:30:00+01:00", "2025-12-31T23:30:00Z"},
                 // The edges of what nanoseconds since 1970 hold.
                 {"2262-04-11T23:47:15Z", "2262-04-11T23:47:15Z"},
                 {"1677-09-21T00:12:45Z", "1677-09-21T00:12:45Z"}};
    for (const auto& t : times) {
        auto parsed = parse_timestamp(t.in);
        // The result is dereferenced next, so a failed parse has to end the test here.
        ASSERT_TRUE(parsed) << t.in;
        EXPECT_EQ(format_timestamp(*parsed), t.out);
    }
    // Past them an instant is refused, never wrapped round (9999 read back as 1816).
    for (const char* bad : {"2026-01-02", "2026-01-02T03:04:05", "2026-13-02T03:04:05Z", "2026-01-02T03:04:05.Z",
                            "9999-12-31T23:59:59Z", "2262-04-11T23:47:16Z", "1677-09-21T00:12:44Z",
                            "2262-04-11T23:47:15-00:01"})
        EXPECT_FALSE(parse_timestamp(bad)) << bad;
}

TEST(AccountRecords, KdfAndPublicKeysKeepTheirTexts) {
    // The algorithm is kept as plain text, not matched against known names, so its capital letter
    // is preserved.
    auto kdf = core::read_json<KdfParams>(R"({"algorithm":"Argon2id","memory_kib":1,"iterations":2,"parallelism":3})");
    ASSERT_TRUE(kdf.ok());
    EXPECT_EQ(kdf->algorithm, "Argon2id");
    // Reading assigns array elements to fields by position and does not check that they are
    // base64. Whoever decodes a key has to handle bad text.
    auto keys = core::read_json<PublicKeys>(R"(["not base64!","b","c","d"])");
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(to_json(*keys), R"({"kem_x25519":"not base64!","kem_mlkem768":"b","sig_ed25519":"c","sig_mldsa65":"d"})");
    EXPECT_EQ(read_error<KdfParams>(R"(["argon2id",1,2])"), "invalid length 3, expected struct KdfParams with 4 elements");
    // The array of the four values reads as the object does; each must fit 32 bits.
    auto listed = core::read_json<KdfParams>(R"(["argon2id",65536,3,4])");
    ASSERT_TRUE(listed.ok());
    // The object form lists its members in another order and adds an unknown one, yet must equal
    // the value read from the array.
    EXPECT_EQ(*listed, *core::read_json<KdfParams>(R"({"parallelism":4,"x":[],"iterations":3,"memory_kib":65536,"algorithm":"argon2id"})"));
    EXPECT_EQ(read_error<KdfParams>(R"({"algorithm":"argon2id","memory_kib":4294967296,"iterations":3,"parallelism":4})"),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read_error<KdfParams>(R"({"algorithm":"argon2id","memory_kib":1,"memory_kib":1})"), "duplicate field `memory_kib`");
    EXPECT_EQ(read_error<KdfParams>(R"({"algorithm":"argon2id","memory_kib":1,"iterations":3})"), "missing field `parallelism`");
}

TEST(VaultItems, EmptyHostShowsEveryField) {
    // Only the tag is given, so each other field takes its default. The writer leaves none out: an
    // unset optional is written as null, an empty list as [].
    auto item = read_item_json(R"({"type":"host"})");
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item_json(*item),
              R"({"type":"host","label":"","address":"","port":0,"username":"","password":null,"identity":null,)"
              R"("key":null,"group":null,"jump_host":null,"tags":[],"startup_snippet":null,"env":[],)"
              R"("agent_forwarding":false,"keepalive_secs":0,"color":null,"icon":null,"os":null,"notes":"",)"
              R"("use_org_certificate":false})");
    // A Snippet converts to VaultItem in the call, and the tag is added on writing.
    EXPECT_EQ(item_json(Snippet{}), R"({"type":"snippet","label":"","script":"","tags":[]})");
}

TEST(VaultItems, ReadingRules) {
    // The tag may stand anywhere in an object, but in an array it comes first and the fields
    // follow by position. Trailing fields may be left out, so ["snippet"] is enough; a snippet has
    // three fields, so a fifth element is one too many. null is accepted for an optional field
    // such as password, but not for a list such as tags.
    struct Case {
        std::string text, error;
    } cases[] = {
        {R"({"label":"a","type":"snippet","unknown":1})", "ok"},
        {R"({"type":"host","password":null})", "ok"},
        {R"(["snippet"])", "ok"},
        {R"(["identity","me","root",null])", "ok"},
        {R"({"label":"x"})", "missing field `type`"},
        {R"({"type":"host","type":"host"})", "duplicate field `type`"},
        {R"({"type":"Host"})",
         "unknown variant `Host`, expected one of `host`, `group`, `identity`, `ssh_key`, `snippet`, `port_forward`, `known_host`"},
        {R"({"type":"host","tags":null})", "invalid type: null, expected a sequence"},
        {R"({"type":"host","port":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"type":"host","port":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"type":"host","keepalive_secs":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"host","agent_forwarding":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"type":"host","env":[["A"]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"type":"host","env":[["A","1","2"]]})", "invalid length 3, expected a tuple of size 2"},
        {R"({"type":"snippet","label":"a","label":"b"})", "duplicate field `label`"},
        {R"({"type":"ssh_key","algorithm":"dsa"})",
         "unknown variant `dsa`, expected one of `ed25519`, `ecdsa_p256`, `ecdsa_p384`, `rsa4096`"},
        {R"({"type":"host","group":"nope"})", "UUID parsing failed: invalid length: expected length 32 for simple format, found 4"},
        {R"(["snippet","a","b",[],"extra"])", "invalid length 5, expected fewer elements in sequence"},
        {R"([])", "missing field `type`"},
        {R"("host")", "invalid type: string \"host\", expected internally tagged enum VaultItem"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<VaultItem>(c.text), c.error) << c.text;

    // Unknown members are gone after the next write; a null password is no password.
    EXPECT_EQ(item_json(*read_item_json(R"({"label":"a","type":"snippet","unknown":1})")),
              R"({"type":"snippet","label":"a","script":"","tags":[]})");
    EXPECT_EQ(*read_item_json(R"({"type":"host","password":null})"), *read_item_json(R"({"type":"host"})"));

    // env is a list of pairs and not a map, so a repeated name keeps both entries in their order.
    auto env = read_item_json(R"({"type":"host","env":[["A","1"],["A","2"]]})");
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(std::get<Host>(*env).env, (EnvList{{"A", "1"}, {"A", "2"}}));
    // The enum fields have defaults as well: a key without an algorithm is Ed25519, and a forward
    // without a kind is Local.
    EXPECT_EQ(std::get<SshKey>(*read_item_json(R"({"type":"ssh_key"})")).algorithm, KeyAlgorithm::Ed25519);
    EXPECT_EQ(std::get<PortForward>(*read_item_json(R"({"type":"port_forward"})")).kind, ForwardKind::Local);
}

TEST(VaultItems, EveryKindRoundTrips) {
    // Some optional fields, such as identity and jump_host, stay unset, so the round trip covers
    // null as well as set values.
    Host h;
    h.label = "db \"primary\"\n";
    h.address = "10.0.0.1";
    h.port = 2222;
    // This mixes a non-ASCII letter with a control byte. The \x escape ends before the s, which is
    // not a hex digit.
    h.password = "pä\x01ss";
    h.group = Uuid::random();
    h.tags = {"prod", "eu"};
    h.env = {{"LANG", "C"}};
    h.keepalive_secs = 30;
    h.icon = "database";
    h.use_org_certificate = true;
    // From here on the values are filled by position, so reordering a struct's members would
    // change what these lines mean or stop them compiling.
    HostGroup g{"Prod", Uuid::random(), "root", std::nullopt, Uuid::random(), "#16a34a"};
    Identity id{"me", "alice", "secret", Uuid::random()};
    SshKey key{"k", KeyAlgorithm::Rsa4096, "-----BEGIN-----", std::nullopt, "ssh-rsa AAAA c", "cert", "SHA256:x"};
    Snippet sn{"s", "ls\npwd", {"a"}};
    PortForward pf{"pf", ForwardKind::Dynamic, Uuid::random(), "*", 1080, "", 0, true};
    KnownHost kh{"[h]:2222", "ssh-ed25519", "AAAA", "SHA256:y", *parse_timestamp("2026-05-06T07:08:09.120Z")};
    // One value of each kind goes through the same steps, plus an empty KnownHost whose time is
    // unset.
    for (const VaultItem& item : std::vector<VaultItem>{h, g, id, key, sn, pf, kh, KnownHost{}}) {
        std::string text = item_json(item);
        auto back = read_item_json(text);
        ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
        EXPECT_EQ(*back, item) << text;
        // Position 1 is directly after the opening brace, so the tag must be the first member
        // written, whatever the kind.
        EXPECT_EQ(text.find("\"type\":\""), 1u);
    }
    EXPECT_NE(item_json(h).find(R"("password":"pä\u0001ss")"), std::string::npos);
    EXPECT_NE(item_json(KnownHost{}).find(R"("added_at":null)"), std::string::npos);
}

}  // namespace
}  // namespace kelmo::vault
