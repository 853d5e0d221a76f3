// The external YAML editor: the file's name and privacy, the launcher over a
// fake xdg-open on PATH, and whole edits on the demo cluster and against the
// test API server (read back with kubectl): saves applied with their status,
// the write-back, one apply at a time, read-only saves, the file deleted by
// Done and left on disk when another edit or read-only ends the edit.
#include "app/workspace/external_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "platform/file_io.h"
#include "platform/private_temp.h"
#include "platform/process.h"
#include "support/kube_api_server.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
using kube::ResourceKind;
using std::chrono::milliseconds;

// Real time for work on other threads (the opener is a process); loaded machines are slow.
constexpr std::chrono::milliseconds kPatient = std::chrono::seconds(60);

// The result is an error or an optional text, and both a failed read and a missing file come back
// as an empty string. Tests that must tell a missing file from an empty one ask fs::exists().
std::string read_all(const fs::path& p) {
    auto r = platform::read_file_if_exists(p);
    return r && *r ? **r : std::string();
}

// Rewrites the file in place, as an editor's save would. The temporary stream is closed at the end
// of the statement, so the text is in the file when this returns.
void write_all(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::trunc) << text; }

// Changes the first occurrence only. If there is none, the test is marked as failed and the text
// comes back unchanged, so a later check can't pass unnoticed on an edit that never happened.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in\n" << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A name is built from kind, namespace and object name, leaving out an absent namespace.
// Characters outside the plain set each become one underscore, so "my app" turns into "my_app" and
// a two-byte letter also gives a single one. Slashes are replaced too while dots stay, which keeps
// "../../etc/passwd" a single file name within the folder. A Helm release is filed under secrets.
TEST(ExternalEditFile, NamesArePlainAndInTheEditFolder) {
    struct Case {
        ResourceKind kind;
        std::optional<std::string> ns;
        std::string name, want;
    } cases[] = {
        {ResourceKind::Deployments, "shop", "web", "deployments-shop-web.yaml"},
        {ResourceKind::Nodes, std::nullopt, "node-a", "nodes-node-a.yaml"},
        {ResourceKind::HelmReleases, "shop", "sh.helm.release.v1.web.v3", "secrets-shop-sh.helm.release.v1.web.v3.yaml"},
        {ResourceKind::ConfigMaps, "a_b", "my app\u00fc.v1", "configmaps-a_b-my_app_.v1.yaml"},
        {ResourceKind::Pods, "x", "../../etc/passwd", "pods-x-.._.._etc_passwd.yaml"},
    };
    auto temp = platform::private_temp_dir();
    ASSERT_TRUE(temp);
    for (const auto& c : cases) {
        auto p = external_edit_path(c.kind, c.ns, c.name);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->filename().string(), c.want);
        EXPECT_EQ(p->parent_path(), *temp / "kelmo-edit");
    }
    // The slash, the space and the accented letter each give an underscore, and the original one
    // is kept, hence the two in a row before the d.
    EXPECT_EQ(file_name_part("a/b c\u00e9_d"), "a_b_c__d");
}

