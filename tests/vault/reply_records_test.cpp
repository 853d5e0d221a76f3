// The vault service's reply records as the strict reader takes them: the
// key tables, which fields may be missing or null, the array forms and the
// value types of each record.
#include <gtest/gtest.h>

#include <functional>

#include "vault/api/records_json.h"

namespace kelmo::vault {
namespace {

// The reader's text before " at line L column C", or "ok".
template <class T>
std::string reply_error(std::string_view text) {
    auto r = core::read_json<T>(text);
    if (r) return "ok";
    const std::string& m = r.error().message();
    return m.substr(0, m.find(" at line "));
}

struct RecordCase {
    const char* what;
    std::string text;
    std::function<std::string(std::string_view)> read;
    std::string want;  // "ok" or the reader's text
};

template <class T>
std::function<std::string(std::string_view)> reader_of() {
    return [](std::string_view text) { return reply_error<T>(text); };
}

const std::string kReplyId = R"("0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d")";
const std::string kReplyKeys = R"({"kem_x25519":"a","kem_mlkem768":"b","sig_ed25519":"c","sig_mldsa65":"d"})";
const std::string kReplySig = R"({"ed25519":"e","mldsa65":"m"})";

std::string envelope_json(std::string fields) {
    return "{" + fields + R"("vault_id":)" + kReplyId + R"(,"revision":1,"key_generation":1,"ciphertext":"",)"
           R"("updated_at":"2026-01-02T03:04:05Z","updated_by":)" + kReplyId + "}";
}

std::string org_json(std::string count) {
    return R"({"id":)" + kReplyId + R"(,"name":"Acme","my_role":"admin","member_count":)" + count +
           R"(,"created_at":"2026-01-02T03:04:05Z"})";
}

std::string member_json(std::string tail) {
    return R"({"user_id":)" + kReplyId + R"(,"email":"a@x","status":"accepted","key_fingerprint":"f",)"
           R"("joined_at":"2026-01-02T03:04:05Z")" + tail + "}";
}

TEST(ReplyRecords, KeyAndGrantRecords) {
    const std::string grant_fields = kReplyId + "," + kReplyId + ",7," + kReplyId + R"(,"x","k","w")";
    const RecordCase cases[] = {
        {"grant keys in any order", R"({"signature":)" + kReplySig + R"(,"wrapped_key":"w","granted_by":)" + kReplyId +
             R"(,"kem_ct_mlkem768":"k","key_generation":7,"kem_ct_x25519":"x","user_id":)" + kReplyId + R"(,"vault_id":)" + kReplyId + "}",
         reader_of<KeyGrant>(), "ok"},
        {"grant as an array, signature an object", "[" + grant_fields + "," + kReplySig + "]", reader_of<KeyGrant>(), "ok"},
        {"grant as an array, signature an array", "[" + grant_fields + R"(,["e","m"]])", reader_of<KeyGrant>(), "ok"},
        {"three public keys", R"(["a","b","c"])", reader_of<PublicKeys>(), "invalid length 3, expected struct PublicKeys with 4 elements"},
        {"five public keys", R"(["a","b","c","d","e"])", reader_of<PublicKeys>(), "trailing characters"},
        {"a signature as text", R"("e")", reader_of<HybridSignature>(), "invalid type: string \"e\", expected struct HybridSignature"},
        {"no deleted flag", envelope_json(R"("id":)" + kReplyId + R"(,"kind":"host",)"), reader_of<api::ItemEnvelope>(), "missing field `deleted`"},
        {"deleted with empty ciphertext", envelope_json(R"("id":)" + kReplyId + R"(,"kind":"host","deleted":true,)"),
         reader_of<api::ItemEnvelope>(), "ok"},
        {"neither id nor kind", envelope_json(R"("deleted":false,)"), reader_of<api::ItemEnvelope>(), "missing field `id`"},
        {"kind in capitals", R"("SSH_KEY")", reader_of<ItemKind>(),
         "unknown variant `SSH_KEY`, expected one of `host`, `group`, `identity`, `ssh_key`, `snippet`, `port_forward`, `known_host`"},
        {"kind without its underscore", R"("sshkey")", reader_of<ItemKind>(),
         "unknown variant `sshkey`, expected one of `host`, `group`, `identity`, `ssh_key`, `snippet`, `port_forward`, `known_host`"},
        {"kind null", "null", reader_of<ItemKind>(), "expected value"},
        {"kind a number", "3", reader_of<ItemKind>(), "expected value"},
        {"generation at the top of u32", "[" + kReplyId + "," + kReplyId + R"(,4294967295,)" + kReplyId + R"(,"x","k","w",)" + kReplySig + "]",
         reader_of<KeyGrant>(), "ok"},
        {"generation past u32", "[" + kReplyId + "," + kReplyId + R"(,4294967296,)" + kReplyId + R"(,"x","k","w",)" + kReplySig + "]",
         reader_of<KeyGrant>(), "invalid value: integer `4294967296`, expected u32"},
        {"generation negative", "[" + kReplyId + "," + kReplyId + R"(,-1,)" + kReplyId + R"(,"x","k","w",)" + kReplySig + "]", reader_of<KeyGrant>(),
         "invalid value: integer `-1`, expected u32"},
        {"generation as a float", "[" + kReplyId + "," + kReplyId + R"(,1.0,)" + kReplyId + R"(,"x","k","w",)" + kReplySig + "]", reader_of<KeyGrant>(),
         "invalid type: floating point `1.0`, expected u32"},
        {"an extra key with an object in user keys",
         R"({"user_id":)" + kReplyId + R"(,"note":{"a":[1]},"email":"a@x","public_keys":)" + kReplyKeys + "}", reader_of<api::UserKeys>(), "ok"},
        {"email twice in user keys", R"({"user_id":)" + kReplyId + R"(,"email":"a@x","email":"a@x","public_keys":)" + kReplyKeys + "}",
         reader_of<api::UserKeys>(), "duplicate field `email`"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.what;

    auto kind = core::read_json<ItemKind>(R"({"snippet":null})");
    ASSERT_TRUE(kind);
    EXPECT_EQ(*kind, ItemKind::Snippet);
    EXPECT_EQ(*core::read_json<ItemKind>(R"("ssh_key")"), ItemKind::SshKey);
    // Base64 texts are kept exactly as received, escapes decoded; only the vault store decodes them.
    auto keys = core::read_json<PublicKeys>(R"({"kem_x25519":"a\nb","kem_mlkem768":"YQ","sig_ed25519":"-_","sig_mldsa65":""})");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->kem_x25519, "a\nb");
    EXPECT_EQ(keys->kem_mlkem768, "YQ");
    EXPECT_EQ(keys->sig_ed25519, "-_");
    auto env = core::read_json<api::ItemEnvelope>(
        R"({"id":)" + kReplyId + R"(,"vault_id":)" + kReplyId + R"(,"kind":"host","revision":18446744073709551615,"key_generation":1,)"
        R"("ciphertext":"","deleted":false,"updated_at":"2026-01-02T03:04:05+02:00","updated_by":)" + kReplyId + "}");
    ASSERT_TRUE(env) << env.error().message();
    EXPECT_EQ(env->revision, 18446744073709551615ull);
    EXPECT_EQ(env->updated_at, *parse_timestamp("2026-01-02T01:04:05Z"));
}

TEST(ReplyRecords, SynchronisationRecords) {
    const std::string account = R"({"user_id":)" + kReplyId + R"(,"email":"a@x","name":"A","totp_enabled":false})";
    const std::string pulled = R"({"seq":1,"envelope":)" +
                               envelope_json(R"("id":)" + kReplyId + R"(,"kind":"host","deleted":true,)") + "}";
    const RecordCase cases[] = {
        {"an empty last page", R"({"items":[],"has_more":false})", reader_of<api::PullResponse>(), "ok"},
        {"an empty page with more", R"({"items":[],"has_more":true,"cursor":5})", reader_of<api::PullResponse>(), "ok"},
        {"no has_more", R"({"items":[]})", reader_of<api::PullResponse>(), "missing field `has_more`"},
        {"has_more a number", R"({"items":[],"has_more":1})", reader_of<api::PullResponse>(),
         "invalid type: integer `1`, expected a boolean"},
        {"has_more a string", R"({"items":[],"has_more":"true"})", reader_of<api::PullResponse>(),
         "invalid type: string \"true\", expected a boolean"},
        {"seq negative", R"({"seq":-1,"envelope":{}})", reader_of<api::PulledItem>(), "invalid value: integer `-1`, expected u64"},
        {"seq a fraction", R"({"seq":1.5,"envelope":{}})", reader_of<api::PulledItem>(),
         "invalid type: floating point `1.5`, expected u64"},
        {"seq at the top of u64", R"({"seq":18446744073709551615,"envelope":)" +
             envelope_json(R"("id":)" + kReplyId + R"(,"kind":"host","deleted":true,)") + "}",
         reader_of<api::PulledItem>(), "ok"},
        {"a conflict without current", R"({"id":)" + kReplyId + R"(,"reason":"gone"})", reader_of<api::PushConflict>(), "ok"},
        {"a conflict as an array with null", "[" + kReplyId + R"(,"gone",null])", reader_of<api::PushConflict>(), "ok"},
        {"a conflict as a short array", "[" + kReplyId + R"(,"gone"])", reader_of<api::PushConflict>(),
         "invalid length 2, expected struct PushConflict with 3 elements"},
        {"a push with both lists empty", R"({"accepted":[],"conflicts":[]})", reader_of<api::PushResponse>(), "ok"},
        {"a push without conflicts", R"({"accepted":[)" + pulled + "]}", reader_of<api::PushResponse>(), "missing field `conflicts`"},
        {"a state without grants and users", R"({"account":)" + account + R"(,"orgs":[],"vaults":[],"grants":[],"users":[],"server_time":1})",
         reader_of<api::SyncState>(), "ok"},
        {"a state with one malformed org", R"({"account":)" + account + R"(,"orgs":[)" + org_json("-1") +
             R"(],"vaults":[],"grants":[],"users":[]})",
         reader_of<api::SyncState>(), "invalid value: integer `-1`, expected u32"},
        {"a state as a short array", "[" + account + ",[],[],[]]", reader_of<api::SyncState>(),
         "invalid length 4, expected struct SyncState with 5 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.what;

    auto conflict = core::read_json<api::PushConflict>(R"({"id":)" + kReplyId + R"(,"reason":"stale_key_generation","current":null})");
    ASSERT_TRUE(conflict);
    EXPECT_FALSE(conflict->current);
    EXPECT_EQ(conflict->reason, "stale_key_generation");
}

TEST(ReplyRecords, AccountAndSessionRecords) {
    const RecordCase cases[] = {
        {"server info with extras", R"({"version":"1","signups_allowed":true,"smtp_enabled":false,"x":{"y":[]}})",
         reader_of<api::ServerInfo>(), "ok"},
        {"server info without smtp", R"({"version":"1","signups_allowed":true})", reader_of<api::ServerInfo>(),
         "missing field `smtp_enabled`"},
        {"null addresses", R"({"version":"1","signups_allowed":true,"smtp_enabled":false,"public_url":null,"web_url":null})",
         reader_of<api::ServerInfo>(), "ok"},
        {"a null setup flag", R"({"version":"1","signups_allowed":true,"smtp_enabled":false,"setup_needed":null})",
         reader_of<api::ServerInfo>(), "invalid type: null, expected a boolean"},
        {"a null billing flag", R"({"version":"1","signups_allowed":true,"smtp_enabled":false,"billing":null})",
         reader_of<api::ServerInfo>(), "invalid type: null, expected a boolean"},
        {"a null magic-link flag", R"(["1",true,null,true,false,false,null])", reader_of<api::ServerInfo>(),
         "invalid type: null, expected a boolean"},
        {"a text billing flag", R"({"version":"1","signups_allowed":true,"smtp_enabled":false,"billing":"yes"})",
         reader_of<api::ServerInfo>(), "invalid type: string \"yes\", expected a boolean"},
        {"a null required flag", R"({"version":"1","signups_allowed":null,"smtp_enabled":false})",
         reader_of<api::ServerInfo>(), "invalid type: null, expected a boolean"},
        {"nine elements", R"(["1",true,null,true,false,false,false,null,1])", reader_of<api::ServerInfo>(), "trailing characters"},
        {"a trailing comma", R"(["1",true,null,true,])", reader_of<api::ServerInfo>(), "trailing comma"},
        {"an id with a digit missing", R"({"id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5"})", reader_of<api::IdResponse>(),
         "UUID parsing failed: invalid length: expected length 32 for simple format, found 35"},
        {"an id in capitals", R"({"id":"0B3E5C7A-1D2F-4A6B-8C9D-0E1F2A3B4C5D"})", reader_of<api::IdResponse>(), "ok"},
        {"an empty acknowledgement", "{}", reader_of<api::OkResponse>(), "missing field `ok`"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.what;

    const std::string bundle_head = R"({"user_id":)" + kReplyId + R"(,"email":"a@x","name":"A","kdf_salt":"s",)"
                                    R"("kdf":{"algorithm":"argon2id","memory_kib":8,"iterations":1,"parallelism":1},)"
                                    R"("wrapped_user_key":"w","recovery_wrapped_user_key":"r","encrypted_private_keys":"e",)"
                                    R"("public_keys":)" + kReplyKeys + R"(,"totp_enabled":false)";
    auto plain = core::read_json<AccountBundle>(bundle_head + R"(,"personal_vault_id":)" + kReplyId + "}");
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_FALSE(plain->is_admin);
    EXPECT_FALSE(plain->avatar_url);
    EXPECT_EQ(reply_error<AccountBundle>(bundle_head + R"(,"personal_vault_id":)" + kReplyId + R"(,"is_admin":null})"),
              "invalid type: null, expected a boolean");
    auto billing = core::read_json<api::ServerInfo>(R"({"version":"1","signups_allowed":true,"smtp_enabled":true,"billing":true})");
    ASSERT_TRUE(billing) << billing.error().message();
    EXPECT_TRUE(billing->billing);
    EXPECT_FALSE(billing->setup_needed);
    EXPECT_FALSE(billing->magic_link);
    EXPECT_EQ(reply_error<AccountBundle>(bundle_head + "}"), "missing field `personal_vault_id`");
    EXPECT_EQ(reply_error<AccountBundle>(R"({"name":"A"})"), "missing field `user_id`");
    EXPECT_EQ(reply_error<SessionResponse>(R"({"token":"t","expires_at":"2026-01-02 03:04:05+02:00","account":{"user_id":)" + kReplyId +
                                          R"(,"email":"a@x","name":"A","kdf_salt":"s"}})"),
              "missing field `kdf`");
    auto session = core::read_json<SessionResponse>(R"({"token":"t","expires_at":"2026-01-02 03:04:05+02:00","account":)" +
                                                    bundle_head + R"(,"personal_vault_id":)" + kReplyId + "}}");
    ASSERT_TRUE(session) << session.error().message();
    EXPECT_EQ(session->expires_at, *parse_timestamp("2026-01-02T01:04:05Z"));
    EXPECT_NE(reply_error<SessionResponse>(R"({"token":"t","expires_at":"2026-01-02","account":null})"), "ok");
}

TEST(ReplyRecords, OrganisationRecords) {
    const std::string keys_first = R"({"name":"Acme","id":)" + kReplyId + R"(,"my_role":"admin","member_count":3,"created_at":"2026-01-02T03:04:05Z"})";
    const RecordCase cases[] = {
        {"org keys in another order", keys_first, reader_of<Org>(), "ok"},
        {"org as an array", "[" + kReplyId + R"(,"Acme","admin",3,"2026-01-02T03:04:05Z"])", reader_of<Org>(), "ok"},
        {"org as four values", "[" + kReplyId + R"(,"Acme","admin",3])", reader_of<Org>(), "invalid length 4, expected struct Org with 5 elements"},
        {"org as six values", "[" + kReplyId + R"(,"Acme","admin",3,"2026-01-02T03:04:05Z",1])", reader_of<Org>(), "trailing characters"},
        {"an extra key with an object", R"({"x":{"y":{}},)" + keys_first.substr(1), reader_of<Org>(), "ok"},
        {"an extra key that is no JSON", R"({"x":[1,],)" + keys_first.substr(1), reader_of<Org>(), "trailing comma"},
        {"ID in capitals is another key", R"({"ID":)" + kReplyId + R"(,"name":"Acme","my_role":"admin","member_count":3,"created_at":"2026-01-02T03:04:05Z"})",
         reader_of<Org>(), "missing field `id`"},
        {"neither id nor name", R"({"my_role":"admin","member_count":3,"created_at":"2026-01-02T03:04:05Z"})", reader_of<Org>(),
         "missing field `id`"},
        {"name twice", R"({"name":"a","name":"a"})", reader_of<Org>(), "duplicate field `name`"},
        {"member count at the top", org_json("4294967295"), reader_of<Org>(), "ok"},
        {"member count past u32", org_json("4294967296"), reader_of<Org>(), "invalid value: integer `4294967296`, expected u32"},
        {"member count negative", org_json("-1"), reader_of<Org>(), "invalid value: integer `-1`, expected u32"},
        {"member count a float", org_json("3.0"), reader_of<Org>(), "invalid type: floating point `3.0`, expected u32"},
        {"an event without org and ip", R"({"id":)" + kReplyId + R"(,"actor_email":"a","action":"joined","target":"t","at":"2026-01-02T03:04:05Z"})",
         reader_of<api::AuditEvent>(), "ok"},
        {"an event with both null", R"({"id":)" + kReplyId + R"(,"org_id":null,"ip":null,"actor_email":"a","action":"x","target":"t","at":"2026-01-02T03:04:05Z"})",
         reader_of<api::AuditEvent>(), "ok"},
        {"an event without at", R"({"id":)" + kReplyId + R"(,"actor_email":"a","action":"x","target":"t"})", reader_of<api::AuditEvent>(),
         "missing field `at`"},
        {"a member without picture", member_json(R"(,"name":"A","role":"member")"), reader_of<api::Member>(), "ok"},
        {"a member whose name is null", member_json(R"(,"name":null,"role":"member")"), reader_of<api::Member>(),
         "invalid type: null, expected a string"},
        {"a member whose role is null", member_json(R"(,"name":"A","role":null)"), reader_of<api::Member>(), "expected value"},
        {"status pending", R"({"status":"pending"})", reader_of<api::Member>(), "unknown variant `pending`, expected one of `accepted`, `confirmed`"},
        {"an invite response whose link is null", R"({"invite":{"id":)" + kReplyId + R"(,"org_id":)" + kReplyId +
             R"(,"org_name":"O","email":"e","role":"read_only","token":"t","expires_at":"2026-01-02 03:04:05+02:00","accepted":false},"link":null,"emailed":true})",
         reader_of<api::InviteResponse>(), "ok"},
        {"an expiry that is only a date", R"({"id":)" + kReplyId + R"(,"org_id":)" + kReplyId +
             R"(,"org_name":"O","email":"e","role":"member","token":"t","expires_at":"2026-01-02","accepted":false})",
         reader_of<api::Invite>(), "invalid value: string \"2026-01-02\", expected an RFC 3339 date-time"},
        {"an expiry past what the clock holds", R"({"id":)" + kReplyId + R"(,"org_id":)" + kReplyId +
             R"(,"org_name":"O","email":"e","role":"member","token":"t","expires_at":"9999-12-31T23:59:59Z","accepted":false})",
         reader_of<api::Invite>(),
         "invalid value: string \"9999-12-31T23:59:59Z\", expected an RFC 3339 date-time (input is out of range)"},
        {"ReadOnly in capitals", R"("Read_only")", reader_of<OrgRole>(), "unknown variant `Read_only`, expected one of `owner`, `admin`, `member`, `read_only`"},
        {"readonly", R"("readonly")", reader_of<OrgRole>(), "unknown variant `readonly`, expected one of `owner`, `admin`, `member`, `read_only`"},
        {"a serial at the top of u64", R"({"certificate":"c","principals":[],"valid_after":"2026-01-02T03:04:05Z","valid_before":"2026-01-02T03:04:05Z","serial":18446744073709551615})",
         reader_of<api::IssuedCertificate>(), "ok"},
        {"an empty member list", "[]", reader_of<std::vector<api::MemberWithKeys>>(), "ok"},
        {"an empty audit page", R"({"events":[]})", reader_of<api::AuditPage>(), "ok"},
        {"an audit page without events", "{}", reader_of<api::AuditPage>(), "missing field `events`"},
        {"a line feed after the body", "[]\n", reader_of<std::vector<Org>>(), "ok"},
        {"a second value after the body", "[] []", reader_of<std::vector<Org>>(), "trailing characters"},
        {"a bare org owner", R"("org")", reader_of<VaultOwner>(), "invalid type: unit variant, expected newtype variant"},
        {"a personal owner as an object", R"({"personal":null})", reader_of<VaultOwner>(), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.what;

    EXPECT_EQ(*core::read_json<OrgRole>(R"("read_only")"), OrgRole::ReadOnly);
    EXPECT_EQ(core::read_json<VaultOwner>(R"({"org":)" + kReplyId + "}")->org, *Uuid::parse(kReplyId.substr(1, 36)));
    auto invite = core::read_json<api::Invite>(R"({"id":)" + kReplyId + R"(,"org_id":)" + kReplyId +
                                               R"(,"org_name":"O","email":"e","role":"member","token":"t","expires_at":"2026-01-02 03:04:05+02:00","accepted":false})");
    ASSERT_TRUE(invite) << invite.error().message();
    EXPECT_EQ(invite->expires_at, *parse_timestamp("2026-01-02T01:04:05Z"));
}

}  // namespace
}  // namespace kelmo::vault
