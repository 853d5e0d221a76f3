/*
 * Drives the vault service's API client against an in-process TLS test server, checking what goes
 * out on the wire and how replies, refusals and broken bodies come back. Tests of the calls
 * register a route, make one API call and compare its result or the request the server recorded;
 * address cleaning, request bodies and array-form records are checked without a server. The later
 * half puts a saved, signed-in vault in front of the same kind of server and follows a 401 through
 * the login call, the storing of the new token and the repeated request. Handlers run on the
 * server's thread, so what they share with a test has to outlive the call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "net/errors.h"
#include "net/http_client.h"
#include "support/test_server.h"
#include "temp_dir.h"
#include "vault/api/endpoints.h"
#include "vault/api/records_json.h"
#include "vault/service_session.h"

namespace kelmo::vault {
namespace {

using api::ApiClient;
using test::TempDir;

// The client trusts the CA given here, which lets it accept the test server's certificate. The
// user agent is compared literally in the address test below, so the two strings have to change
// together.
std::shared_ptr<const net::HttpClient> http_with_ca(const std::string& ca) {
    net::ClientOptions o;
    o.tls.ca_pem = ca;
    o.user_agent = "kelmo-vault/0.6.0";
    return std::make_shared<net::HttpClient>(*net::HttpClient::create(o));
}

// `server` has to stay declared before `client`: members are initialised in declaration order, and
// the client's initialiser reads the server's address and CA.
class ApiCall : public ::testing::Test {
protected:
    kelmo::test::TestServer server;
    ApiClient client{server.base_url(), std::nullopt, http_with_ca(server.ca_pem())};
};

// One column holds either the cleaned address or the refusal text, so an address that is wrongly
// accepted shows up as a mismatch just like a wrong message.
TEST(ServerUrl, CleaningAndRefusals) {
    struct Case {
        const char* typed;
        const char* result;  // cleaned address, or the refusal
    };
    const Case cases[] = {
        {"  https://vault.example.org//  ", "https://vault.example.org"},
        {"https://vault.example.org:8443/base/", "https://vault.example.org:8443/base"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://localhost:9", "http://localhost:9"},
        {"http://[::1]:9", "http://[::1]:9"},
        {"HTTPS://vault.example.org", "server URL must start with https:// (or http:// for local testing)"},
        {"ftp://vault.example.org", "server URL must start with https:// (or http:// for local testing)"},
        {"vault.example.org", "server URL must start with https:// (or http:// for local testing)"},
        {"https://", "server URL must start with https:// (or http:// for local testing)"},
        {"   ", "server URL must start with https:// (or http:// for local testing)"},
        {"http://vault.example.org", "http:// is only allowed for a server on this computer; use https://"},
        {"http://127.0.0.1.evil.example", "http:// is only allowed for a server on this computer; use https://"},
        {"http://127.0.0.1.evil.example:8080/", "http:// is only allowed for a server on this computer; use https://"},
        {"http://127.0.0.1:8080.evil.example", "server URL has no valid host name"},
        {"http://[::1]x:9", "server URL has no valid host name"},
        {"https://user:pw@vault.example.org", "server URL must not contain a user name or password"},
        {"https://vault.example.org/?x=1", "server URL must not contain a query (?) or a fragment (#)"},
        {"https://vault.example.org/#top", "server URL must not contain a query (?) or a fragment (#)"},
        {"https:///path", "server URL has no valid host name"},
    };
    for (const auto& c : cases) {
        auto r = api::validate_server_url(c.typed);
        EXPECT_EQ(r ? *r : r.error().message(), c.result) << c.typed;
    }
}

TEST_F(ApiCall, AddressJoinsWithOneSlashAndCarriesTheTokenOnlyWhenThereIsOne) {
    // The reply has an unknown key, `extra`, which must be ignored, and lacks `billing`, which
    // must then read as false.
    server.on("GET", "/api/v1/server", [](const auto&) {
        return kelmo::test::ServerResponse::json(
            R"({"version":"1.2","signups_allowed":true,"smtp_enabled":false,"extra":1})");
    });
    // Two spaces and two extra slashes are added around the address. If the cleaning left one
    // slash behind, the recorded target would start with `//api` instead of `/api`.
    client.base_url = *api::validate_server_url("  " + server.base_url() + "//  ");
    auto info = api::get_server_info(client);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->version, "1.2");
    EXPECT_FALSE(info->billing);
    // The token is set between the two calls, so request 0 shows the header absent and request 1
    // shows it present on the same client.
    client.token = crypto::SecretString("tok-1");
    ASSERT_TRUE(api::get_server_info(client));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, "/api/v1/server");
    EXPECT_FALSE(reqs[0].headers.contains("Authorization"));
    EXPECT_EQ(reqs[1].headers.get("Authorization").value_or(""), "Bearer tok-1");
    EXPECT_EQ(reqs[1].headers.get("User-Agent").value_or(""), "kelmo-vault/0.6.0");
}

// A refusal body counts as an error record when it has both `error` and `message`. Otherwise the
// code falls back to `internal` and the message is built from the status line and the start of the
// body.
TEST_F(ApiCall, RefusalsBecomeServerErrors) {
    std::string two_byte;
    // The excerpt is cut by characters, not bytes: 300 two-byte letters make 600 bytes, and the
    // expected message keeps 200 letters, which is 400 bytes. A cut at 200 bytes would keep 100
    // letters and fail the row.
    for (int i = 0; i < 300; ++i) two_byte += "\xC3\xA9";  // é
    struct Case {
        int status;
        std::string body;
        std::string code, message;
    };
    // 12 + 400 + 14 = 426 characters, well past the 200 that the message may quote.
    const std::string html = "<html><body>" + std::string(400, 'x') + "</body></html>";
    // The last row sends a byte that is not UTF-8 and expects the replacement character in its
    // place. Its literal is split after `\xFF` because `a` and `b` are hex digits and would
    // otherwise be read as part of the escape.
    const std::vector<Case> cases = {
        {503, html, "internal", "server returned 503 Service Unavailable: " + html.substr(0, 200)},
        {409, R"({"error":"conflict","message":"That name is taken."})", "conflict", "That name is taken."},
        {409, R"({"error":"conflict"})", "internal", R"(server returned 409 Conflict: {"error":"conflict"})"},
        // A repeated key is no error body; further keys beside the two are.
        {401, R"({"error":"totp_required","error":"x","message":"m"})", "internal",
         R"(server returned 401 Unauthorized: {"error":"totp_required","error":"x","message":"m"})"},
        {401, R"({"hint":{"a":1},"error":"totp_required","message":"Enter your code."})", "totp_required", "Enter your code."},
        {400, two_byte, "internal", "server returned 400 Bad Request: " + two_byte.substr(0, 400)},
        {502, "", "internal", "server returned 502 Bad Gateway: "},
        // The array form of the record is an error body too; a short one is not.
        {409, R"(["conflict","x"])", "conflict", "x"},
        {409, R"(["conflict"])", "internal", R"(server returned 409 Conflict: ["conflict"])"},
        {599, "\xFF" "ab", "internal", "server returned 599 <unknown status code>: \xEF\xBF\xBD" "ab"},
    };
    for (const auto& c : cases) {
        // Registering the same route again replaces the previous answer. Capturing `c` by
        // reference works because the call below finishes before the loop moves on to the next
        // row.
        server.on("GET", "/api/v1/server", [&](const auto&) {
            kelmo::test::ServerResponse r;
            r.status = c.status;
            r.body = c.body;
            return r;
        });
        auto r = api::get_server_info(client);
        ASSERT_FALSE(r) << c.status;
        // `server()` is set when the service answered with a refusal and null for other failures,
        // so it is checked before its status and code are read.
        ASSERT_TRUE(r.error().server()) << r.error().message();
        EXPECT_EQ(r.error().server()->status, c.status);
        EXPECT_EQ(r.error().server()->code, c.code);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST_F(ApiCall, RepliesOfTheWrongShapeFailWithTheDecodingError) {
    const Uuid org = *Uuid::parse("0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d");
    const std::string ts = R"("2026-01-02T03:04:05Z")";
    // Complete except for the status `pending`, so the case that uses it can fail on that value
    // and not on a missing field.
    const std::string member =
        R"({"member":{"user_id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d","email":"a@x","name":"A","role":"member",)"
        R"("status":"pending","key_fingerprint":"f","joined_at":)" + ts + R"(},"public_keys":{"kem_x25519":"a",)"
        R"("kem_mlkem768":"b","sig_ed25519":"c","sig_mldsa65":"d"}})";
    // The same idea for a sync item: the fields are in place and `tunnel` is the kind that must be
    // refused.
    const std::string envelope =
        R"({"id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d","vault_id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d",)"
        R"("kind":"tunnel","revision":1,"key_generation":1,"ciphertext":"x","deleted":false,"updated_at":)" + ts +
        R"(,"updated_by":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d"})";
    // The calls return different result types. Reducing each to its error text lets them share one
    // table, and an empty string marks a reply that was wrongly accepted.
    const auto message = [](const auto& r) { return r ? std::string() : r.error().message(); };
    struct Case {
        const char* name;
        std::string path, body;
        std::function<std::string()> call;  // the error text, empty on success
    };
    const std::vector<Case> cases = {
        {"member status pending", "/api/v1/orgs/" + org.text() + "/members", "[" + member + "]",
         [&] { return message(api::get_org_members(client, org)); }},
        {"item kind tunnel", "/api/v1/sync/pull", R"({"items":[{"seq":1,"envelope":)" + envelope + R"(}],"has_more":false})",
         [&] { return message(api::post_sync_pull(client, {})); }},
        {"vault owner org", "/api/v1/orgs/" + org.text() + "/vaults",
         R"({"id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d","name":"S","owner":"org","key_generation":1,"item_count":0,"my_role":"admin"})",
         [&] { return message(api::post_create_org_vault(client, org, {})); }},
        {"delete policy without either key", "/api/v1/policies/" + org.text(), R"({"deleted":true})",
         [&] { return message(api::delete_policy_request(client, org)); }},
        {"orgs as object", "/api/v1/orgs", R"({"orgs":[]})", [&] { return message(api::get_orgs(client)); }},
        {"member count negative", "/api/v1/orgs", R"([{"id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d","name":"O","my_role":"owner","member_count":-1,"created_at":)" + ts + "}]",
         [&] { return message(api::get_orgs(client)); }},
        {"trailing text", "/api/v1/orgs", "[] x", [&] { return message(api::get_orgs(client)); }},
        {"empty body", "/api/v1/orgs", "", [&] { return message(api::get_orgs(client)); }},
        {"null setup flag", "/api/v1/server",
         R"({"version":"1","signups_allowed":true,"smtp_enabled":false,"setup_needed":null})",
         [&] { return message(api::get_server_info(client)); }},
    };
    for (const auto& c : cases) {
        // The rows use GET, POST and DELETE calls, so the body is served under the three methods
        // and the table need not name the one its call uses.
        for (const char* method : {"GET", "POST", "DELETE"})
            server.on(method, c.path, [&](const auto&) { return kelmo::test::ServerResponse::json(c.body); });
        // The message names the full address but not the reason, so it is the same for a bad enum
        // value, a negative count, trailing text and an empty body.
        EXPECT_EQ(c.call(), "error decoding response body for url (" + server.base_url() + c.path + ")") << c.name;
    }
    // A deletion's reply reads as done in either form a service gives, whatever "ok" says.
    for (const char* body : {R"({"ok":true})", R"({"ok":false})", R"({"id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d"})"}) {
        server.on("DELETE", "/api/v1/policies/" + org.text(), [body](const auto&) { return kelmo::test::ServerResponse::json(body); });
        EXPECT_TRUE(api::delete_policy_request(client, org)) << body;
    }
    // Here the `id` key is present but its value is no UUID, so the reply matches neither accepted
    // form.
    server.on("DELETE", "/api/v1/policies/" + org.text(), [&](const auto&) { return kelmo::test::ServerResponse::json(R"({"id":"x"})"); });
    auto r = api::delete_policy_request(client, org);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "error decoding response body for url (" + server.base_url() + "/api/v1/policies/" +
                                       org.text() + ")");
    // A reply that cannot be decoded is not a refusal: with no server error attached, callers that
    // look at status or code must not treat it as one.
    EXPECT_FALSE(r.error().server());
}

TEST_F(ApiCall, RepliesThatDecode) {
    const std::string ts = R"("2026-01-02T03:04:05Z")";
    const std::string id = R"("0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d")";
    // The first conflict leaves `current` out and the second sends it as null. Both must decode,
    // since one bad entry would fail the whole reply.
    server.on("POST", "/api/v1/sync/push", [&](const auto&) {
        return kelmo::test::ServerResponse::json(R"({"accepted":[],"conflicts":[{"id":)" + id +
                                                 R"(,"reason":"stale"},{"id":)" + id +
                                                 R"(,"reason":"x","current":null}]})");
    });
    auto push = api::post_sync_push(client, {});
    ASSERT_TRUE(push) << push.error().error().chain();
    ASSERT_EQ(push->conflicts.size(), 2u);
    EXPECT_FALSE(push->conflicts[1].current);

    const Uuid org = *Uuid::parse(R"(0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d)");
    server.on("GET", "/api/v1/orgs/" + org.text() + "/audit", [&](const auto&) {
        return kelmo::test::ServerResponse::json(R"({"events":[{"id":)" + id +
                                                 R"(,"actor_email":"a@x","action":"join","target":"t","at":)" + ts + "}]}");
    });
    auto audit = api::get_audit_page(client, org);
    ASSERT_TRUE(audit) << audit.error().error().chain();
    EXPECT_FALSE(audit->events.at(0).ip);
    // The caller passes no limit; `get_audit_page` adds `limit=500` itself.
    EXPECT_EQ(server.requests().back().target, "/api/v1/orgs/" + org.text() + "/audit?limit=500");

    server.on("GET", "/api/v1/orgs/" + org.text() + "/policies", [&](const auto&) {
        return kelmo::test::ServerResponse::json(R"([{"id":)" + id + R"(,"org_id":)" + id +
                                                 R"(,"name":"p","roles":["admin"],"principals":[],"host_patterns":["*"],"max_ttl_secs":4294967295}])");
    });
    auto policies = api::get_org_policies(client, org);
    ASSERT_TRUE(policies) << policies.error().error().chain();
    // 4294967295 is 2^32 - 1, the largest unsigned 32-bit value. It must arrive whole, without
    // wrapping or being refused.
    EXPECT_EQ(policies->at(0).max_ttl_secs, 4294967295u);
}

// Fields with defaults stand at the end: an array form may stop before them.
TEST(ReplyRecords, ShortestArrayForms) {
    // Four elements are the shortest form that reads; the fields after them take their defaults.
    // The `true` in fourth place must not end up in `setup_needed`.
    auto info = core::read_json<api::ServerInfo>(R"(["1.2", false, null, true])");
    ASSERT_TRUE(info) << info.error().chain();
    EXPECT_FALSE(info->signups_allowed);
    EXPECT_FALSE(info->setup_needed);
    EXPECT_FALSE(info->web_url);
    // With eight elements `setup_needed` comes from the sixth place and `web_url` from the last,
    // so a reordering of the record's fields shows up here.
    auto full = core::read_json<api::ServerInfo>(R"(["1.2", true, null, true, false, true, false, "https://w"])");
    ASSERT_TRUE(full) << full.error().chain();
    EXPECT_TRUE(full->setup_needed);
    EXPECT_EQ(full->web_url, "https://w");
    auto three = core::read_json<api::ServerInfo>(R"(["1.2", true, null])");
    ASSERT_FALSE(three);
    // `rfind(text, 0) == 0` is a starts-with test; what follows the prefix in the chain is left
    // open. The message counts the full 8 elements although 4 are enough.
    EXPECT_EQ(three.error().chain().rfind("invalid length 3, expected struct ServerInfo with 8 elements", 0), 0u)
        << three.error().chain();

    const std::string keys = R"({"kem_x25519":"a","kem_mlkem768":"b","sig_ed25519":"c","sig_mldsa65":"d"})";
    const std::string kdf = R"({"algorithm":"argon2id","memory_kib":8,"iterations":1,"parallelism":1})";
    const std::string id = R"("0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d")";
    // Ten elements with the bracket left open, so that each variant below can add its own tail.
    // The eleventh, an id, is the last required one; `is_admin` and `avatar_url` follow it and may
    // be missing.
    const std::string first_ten = "[" + id + R"(,"a@x","A","salt",)" + kdf + R"(,"w","r","e",)" + keys + ",false";
    auto eleven = core::read_json<AccountBundle>(first_ten + "," + id + "]");
    ASSERT_TRUE(eleven) << eleven.error().chain();
    EXPECT_FALSE(eleven->is_admin);
    EXPECT_FALSE(eleven->avatar_url);
    auto thirteen = core::read_json<AccountBundle>(first_ten + "," + id + R"(,true,"/users/x/avatar?v=1"])");
    ASSERT_TRUE(thirteen) << thirteen.error().chain();
    EXPECT_TRUE(thirteen->is_admin);
    EXPECT_EQ(thirteen->avatar_url, "/users/x/avatar?v=1");
    auto ten = core::read_json<AccountBundle>(first_ten + "]");
    ASSERT_FALSE(ten);
    EXPECT_EQ(ten.error().chain().rfind("invalid length 10, expected struct AccountBundle with 13 elements", 0), 0u)
        << ten.error().chain();
}

// An acknowledgement that reads is success, whatever its "ok" says; one
// without "ok" (or no body at all) is the decoding error.
TEST_F(ApiCall, AnAcknowledgementCountsWhateverItsValue) {
    const Uuid invite = Uuid::random();
    // The handlers capture `reply` by reference, so assigning it in the loops changes the next
    // answer without registering the routes again.
    std::string reply;
    server.on("DELETE", "/api/v1/invites/" + invite.text(),
              [&](const auto&) { return kelmo::test::ServerResponse::json(reply); });
    server.on("POST", "/api/v1/account/totp/confirm", [&](const auto&) { return kelmo::test::ServerResponse::json(reply); });
    for (const char* body : {R"({"ok":false})", R"({"ok":true})", R"([false])"}) {
        reply = body;
        EXPECT_TRUE(api::delete_invite_request(client, invite)) << body;
        EXPECT_TRUE(api::post_totp_confirm(client, {"123456"})) << body;
    }
    for (const char* body : {"{}", ""}) {
        reply = body;
        auto r = api::post_totp_confirm(client, {"123456"});
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().message(), "error decoding response body for url (" + server.base_url() + "/api/v1/account/totp/confirm)");
        // The cause is compared for `{}` alone, where the missing field is noticed at the closing
        // brace, column 2. The empty body is held just to the general decoding message.
        if (*body) {
            EXPECT_EQ(r.error().error().causes().at(0), "missing field `ok` at line 1 column 2");
        }
    }
}

TEST_F(ApiCall, PictureDownloadsAreCapped) {
    const Uuid user = Uuid::random();
    // The limit has to hold both for a reply sent as one body and for one written piece by piece,
    // where the size shows only as the bytes arrive.
    for (bool announced : {true, false}) {
        // The two sizes sit on either side of the boundary: exactly `kMaxPictureBytes` is
        // accepted, one byte more is refused.
        for (std::size_t size : {api::kMaxPictureBytes, api::kMaxPictureBytes + 1}) {
            const std::string bytes(size, 'p');
            if (announced) {
                server.on("GET", "/api/v1/users/" + user.text() + "/avatar",
                          [bytes](const auto&) { return kelmo::test::ServerResponse::text(bytes); });
            } else {
                server.on_stream("GET", "/api/v1/users/" + user.text() + "/avatar",
                                 // By value: the server may still be writing after the client gave up on
                                 // an oversized picture and this iteration's bytes are gone.
                                 [bytes](const auto&, kelmo::test::ResponseWriter& w) {
                                     w.start(200);
                                     // Written in steps of 65536 bytes; `substr` shortens the last
                                     // step to what is left.
                                     for (std::size_t at = 0; at < bytes.size(); at += 65536)
                                         w.write(std::string_view(bytes).substr(at, 65536));
                                     w.finish();
                                 });
            }
            auto r = api::get_avatar(client, user, 7);
            if (size == api::kMaxPictureBytes) {
                ASSERT_TRUE(r) << r.error().message();
                EXPECT_EQ(r->size(), size);
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().message(), "picture too large");
            }
        }
    }
    EXPECT_EQ(server.requests().back().target, "/api/v1/users/" + user.text() + "/avatar?v=7");
}

// A service that sends its head and then stalls is left at the call's
// deadline, for a reply as for a refusal.
TEST_F(ApiCall, AStalledBodyEndsAtTheDeadline) {
    for (int status : {200, 503}) {
        server.on_stream("GET", "/api/v1/server", [status](const auto&, kelmo::test::ResponseWriter& w) {
            w.start(status, {{"Content-Type", "application/json"}});
            // The JSON breaks off inside a string, so neither status ever has a complete body to
            // decode.
            w.write(R"({"error":"unavail)");
            while (!w.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        // The deadline is a fixed point in time, not a duration, so it is put on a copy and a new
        // one is computed for each status.
        ApiClient limited = client;
        const auto start = std::chrono::steady_clock::now();
        limited.deadline = start + std::chrono::milliseconds(300);
        auto r = api::get_server_info(limited);
        // The deadline is 300 ms; the 4 s bound leaves room for a slow machine and still fails if
        // the call waits on the stalled body.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << status;
        ASSERT_FALSE(r) << status;
        // With status 200 the body is the result, so losing it is a timeout. With 503 the head
        // already says that the service refused, so the status is reported even though the body
        // never completed.
        if (status == 200) {
            EXPECT_FALSE(r.error().server());
            EXPECT_NE(r.error().error().chain().find("timed out waiting for the vault service"), std::string::npos)
                << r.error().error().chain();
        } else {
            ASSERT_TRUE(r.error().server()) << r.error().message();
            EXPECT_EQ(r.error().server()->status, 503);
        }
    }
}

TEST(PictureAddress, Versions) {
    const Uuid user = *Uuid::parse("0B3E5C7A-1D2F-4A6B-8C9D-0E1F2A3B4C5D");
    const std::string base = "/api/v1/users/0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d/avatar?v=";
    // The id was parsed from upper-case text while the address is lower case, so the comparison
    // relies on the id's lower-case form. A leading plus sign is accepted in the version.
    EXPECT_EQ(*api::avatar_version(base + "+7", user), 7u);
    // This is 2^64 - 1, the largest version that fits. The list below holds the next number up,
    // which must be refused and not wrap to 0.
    EXPECT_EQ(*api::avatar_version(base + "18446744073709551615", user), 18446744073709551615ull);
    for (std::string bad : {"", "+", "-", "-1", "7x", "18446744073709551616"})
        EXPECT_FALSE(api::avatar_version(base + bad, user)) << bad;
    EXPECT_EQ(api::avatar_version("/api/v1/users/other/avatar?v=1", user).error().message(), "invalid picture URL");
}

TEST_F(ApiCall, TlsIsVerified) {
    server.on("GET", "/api/v1/server", [](const auto&) { return kelmo::test::ServerResponse::json("{}"); });
    // This client is created without the test CA, so the connection must fail before a reply is
    // read. The `{}` body would fail to decode anyway, which is why the exact message is compared:
    // it tells a failed connection from a bad reply.
    ApiClient stranger{server.base_url(), std::nullopt, std::make_shared<net::HttpClient>(*net::HttpClient::create())};
    auto r = api::get_server_info(stranger);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "error sending request for url (" + server.base_url() + "/api/v1/server)");
    EXPECT_TRUE(net::is_transport_failure(r.error().error()));
}

// Whole strings are compared, so key order matters as well as content. Optional values that are
// not set are written as null, not left out.
TEST(RequestBodies, ExactText) {
    const Uuid upper = *Uuid::parse("FFFFFFFF-1D2F-4A6B-8C9D-0E1F2A3B4C5D");
    const Uuid lower = *Uuid::parse("00000000-1d2f-4a6b-8c9d-0e1f2a3b4c5d");
    EXPECT_EQ(api::to_json(api::LoginRequest{"a@x", "QUJD", std::nullopt, "Kelmo on linux"}),
              R"({"email":"a@x","auth_key":"QUJD","totp":null,"device":"Kelmo on linux"})");
    EXPECT_EQ(api::to_json(api::IssueCertificateRequest{"ssh-ed25519 AAAA", "deploy", "web-1", std::nullopt}),
              R"({"public_key":"ssh-ed25519 AAAA","principal":"deploy","host":"web-1","ttl_secs":null})");
    api::PullRequest pull;
    EXPECT_EQ(api::to_json(pull), R"({"cursors":{},"limit":null})");
    // The larger id goes in first, yet the expected text lists the smaller one first: cursors are
    // written in id order, so equal requests give equal text.
    pull.cursors[upper] = 9;
    pull.cursors[lower] = 3;
    pull.limit = 500;
    EXPECT_EQ(api::to_json(pull), R"({"cursors":{"00000000-1d2f-4a6b-8c9d-0e1f2a3b4c5d":3,)"
                                  R"("ffffffff-1d2f-4a6b-8c9d-0e1f2a3b4c5d":9},"limit":500})");
    // `id` and `max_ttl_secs` are left unset and are written as the all-zero UUID and 0.
    api::AccessPolicy p;
    p.org_id = upper;
    p.name = "ops";
    p.roles = {OrgRole::Admin, OrgRole::ReadOnly};
    EXPECT_EQ(api::to_json(api::PolicyRequest{p}),
              R"({"policy":{"id":"00000000-0000-0000-0000-000000000000","org_id":"ffffffff-1d2f-4a6b-8c9d-0e1f2a3b4c5d",)"
              R"("name":"ops","roles":["admin","read_only"],"principals":[],"host_patterns":[],"max_ttl_secs":0}})");
    EXPECT_EQ(api::to_json(api::PushRequest{{api::ItemChange{lower, upper, ItemKind::PortForward, 4, 2, "Y3Q=", true}}}),
              R"({"changes":[{"id":"00000000-1d2f-4a6b-8c9d-0e1f2a3b4c5d","vault_id":"ffffffff-1d2f-4a6b-8c9d-0e1f2a3b4c5d",)"
              R"("kind":"port_forward","base_revision":4,"key_generation":2,"ciphertext":"Y3Q=","deleted":true}]})");
}

// The policy's id decides the call: the default all-zero id means it is new and is posted under
// its organisation, while another id is updated by PUT under the policy itself.
TEST_F(ApiCall, SavingAPolicyPicksCreateOrUpdate) {
    const std::string reply = R"({"id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d","org_id":"0b3e5c7a-1d2f-4a6b-8c9d-0e1f2a3b4c5d",)"
                              R"("name":"p","roles":[],"principals":[],"host_patterns":[],"max_ttl_secs":60})";
    server.on("POST", "/api/v1/orgs/*", [&](const auto&) { return kelmo::test::ServerResponse::json(reply); });
    server.on("PUT", "/api/v1/policies/*", [&](const auto&) { return kelmo::test::ServerResponse::json(reply); });
    api::AccessPolicy p;
    p.org_id = Uuid::random();
    ASSERT_TRUE(api::save_policy(client, p));
    EXPECT_EQ(server.requests().back().path, "/api/v1/orgs/" + p.org_id.text() + "/policies");
    p.id = Uuid::random();
    ASSERT_TRUE(api::save_policy(client, p));
    EXPECT_EQ(server.requests().back().method, "PUT");
    EXPECT_EQ(server.requests().back().path, "/api/v1/policies/" + p.id.text());
}

// A signed-in vault of the server under test, without a real sign-in.
class SessionRefresh : public ::testing::Test {
protected:
    // Builds the account locally, gives it the token `old` and the login key a refresh needs, and
    // saves it, which leaves the vault unlocked with a server session. The login route then counts
    // the attempt, runs the test's hook and last decides between refusal and the token `new`.
    void SetUp() override {
        auto v = Vault::open(dir.path(), VaultOptions{server.ca_pem()});
        ASSERT_TRUE(v) << v.error().chain();
        vault.emplace(std::move(*v));
        auto fresh = new_account_state(*vault, server.base_url(), "a@example.com", "A", "correct horse battery");
        ASSERT_TRUE(fresh) << fresh.error().chain();
        fresh->unlocked.body.session_token = "old";
        fresh->unlocked.auth_key = fresh->password_keys.auth_key;
        user_id = fresh->header.user_id;
        ASSERT_TRUE(vault->save(fresh->header, fresh->unlocked));
        server.on("POST", "/api/v1/auth/login", [this](const kelmo::test::ServerRequest&) {
            ++logins;
            if (during_login) during_login();
            if (refuse_login) return kelmo::test::ServerResponse::json(R"({"error":"invalid","message":"no"})", 401);
            return kelmo::test::ServerResponse::json(R"({"token":"new","expires_at":"2030-01-01T00:00:00Z","account":)" +
                                                     account_json() + "}");
        });
    }
    // Carries the `user_id` of the saved account, so the login answers for the account that is on
    // the device. `is_admin` and `avatar_url` are left out, as their defaults allow.
    std::string account_json() const {
        return R"({"user_id":")" + user_id.text() + R"(","email":"a@example.com","name":"A","totp_enabled":false,)"
               R"("kdf_salt":"","kdf":{"algorithm":"argon2id","memory_kib":65536,"iterations":3,"parallelism":4},)"
               R"("wrapped_user_key":"","recovery_wrapped_user_key":"","encrypted_private_keys":"",)"
               R"("public_keys":{"kem_x25519":"","kem_mlkem768":"","sig_ed25519":"","sig_mldsa65":""},)"
               R"("personal_vault_id":")" + user_id.text() + R"("})";
    }
    // The answer depends on the token, not on a call count: `Bearer new` gets `then_status`,
    // anything else, including no header, gets `first_status`. With (401, "unauthorized", 200) the
    // old token is refused and the repeat succeeds. The message carries the status, such as
    // `m401`, so a test can tell which refusal came through.
    void answer_state(int first_status, std::string first_code, int then_status) {
        // Captured by value because the handler outlives this call and its parameters.
        server.on("GET", "/api/v1/sync/state", [=](const kelmo::test::ServerRequest& r) {
            const bool fresh_token = r.headers.get("Authorization").value_or("") == "Bearer new";
            const int status = fresh_token ? then_status : first_status;
            if (status == 200) return kelmo::test::ServerResponse::json(R"({"ok":true})");
            return kelmo::test::ServerResponse::json(R"({"error":")" + (fresh_token ? std::string("unauthorized") : first_code) +
                                                         R"(","message":"m)" + std::to_string(status) + R"("})",
                                                     status);
        });
    }
    // The lambda may run twice, with a client holding the old token and then one holding the new,
    // so it must take its client from the argument and keep none of its own.
    Result<api::OkResponse> call() {
        return with_session_refresh(*vault, [](const ApiClient& c) {
            return api::read_json_reply<api::OkResponse>(c, "GET", "/sync/state");
        });
    }
    std::size_t state_calls() const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == "/api/v1/sync/state";
        return n;
    }

    kelmo::test::TestServer server;
    TempDir dir;
    // Optional because the vault is opened in `SetUp`. Declared after `dir`, it is destroyed
    // before the folder it works in.
    std::optional<Vault> vault;
    Uuid user_id;
    // Atomic because the login handler uses these on the server's thread while the test's thread
    // reads or sets them.
    std::atomic<int> logins{0};
    std::atomic<bool> refuse_login{false};
    // Runs on the server's thread while the refresh waits for the login's answer.
    std::function<void()> during_login;
};

TEST_F(SessionRefresh, OneSignInAndOneRepeatAfterUnauthorized) {
    answer_state(401, "unauthorized", 200);
    auto r = call();
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(logins.load(), 1);
    EXPECT_EQ(state_calls(), 2u);
    // Checks the vault itself, not just the result: the new token has to be stored, or the next
    // call would sign in again.
    EXPECT_EQ(*vault->server_session()->session_token, "new");
    const auto requests = server.requests();
    const auto login = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& q) { return q.path == "/api/v1/auth/login"; });
    ASSERT_NE(login, requests.end());
    EXPECT_NE(login->body.find(R"("totp":null,"device":"Kelmo on linux")"), std::string::npos);
    // The expired token must not go out with the login request.
    EXPECT_FALSE(login->headers.contains("Authorization"));
}

// The state is checked again when the new token is stored: a vault locked or
// signed out while the login was on the wire writes nothing.
TEST_F(SessionRefresh, AStateThatChangedDuringTheLoginIsNotWritten) {
    answer_state(401, "unauthorized", 200);
    const std::string before = test::slurp(dir.path() / "vault.json");
    // The hook locks the vault while `call()` is still waiting for the login's answer, so this
    // finishes only if the refresh does not hold the vault's state during the request.
    during_login = [this] { vault->lock(); };
    auto locked = call();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), "vault is locked");
    EXPECT_EQ(test::slurp(dir.path() / "vault.json"), before);
    // Only the first request was made: without a stored token there is no repeat.
    EXPECT_EQ(state_calls(), 1u);

    // Unlocking must also bring back the login key. Without it the refresh would stop before the
    // login, the hook would not run and the error would be the expired-session one.
    ASSERT_TRUE(vault->unlock_blocking("correct horse battery"));
    during_login = [this] { ASSERT_TRUE(vault->sign_out_blocking()); };
    auto gone = call();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "no account on this device");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.json"));
}

TEST_F(SessionRefresh, TheRepeatIsFinal) {
    answer_state(401, "unauthorized", 401);
    auto r = call();
    ASSERT_FALSE(r);
    // The second refusal is passed on as the service worded it. It starts no second login and is
    // not turned into the expired-session message.
    EXPECT_EQ(r.error().message(), "m401");
    EXPECT_EQ(logins.load(), 1);
    EXPECT_EQ(state_calls(), 2u);
}

TEST_F(SessionRefresh, OtherRefusalsAreNotRetried) {
    // A refresh needs both status 401 and code `unauthorized`. Each pair gets one of the two
    // right, so a check of the status alone or the code alone would sign in here and raise the
    // count.
    for (auto [status, code] : {std::pair{401, "totp_required"}, std::pair{403, "unauthorized"}}) {
        answer_state(status, code, 200);
        auto r = call();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "m" + std::to_string(status));
    }
    EXPECT_EQ(logins.load(), 0);
}

TEST_F(SessionRefresh, ARefusedSignInEndsTheSession) {
    refuse_login = true;
    answer_state(401, "unauthorized", 200);
    auto r = call();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "your session expired; sign in again");
    EXPECT_EQ(r.error().chain(), "your session expired; sign in again: no") << "the service's refusal is the cause";
    // With the sign-in refused there is no new token, so the original request is not repeated.
    EXPECT_EQ(state_calls(), 1u);
}

// Without the login key in memory (a local account has none) there is nothing
// to sign in with: the session has simply expired, and nothing goes out.
TEST_F(SessionRefresh, WithoutALoginKeyNothingIsSent) {
    // Removes the key in memory and leaves the session token, so the first request still goes out,
    // is refused with 401 and the refresh then has nothing to sign in with.
    vault->with_state([](VaultState& st) { st.unlocked->auth_key.reset(); });
    answer_state(401, "unauthorized", 200);
    auto r = call();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "your session expired; sign in again");
    EXPECT_EQ(logins.load(), 0);
    EXPECT_EQ(state_calls(), 1u);

    TempDir local_dir;
    Vault local = *Vault::open(local_dir.path());
    ASSERT_TRUE(local.create_local_account_blocking("L", "l@example.com", "correct horse battery"));
    // Calls the refresh directly, since a local account has no service request that could be
    // refused first.
    EXPECT_EQ(refresh_session(local).error().chain(), "your session expired; sign in again");
    EXPECT_EQ(logins.load(), 0);
}

TEST_F(SessionRefresh, WithoutATokenNoAuthorizationGoesOut) {
    vault->with_state([](VaultState& st) { st.unlocked->body.session_token.reset(); });
    // Without a token the first status applies, and at 200 the error code is not used. The call
    // must go through without a header and not be stopped for lack of a token.
    answer_state(200, "", 200);
    ASSERT_TRUE(call());
    EXPECT_FALSE(server.requests().back().headers.contains("Authorization"));
}

}  // namespace
}  // namespace kelmo::vault