TEST(ExternalEditFile, WrittenPrivateAndNeverThroughALink) {
    auto p = external_edit_path(ResourceKind::Secrets, "ns", "private-write");
    ASSERT_TRUE(p);
    // Placed beside the edit folder, so it is a real target the link can reach.
    const fs::path bait = p->parent_path().parent_path() / "bait-target";
    ASSERT_TRUE(write_edit_file(*p, "first"));  // makes the folder
    write_all(bait, "untouched");
    // The regular file makes way for a link to the bait. Writing through the link would change the
    // bait, so the next write has to replace the link itself.
    fs::remove(*p);
    fs::create_symlink(bait, *p);
    ASSERT_TRUE(write_edit_file(*p, "data: c2VjcmV0\n"));
    EXPECT_FALSE(fs::is_symlink(*p));
    EXPECT_EQ(read_all(*p), "data: c2VjcmV0\n");
    EXPECT_EQ(read_all(bait), "untouched");
    struct stat st {};
    ASSERT_EQ(::stat(p->c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the file is readable and
    // writable by its owner only, and the folder is open to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(p->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
        EditFile owned(*p);
    }
    EXPECT_FALSE(fs::exists(*p)) << "dropping the owner deletes the file";
    fs::remove(bait);
}

// A fake xdg-open first on PATH: records its arguments, exits with
// $FAKE_OPEN_EXIT (0 by default).
class FakeOpener {
public:
    FakeOpener() {
        // An array and not a pointer to a literal, because mkdtemp() writes the chosen name over
        // the X characters.
        char pattern[] = "/tmp/kelmo-fake-open-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        const fs::path script = dir_ / "xdg-open";
        // Each argument goes on a line of its own, so a path with a space still shows as one
        // argument. Lines are appended, so repeated launches add up in argv().
        write_all(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (dir_ / "argv").string() +
                              "\"\nexit \"${FAKE_OPEN_EXIT:-0}\"\n");
        fs::permissions(script, fs::perms::owner_all);
        // The old PATH stays behind the fake folder, so the shell tools and kubectl are still
        // found.
        const char* old = std::getenv("PATH");
        path_.emplace("PATH", (dir_.string() + ":" + (old ? old : "/usr/bin:/bin")).c_str());
    }
    ~FakeOpener() {
        // PATH is put back before the folder it names is deleted.
        path_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string argv() const { return read_all(dir_ / "argv"); }
    // Holds for the launches that follow, since the script reads the variable each time it runs.
    void exit_with(const char* code) { exit_.emplace("FAKE_OPEN_EXIT", code); }

private:
    fs::path dir_;
    std::optional<ScopedEnv> path_, exit_;
};

TEST(ExternalEditFile, TheLauncherReportsTheOpenersExit) {
    FakeOpener opener;
    const fs::path file = "/tmp/some file.yaml";
    EXPECT_TRUE(open_in_external_editor(file));
    EXPECT_EQ(opener.argv(), "/tmp/some file.yaml\n") << "one argument, no shell";
    // The same file and script as before, now with exit code 1: the launcher must turn the
    // opener's failure into an error, not just note that it was started.
    opener.exit_with("1");
    auto failed = open_in_external_editor(file);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain(), "couldn't open an editor");
}

class ExternalEditTest : public WorkspaceTest {
protected:
    // Compares the whole title and counts toasts that are already being dismissed.
    bool toasted(const std::string& title) {
        for (const auto& toast : read().toasts.toasts())
            if (toast.title == title) return true;
        return false;
    }
    // Null while no external edit is running. The pointer is good only until the edit ends or is
    // replaced, so paths and keys needed later are copied out.
    const ExternalEdit* edit() { return read().external_edit.get(); }
    void begin_inline(gui::TestWindow& w) {
        w.click("ka-yaml-edit");
        // The editor opens before its text is there, so the text may be read or changed only once
        // fetching is over.
        ASSERT_TRUE(t->run_until([&] { return read().yaml_edit && !read().yaml_edit->fetching; }, kPatient));
        t->advance(milliseconds(50));
    }
    gui::TestWindow open_demo_deployment() {
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Deployments); });
        // A separate step from the view switch, so the work that switch set off has finished
        // before the visible rows are read.
        act([](Workspace& x, WorkspaceCx& cx) {
            x.select_resource(cx, x.visible_rows().front()->id);
            x.select_inspector_tab(cx, kTabYaml);
        });
        // Gives the inspector time to come into place before its buttons are clicked.
        t->advance(milliseconds(400));
        return w;
    }
    // One watcher poll later, until the status changed from `before`.
    void save_and_wait(const fs::path& p, const std::string& text, std::string before) {
        write_all(p, text);
        // The extra 10 ms put the watcher's next poll safely within the step.
        t->advance(kExternalPoll + milliseconds(10));
        // The wait ends when no apply is running and the message is no longer `before`. Callers
        // therefore pass the message now showing, or an empty string for an edit that has none
        // yet; a save that ends in the same message would run into the time limit.
        ASSERT_TRUE(t->run_until([&] { return edit() && !edit()->applying && edit()->message != before; }, kPatient))
            << (edit() ? edit()->message : "gone");
        t->run_until_parked();
    }
    // As a member it is built before SetUp() and destroyed after TearDown(), so the real opener is
    // out of reach for as long as a workspace exists.
    FakeOpener opener;
};

