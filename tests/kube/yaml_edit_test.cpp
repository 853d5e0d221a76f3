// YAML edits on the cluster: the editable text, the checks before anything
// is sent, and the PUT replacement against the test API server (beside
// kubectl replace where it is installed).
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <fmt/format.h>

#include "action_fixture.h"
#include "core/task.h"
#include "kube/actions/yaml_edit.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// The starting state on the test server. Spec and status both hold a count of 2, so a test that
// changes the spec can tell whether the status was touched.
constexpr const char* kWeb = R"(
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop, labels: {app: web}}
spec: {replicas: 2}
status: {readyReplicas: 2}
)";

// Turns either result into text, so accepted and refused inputs fit in one table. "(valid)" cannot
// be confused with the messages expected there.
std::string error_of(const ValidateResult& r) {
    const auto* e = std::get_if<ApplyError>(&r);
    return e ? e->message : "(valid)";
}

// Refused: the views that are no API kind, and events; every kind with API
// coordinates is edited, Argo CD Applications included.
TEST(YamlEdit, EditableKinds) {
    const std::set<std::uint8_t> refused = {0, 3, 26, 29, 30, 31, 32, 33, 34, 35, 255};
    // The counter is wider than a byte on purpose: a std::uint8_t would wrap from 255 to 0 and the
    // loop would never end. Bytes that map to no kind are skipped, so each kind that exists must
    // be either in the set or editable.
    for (unsigned byte = 0; byte <= 255; ++byte) {
        const auto kind = kind_from_byte(static_cast<std::uint8_t>(byte));
        if (!kind) continue;
        EXPECT_EQ(kind_can_be_edited(*kind), !refused.contains(static_cast<std::uint8_t>(byte))) << view_title(*kind);
    }
}

TEST(YamlEdit, TextAndValidation) {
    const auto object = Json::parse(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"c","managedFields":[{}],
        "uid":"u"},"data":{"a":"1"},"status":{"x":1}})");
    // Status and managedFields are gone, while uid stays. The value '1' keeps its quotes because a
    // plain 1 would be read back as a number, which config map data does not accept.
    EXPECT_EQ(edit_yaml_text(object), "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c\n  uid: u\ndata:\n  a: '1'\n");
    // A removed key that is not last takes the last key in its place.
    const auto early = Json::parse(R"({"kind":"X","status":{},"metadata":{"managedFields":[],"name":"a","uid":"u"},"data":1})");
    // At the top level "data" moves into the slot of "status", and inside metadata "uid" moves
    // into that of "managedFields", ahead of "name".
    EXPECT_EQ(edit_yaml_text(early), "kind: X\ndata: 1\nmetadata:\n  uid: u\n  name: a\n");

    // The object the editor was opened on. Cases with std::nullopt skip this comparison and test
    // the text alone.
    const EditIdentity web{"apps/v1", "Deployment", "web", "shop"};
    // Checks run from syntax to shape to identity. A name of 7 is a number and counts as missing.
    // A text without a namespace passes even though "shop" is expected; only a different namespace
    // is refused. Broken YAML in a second document is reported as a syntax error, not as a count
    // of two.
    struct Case {
        std::string text;
        std::optional<EditIdentity> expected;
        std::string message;
    } cases[] = {
        {"a: [1", std::nullopt, "YAML: "},
        {"- a\n- b\n", std::nullopt, "YAML must be a single object"},
        {"kind: X\nmetadata: {name: a}\n", std::nullopt, "apiVersion is missing"},
        {"apiVersion: v1\nmetadata: {name: a}\n", std::nullopt, "kind is missing"},
        {"apiVersion: v1\nkind: X\nmetadata: {name: 7}\n", std::nullopt, "metadata.name is missing"},
        {"apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: api}\n", web,
         "Kind and name can't change while editing (expected Deployment web)"},
        {"apiVersion: apps/v1\nkind: StatefulSet\nmetadata: {name: web}\n", web,
         "Kind and name can't change while editing (expected Deployment web)"},
        {"apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: prod}\n", web,
         "Namespace can't change while editing"},
        {"apiVersion: apps/v2\nkind: Deployment\nmetadata: {name: web}\n", web, "(valid)"},  // apiVersion is not compared
        // A second document is refused; empty ones around the object are not.
        {"apiVersion: v1\nkind: X\nmetadata: {name: a}\n---\napiVersion: v1\nkind: X\nmetadata: {name: b}\n",
         std::nullopt, "YAML must be a single document (this text holds 2)"},
        {"apiVersion: v1\nkind: X\nmetadata: {name: a}\n---\nextra\n", std::nullopt,
         "YAML must be a single document (this text holds 2)"},
        {"apiVersion: v1\nkind: X\nmetadata: {name: a}\n---\nb: [1\n", std::nullopt, "YAML: "},
        {"---\napiVersion: v1\nkind: X\nmetadata: {name: a}\n---\n", std::nullopt, "(valid)"},
        {"---\n---\napiVersion: v1\nkind: X\nmetadata: {name: a}\n...\n", std::nullopt, "(valid)"},
        {"---\n---\n", std::nullopt, "YAML must be a single object"},
    };
    for (const auto& c : cases) {
        const auto got = error_of(validate_edit(c.text, c.expected));
        // Only the start is compared, because the words after "YAML: " come from the parser.
        EXPECT_TRUE(got.starts_with(c.message)) << c.text << " -> " << got;
    }
}

