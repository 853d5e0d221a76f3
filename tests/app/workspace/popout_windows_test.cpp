// Popout windows: one window per object and cluster, a second request brings
// it forward, and a closed window can be asked for again.
#include <gtest/gtest.h>

#include "app/main/window_mode.h"
#include "app/main/popouts.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// The four parts are joined by bars, and an absent namespace leaves its field empty instead of
// dropping it, so the name stays fourth: a node gives prod|Nodes||worker-1. The kind's spelling is
// fixed by the key and need not match the enumerator, as Forwards shows.
TEST(PopoutKey, ContextKindNamespaceAndName) {
    struct Case {
        ResourceKind kind;
        std::optional<std::string> ns;
        const char* name;
        const char* key;
    };
    for (const Case& c : {Case{ResourceKind::Deployments, "default", "web", "prod|Deployments|default|web"},
                          Case{ResourceKind::Nodes, std::nullopt, "worker-1", "prod|Nodes||worker-1"},
                          Case{ResourceKind::Overview, std::nullopt, "x", "prod|Overview||x"},
                          Case{ResourceKind::Hpas, "a", "h", "prod|Hpas|a|h"},
                          Case{ResourceKind::KelmoForwards, std::nullopt, "f", "prod|Forwards||f"}})
        EXPECT_EQ(popout_key("prod", c.kind, c.ns, c.name), c.key);
}

class PopoutWindowsTest : public WorkspaceTest {
protected:
    static kube::ResourceRow pod(std::string ns, std::string name) {
        kube::ResourceRow row;
        row.kind = ResourceKind::Pods;
        // The id is put together before the moves below, which leave ns and name without their
        // text.
        row.id = "uid-" + ns + "-" + name;
        row.ns = std::move(ns);
        row.name = std::move(name);
        return row;
    }
    void popout(const kube::ResourceRow& row) {
        act([&](Workspace& x, auto& cx) { x.open_popout(cx, row, kTabOverview); });
    }
    // Reads the live global through a pointer, so a test has to set PopoutWindows before its first
    // call here. The map changes as windows open and close, and an iterator into it must not be
    // kept across either.
    const std::map<gui::WindowId, PopoutTarget>& registry() { return t->app().try_global<PopoutWindows>()->windows; }
    std::size_t window_count() { return t->app().windows().size(); }
};

TEST_F(PopoutWindowsTest, OneWindowPerObjectUntilItCloses) {
    [[maybe_unused]] auto w = open();
    t->app().set_global(PopoutWindows{});
    auto closed = t->app().on_window_closed(handle_window_closed);
    // Counted once the main window is open, so the later checks speak of popouts alone.
    const std::size_t main_only = window_count();

    popout(pod("shop", "web-1"));
    ASSERT_EQ(registry().size(), 1u);
    ASSERT_EQ(window_count(), main_only + 1);
    // Copied out of the map, because the entry it comes from is gone after the close and the id is
    // still needed for the last check.
    const gui::WindowId first = registry().begin()->first;
    EXPECT_EQ(t->app().window(first)->title(), "web-1 \u00b7 Pods");

    popout(pod("shop", "web-1"));
    EXPECT_EQ(window_count(), main_only + 1) << "the second request only brings the window forward";
    EXPECT_EQ(registry().size(), 1u);

    popout(pod("other", "web-1"));
    EXPECT_EQ(window_count(), main_only + 2) << "the same name in another namespace is another object";
    EXPECT_EQ(registry().size(), 2u);

    ASSERT_TRUE(t->app().close_window(first));
    // Pending work runs first, so the close handler's effect on the registry is there to be
    // checked.
    t->run_until_parked();
    EXPECT_EQ(registry().size(), 1u) << "a closed window is forgotten";
    EXPECT_FALSE(t->app().quitting()) << "other windows are still open";

    popout(pod("shop", "web-1"));
    // The count goes from two popouts to one and back to two. The new window has an id of its own,
    // so the old one must not return to the registry.
    EXPECT_EQ(window_count(), main_only + 2) << "asked for again, it opens anew";
    ASSERT_EQ(registry().size(), 2u);
    EXPECT_FALSE(registry().contains(first));
}

// A window that cannot open (the program is quitting) leaves no entry and
// says so in the main window.
TEST_F(PopoutWindowsTest, AFailedOpeningIsAToastAndNoEntry) {
    [[maybe_unused]] auto w = open();
    t->app().set_global(PopoutWindows{});
    const std::size_t main_only = window_count();
    act([&](Workspace& x, auto& cx) {
        x.open_popout(cx, pod("shop", "web-1"), kTabOverview);
        // The quit follows the request inside the same act, so the window has not opened yet when
        // the program starts to leave.
        cx.app().quit();
    });
    EXPECT_EQ(window_count(), main_only);
    EXPECT_TRUE(registry().empty());
    ASSERT_FALSE(read().toasts.toasts().empty());
    EXPECT_EQ(read().toasts.toasts().back().title, "Couldn't open a window for web-1");
}

}  // namespace
}  // namespace kelmo::app::test