TEST_F(ExternalEditTest, DemoEditOpensWatchesAppliesAndDoneDeletesTheFile) {
    auto w = open_demo_deployment();
    // A copy, because the selection moves to another object later and the first one is still
    // needed by id.
    const auto row = *read().selected_resource();
    begin_inline(w);
    act([](Workspace& x, WorkspaceCx&) {  // an unapplied change goes to the file too
        x.yaml_editor.update([](code_editor::CodeEditor& e, gui::Context<code_editor::CodeEditor>& ecx) {
            e.set_text(e.text() + "\n# local\n", ecx);
        });
    });
    // Read after the local change, so the comparison with the file shows that the editor's text
    // was written and not the fetched one.
    const std::string text = read().yaml_editor.read().text();
    w.click("ka-edit-external");
    ASSERT_TRUE(t->run_until([&] { return edit() != nullptr; }, kPatient));
    t->run_until_parked();
    const fs::path p = edit()->file.path();
    EXPECT_EQ(p.filename().string(), "deployments-" + *row.ns + "-" + row.name + ".yaml");
    EXPECT_EQ(read_all(p), text);
    EXPECT_EQ(opener.argv(), p.string() + "\n");
    EXPECT_FALSE(read().yaml_edit);
    EXPECT_TRUE(w.find("ka-ext-strip")) << w.dump();
    EXPECT_TRUE(w.has_text(p.filename().string()));
    EXPECT_TRUE(w.has_text("Saving the file applies it"));
    EXPECT_FALSE(w.find("ka-yaml-edit")) << "the strip takes the Edit offer's place";

    save_and_wait(p, text + "\n# saved\n", "");
    EXPECT_EQ(edit()->status, ExternalEditStatus::Ok);
    EXPECT_EQ(edit()->message, "Valid. The demo cluster doesn't change");
    EXPECT_EQ(read_all(p), text + "\n# saved\n") << "nothing is written back on the demo cluster";
    EXPECT_TRUE(w.has_text("Valid. The demo cluster doesn't change"));
    ASSERT_TRUE(w.find("ka-ext-status"));
    EXPECT_EQ(w.find("ka-ext-status")->text_color, (gui::Hsla{0.3753f, 0.5857f, 0.4922f, 1})) << "green in every theme";
    // Launches the opener a second time for the same file, so the record holds the path twice.
    w.click("ka-ext-reopen");
    ASSERT_TRUE(t->run_until([&] { return opener.argv() == p.string() + "\n" + p.string() + "\n"; }, kPatient))
        << opener.argv();
    EXPECT_EQ(edit()->status, ExternalEditStatus::Ok) << "reopening leaves the session as it was";
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/insp-yaml-external.png");

    // A change of the object's name is refused even on the demo cluster, so the valid save before
    // it and this one reach different outcomes on the same path.
    save_and_wait(p, replaced(text, "name: " + row.name + "\n", "name: renamed\n"), edit()->message);
    EXPECT_EQ(edit()->status, ExternalEditStatus::Failed);
    EXPECT_NE(edit()->message.find("Kind and name can't change while editing"), std::string::npos) << edit()->message;
    w.draw();
    EXPECT_EQ(w.find("ka-ext-status")->text_color, (gui::Hsla{0.9947f, 0.7512f, 0.5902f, 1})) << "red in every theme";

    // Another object shows its own tab, without the strip.
    act([](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, x.visible_rows().back()->id); });
    t->advance(milliseconds(50));
    EXPECT_FALSE(w.find("ka-ext-strip"));
    // Goes back to the edited object, since the strip with Done is shown there alone. The session
    // itself went on while the other object was selected.
    act([&](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, row.id); });
    t->advance(milliseconds(50));
    w.click("ka-ext-stop");
    EXPECT_FALSE(edit());
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(w.find("ka-yaml-edit"));
    write_all(p, text);  // the editor saves again: nothing watches any more
    // Two whole poll periods, enough for a watcher that was still alive to notice the new file.
    t->advance(kExternalPoll * 2);
    EXPECT_FALSE(edit());
    // The test wrote this file again after Done had deleted it, so the test has to remove it.
    fs::remove(p);
}

TEST_F(ExternalEditTest, AnOpenerThatFailsKeepsTheInlineEdit) {
    opener.exit_with("1");
    auto w = open_demo_deployment();
    const auto row = *read().selected_resource();
    begin_inline(w);
    w.click("ka-edit-external");
    // The title is a fixed prefix followed by the launcher's own error, which is why the phrase
    // appears twice.
    ASSERT_TRUE(t->run_until([&] { return toasted("Couldn't open an editor: couldn't open an editor"); }, kPatient));
    t->run_until_parked();
    EXPECT_FALSE(edit());
    ASSERT_TRUE(read().yaml_edit);
    EXPECT_EQ(read().yaml_edit->key, row.id);
    EXPECT_TRUE(w.find("ka-code-editor"));
    // Worked out from the object, because there is no edit to ask for its path.
    auto p = external_edit_path(row.kind, row.ns, row.name);
    ASSERT_TRUE(p);
    EXPECT_FALSE(fs::exists(*p)) << "a file nobody watches is not left behind";
}