using YamlReplace = ActionServerTest;

// Follows one object through a whole editing session: fetch, replace unchanged, replace with an
// edit, then replace again with the outdated text. The order matters, as each step relies on the
// version the server reached in the step before.
TEST_F(YamlReplace, FetchAndReplace) {
    api_.load(kWeb);
    auto text = core::block_on(fetch_edit_yaml(context_, "shop", "web", ResourceKind::Deployments, false, Json()));
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_TRUE(text->starts_with("apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n")) << *text;
    EXPECT_EQ(text->find("status"), std::string::npos);
    auto valid = validate_edit(*text, std::nullopt);
    // The identity is read from the fetched text itself and then serves as the expected one for
    // every later edit of this deployment.
    const auto identity = std::get<ValidatedEdit>(valid).identity;

    // Text without changes is still sent once, and the outcome reports that nothing changed.
    auto same = core::block_on(replace_object(context_, *text, identity, false));
    EXPECT_EQ(std::get<ApplyOutcome>(same), ApplyOutcome::Unchanged);
    const auto puts = api_.requests_to("PUT", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(puts.size(), 1u);
    // requests_to matches on the path alone, so the query with the field manager has to be checked
    // separately.
    EXPECT_EQ(puts[0].target, "/apis/apps/v1/namespaces/shop/deployments/web?fieldManager=kelmo-ide");

    std::string edited = *text;
    // 11 is the length of "replicas: 2". The search finds the spec's count, as the status has been
    // removed from the text; if it found nothing, replace would throw.
    edited.replace(edited.find("replicas: 2"), 11, "replicas: 5");
    auto applied = core::block_on(replace_object(context_, edited, identity, false));
    EXPECT_EQ(std::get<ApplyOutcome>(applied), ApplyOutcome::Applied);
    const auto live = *api_.object("apps/v1", "Deployment", "shop", "web");
    EXPECT_EQ(live["spec"]["replicas"], 5);
    // The edited text has no status, and a PUT that took this literally would erase it.
    EXPECT_EQ(live["status"]["readyReplicas"], 2) << "the status stays the server's";

    // The text was fetched before the applied write, so its version no longer matches the live
    // one. The server refuses it, which keeps an edit from silently overwriting a newer change.
    auto stale = core::block_on(replace_object(context_, edited, identity, false));  // the old resourceVersion
    ASSERT_TRUE(std::holds_alternative<ApplyError>(stale));
    EXPECT_EQ(std::get<ApplyError>(stale).kind, ApplyErrorKind::Conflict);
    EXPECT_NE(std::get<ApplyError>(stale).message.find("the object has been modified"), std::string::npos);

    // Empties the log so that the checks for "no requests" below cover only the calls after this
    // point.
    api_.clear_log();
    auto renamed = core::block_on(replace_object(context_, "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: api}\n",
                                                 identity, false));
    EXPECT_EQ(std::get<ApplyError>(renamed).message, "Kind and name can't change while editing (expected Deployment web)");
    EXPECT_TRUE(api_.requests().empty()) << "nothing is sent for a refused text";
    std::string two = edited;
    // The count 7 is a marker: if the first document were sent and accepted, the live object would
    // show 7 instead of the 5 checked below.
    two.replace(two.find("replicas: 5"), 11, "replicas: 7");
    // The edited text ends with a newline, so the separator starts on its own line and really
    // opens a second document.
    auto doubled = core::block_on(replace_object(
        context_, two + "---\napiVersion: v1\nkind: ConfigMap\nmetadata: {name: extra, namespace: shop}\n", identity, false));
    ASSERT_TRUE(std::holds_alternative<ApplyError>(doubled));
    EXPECT_EQ(std::get<ApplyError>(doubled), (ApplyError{ApplyErrorKind::Invalid, "YAML must be a single document (this text holds 2)"}));
    EXPECT_TRUE(api_.requests().empty()) << "not even the first document is sent";
    EXPECT_EQ((*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]["replicas"], 5);
    // In demo mode the text is validated and nothing more, so a context that does not exist does
    // no harm.
    auto demo = core::block_on(replace_object("nowhere", edited, identity, true));
    EXPECT_EQ(std::get<ApplyOutcome>(demo), ApplyOutcome::DemoValidated);

    // Without a namespace and without an expected identity: "default".
    api_.load("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, namespace: default}\ndata: {a: '1'}\n");
    // The text carries no resourceVersion, and the replacement is accepted without one.
    auto bare = core::block_on(replace_object(context_, "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, extra: 1}\ndata: {a: '2'}\n",
                                              std::nullopt, false));
    EXPECT_EQ(std::get<ApplyOutcome>(bare), ApplyOutcome::Applied);
    const auto put = api_.requests_to("PUT", "/api/v1/namespaces/default/configmaps/c");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_FALSE(Json::parse(put[0].body)["metadata"].contains("extra")) << "unknown metadata keys are dropped";

    // Widget passes the checks on the text, as these look only at form. It fails when the kind is
    // looked up, hence Other and not Invalid.
    auto unknown = core::block_on(replace_object(context_, "apiVersion: v1\nkind: Widget\nmetadata: {name: w}\n",
                                                 std::nullopt, false));
    EXPECT_EQ(std::get<ApplyError>(unknown).kind, ApplyErrorKind::Other);
    // The kind is refused with its view title in the message, the same rule that
    // kind_can_be_edited reports.
    auto helm = core::block_on(fetch_edit_yaml(context_, "shop", "r", ResourceKind::HelmReleases, false, Json()));
    EXPECT_EQ(helm.error().message(), "Helm Releases can't be edited");
    // In demo mode the text is made from the object passed in, with the same keys removed, and the
    // context is not used.
    auto demo_text = core::block_on(fetch_edit_yaml("nowhere", "shop", "web", ResourceKind::Deployments, true,
                                                    Json::parse(R"({"kind":"Deployment","status":{}})")));
    EXPECT_EQ(*demo_text, "kind: Deployment\n");
}

// Each case breaks one metadata field and expects the exact path of the fault, with a list index
// where there is one. The checks happen locally, so the user gets a precise message before any
// write.
TEST_F(YamlReplace, RefusesMetadataOfTheWrongTypeAndSendsNothing) {
    api_.load("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, namespace: default}\n");
    // Leaves the metadata map open, so that a case can add its fields before the closing brace is
    // appended.
    const std::string head = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, namespace: default, ";
    // YAML decides the types here. An unquoted 1 is an integer and no label value, 1.5 is no
    // integer, and "yes-ish" is a plain string rather than a boolean.
    const struct {
        std::string fields;
        std::string message;
    } cases[] = {
        {"labels: {tier: 1}", "metadata.labels: expected a map of strings"},
        {"annotations: [a]", "metadata.annotations: expected a map of strings"},
        {"generation: x", "metadata.generation: expected an integer"},
        {"deletionGracePeriodSeconds: 1.5", "metadata.deletionGracePeriodSeconds: expected an integer"},
        {"resourceVersion: {a: 1}", "metadata.resourceVersion: expected a string"},
        {"uid: [1]", "metadata.uid: expected a string"},
        {"finalizers: [a, 2]", "metadata.finalizers: expected a list of strings"},
        {"ownerReferences: [x]", "metadata.ownerReferences: expected a list of objects"},
        {"ownerReferences: [{apiVersion: v1, kind: Pod, name: p}]", "metadata.ownerReferences[0].uid: missing field"},
        {"ownerReferences: [{apiVersion: v1, kind: Pod, name: p, uid: u, controller: yes-ish}]",
         "metadata.ownerReferences[0].controller: expected a boolean"},
        {"managedFields: [{manager: 3}]", "metadata.managedFields[0].manager: expected a string"},
        {"managedFields: [{fieldsV1: 1}]", "metadata.managedFields[0].fieldsV1: expected an object"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a PUT left over from an earlier one cannot be blamed on this
        // one.
        api_.clear_log();
        const auto text = head + c.fields + "}\ndata: {a: '2'}\n";
        auto r = core::block_on(replace_object(context_, text, std::nullopt, false));
        ASSERT_TRUE(std::holds_alternative<ApplyError>(r)) << c.fields;
        EXPECT_EQ(std::get<ApplyError>(r), (ApplyError{ApplyErrorKind::Invalid, c.message})) << c.fields;
        EXPECT_TRUE(api_.requests_to("PUT", "/api/v1/namespaces/default/configmaps/c").empty()) << c.fields;
    }
    // Well-typed fields, and nulls, still go through.
    auto fine = core::block_on(replace_object(
        context_, head + "labels: {tier: '1'}, generation: 3, finalizers: null, ownerReferences: [{apiVersion: v1, kind: Pod, "
                         "name: p, uid: u, controller: true}]}\ndata: {a: '2'}\n",
        std::nullopt, false));
    // The quoted '1' is a string and therefore a valid label, and a null field is treated like one
    // that was not given.
    EXPECT_EQ(std::get<ApplyOutcome>(fine), ApplyOutcome::Applied);
}

// The apiVersion becomes part of the URL, as in /apis/apps/v1/namespaces/shop/deployments/web, so
// it must be a plain group and version. A "?" would turn the rest of the path into a query, a "#"
// would cut it off, and extra segments or ".." would point to another resource.
TEST_F(YamlReplace, ApiVersionCannotReshapeTheRequestPath) {
    api_.load(kWeb);
    for (const std::string api_version :
         {"apps/v1?x=", "apps/v1/namespaces/kube-system", "apps#/v1", "../api/v1", "apps/..", "Apps/v1", "apps/", "-a/v1"}) {
        api_.clear_log();
        // Doubled braces are literal braces for fmt. The single quotes make YAML take the value as
        // a string, exactly as listed.
        const auto text = fmt::format("apiVersion: '{}'\nkind: Deployment\nmetadata: {{name: web, namespace: shop}}\n",
                                      api_version);
        auto r = core::block_on(replace_object(context_, text, std::nullopt, false));
        ASSERT_TRUE(std::holds_alternative<ApplyError>(r)) << api_version;
        EXPECT_EQ(std::get<ApplyError>(r),
                  (ApplyError{ApplyErrorKind::Invalid,
                              "apiVersion \"" + api_version + "\" is not a group/version such as apps/v1"}));
        // Stricter than checking for PUTs alone: not even a lookup may go out, because that URL
        // would also contain the value.
        EXPECT_TRUE(api_.requests().empty()) << api_version;
    }
    EXPECT_EQ((*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]["replicas"], 2);
    // Dots inside a group are normal and must pass. The single GET shows that the request reached
    // the lookup, where the unknown kind then fails.
    auto dotted = core::block_on(replace_object(
        context_, "apiVersion: networking.k8s.io/v1\nkind: Widget\nmetadata: {name: w}\n", std::nullopt, false));
    EXPECT_EQ(std::get<ApplyError>(dotted).kind, ApplyErrorKind::Other) << "a dotted group is asked for";
    EXPECT_EQ(api_.requests_to("GET", "/apis/networking.k8s.io/v1").size(), 1u);
}

// Runs the same edit through kubectl on one server and through replace_object on another, then
// compares the results. Both servers are loaded with the same object, so the text fetched from one
// carries a version the other accepts as well.
TEST_F(YamlReplace, SameAnswersAsKubectlReplace) {
    test::KubeApiServer twin;
    twin.load(kWeb);
    api_.load(kWeb);
    auto text = core::block_on(fetch_edit_yaml(context_, "shop", "web", ResourceKind::Deployments, false, Json()));
    ASSERT_TRUE(text);
    std::string edited = *text;
    edited.replace(edited.find("replicas: 2"), 11, "replicas: 3");
    {
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before kubectl opens it.
        std::ofstream(dir_ + "/web.yaml") << edited;
    }
    // Validation is switched off so that kubectl does not ask the server for a schema first.
    auto replaced = kubectl_on(twin, {"replace", "--validate=false", "-f", dir_ + "/web.yaml"});
    // Everything below needs kubectl's answer for comparison, so the test stops here without it.
    if (!replaced) GTEST_SKIP() << "kubectl is not installed";
    ASSERT_EQ(replaced->exit_code, 0) << replaced->err;
    auto ours = core::block_on(replace_object(context_, edited, std::nullopt, false));
    EXPECT_EQ(std::get<ApplyOutcome>(ours), ApplyOutcome::Applied);
    EXPECT_EQ(twin.requests_to("PUT", "/apis/apps/v1/namespaces/shop/deployments/web").size(), 1u) << "kubectl PUTs too";
    // Only the specs are compared; server-managed metadata is not part of the promise.
    EXPECT_EQ((*twin.object("apps/v1", "Deployment", "shop", "web"))["spec"],
              (*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]);

    // The same stale text again: both get the 409.
    auto stale = kubectl_on(twin, {"replace", "--validate=false", "-f", dir_ + "/web.yaml"});
    // The first replace moved the version on the twin, so the unchanged file is now outdated
    // there, just as the edited text is on the other server.
    EXPECT_NE(stale->exit_code, 0);
    EXPECT_NE(stale->err.find("the object has been modified"), std::string::npos) << stale->err;
    auto ours_stale = core::block_on(replace_object(context_, edited, std::nullopt, false));
    EXPECT_EQ(std::get<ApplyError>(ours_stale).kind, ApplyErrorKind::Conflict);
}

}  // namespace
}  // namespace kelmo::kube
