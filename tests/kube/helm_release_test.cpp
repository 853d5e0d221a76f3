/*
 * Packs release records into Secret payloads, unpacks them again, and turns lists of such Secrets
 * into table rows, checking the result at each stage. record() builds the release JSON,
 * payload_of() encodes it, and secret() wraps that payload in the shape the row builder reads. The
 * payload tests call the encoder and decoder directly, while the row tests go through the wrapped
 * Secrets. The helpers share no state, so the tests can run in any order.
 */
#include "kube/helm_release.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "kube/helm_rows.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Dereferences the encoder's result unchecked, so pass only records that encode.
std::string payload_of(const Json& record) { return *encode_release_payload(record); }

// A release Secret as the API lists it: data values base64-encoded once more.
Json secret(const Json& record, std::optional<std::string> uid = std::nullopt, const char* ns = "default") {
    Json s = {{"metadata", {{"name", "sh.helm.release.v1.x"}, {"namespace", ns}}},
              {"type", "helm.sh/release.v1"},
              {"data", {{"release", core::base64_encode(payload_of(record))}}}};
    // Without a uid the row's id is put together from the release instead, as in
    // "helm-prod-api-v1" below.
    if (uid) s["metadata"]["uid"] = *uid;
    return s;
}

// This namespace goes into the record and is separate from the Secret's own, which secret() sets.
Json record(const char* name, int version, const char* ns = "default") {
    return Json{{"name", name},
                {"namespace", ns},
                {"version", version},
                {"info", {{"status", "deployed"}, {"last_deployed", "2026-01-01T00:00:00Z"}, {"description", "Upgrade complete"}}},
                {"chart", {{"metadata", {{"name", "nginx"}, {"version", "1.2.3"}, {"appVersion", "1.25"}}}}}};
}

TEST(HelmPayload, RoundTripsWithAndWithoutGzip) {
    Json r = record("web", 3);
    std::string payload = payload_of(r);
    auto gz = core::base64_decode(payload);
    ASSERT_TRUE(gz.ok());
    const std::vector<std::uint8_t> header(gz->begin(), gz->begin() + 10);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 255}));
    EXPECT_EQ(decode_release_payload(payload), std::optional<Json>(r));
    // White space is dropped at both ends of the payload only: the newline put after the eighth
    // character further down makes the decoder refuse the text.
    EXPECT_EQ(decode_release_payload(payload + "\n"), std::optional<Json>(r));
    EXPECT_EQ(decode_release_payload("\u3000" + payload + "\u00a0\r\n"), std::optional<Json>(r)) << "Unicode white space";
    // Base64 of plain JSON, with no gzip layer, decodes as well.
    EXPECT_EQ(decode_release_payload(core::base64_encode(std::string_view(r.dump()))), std::optional<Json>(r));
    EXPECT_FALSE(decode_release_payload(payload.substr(0, 8) + "\n" + payload.substr(8)).has_value());
    // A stream that inflates past the cap is refused rather than held in memory.
    std::string zeros(kMaxReleaseRecordBytes + 1024, ' ');
    auto bomb = gzip_compress(zeros);
    ASSERT_TRUE(bomb.ok());
    EXPECT_FALSE(decode_release_payload(core::base64_encode(std::string_view(*bomb))).has_value());
}

TEST(HelmPayload, StorageSecret) {
    Json r = record("web", -2);
    r["labels"] = {{"owner", "someone"}, {"team", "a"}, {"n", 1}};
    auto s = release_secret(r, {{"name", "other"}, {"modifiedAt", "17"}});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ((*s)["metadata"]["name"], "sh.helm.release.v1.web.v-2");
    // The record's own labels give way to the computed ones: "someone" becomes "helm", and the
    // extra label "other" becomes "web". The number under "n" is dropped because it is no string,
    // while "team" and "modifiedAt" pass through. Keys come out sorted.
    EXPECT_EQ((*s)["metadata"]["labels"].dump(),
              R"({"modifiedAt":"17","name":"web","owner":"helm","status":"deployed","team":"a","version":"-2"})");
    Json no_info = {{"name", "web"}, {"version", 0}};
    EXPECT_EQ((*release_secret(no_info, {}))["metadata"]["labels"]["status"], "unknown");
    // The version is ill-typed here too, so this also fixes the order of the checks: name first.
    EXPECT_EQ(release_secret(Json{{"version", "1"}}, {}).error().message(), "release has no name");
    EXPECT_EQ(release_secret(Json{{"name", "web"}, {"version", "1"}}, {}).error().message(), "release has no version");
    EXPECT_EQ(release_secret(Json{{"name", "web"}, {"version", 1.5}}, {}).error().message(), "release has no version");
    auto text = now_rfc3339();
    // 19 characters of date and time, a point with nine digits, and a six-character numeric offset
    // make 35; a "Z" ending would be shorter.
    EXPECT_EQ(text.size(), 35u) << text;
    EXPECT_NE(text.find('.'), std::string::npos);
}

TEST(HelmRows, HighestRevisionPerReleaseInNamespaceOrder) {
    std::vector<Json> secrets = {secret(record("web", 3), "u3"), secret(record("web", 5), "u5"), secret(record("web", 4), "u4"),
                                 secret(record("web", 5), "dup"), secret(record("api", 1, "prod"), std::nullopt, "prod"),
                                 secret(record("api", 2, "a-ns"))};
    Json wrong_type = secret(record("x", 1));
    wrong_type["type"] = "Opaque";
    secrets.push_back(wrong_type);
    Json bad_version = record("y", 1);
    bad_version["version"] = "1";
    secrets.push_back(secret(bad_version));
    // Eight Secrets leave three rows. For "web" revision 5 wins though 4 comes later, and of the
    // two Secrets at revision 5 the first listed is kept. The wrong type and the string version
    // are skipped.
    auto rows = helm_release_rows(secrets);
    ASSERT_EQ(rows.size(), 3u);
    // The row takes the record's namespace: the Secret around this one says "default".
    EXPECT_EQ(rows[0].ns, std::optional<std::string>("a-ns"));
    EXPECT_EQ(rows[1].ns, std::optional<std::string>("default"));
    EXPECT_EQ(rows[1].id, "u5");
    // The age depends on the clock, so the row's own value stands in for it.
    EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"nginx-1.2.3", "1.25", "5", "deployed", rows[1].age}));
    EXPECT_EQ(rows[2].id, "helm-prod-api-v1");

    Json bare = {{"name", "z"}};
    auto one = helm_release_rows({secret(bare)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].status, "unknown");
    // A missing version reads as 1, unlike the ill-typed one above, which loses its row.
    EXPECT_EQ(one[0].cells, (std::vector<std::string>{"\u2014", "\u2014", "1", "unknown", "\u2014"}));
    Json empty_version = {{"name", "z"}, {"chart", {{"metadata", {{"name", "nginx"}, {"version", ""}}}}}};
    EXPECT_EQ(helm_release_rows({secret(empty_version)})[0].cells[0], "nginx-");
}

}  // namespace
}  // namespace kelmo::kube