TEST_F(ExternalEditTest, ReadOnlySavesSayItAndTurningReadOnlyEndsTheEditLeavingItsFile) {
    auto w = open_demo_deployment();
    begin_inline(w);
    const std::string text = read().yaml_editor.read().text();
    w.click("ka-edit-external");
    ASSERT_TRUE(t->run_until([&] { return edit() != nullptr; }, kPatient));
    const fs::path p = edit()->file.path();
    // Set on the field directly, so the edit survives and a save meets the read-only state. Going
    // through toggle_read_only(), as below, would end the edit before anything could be saved.
    act([](Workspace& x, WorkspaceCx&) { x.action_dialogs.all_read_only = true; });
    save_and_wait(p, text + "\n# ro\n", "");
    EXPECT_EQ(edit()->status, ExternalEditStatus::Failed);
    EXPECT_EQ(edit()->message, "Read-only");
    act([](Workspace& x, WorkspaceCx&) { x.action_dialogs.all_read_only = false; });
    act([](Workspace& x, WorkspaceCx& cx) { x.toggle_read_only(cx); });
    EXPECT_FALSE(edit());
    // An EditFile deletes its file when dropped, so ending the edit this way has to release the
    // file first; otherwise the user's last save would be lost.
    EXPECT_EQ(read_all(p), text + "\n# ro\n") << "the edit ends, its file stays";
    write_all(p, text + "\n# later\n");  // nothing watches it any more
    t->advance(kExternalPoll * 2);
    EXPECT_FALSE(edit());
    fs::remove(p);
}

// A second "Open in Editor" ends the first edit and leaves its file on disk,
// also when both edits are of one object and so of one file: the new text is
// what stays there, and the new edit watches it.
TEST_F(ExternalEditTest, ASecondEditLeavesTheFirstFileOnDisk) {
    auto w = open_demo_deployment();
    const auto first = *read().selected_resource();
    begin_inline(w);
    w.click("ka-edit-external");
    ASSERT_TRUE(t->run_until([&] { return edit() != nullptr; }, kPatient));
    // Path and text are copied now, because the first edit object is gone once the second begins.
    const fs::path p1 = edit()->file.path();
    const std::string text1 = read_all(p1);

    act([](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, x.visible_rows().back()->id); });
    t->advance(milliseconds(50));
    const auto second = *read().selected_resource();
    ASSERT_NE(second.id, first.id);
    begin_inline(w);
    w.click("ka-edit-external");
    // An edit already exists here, so the wait has to look at the key to know that the new one has
    // taken over.
    ASSERT_TRUE(t->run_until([&] { return edit() && edit()->key == second.id; }, kPatient));
    const fs::path p2 = edit()->file.path();
    ASSERT_NE(p1, p2);
    EXPECT_EQ(read_all(p1), text1) << "the first edit's file stays";
    EXPECT_TRUE(fs::exists(p2));

    // The second object again, in an inline edit of its own and then outside:
    // the edit it replaces owns the very file it writes.
    act([&](Workspace& x, WorkspaceCx& cx) { x.begin_yaml_edit(second, w.window(), cx); });
    ASSERT_TRUE(t->run_until([&] { return read().yaml_edit && !read().yaml_edit->fetching; }, kPatient));
    act([](Workspace& x, WorkspaceCx&) {
        x.yaml_editor.update([](code_editor::CodeEditor& e, gui::Context<code_editor::CodeEditor>& ecx) {
            e.set_text(e.text() + "\n# again\n", ecx);
        });
    });
    const std::string again = read().yaml_editor.read().text();
    // Kept only to compare addresses. The object is destroyed when the new edit replaces it, so it
    // must never be dereferenced. The key can't tell the two apart, since both edits are of one
    // object.
    const ExternalEdit* replaced_edit = edit();
    act([&](Workspace& x, WorkspaceCx& cx) { edit_in_external_editor(x, w.window(), cx); });
    ASSERT_TRUE(t->run_until([&] { return edit() && edit() != replaced_edit; }, kPatient));
    t->run_until_parked();
    EXPECT_EQ(edit()->file.path(), p2);
    // Old and new edit share one path. If the old one still deleted its file on the way out, the
    // text just written would vanish with it.
    EXPECT_EQ(read_all(p2), again) << "the replaced edit took the new text with it";
    save_and_wait(p2, again + "# saved\n", "");
    EXPECT_EQ(edit()->message, "Valid. The demo cluster doesn't change") << "the new edit watches the file";
    w.click("ka-ext-stop");
    EXPECT_FALSE(fs::exists(p2)) << "Done still deletes";
    EXPECT_EQ(read_all(p1), text1);
    fs::remove(p1);
}

