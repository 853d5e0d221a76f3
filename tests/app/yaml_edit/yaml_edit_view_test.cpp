// The inline YAML edit in the inspector on the demo cluster: the offer, the
// refusals, loading into the focused editor, the dirty dot, applying with
// Ctrl+S, an invalid text with its banner and marked line, Cancel and Escape.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/views/inspector/yaml_edit_view.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;
using code_editor::CodeEditor;

// Drives a whole workspace window against the demo cluster and checks both what is drawn and the
// state behind it. A test opens a resource kind on its YAML tab with open_demo, starts an edit by
// click or by a direct call, and waits with wait_loaded before it touches the text. The optional
// yaml_edit session is the shared state: it appears when an edit begins, carries the fetching,
// applying and error values, and is empty again after a successful apply or Cancel. Direct changes
// to the session need a notify and a draw before the window is checked.
class YamlEditTest : public WorkspaceTest {
protected:
    // The view is set in one act and the row picked in the next, so that visible_rows() is read
    // after the switch of kind. front() needs at least one row, so the demo cluster must hold an
    // object of the kind that is passed in. The clock then moves 400 ms before the test looks at
    // the window.
    gui::TestWindow open_demo(ResourceKind view) {
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([view](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, view); });
        act([](Workspace& x, WorkspaceCx& cx) {
            x.select_resource(cx, x.visible_rows().front()->id);
            x.select_inspector_tab(cx, kTabYaml);
        });
        t->advance(milliseconds(400));
        return w;
    }
    // Compares the whole title, not a part of it, so a changed wording fails the tests that name
    // it.
    bool toasted(const std::string& title) {
        for (const auto& toast : read().toasts.toasts())
            if (toast.title == title) return true;
        return false;
    }
    const CodeEditor& editor() { return read().yaml_editor.read(); }
    // Waits until a session exists and its fetch has ended, so an edit has to be started first.
    // The ASSERT leaves only this helper: on a timeout the test is marked failed but its body runs
    // on.
    void wait_loaded() {
        ASSERT_TRUE(t->run_until([&] { return read().yaml_edit && !read().yaml_edit->fetching; }));
        t->advance(milliseconds(50));
    }
};

TEST_F(YamlEditTest, EditLoadsFocusesAndAppliesOnTheDemoCluster) {
    auto w = open_demo(ResourceKind::Deployments);
    ASSERT_TRUE(w.find("ka-yaml-edit")) << w.dump();
    const std::string name = read().selected_resource()->name;
    w.click("ka-yaml-edit");
    ASSERT_TRUE(read().yaml_edit);
    // Accepts either state after the click: the fetch still running, or already done with the
    // editor shown.
    EXPECT_TRUE(read().yaml_edit->fetching || w.find("ka-edit"));
    wait_loaded();
    ASSERT_TRUE(w.find("ka-code-editor")) << w.dump();
    EXPECT_TRUE(editor().focus_handle.is_focused(w.window()));
    EXPECT_NE(editor().text().find("name: " + name), std::string::npos);
    EXPECT_FALSE(w.find("ka-edit-dirty"));
    EXPECT_TRUE(w.has_text("Apply"));

    // Moves the cursor to the end first, so that the x and the backspace cancel out and the loaded
    // text is the same again before it is applied.
    w.press("ctrl-end");
    w.press("x");
    EXPECT_TRUE(w.find("ka-edit-dirty"));
    w.press("backspace");
    // The text equals the loaded one here, yet the dot stays, because dirty follows the revision
    // and not a comparison of texts.
    EXPECT_TRUE(w.find("ka-edit-dirty")) << "the revision only grows";

    EXPECT_TRUE(w.press("ctrl-s"));
    // The session going away is the sign of success. The toast is looked for only after the
    // remaining work has been run.
    ASSERT_TRUE(t->run_until([&] { return !read().yaml_edit; }));
    t->run_until_parked();
    EXPECT_TRUE(toasted("Valid YAML. The demo cluster doesn't change"));
    EXPECT_FALSE(w.find("ka-edit"));
    EXPECT_TRUE(w.find("ka-yaml-edit"));
}

