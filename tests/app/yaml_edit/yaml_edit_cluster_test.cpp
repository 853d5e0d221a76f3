// The edit's cluster side against the test API server, read back with the
// real kubectl: the live object as edit text, replaces with their outcomes
// and errors, and the line a message names.
#include "app/workspace/yaml_edit_cluster.h"

#include <gtest/gtest.h>

#include "kube/actions/write_guard.h"

#include <cstdlib>
#include <filesystem>

#include "core/blocking.h"
#include "platform/process.h"
#include "support/kube_api_server.h"

namespace kelmo::app {
namespace {

namespace fs = std::filesystem;
using kube::ResourceKind;

// The tests search the fetched text for pieces of this object, such as "replicas: 2", "nginx:1.27"
// and "namespace: shop", so a changed value here must change there too. The managedFields entry is
// there so that its absence from the fetched text proves something.
constexpr const char* kShop = R"(
apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: shop
  managedFields: [{manager: kubectl}]
spec:
  replicas: 2
  template:
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
)";

// Points both the edit functions and the real kubectl at one test server through a kubeconfig in a
// temporary directory, so that what one writes the other can read back.
class EditCluster : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kelmo-yaml-edit-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        api_.load(kShop);
        if (const char* old = std::getenv("KUBECONFIG")) old_ = old;
        // The test's name is part of the context, as in edit-RefusesTextsBeforeSendingThem, so
        // rules stored under one test's context don't match another's.
        context_ = std::string("edit-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        test::KubeconfigOptions options;
        options.context = context_;
        api_.write_kubeconfig(dir_ + "/config", options);
        ::setenv("KUBECONFIG", (dir_ + "/config").c_str(), 1);
    }
    void TearDown() override {
        if (old_) ::setenv("KUBECONFIG", old_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        // With an error code remove_all reports a file system failure there instead of throwing,
        // so a failed cleanup doesn't fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // ASSERT can't be used in a function that returns a value, so a failed fetch is recorded with
    // EXPECT and the caller goes on with an empty string.
    std::string fetch() {
        auto text = core::block_on(fetch_edit_text({context_, false, ResourceKind::Deployments, "web", "shop", nullptr}));
        EXPECT_TRUE(text) << text.error().chain();
        return text ? *text : std::string();
    }
    EditApplyResult apply(std::string text, std::optional<EditTarget> expected) {
        return core::block_on(apply_edit_text({std::move(text), std::move(expected), context_, false, ResourceKind::Deployments}));
    }
    // Names the kubeconfig and context on the command line, so the result doesn't hang on
    // KUBECONFIG. A failed exit is recorded as a test failure, and whatever was printed is still
    // returned.
    std::string kubectl(std::vector<std::string> args) {
        platform::ProcessSpec spec;
        spec.argv = {"kubectl", "--kubeconfig", dir_ + "/config", "--context", context_};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        auto out = platform::run_process(spec, "", std::chrono::seconds(20));
        EXPECT_TRUE(out && out->status.success()) << (out ? out->err : out.error().chain());
        return out ? out->out : std::string();
    }
    // Changes the first match only. A missing match fails the test, because an unchanged text
    // would be sent as if it were an edit.
    static std::string replace(std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }

    test::KubeApiServer api_;
    std::string dir_, context_;
    // Empty when KUBECONFIG was not set at all, which lets TearDown unset it again instead of
    // leaving an empty value.
    std::optional<std::string> old_;
};

TEST_F(EditCluster, AppliesAnEditAndKubectlSeesIt) {
    const std::string text = fetch();
    EXPECT_NE(text.find("name: web"), std::string::npos) << text;
    EXPECT_EQ(text.find("managedFields"), std::string::npos);
    auto target = read_edit_target(text, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<EditTarget>(target));
    const EditTarget expected = std::get<EditTarget>(target);
    EXPECT_EQ(expected.kind, "Deployment");
    EXPECT_EQ(expected.ns, "shop");

    auto result = apply(replace(text, "nginx:1.27", "nginx:1.28"), expected);
    // The streamed part is evaluated only when the assertion fails, so std::get<EditError> doesn't
    // throw on the successful path.
    ASSERT_TRUE(std::holds_alternative<EditApplyOutcome>(result)) << std::get<EditError>(result).message;
    EXPECT_EQ(std::get<EditApplyOutcome>(result), EditApplyOutcome::Applied);
    EXPECT_EQ(kubectl({"get", "deployment", "web", "-n", "shop", "-o", "jsonpath={.spec.template.spec.containers[0].image}"}),
              "nginx:1.28");

    // The text still carries the old resourceVersion: the server refuses it.
    auto stale = apply(replace(text, "replicas: 2", "replicas: 5"), expected);
    ASSERT_TRUE(std::holds_alternative<EditError>(stale));
    EXPECT_EQ(std::get<EditError>(stale).kind, EditErrorKind::Conflict);
    EXPECT_NE(std::get<EditError>(stale).message.find("the object has been modified"), std::string::npos);
    // The first apply changed only the image, so 2 here shows that nothing of the refused text,
    // which asked for 5, was stored.
    EXPECT_EQ(kubectl({"get", "deployment", "web", "-n", "shop", "-o", "jsonpath={.spec.replicas}"}), "2");
}

TEST_F(EditCluster, RefusesTextsBeforeSendingThem) {
    const std::string text = fetch();
    const EditTarget expected = std::get<EditTarget>(read_edit_target(text, std::nullopt));
    // Each message is matched as a part of the error. The first case needs the metadata name to
    // come before the container's equal name in the fetched text, since replace stops at the first
    // match. The last case pins only that a line is named, not the parser's wording.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {replace(text, "name: web\n", "name: api\n"), "Kind and name can't change while editing (expected Deployment web)"},
        {replace(text, "namespace: shop", "namespace: other"), "Namespace can't change while editing"},
        {"- a\n- b\n", "YAML must be a single object"},
        {"kind: Deployment\nmetadata: {name: web}\n", "apiVersion is missing"},
        {"apiVersion: apps/v1\nmetadata: {name: web}\n", "kind is missing"},
        {"apiVersion: apps/v1\nkind: Deployment\nmetadata: {}\n", "metadata.name is missing"},
        {"a: [1, 2\n", "line "},
    };
    // Serves as a write detector: a stored change would move the version on. The comparison holds
    // for writes, not for reads.
    const auto before = api_.next_resource_version();
    for (const auto& c : cases) {
        auto r = apply(c.text, expected);
        ASSERT_TRUE(std::holds_alternative<EditError>(r)) << c.text;
        EXPECT_EQ(std::get<EditError>(r).kind, EditErrorKind::Invalid);
        EXPECT_NE(std::get<EditError>(r).message.find(c.message), std::string::npos) << std::get<EditError>(r).message;
    }
    EXPECT_EQ(api_.next_resource_version(), before) << "nothing reached the server";

    // The text is valid and unchanged, so the outcome can come only from the fourth field being
    // true. The version check at the end of the test covers this call as well.
    auto demo = core::block_on(apply_edit_text({text, expected, context_, true, ResourceKind::Deployments}));
    ASSERT_TRUE(std::holds_alternative<EditApplyOutcome>(demo));
    EXPECT_EQ(std::get<EditApplyOutcome>(demo), EditApplyOutcome::DemoOnly);

    // A read-only context refuses a valid edit at the write gate.
    kube::WriteRules rules;
    rules.contexts[context_] = true;
    kube::set_write_rules(rules);
    auto guarded = apply(replace(text, "replicas: 2", "replicas: 3"), expected);
    // The rules are global to the process. They are reset before the assertions, because a failing
    // ASSERT leaves the test at once and would hand a read-only rule on to whatever runs next.
    kube::set_write_rules({});
    ASSERT_TRUE(std::holds_alternative<EditError>(guarded));
    EXPECT_EQ(std::get<EditError>(guarded).message, "Read-only");
    EXPECT_EQ(api_.next_resource_version(), before) << "nothing reached the server";
}

TEST_F(EditCluster, ServerRefusalsAndMissingObjects) {
    // The refusal is set up on the server for this path and method, so the text can go out
    // unchanged and the GET in fetch still works.
    api_.fail("PUT", "/apis/apps/v1/namespaces/shop/deployments/web", 422, "spec.replicas: Invalid value: -1");
    api_.fail("GET", "/apis/apps/v1/namespaces/shop/deployments/gone", 404, "deployments.apps \"gone\" not found");
    const std::string text = fetch();
    auto r = apply(text, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<EditError>(r));
    // A 422 from the server ends in the same kind as a text refused locally; the message is what
    // tells them apart.
    EXPECT_EQ(std::get<EditError>(r).kind, EditErrorKind::Invalid);
    EXPECT_NE(std::get<EditError>(r).message.find("Invalid value"), std::string::npos);
    auto missing = core::block_on(fetch_edit_text({context_, false, ResourceKind::Deployments, "gone", "shop", nullptr}));
    EXPECT_FALSE(missing);
    auto nowhere = core::block_on(apply_edit_text({text, std::nullopt, "no-such-context", false, ResourceKind::Deployments}));
    ASSERT_TRUE(std::holds_alternative<EditError>(nowhere));
    // An unknown context is neither a bad text nor a conflict, so it gets a kind of its own.
    EXPECT_EQ(std::get<EditError>(nowhere).kind, EditErrorKind::NotApplied);
}

TEST(EditLines, LineIndexFromAMessage) {
    struct Case {
        const char* message;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {"error at line 12 column 3", 11},
        {"line 1", 0},
        {"line 0", std::nullopt},
        {"line x", std::nullopt},
        {"at line 99999999999999999999999", std::nullopt},
        {"no number here", std::nullopt},
        {"Line 4 then line 7", 6},
        {"online 3", 2},
        {"line 3 and line 9", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(error_line_index(c.message), c.want) << c.message;
}

}  // namespace
}  // namespace kelmo::app