TEST_F(ExternalEditTest, OneApplyAtATimeAndWriteBackOnlyOverTheAppliedText) {
    auto w = open_demo_deployment();
    begin_inline(w);
    w.click("ka-edit-external");
    ASSERT_TRUE(t->run_until([&] { return edit() != nullptr; }, kPatient));
    const fs::path p = edit()->file.path();
    const std::string key = edit()->key;
    act([&](Workspace& x, WorkspaceCx& cx) {
        // Pretends that an apply is running, so the saves below are put aside and don't start one
        // of their own.
        x.external_edit->applying = true;
        // True tells the watcher to go on. Only the latest save is kept: "third" takes the place
        // of "second", which is never applied.
        EXPECT_TRUE(on_external_file_saved(x, cx, key, "second"));
        EXPECT_TRUE(on_external_file_saved(x, cx, key, "third"));
        EXPECT_EQ(x.external_edit->pending, "third");
        EXPECT_FALSE(on_external_file_saved(x, cx, "another-key", "x")) << "a save of another edit stops its watcher";
    });
    // The running apply ends while the file holds a newer save: no write-back over it.
    write_all(p, "user's newer text");
    act([&](Workspace& x, WorkspaceCx& cx) {
        // Without this the finished apply would go on to the waiting "third", and the write-back
        // could not be looked at alone.
        x.external_edit->pending.reset();
        // The last field is the text that was applied, to be compared with what the file holds
        // now. They differ here, so the cluster's copy is not written and the user's newer text
        // stays; the status still reports the apply.
        finish_external_apply(x, cx, {key, p, EditApplyOutcome::Applied, std::string("cluster copy"), "applied text"});
    });
    EXPECT_EQ(read_all(p), "user's newer text");
    EXPECT_TRUE(std::regex_match(edit()->message, std::regex("Applied at \\d\\d:\\d\\d:\\d\\d"))) << edit()->message;
    write_all(p, "applied text");
    act([&](Workspace& x, WorkspaceCx& cx) {
        // The same result again, but now the file holds exactly the applied text, so the cluster's
        // copy may replace it.
        finish_external_apply(x, cx, {key, p, EditApplyOutcome::Applied, std::string("cluster copy"), "applied text"});
    });
    EXPECT_EQ(read_all(p), "cluster copy");
    t->run_until_parked();
    // Establishes a window with nothing to draw, so the dirty flag below can only come from the
    // dropped result.
    ASSERT_FALSE(w.window().dirty());
    // Updates the workspace directly and not through act(), which would run the pending work and
    // might draw the very frame being checked for.
    ws.update([&](Workspace& x, WorkspaceCx& cx) {
        finish_external_apply(x, cx, {"other", p, EditApplyOutcome::Unchanged, std::nullopt, ""});
    });
    EXPECT_TRUE(w.window().dirty()) << "a dropped result still asks for a frame";
    t->run_until_parked();
    EXPECT_TRUE(std::regex_match(edit()->message, std::regex("Applied at .*"))) << "another key's result is dropped";
}

