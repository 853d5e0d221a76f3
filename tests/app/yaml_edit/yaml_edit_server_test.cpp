// The inline YAML edit in the inspector against the test API server: Ctrl+S
// and the Apply button replace the live object, Reload after a conflict brings
// the live text back, a text of two documents is refused before anything is
// sent, and an apply that may not run sends nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/argo/argo_crd.h"
#include "app/workspace/server_workspace_fixture.h"
#include "support/kubectl_run.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;
using code_editor::CodeEditor;

constexpr const char* kEditedShop = R"(
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 2
  template:
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
)";
// Serves for GET and PUT alike: the tests count requests on it and delay replies to it.
constexpr const char* kWebPath = "/apis/apps/v1/namespaces/shop/deployments/web";

// Drives the whole workspace through clicks and keys, then checks three sides: the workspace state
// through read(), the drawn window, and the server's object and request log.
class ServerYamlEditTest : public ServerWorkspaceTest {
protected:
    void SetUp() override {
        ServerWorkspaceTest::SetUp();
        api.load(kEditedShop);
    }
    // The web Deployment's YAML tab with the inline edit loaded from the server.
    gui::TestWindow open_edit() {
        auto w = open();
        // The row has to be there before the selection below, which takes front() of the visible
        // rows and would be undefined on an empty list.
        EXPECT_TRUE(pump_until([&] { return !read().loading && !read().snapshot.rows(ResourceKind::Deployments).empty(); }));
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Deployments); });
        act([](Workspace& x, WorkspaceCx& cx) {
            x.select_resource(cx, x.visible_rows().front()->id);
            x.select_inspector_tab(cx, kTabYaml);
        });
        t->advance(milliseconds(400));
        w.click("ka-yaml-edit");
        // yaml_edit exists from the start of the fetch, so its presence alone isn't enough; the
        // text is in the editor only once fetching is false.
        EXPECT_TRUE(pump_until([&] { return read().yaml_edit && !read().yaml_edit->fetching; }));
        EXPECT_FALSE(read().yaml_edit->load_error) << *read().yaml_edit->load_error;
        t->advance(milliseconds(50));
        return w;
    }
    // Replaces the whole buffer, not a selection. It counts as a change by the user, so an error
    // left by the last apply is cleared.
    void set_text(const std::string& text) {
        act([&](Workspace& x, WorkspaceCx&) {
            x.yaml_editor.update([&](CodeEditor& e, gui::Context<CodeEditor>& ecx) { e.set_text(text, ecx); });
        });
    }
    std::string text() { return read().yaml_editor.read().text(); }
    // Changes the first match only, and fails the test when there is none, so a test can't pass on
    // an edit that was never made.
    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from << " in\n" << text;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
    // A missing object becomes JSON null. Indexing that by key yields null again, so a comparison
    // such as replicas == 5 fails plainly instead of reading an empty optional.
    nlohmann::ordered_json live() { return api.object("apps/v1", "Deployment", "shop", "web").value_or(nullptr); }
    bool toasted(const std::string& title) {
        for (const auto& toast : read().toasts.toasts())
            if (toast.title == title) return true;
        return false;
    }
};

TEST_F(ServerYamlEditTest, CtrlSReplacesTheObjectOnTheServer) {
    auto w = open_edit();
    ASSERT_TRUE(w.find("ka-code-editor")) << w.dump();
    set_text(replaced(text(), "replicas: 2", "replicas: 5"));
    EXPECT_TRUE(w.press("ctrl-s"));
    // A successful apply closes the edit, so the empty yaml_edit is the sign to wait for. A
    // refused one stays open and carries an error.
    ASSERT_TRUE(pump_until([&] { return !read().yaml_edit; }));
    t->run_until_parked();
    EXPECT_TRUE(toasted("Applied `web`"));
    ASSERT_EQ(requests("PUT", kWebPath), 1u);
    EXPECT_EQ(live()["spec"]["replicas"], 5);
    // The edit replaces the whole object, so a field that wasn't touched has to come back with the
    // text.
    EXPECT_EQ(live()["spec"]["template"]["spec"]["containers"][0]["image"], "nginx:1.27");
}

