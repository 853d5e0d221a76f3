// A release the real helm program installed on the test API server, loaded by
// the program's own loader and rolled back from its History, in the main
// window and in a popout: the reload gives the release row a new key (its
// newest revision Secret), and the same release stays selected with its
// reloaded history. Uninstalled from the popout, the release is really gone
// and the popout says so.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/kc/helm/helm_actions.h"
#include "app/kc/helm/helm_state.h"
#include "app/views/chrome/popout_gone.h"
#include "app/workspace/inspector_state.h"
#include "../workspace/server_workspace_fixture.h"
#include "support/helm_peer.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;
using kube::ResourceKind;
using std::chrono::milliseconds;

// Starts each test with "cart" at revision 2 in namespace shop. The helpers hold what both windows
// have in common: roll_back_to_first clicks through the rollback and waits for the reload, then
// expect_reloaded_history checks the selection and the three revisions.
class HelmPeerReselectTest : public ServerWorkspaceTest {
protected:
    void SetUp() override {
        ServerWorkspaceTest::SetUp();
        helm_ = kelmo::test::find_test_helm();
        if (!helm_) GTEST_SKIP() << kelmo::test::kNoHelm;
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
        // dir_ is set after it succeeds, so TearDown finds it empty when there is nothing to
        // remove.
        char pattern[] = "/tmp/kelmo-helm-reselect-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // helm is run without --create-namespace, so the namespace has to exist before the first
        // install.
        api.add({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "shop"}}}});
        const auto chart = kelmo::test::write_test_chart(dir_);
        // The first pass installs revision 1 with 2 replicas and the second upgrades to revision 2
        // with 3, so a rollback makes revision 3.
        for (const char* replicas : {"replicas=2", "replicas=3"}) {
            auto r = kelmo::test::run_helm_peer(*helm_, std::getenv("KUBECONFIG"), dir_,
                                                {"upgrade", "--install", "cart", chart, "--set", replicas,
                                                 "--disable-openapi-validation", "-n", "shop", "--kube-context", context});
            ASSERT_EQ(r.exit_code, 0) << r.err;
        }
    }
    void TearDown() override {
        ServerWorkspaceTest::TearDown();
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // The pointer leads into the current snapshot, so callers look the row up again after a reload
    // instead of keeping it. Null means that the release is not listed.
    const kube::ResourceRow* cart() {
        for (const auto& row : read().snapshot.rows(ResourceKind::HelmReleases))
            if (row.name == "cart") return &row;
        return nullptr;
    }
    // Waiting for the exact count matters: after a rollback the two old revisions may still be in
    // place with no load running, and a test for "not loading" alone would pass too early.
    bool history_of(std::size_t n) {
        return pump_until([&] { return read().helm && !read().helm->history_loading && read().helm->history.size() == n; });
    }
    // The History's rollback to revision 1, confirmed; true once the reload brought revision 3's row.
    bool roll_back_to_first(gui::TestWindow& w) {
        t->advance(milliseconds(400));
        w.draw();
        // A missing button gives false instead of a failed check, so the calling test can assert
        // on the result and print the frame.
        if (!w.find("kc-helm-rollback#1")) return false;
        w.click("kc-helm-rollback#1");
        t->advance(milliseconds(400));
        w.draw();
        if (!w.find("kc-confirm-ok")) return false;
        w.click("kc-confirm-ok");
        // Cell 2 is the revision column. Waiting for the load and refresh flags as well means the
        // checks that follow do not run in the middle of a reload.
        return pump_until([&] { return cart() && cart()->cells.at(2) == "3" && !read().loading && !read().refresh_in_flight; });
    }
    // The same release is selected under its new key, its history reloaded and shown.
    void expect_reloaded_history(gui::TestWindow& w, const std::string& old_key) {
        // An ASSERT, because the next line dereferences the selected row.
        ASSERT_TRUE(read().selected_resource()) << "the selection follows the release";
        EXPECT_EQ(read().selected_resource()->id, cart()->id);
        EXPECT_NE(cart()->id, old_key) << "the reload gave the row a new key";
        EXPECT_EQ(read().inspector_tab, kTabRelease);
        ASSERT_TRUE(history_of(3));
        t->advance(milliseconds(400));
        w.draw();
        // With three revisions, position 2 is the last row, the oldest revision.
        EXPECT_TRUE(w.find("kc-helm-rev#2")) << w.dump();
        EXPECT_NE(w.dump().find(" \u00b7 Rollback to 1\""), std::string::npos) << w.dump();
        EXPECT_FALSE(w.find("popout-gone"));
        // Images are written just when the variable is set, and a failed save does not fail the
        // test. The window kind is part of the name, so the two tests do not overwrite each other:
        // helm-reselect-main-1440.png, helm-reselect-popout-900.png.
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            for (gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}}) {
                w.resize(size);
                t->advance(milliseconds(400));
                w.draw();
                (void)w.save_png(std::string(dir) + "/helm-reselect-" + (main_window ? "main-" : "popout-") +
                                 std::to_string(int(size.width)) + ".png");
            }
    }

    std::optional<std::string> helm_;
    std::string dir_;
};