// A save is applied once: the program's write-back of the cluster's copy is
// no save of its own, while a later save of those same bytes by the user is.
TEST_F(ExternalEditTest, ClusterSaveAppliesOnceAndWritesBackAndLaterSavesStillApply) {
    kelmo::test::KubeApiServer api;
    api.load(R"(
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 2
  template:
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
)");
    char pattern[] = "/tmp/kelmo-ext-kube-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    kelmo::test::KubeconfigOptions options;
    options.context = "ext-edit";
    api.write_kubeconfig(dir + "/config", options);
    // Set before open(), so the workspace finds the test server's configuration whenever it first
    // looks for one.
    ScopedEnv kubeconfig("KUBECONFIG", (dir + "/config").c_str());
    contexts = {context_named("ext-edit", true)};
    auto w = open();
    // The fixture's snapshot loads are fakes, so no list ever brings this object. The row is made
    // by hand to match the deployment loaded into the server, and the edit is begun by a direct
    // call instead of a click on it.
    kube::ResourceRow row;
    row.id = "shop/web";
    row.name = "web";
    row.ns = "shop";
    row.kind = ResourceKind::Deployments;
    act([&](Workspace& x, WorkspaceCx& cx) { x.begin_yaml_edit(row, w.window(), cx); });
    ASSERT_TRUE(t->run_until([&] { return read().yaml_edit && !read().yaml_edit->fetching; }, kPatient));
    ASSERT_FALSE(read().yaml_edit->load_error) << *read().yaml_edit->load_error;
    act([&](Workspace& x, WorkspaceCx& cx) { edit_in_external_editor(x, w.window(), cx); });
    ASSERT_TRUE(t->run_until([&] { return edit() != nullptr; }, kPatient));
    const fs::path p = edit()->file.path();
    EXPECT_EQ(p.filename().string(), "deployments-shop-web.yaml");
    const std::string text = read_all(p);

    // Going from 2 to 12 makes the file one byte longer, so the watcher sees a change even if the
    // time stamp is too coarse to show it.
    save_and_wait(p, replaced(text, "replicas: 2", "replicas: 12"), "");
    ASSERT_EQ(edit()->status, ExternalEditStatus::Ok) << edit()->message;
    EXPECT_TRUE(std::regex_match(edit()->message, std::regex("Applied at \\d\\d:\\d\\d:\\d\\d"))) << edit()->message;
    // Read after the apply has finished, so this is the write-back and no longer the text saved
    // above.
    const std::string copy = read_all(p);
    EXPECT_NE(copy.find("replicas: 12"), std::string::npos);
    EXPECT_NE(copy, replaced(text, "replicas: 2", "replicas: 12")) << "the cluster's copy, with its new version";

    const std::string applied = edit()->message;
    const std::string web = "/apis/apps/v1/namespaces/shop/deployments/web";
    // Several polls, because a write-back mistaken for a save would apply the same object over and
    // over. The single PUT counted below shows that it was not.
    for (int poll = 0; poll < 3; ++poll) {  // the watcher reads the rewritten file
        t->advance(kExternalPoll + milliseconds(10));
        t->run_until_parked();
        ASSERT_FALSE(edit()->applying) << "the write-back was taken as a save";
    }
    EXPECT_EQ(edit()->message, applied);
    EXPECT_EQ(api.requests_to("PUT", web).size(), 1u);
    EXPECT_EQ(read_all(p), copy);

    // The user changes the file, then saves the program's very text again: both are saves.
    save_and_wait(p, replaced(copy, "name: web\n", "name: web-renamed\n"), applied);  // another size: a new stamp
    EXPECT_EQ(edit()->status, ExternalEditStatus::Failed) << edit()->message;
    // These are the bytes the program wrote itself, but the file held something else in between,
    // so this is a save by the user. It reaches the server and changes nothing there, which makes
    // it the second PUT; the renamed text was refused before any request.
    save_and_wait(p, copy, edit()->message);
    EXPECT_TRUE(std::regex_match(edit()->message, std::regex("No changes at \\d\\d:\\d\\d:\\d\\d"))) << edit()->message;
    EXPECT_EQ(api.requests_to("PUT", web).size(), 2u) << "the invalid text was never sent";

    // Asks the server through kubectl, so the result doesn't rest on what the workspace believes
    // it applied.
    platform::ProcessSpec spec;
    spec.argv = {"kubectl", "--kubeconfig", dir + "/config", "--context", "ext-edit", "get", "deployment", "web",
                 "-n", "shop", "-o", "jsonpath={.spec.replicas}"};
    auto out = platform::run_process(spec, "", std::chrono::seconds(20));
    ASSERT_TRUE(out && out->status.success());
    EXPECT_EQ(out->out, "12");

    // The same order as in TearDown(), done early so the file can be checked while the test still
    // runs. TearDown() then finds both already empty, which does no harm.
    ws = {};  // the window goes: so does the file
    t.reset();
    EXPECT_FALSE(fs::exists(p));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace kelmo::app::test