TEST_F(ServerYamlEditTest, TheApplyButtonSendsOneReplacementAtATime) {
    auto w = open_edit();
    // Three lines without a trailing newline: they reach the server as one object.
    const auto version = live()["metadata"]["resourceVersion"].get<std::string>();
    // The live version goes into the text so that the replacement isn't stale. It stands in quotes
    // because YAML would read bare digits as a number, while resourceVersion is a string.
    set_text("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: shop, resourceVersion: '" +
             version + "', labels: {tier: front}}");
    // Two newlines and no trailing one make three lines, which confirms that the editor didn't add
    // an empty fourth.
    ASSERT_EQ(read().yaml_editor.read().lines.size(), 3u);
    api.delay("PUT", kWebPath, milliseconds(2000));  // the reply waits; the presses below come meanwhile
    w.draw();
    w.click("ka-edit-apply");
    // The rest of the test means something only while the first PUT is still waiting for its
    // reply.
    ASSERT_TRUE(read().yaml_edit && read().yaml_edit->applying) << requests("PUT", kWebPath);
    // Draws the button again in its applying state; without this the next click would meet the
    // frame from before the first press.
    w.draw();
    w.click("ka-edit-apply");  // still applying: the button has no handler and the call would do nothing
    // Goes past the button, so the guard inside apply_yaml_edit is tested by itself.
    act([](Workspace& x, WorkspaceCx& cx) { x.apply_yaml_edit(cx); });
    ASSERT_TRUE(pump_until([&] { return !read().yaml_edit; }));
    t->run_until_parked();
    EXPECT_TRUE(toasted("Applied `web`"));
    EXPECT_EQ(requests("PUT", kWebPath), 1u) << "one replacement for three presses";
    EXPECT_EQ(live()["metadata"]["labels"]["tier"], "front");
}

TEST_F(ServerYamlEditTest, TwoDocumentsAreRefusedBeforeAnythingIsSent) {
    auto w = open_edit();
    const std::string fetched = text();
    // The first document is a valid edit. If only that one were sent, replicas would become 7 and
    // the check for 2 below would catch it.
    set_text(replaced(fetched, "replicas: 2", "replicas: 7") +
             "---\napiVersion: v1\nkind: ConfigMap\nmetadata: {name: extra, namespace: shop}\n");
    // Drops the requests made by opening and fetching, so that an empty log later speaks for the
    // apply alone.
    api.clear_log();
    EXPECT_TRUE(w.press("ctrl-s"));
    ASSERT_TRUE(pump_until([&] { return read().yaml_edit && read().yaml_edit->error.has_value(); }));
    t->run_until_parked();
    ASSERT_TRUE(w.find("ka-edit-err")) << w.dump();
    EXPECT_TRUE(w.has_text("Invalid"));
    EXPECT_TRUE(w.has_text("YAML must be a single document (this text holds 2)")) << w.dump();
    // A picture is written only when the variable names a directory, and its result doesn't affect
    // the test.
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/insp-yaml-two-documents.png");
    EXPECT_TRUE(api.requests().empty()) << "nothing reaches the server";
    EXPECT_EQ(live()["spec"]["replicas"], 2);
    EXPECT_FALSE(api.object("v1", "ConfigMap", "shop", "extra"));
    EXPECT_FALSE(toasted("Applied `web`"));
}