TEST_F(HelmPeerReselectTest, TheMainWindowKeepsTheReleaseAfterARollback) {
    auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return !read().loading && cart(); }));
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::HelmReleases); });
    // Copied into a string, since the row it comes from is replaced by the reload.
    const std::string old_key = cart()->id;
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.select_resource(cx, old_key);
        helm_state(x).section = HelmSection::History;
        x.select_inspector_tab(cx, kTabRelease);
    });
    ASSERT_TRUE(history_of(2));
    ASSERT_TRUE(roll_back_to_first(w)) << w.dump();
    expect_reloaded_history(w, old_key);
    // Choosing another row while an action's reload runs is left alone.
    act([](Workspace& x, WorkspaceCx& cx) {
        // Sets up by hand the state left by an action whose row had the key "gone-key", while the
        // selection is already on another key. The next draw must drop the request and leave the
        // selection as it is.
        helm_state(x).reselect = HelmReselect{"gone-key", x.current_context_name(), "shop", "cart"};
        x.selected_key = "elsewhere";
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(read().selected_key, "elsewhere");
    EXPECT_FALSE(read().helm->reselect);
}

TEST_F(HelmPeerReselectTest, APopoutKeepsTheReleaseAfterARollbackAndSaysWhenItIsUninstalled) {
    // The target names the release by context, namespace and name and holds no row key, so it
    // still fits after the key changes.
    PopoutTarget target;
    target.view = ResourceKind::HelmReleases;
    target.tab = kTabRelease;
    target.context = context;
    target.ns = "shop";
    target.name = "cart";
    main_window = false;
    auto w = open({680, 920}, target);
    ASSERT_TRUE(pump_until([&] { return read().popout_resolved && read().selected_resource(); }));
    const std::string old_key = read().selected_resource()->id;
    act([](Workspace& x, WorkspaceCx& cx) {
        helm_state(x).section = HelmSection::History;
        cx.notify();
    });
    ASSERT_TRUE(history_of(2));
    ASSERT_TRUE(roll_back_to_first(w)) << w.dump();
    expect_reloaded_history(w, old_key);

    act([](Workspace& x, WorkspaceCx& cx) {
        x.open_popover = OpenPopover::InspectorActions;
        cx.notify();
    });
    w.draw();
    w.click("kc-helm-uninstall");
    t->advance(milliseconds(400));
    w.draw();
    ASSERT_EQ(w.text("kc-confirm-title"), "Uninstall cart?") << w.dump();
    w.click("kc-confirm-ok");
    // The row has to be gone and the reload finished before the window is checked for its message.
    ASSERT_TRUE(pump_until([&] { return !cart() && !read().loading && !read().refresh_in_flight; }));
    t->advance(milliseconds(400));
    w.draw();
    EXPECT_TRUE(w.find("popout-gone")) << w.dump();
    EXPECT_EQ(w.text("popout-gone-title"), "cart no longer exists");
}

}  // namespace
}  // namespace kelmo::app::test
