/*
 * These tests pin the age text and the generic row made from an object of a catalogue type. Ages
 * are checked against a fixed time, while rows take the real clock, so there only the unit of the
 * age is tested. The row tests go from a full object to an empty one and to a value that is no
 * object, which shows what stands in for each missing field. Status has its own table, since
 * several parts of an object compete for it.
 */
#include <gtest/gtest.h>

#include "kube/catalog/age_text.h"
#include "kube/catalog/object_rows.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

TEST(AgeText, Boundaries) {
    // The optional is read without a check, so the literal must stay a valid time.
    const core::UtcTime now = *core::parse_rfc3339("2026-06-01T12:00:00Z");
    struct Case {
        nanoseconds ago;
        std::string want;
    };
    // Each unit rounds down: 3599s is 59 whole minutes, and 90 days with 23 hours stay "90d". Days
    // are the largest unit, so 400 days do not become a year. A creation time in the future shows
    // "0s".
    const Case cases[] = {
        {0s, "0s"},          {1900ms, "1s"}, {59s, "59s"},   {60s, "1m"},          {3599s, "59m"},
        {3600s, "1h"},       {86399s, "23h"}, {86400s, "1d"}, {90 * 24h + 23h, "90d"}, {400 * 24h, "400d"},
        {-30s, "0s"},
    };
    for (const auto& c : cases) EXPECT_EQ(age_text(now - c.ago, now).text, c.want) << c.ago.count();
    // The key is the creation time itself, whatever the clock says.
    EXPECT_EQ(age_text(now + 30s, now).created, age_text(now + 30s, now + 100h).created);
    // The fraction is cut: 0.75 seconds past the start of 2024 gives the whole second 1704067200.
    EXPECT_EQ(age_text(*core::parse_rfc3339("2024-01-01T00:00:00.750Z"), now).created, 1704067200);
    // Half a second before 1970 rounds down to -1; rounding toward zero would give 0, the value
    // used for an unknown time.
    EXPECT_EQ(age_text(*core::parse_rfc3339("1969-12-31T23:59:59.5Z"), now).created, -1);
    const auto none = age_text(std::nullopt, now);
    // An unknown time shows a dash, and its key is 0.
    EXPECT_EQ(none.text, "\u2014");
    EXPECT_EQ(none.created, 0);
}

ApiResourceEntry certificates() {
    return make_catalogue_entry("cert-manager.io", "v1", "Certificate", "certificates", {"cert"}, true);
}

// No cells are passed, because the status is read from the object and not from table columns.
std::string status_of(const char* json) {
    auto row = resource_row_from_object(certificates(), Json::parse(json), {});
    return row.status;
}