TEST_F(ServerYamlEditTest, ReloadAfterAConflictFetchesTheLiveText) {
    auto w = open_edit();
    const std::string fetched = text();
    // Someone else changes the object while this text is open.
    auto changed = live();
    changed["metadata"]["labels"]["tier"] = "back";
    // Stores the object behind the workspace's back, which leaves the open text with an outdated
    // version. This has to come after the fetch in open_edit, or there would be no conflict.
    api.add(changed);
    set_text(replaced(fetched, "replicas: 2", "replicas: 5"));
    EXPECT_TRUE(w.press("ctrl-s"));
    ASSERT_TRUE(pump_until([&] { return read().yaml_edit && read().yaml_edit->error.has_value(); }));
    ASSERT_EQ(read().yaml_edit->error->kind, EditErrorKind::Conflict) << read().yaml_edit->error->message;
    t->run_until_parked();
    ASSERT_TRUE(w.find("ka-edit-reload")) << w.dump();
    EXPECT_TRUE(w.has_text("Changed on the cluster"));

    // The first fetch used the same path, so the log is emptied to make the GET counted below
    // belong to the reload.
    api.clear_log();
    w.click("ka-edit-reload");
    ASSERT_TRUE(pump_until([&] { return read().yaml_edit && !read().yaml_edit->fetching && text() != fetched; }));
    EXPECT_GE(requests("GET", kWebPath), 1u);
    EXPECT_NE(text().find("tier: back"), std::string::npos) << text();
    EXPECT_NE(text().find("replicas: 2"), std::string::npos) << "the unsent change is gone";
    EXPECT_FALSE(read().yaml_edit->error);
    t->run_until_parked();
    EXPECT_FALSE(w.find("ka-edit-err"));

    // The reloaded text carries the live version: it applies.
    set_text(replaced(text(), "replicas: 2", "replicas: 5"));
    EXPECT_TRUE(w.press("ctrl-s"));
    ASSERT_TRUE(pump_until([&] { return !read().yaml_edit; }));
    EXPECT_EQ(live()["spec"]["replicas"], 5);
    // Both changes survive: the label set on the server came in with the reload, and the replica
    // count was edited on top of it.
    EXPECT_EQ(live()["metadata"]["labels"]["tier"], "back");
}

// The Application lives in argocd but deploys to shop, so a request built from the destination
// namespace would miss the path below.
constexpr const char* kArgoWeb = R"(
apiVersion: argoproj.io/v1alpha1
kind: Application
metadata: {name: web, namespace: argocd}
spec:
  project: infra
  source: {repoURL: "https://git.example.com/ops/web.git", path: deploy}
  destination: {server: "https://kubernetes.default.svc", namespace: shop}
status:
  sync: {status: OutOfSync}
  health: {status: Healthy}
)";
constexpr const char* kArgoWebPath = "/apis/argoproj.io/v1alpha1/namespaces/argocd/applications/web";

