// The start-up step: the one main window it opens, the Quit shortcut, and
// quitting when the last window closes.
#include <gtest/gtest.h>

#include "app/kit/columns/column_widths.h"
#include "app/main/window_mode.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

// Runs the real start-up step on a test app and checks what it leaves behind: one titled window,
// the column-width and popout globals, and a working Quit shortcut. Each test calls `start`, which
// returns the id of the main window, and then closes windows or presses keys and reads the app's
// quitting flag. `Blank` only fills a second window.
struct Blank {
    gui::AnyElement render(gui::Window&, gui::Context<Blank>&) { return gui::div().size_full(); }
};

class StartupStepTest : public WorkspaceTest {
protected:
    gui::WindowId start(const StartupOptions& options = {}) {
        // Replaces the fixture's app with a new one, so that the window count covers only what the
        // start-up step opens.
        t = std::make_unique<gui::TestApp>();
        startup_step(t->app(), options, deps());
        t->run_until_parked();
        EXPECT_EQ(t->app().windows().size(), 1u) << "one main window and no other";
        return t->app().windows().front();
    }
};

TEST_F(StartupStepTest, OpensTheMainWindowAndQuitsOnTheShortcut) {
    const auto id = start();
    gui::Window* main = t->app().window(id);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title(), "Kelmo");
    EXPECT_TRUE(t->app().has_global<ColumnWidths>());
    ASSERT_TRUE(t->app().has_global<PopoutWindows>());
    EXPECT_TRUE(t->app().global<PopoutWindows>().windows.empty());
    EXPECT_FALSE(t->app().quitting());
    gui::TestWindow w(*t, id);
    EXPECT_TRUE(w.press("ctrl-q"));
    EXPECT_TRUE(t->app().quitting());
}

TEST_F(StartupStepTest, TheLastWindowToCloseEndsTheProgram) {
    const auto main = start();
    auto other = t->open_window({400, 300}, [](gui::Window&, gui::App& app) {
        return gui::AnyView(app.new_entity<Blank>(Blank{}));
    });
    // The main window is closed first, which shows that quitting depends on the last open window
    // and not on the main one.
    ASSERT_TRUE(t->app().close_window(main));
    // Pending work has to run before the flag is read, or a quit still queued would be missed.
    t->run_until_parked();
    EXPECT_FALSE(t->app().quitting()) << "another window is still open";
    ASSERT_TRUE(t->app().close_window(other.id()));
    t->run_until_parked();
    EXPECT_TRUE(t->app().quitting());
}

}  // namespace
}  // namespace kelmo::app::test