TEST(ObjectRows, StatusSummary) {
    struct Case {
        const char* json;
        std::string want;
    };
    // A string phase wins even when empty, so the second of those rows gives "". A phase of
    // another type is skipped and health is read. Among conditions, Ready beats Available though
    // it is listed later; False puts "Not" before the type, and a status other than True or False
    // gives "Unknown". Progressing alone says nothing, which leaves "Active".
    const Case cases[] = {
        {R"({"status":{"conditions":[{"type":"Ready","status":"False"}]}})", "NotReady"},
        {R"({"status":{"conditions":[{"type":"Issuing","status":"False"},{"type":"Ready","status":"True"}]}})", "Ready"},
        {R"({"status":{"phase":"Bound","conditions":[{"type":"Ready","status":"False"}]}})", "Bound"},
        {R"({"status":{"phase":"","health":{"status":"Healthy"}}})", ""},
        {R"({"status":{"health":{"status":"Healthy"}}})", "Healthy"},
        {R"({"status":{"phase":3,"health":{"status":"Degraded"}}})", "Degraded"},
        {R"({"status":{"conditions":[{"type":"Available","status":"False"},{"type":"Progressing","status":"True"}]}})", "NotAvailable"},
        {R"({"status":{"conditions":[{"type":"Progressing","status":"True"}]}})", "Active"},
        {R"({"status":{"conditions":[{"type":"Ready","status":"unknown"}]}})", "Unknown"},
        {R"({"status":{"conditions":[{"type":"Synced","status":"True"},{"type":"Established","status":"False"}]}})", "NotEstablished"},
        {R"({"status":{"conditions":[{"type":"Available","status":"True"},{"type":"Ready","status":"True"}]}})", "Ready"},
        {R"({"status":{"conditions":"not a list"}})", "Active"},
        {R"({})", "Active"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_of(c.json), c.want) << c.json;
}

TEST(ObjectRows, GenericRowFields) {
    auto row = resource_row_from_object(certificates(), Json::parse(R"({
        "apiVersion": "v1beta1",
        "metadata": {"name": "web-tls", "namespace": "prod", "uid": "u-1",
                     "creationTimestamp": "2024-01-01T00:00:00Z",
                     "labels": {"app": "web", "replicas": 3},
                     "annotations": {"note": "x"},
                     "ownerReferences": [{"kind": "Ingress", "name": "web"}, {"kind": "Other", "name": "x"}]},
        "status": {"conditions": [{"type": "Ready", "status": "True", "reason": "Issued", "message": "ok"}, 7]}
    })"), {"True", "web-tls-secret"});
    EXPECT_EQ(row.kind, ResourceKind::Dynamic);
    // The uid serves as the id when there is one; the bare object below shows the made-up form.
    EXPECT_EQ(row.id, "u-1");
    EXPECT_EQ(row.name, "web-tls");
    EXPECT_EQ(row.ns, std::optional<std::string>("prod"));
    EXPECT_EQ(row.summary, "Certificate");
    EXPECT_EQ(row.created, 1704067200);
    // The age is counted from today, so a fixed number of days would fail tomorrow.
    EXPECT_TRUE(row.age.ends_with("d"));
    // A label that isn't a string keeps its key and gets an empty value, so the user still sees
    // that it exists.
    EXPECT_EQ(row.labels, (TextPairs{{"app", "web"}, {"replicas", ""}}));
    EXPECT_EQ(row.annotations, (TextPairs{{"note", "x"}}));
    // Only the first owner is shown.
    EXPECT_EQ(row.owner, std::optional<std::string>("Ingress/web"));
    ASSERT_EQ(row.conditions.size(), 2u);
    EXPECT_EQ(row.conditions[0], (ConditionInfo{"Ready", "True", "Issued", "ok"}));
    // The bare 7 becomes an empty condition instead of being dropped, so positions match the
    // object's list.
    EXPECT_EQ(row.conditions[1], ConditionInfo{});
    EXPECT_EQ(row.cells, (std::vector<std::string>{"True", "web-tls-secret"}));
    // An existing apiVersion stays; a missing kind is appended after the existing keys.
    EXPECT_EQ(row.object["apiVersion"], "v1beta1");
    // This JSON type keeps insertion order, so the last key is the one added last.
    EXPECT_EQ(std::prev(row.object->end()).key(), "kind");
    EXPECT_EQ(row.object["kind"], "Certificate");

    auto bare = resource_row_from_object(certificates(), Json::object(), {});
    EXPECT_EQ(bare.name, "unnamed");
    EXPECT_FALSE(bare.ns.has_value());
    EXPECT_EQ(bare.age, "\u2014");
    EXPECT_EQ(bare.created, 0);
    // The id is joined from plural, group, namespace and name; the empty namespace leaves two
    // hyphens in a row.
    EXPECT_EQ(bare.id, "dyn-certificates.cert-manager.io--unnamed");
    // Both type fields are filled in from the catalogue entry when the object lacks them.
    EXPECT_EQ(bare.object, Json::parse(R"({"apiVersion":"cert-manager.io/v1","kind":"Certificate"})"));
    EXPECT_FALSE(bare.owner.has_value());

    auto core = make_catalogue_entry("", "v1", "LimitRange", "limitranges", {}, true);
    auto lr = resource_row_from_object(core, Json::parse(R"({"metadata":{"name":"l","namespace":"a",
        "creationTimestamp":"yesterday","ownerReferences":[{"name":5}]}})"), {});
    // The core group is empty, so no dot follows the plural.
    EXPECT_EQ(lr.id, "dyn-limitranges-a-l");
    // A time that can't be parsed is treated like a missing one.
    EXPECT_EQ(lr.age, "\u2014");
    EXPECT_EQ(lr.created, 0);
    // An owner entry without a usable kind or name still counts as an owner, with both sides of
    // the slash empty.
    EXPECT_EQ(lr.owner, std::optional<std::string>("/"));
    EXPECT_EQ(lr.object["apiVersion"], "v1");

    // A value that is no object is kept as it is.
    auto odd = resource_row_from_object(core, Json::array({1}), {});
    // No type fields are added here, since an array has no keys to hold them.
    EXPECT_EQ(odd.object, Json::array({1}));
    EXPECT_EQ(odd.name, "unnamed");
}

}  // namespace
}  // namespace kelmo::kube