// An Argo CD Application is edited like any object: the tab offers Edit, the
// live object is fetched and replaced at its own path, and a change made by
// kubectl in between is a conflict that Reload resolves.
TEST_F(ServerYamlEditTest, AnArgoApplicationIsFetchedReplacedAndConflicts) {
    const auto kubectl = kelmo::test::find_kubectl();
    if (!kubectl) GTEST_SKIP() << "kubectl is not installed";
    char pattern[] = "/tmp/kelmo-argo-edit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Runs the real kubectl with the fixture's context put ahead of the subcommand, so each call
    // names only what it wants done.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--context", context});
        return kelmo::test::run_kubectl(*kubectl, std::getenv("KUBECONFIG"), dir, args);
    };
    // The definition goes in before the Application, since it is what makes that kind known to the
    // server.
    api.load(kArgoApplicationCrd);
    api.load(kArgoWeb);
    auto w = open();
    ASSERT_TRUE(pump_until([&] { return !read().loading && !read().snapshot.rows(ResourceKind::ArgoApps).empty(); }));
    act([](Workspace& x, WorkspaceCx& cx) {
        x.set_view(cx, ResourceKind::ArgoApps);
        x.select_resource(cx, x.snapshot.rows(ResourceKind::ArgoApps).front().id);
        x.select_inspector_tab(cx, kTabYaml);
    });
    t->advance(milliseconds(400));
    // Starts one edit round with an empty log, so the request counts after it cover that round
    // alone. An ASSERT in here leaves only the lambda; the test itself goes on.
    auto begin = [&] {
        api.clear_log();
        w.click("ka-yaml-edit");
        ASSERT_TRUE(pump_until([&] { return read().yaml_edit && !read().yaml_edit->fetching; }));
        ASSERT_FALSE(read().yaml_edit->load_error) << *read().yaml_edit->load_error;
        EXPECT_EQ(requests("GET", kArgoWebPath), 1u);
        t->advance(milliseconds(50));
    };
    ASSERT_TRUE(w.find("ka-yaml-edit")) << w.dump();
    begin();
    ASSERT_TRUE(w.find("ka-code-editor")) << w.dump();
    set_text(replaced(text(), "project: infra", "project: shop"));
    EXPECT_TRUE(w.press("ctrl-s"));
    ASSERT_TRUE(pump_until([&] { return !read().yaml_edit; }));
    t->run_until_parked();
    EXPECT_TRUE(toasted("Applied `web`"));
    EXPECT_EQ(requests("PUT", kArgoWebPath), 1u);
    auto project = run({"get", "application", "web", "-n", "argocd", "-o", "jsonpath={.spec.project}"});
    EXPECT_EQ(project.exit_code, 0) << project.err;
    EXPECT_EQ(project.out, "shop");

    t->advance(milliseconds(400));
    begin();
    // The annotation must come after begin has fetched the text. It moves the object to a newer
    // version, so the text now in the editor is stale.
    auto annotated = run({"annotate", "application", "web", "-n", "argocd", "owner=platform"});
    ASSERT_EQ(annotated.exit_code, 0) << annotated.err;
    set_text(replaced(text(), "project: shop", "project: web"));
    EXPECT_TRUE(w.press("ctrl-s"));
    ASSERT_TRUE(pump_until([&] { return read().yaml_edit && read().yaml_edit->error.has_value(); }));
    EXPECT_EQ(read().yaml_edit->error->kind, EditErrorKind::Conflict) << read().yaml_edit->error->message;
    t->run_until_parked();
    EXPECT_TRUE(w.has_text("Changed on the cluster")) << w.dump();
    w.click("ka-edit-reload");
    // Waits for the annotation itself, which can be only in the reloaded text, as the edited one
    // was fetched before kubectl added it.
    ASSERT_TRUE(pump_until([&] { return !read().yaml_edit->fetching && text().find("owner: platform") != std::string::npos; }))
        << text();
    // Reload threw the unsent change away, so the same edit is made again on the fresh text.
    set_text(replaced(text(), "project: shop", "project: web"));
    EXPECT_TRUE(w.press("ctrl-s"));
    ASSERT_TRUE(pump_until([&] { return !read().yaml_edit; }));
    auto after = run({"get", "application", "web", "-n", "argocd", "-o",
                      "jsonpath={.spec.project} {.metadata.annotations.owner}"});
    EXPECT_EQ(after.out, "web platform") << after.err;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// While the live text is on its way the edit body shows placeholder code