TEST_F(YamlEditTest, AnArgoApplicationIsEditedOnTheDemoCluster) {
    auto w = open_demo(ResourceKind::ArgoApps);
    ASSERT_EQ(read().selected_resource()->kind, ResourceKind::ArgoApps);
    const std::string name = read().selected_resource()->name;
    ASSERT_TRUE(w.find("ka-yaml-edit")) << "an Application is offered for editing";
    // Writes a picture only when the variable names a folder. The result is dropped, so a failed
    // capture does not fail the test.
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/insp-yaml-argo-offer.png");
    w.click("ka-yaml-edit");
    wait_loaded();
    ASSERT_TRUE(w.find("ka-code-editor")) << w.dump();
    EXPECT_NE(editor().text().find("kind: Application"), std::string::npos) << editor().text();
    EXPECT_NE(editor().text().find("name: " + name), std::string::npos);
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/insp-yaml-argo-edit.png");
    EXPECT_TRUE(w.press("ctrl-s"));
    ASSERT_TRUE(t->run_until([&] { return !read().yaml_edit; }));
    t->run_until_parked();
    EXPECT_TRUE(toasted("Valid YAML. The demo cluster doesn't change"));
    EXPECT_FALSE(toasted("Argo CD can't be edited"));
}

TEST_F(YamlEditTest, TheApplyButtonAppliesAndWaitsWhileApplying) {
    auto w = open_demo(ResourceKind::Deployments);
    w.click("ka-yaml-edit");
    wait_loaded();
    act([](Workspace& x, WorkspaceCx& cx) {
        // Sets the flag by hand, so no real apply is running that could end and clear it while the
        // button is checked.
        x.yaml_edit->applying = true;
        cx.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("Applying\u2026"));
    w.click("ka-edit-apply");  // no handler while applying
    EXPECT_TRUE(read().yaml_edit);
    // Without clearing the flag the next click would find no handler either, and the wait for the
    // session to end would fail.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.yaml_edit->applying = false;
        cx.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("Apply"));
    w.click("ka-edit-apply");
    ASSERT_TRUE(t->run_until([&] { return !read().yaml_edit; }));
    t->run_until_parked();
    EXPECT_TRUE(toasted("Valid YAML. The demo cluster doesn't change"));
    EXPECT_TRUE(w.find("ka-yaml-edit")) << "the ordinary YAML body again";
}

TEST_F(YamlEditTest, InvalidTextShowsTheBannerAndMarksTheLine) {
    auto w = open_demo(ResourceKind::Deployments);
    w.click("ka-yaml-edit");
    wait_loaded();
    act([](Workspace& x, WorkspaceCx&) {
        x.yaml_editor.update([](CodeEditor& e, gui::Context<CodeEditor>& cx) {
            // The bracket opened in `name: [a` is never closed, so the text is not valid YAML
            // whatever the kind.
            e.set_text("apiVersion: v1\nkind: X\nmetadata:\n  name: [a\nspec: 1\n", cx);
        });
    });
    EXPECT_TRUE(w.press("ctrl-s"));
    // A rejected text keeps the session and fills its error, where a successful apply would have
    // removed the session.
    ASSERT_TRUE(t->run_until([&] { return read().yaml_edit && read().yaml_edit->error.has_value(); }));
    t->run_until_parked();
    ASSERT_TRUE(w.find("ka-edit-err")) << w.dump();
    EXPECT_TRUE(w.has_text("Invalid"));
    EXPECT_FALSE(w.find("ka-edit-reload"));
    // Asserts that some line is marked but leaves open which one.
    ASSERT_TRUE(editor().marked_line.has_value());
    // 14 is the length of `apiVersion: v1`, so this compares exactly the first line.
    EXPECT_EQ(editor().text().substr(0, 14), "apiVersion: v1") << "the text stays";

    w.press("x");  // the first change clears the error, and the mark with it
    EXPECT_FALSE(w.find("ka-edit-err"));
    EXPECT_FALSE(editor().marked_line);
}

TEST_F(YamlEditTest, BannerTable) {
    // The first half calls edit_banner on a bare session and needs no window. The second half
    // checks the same choices as drawn.
    YamlEditSession s;
    EXPECT_FALSE(edit_banner(s));
    s.error = EditError{EditErrorKind::Conflict, "modified"};
    EXPECT_EQ(edit_banner(s)->title, "Changed on the cluster");
    EXPECT_TRUE(edit_banner(s)->offer_reload);
    s.error = EditError{EditErrorKind::NotApplied, "down"};
    EXPECT_EQ(edit_banner(s)->title, "Not applied");
    EXPECT_FALSE(edit_banner(s)->offer_reload);
    // The NotApplied error is still set, so this also shows that a load error takes precedence
    // over it.
    s.load_error = "refused";
    EXPECT_EQ(edit_banner(s)->title, "Couldn't load");
    EXPECT_EQ(edit_banner(s)->message, "refused");

    auto w = open_demo(ResourceKind::Deployments);
    w.click("ka-yaml-edit");
    wait_loaded();
    std::string forty;
    // Forty lines are far more than the banner may show. The limit of 96 for six lines allows 16
    // for each.
    for (int i = 0; i < 40; ++i) forty += "conflict line " + std::to_string(i) + "\n";
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.yaml_edit->error = EditError{EditErrorKind::Conflict, forty};
        cx.notify();
    });
    w.draw();
    ASSERT_TRUE(w.find("ka-edit-reload")) << w.dump();
    EXPECT_LE(w.bounds("ka-edit-err-msg")->size.height, 96) << "six lines of message at most";
    // The Conflict error stays in the session, so the vanished reload button proves that the load
    // error decides the drawn banner too.
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.yaml_edit->load_error = "connection refused";
        cx.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("Couldn't load"));
    EXPECT_FALSE(w.find("ka-edit-reload"));
    const auto before = read().yaml_edit->applying;
    w.click("ka-edit-apply");  // disabled: no handler
    EXPECT_EQ(read().yaml_edit->applying, before);
}

