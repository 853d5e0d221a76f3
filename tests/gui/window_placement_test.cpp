// The first window opens inside the screen's available area: a window
// larger than a small screen shrinks to it instead of opening at x = -80
// cut on both sides; a size asked for explicitly is kept.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include "gui/gui.h"
#include "gui/platform_window.h"
#include "gui/test_app.h"
#include "gui/virtual_clock.h"

namespace kelmo::gui {
namespace {

struct Blank {
    AnyElement render(Window&, Context<Blank>&) { return div().size_full(); }
};

TEST(WindowPlacement, TheFirstWindowFitsTheAvailableArea) {
    struct Case {
        Size size;
        Bounds area;
        bool fit;
        Bounds expected;
    };
    const std::vector<Case> cases{
        // 1440 x 900 on a 1280-wide screen whose panel takes 40 px at the top.
        {{1440, 900}, {{0, 40}, {1280, 760}}, true, {{0, 40}, {1280, 760}}},
        {{1024, 700}, {{0, 40}, {1280, 760}}, true, {{128, 70}, {1024, 700}}},
        // A second screen to the left of the first.
        {{1440, 900}, {{-1920, 0}, {1920, 1040}}, true, {{-1680, 70}, {1440, 900}}},
        // Asked for explicitly: kept whole, its corner inside.
        {{1440, 900}, {{0, 40}, {1280, 760}}, false, {{0, 40}, {1440, 900}}},
    };
    for (const auto& c : cases) EXPECT_EQ(initial_window_bounds(c.size, c.area, c.fit), c.expected);
}

TEST(WindowPlacement, AQtWindowOpensInsideTheScreen) {
    ensure_qt_application();
    VirtualClockExecutor clock;
    AppOptions options;
    options.foreground = &clock;
    options.clock = [&] { return std::chrono::nanoseconds(clock.now()); };
    App app(std::move(options));
    WindowOptions o;
    o.size = {1440, 900};
    o.min_size = Size{960, 640};
    o.show = false;
    auto id = app.open_window(o, [&](Window&, App& a) {
        return AnyView(a.new_entity<Blank>(Blank{}));
    });
    ASSERT_TRUE(id);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = app.window(*id)->platform_window()->geometry();
    EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                       << placed.height() << " in " << area.width() << "x" << area.height();
    EXPECT_LE(app.window(*id)->platform_window()->minimumWidth(), area.width());
}

}  // namespace
}  // namespace kelmo::gui