// lines across its whole width.
TEST_F(ServerYamlEditTest, WhileTheFetchRunsTheSkeletonSpansTheBody) {
    // open_edit can't be used here because it waits for the fetch to end, and this test needs the
    // state before that.
    auto w = open();
    ASSERT_TRUE(pump_until([&] { return !read().loading && !read().snapshot.rows(ResourceKind::Deployments).empty(); }));
    act([](Workspace& x, WorkspaceCx& cx) {
        x.set_view(cx, ResourceKind::Deployments);
        x.select_resource(cx, x.visible_rows().front()->id);
        x.select_inspector_tab(cx, kTabYaml);
    });
    t->advance(milliseconds(400));
    api.delay("GET", kWebPath, milliseconds(5000));  // the fetch stays open while the frame is drawn
    w.click("ka-yaml-edit");
    // 400 of the 5000 milliseconds pass, so the reply is still held back when the frame is drawn.
    t->advance(milliseconds(400));
    w.draw();
    ASSERT_TRUE(read().yaml_edit && read().yaml_edit->fetching);
    const auto body = w.bounds("ka-edit-body");
    const auto box = w.bounds("ka-edit-skeleton");
    ASSERT_TRUE(body && box) << w.dump();
    EXPECT_EQ(box->size, body->size);
    float widest = 0;  // the longest bar reaches far past the gutter
    // Counts boxes with a background that start inside the skeleton and are less than 10 high,
    // which leaves out the tall areas behind the bars. In a body 600 wide the widest bar must be
    // over 200.
    for (const auto& node : w.window().frame_nodes())
        if (node.background && box->contains(node.bounds.origin) && node.bounds.size.height < 10)
            widest = std::max(widest, node.bounds.size.width);
    EXPECT_GT(widest, body->size.width / 3) << w.dump();
}

TEST_F(ServerYamlEditTest, AnApplyThatMayNotRunSendsNothingAndKeepsTheError) {
    auto w = open_edit();
    const std::string fetched = text();
    struct Case {
        const char* name;
        // Called with true to block applies and with false to lift the block again, so both cases
        // can share one loop body.
        std::function<void(Workspace&, WorkspaceCx&, bool)> read_only;
    } cases[] = {
        {"every context read-only", [](Workspace& x, WorkspaceCx&, bool on) { x.action_dialogs.all_read_only = on; }},
        {"this context read-only", [this](Workspace&, WorkspaceCx& cx, bool on) {
             // As a switch flipped in another window: the edit stays open.
             gui::App& app = cx;
             app.update_global<ReadOnlySwitches>(
                 [&](ReadOnlySwitches& s, gui::App&) { s.prefs.set_context(context, on); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A renamed object is refused locally, which gives a real error message to look for later.
        set_text(replaced(fetched, "name: web\n", "name: api\n"));
        EXPECT_TRUE(w.press("ctrl-s"));
        ASSERT_TRUE(pump_until([&] { return read().yaml_edit && read().yaml_edit->error.has_value(); }));
        // Copied out now, because the set_text that follows clears the error.
        const auto error = read().yaml_edit->error->message;
        // This text would be accepted if it were sent, so only the read-only state can hold it
        // back. A leak would show as 9 replicas.
        set_text(replaced(fetched, "replicas: 2", "replicas: 9"));
        // A change clears the error; put it back as the last apply left it.
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.yaml_edit->error = EditError{EditErrorKind::Invalid, error};
            c.read_only(x, cx, true);
        });
        api.clear_log();
        EXPECT_TRUE(w.press("ctrl-s"));
        // Calls the apply directly as well, so the result doesn't depend on the key press being
        // handled.
        act([](Workspace& x, WorkspaceCx& cx) { x.apply_yaml_edit(cx); });
        // Gives a wrongly started apply the time to send its request or change the error before
        // the checks look.
        t->advance(milliseconds(100));
        t->run_until_parked();
        ASSERT_TRUE(read().yaml_edit);
        EXPECT_FALSE(read().yaml_edit->applying);
        ASSERT_TRUE(read().yaml_edit->error);
        EXPECT_EQ(read().yaml_edit->error->message, error);
        EXPECT_TRUE(api.requests().empty());
        // The next round first needs an apply that runs far enough to report the renamed object,
        // so the block is lifted here.
        act([&](Workspace& x, WorkspaceCx& cx) { c.read_only(x, cx, false); });
    }
    EXPECT_EQ(live()["spec"]["replicas"], 2);
}

}  // namespace
}  // namespace kelmo::app::test