TEST_F(YamlEditTest, RefusedForEventsAndReadOnly) {
    auto w = open_demo(ResourceKind::Events);
    EXPECT_FALSE(w.find("ka-yaml-edit")) << "events are not offered";
    act([](Workspace& x, WorkspaceCx& cx) {
        // There is no button to click, so the edit is begun directly. This shows that
        // begin_yaml_edit refuses by itself and does not rely on the hidden button.
        x.begin_yaml_edit(*x.selected_resource(), *cx.app().window(cx.app().windows().front()), cx);
    });
    EXPECT_TRUE(toasted("Events can't be edited"));
    EXPECT_FALSE(read().yaml_edit);

    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
    act([](Workspace& x, WorkspaceCx& cx) {
        x.select_resource(cx, x.visible_rows().front()->id);
        x.select_inspector_tab(cx, kTabYaml);
    });
    w.draw();
    EXPECT_TRUE(w.find("ka-yaml-edit"));
    // The same pod was offered for editing just above, so read-only alone accounts for the missing
    // button.
    act([](Workspace& x, WorkspaceCx& cx) { x.toggle_read_only(cx); });
    w.draw();
    EXPECT_FALSE(w.find("ka-yaml-edit"));
    act([](Workspace& x, WorkspaceCx& cx) {
        x.begin_yaml_edit(*x.selected_resource(), *cx.app().window(cx.app().windows().front()), cx);
    });
    EXPECT_TRUE(toasted("Read-only"));
    EXPECT_FALSE(read().yaml_edit);
    act([](Workspace& x, WorkspaceCx& cx) { x.toggle_read_only(cx); });
}

TEST_F(YamlEditTest, CancelAndEscapeGiveFocusBack) {
    auto w = open_demo(ResourceKind::Pods);
    // Ctrl+S while the fetch runs does nothing.
    act([](Workspace& x, WorkspaceCx& cx) {
        // Begin and apply share one act, so the apply comes before the test waits for the fetch.
        x.begin_yaml_edit(*x.selected_resource(), *cx.app().window(cx.app().windows().front()), cx);
        x.apply_yaml_edit(cx);
        EXPECT_FALSE(x.yaml_edit->applying);
    });
    wait_loaded();
    ASSERT_TRUE(editor().focus_handle.is_focused(w.window()));
    w.press("escape");
    w.draw();
    // Escape moves the focus from the editor to the workspace and leaves the session alone, while
    // Cancel below does both.
    EXPECT_TRUE(read().focus_handle.is_focused(w.window()));
    EXPECT_TRUE(read().yaml_edit) << "Escape keeps the edit";

    // Another row's YAML shows its ordinary body; back again the edit is there.
    const std::string first = read().selected_key.value();
    // Needs a second visible pod. The edit belongs to the first one, so its editor must not be
    // drawn here.
    act([](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, x.visible_rows().at(1)->id); });
    w.draw();
    EXPECT_FALSE(w.find("ka-edit"));
    act([&](Workspace& x, WorkspaceCx& cx) {
        // Selects by the remembered key and not by position, then picks the YAML tab again before
        // looking for the kept edit.
        x.select_resource(cx, first);
        x.select_inspector_tab(cx, kTabYaml);
    });
    w.draw();
    EXPECT_TRUE(w.find("ka-edit"));

    w.click("ka-edit-cancel");
    EXPECT_FALSE(read().yaml_edit);
    EXPECT_TRUE(read().focus_handle.is_focused(w.window()));
    EXPECT_FALSE(w.find("ka-edit"));
}

}  // namespace
}  // namespace kelmo::app::test
