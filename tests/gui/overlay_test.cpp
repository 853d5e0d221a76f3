// anchored placement and deferred drawing: the placement table, and in a
// headless window the paint and hit order of deferred children (above the
// tree, by priority), their escape from clipping ancestors and a menu
// shifted inside the window.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <string>
#include <vector>

#include "gui/anchored.h"
#include "gui/deferred.h"
#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

TEST(Anchored, PlacementTable) {
    const Size window{400, 300};
    const Size box{100, 50};
    const struct {
        const char* what;
        Point at;
        Size size;
        AnchorCorner corner;
        std::optional<float> margin;
        Point want;
        std::optional<float> flip = std::nullopt;
    } cases[] = {
        {"fits", {10, 10}, box, AnchorCorner::TopLeft, 8, {10, 10}},
        {"past the right edge: shifted left", {350, 10}, box, AnchorCorner::TopLeft, 8, {292, 10}},
        {"past the bottom: shifted up, not flipped", {10, 280}, box, AnchorCorner::TopLeft, 8, {10, 242}},
        {"into the margin at the top left", {2, 3}, box, AnchorCorner::TopLeft, 8, {8, 8}},
        {"bottom-right corner at the point", {200, 200}, box, AnchorCorner::BottomRight, 8, {100, 150}},
        {"top-right corner at the point", {50, 20}, box, AnchorCorner::TopRight, 8, {8, 20}},
        {"wider than the window: left edge kept", {0, 0}, {500, 50}, AnchorCorner::TopLeft, 8, {8, 8}},
        {"no snapping", {350, 280}, box, AnchorCorner::TopLeft, std::nullopt, {350, 280}},
        // Hung 36 px under a trigger's top: above it, its bottom 40 px over the point, never over the trigger.
        {"past the bottom, flipping: above", {10, 280}, box, AnchorCorner::TopLeft, 8, {10, 190}, 40},
        {"fits below, flipping: stays", {10, 200}, box, AnchorCorner::TopLeft, 8, {10, 200}, 40},
        {"fits neither way: shifted up", {10, 90}, {100, 250}, AnchorCorner::TopLeft, 8, {10, 42}, 40},
        {"flipped and past the right edge", {350, 280}, box, AnchorCorner::TopLeft, 8, {292, 190}, 40},
    };
    for (const auto& c : cases) {
        Bounds b = anchored_bounds(c.at, c.size, c.corner, c.margin, window, c.flip);
        EXPECT_EQ(b.origin, c.want) << c.what;
        EXPECT_EQ(b.size, c.size) << c.what;
    }
}

struct Overlays {
    int menu_clicks = 0, below_clicks = 0;
    float holder_top = 20;
    AnyElement render(Window&, Context<Overlays>& cx) {
        auto square = [](const char* id, std::uint32_t colour) {
            return div().id(id).size(px(60)).bg(rgb(colour)).occlude();
        };
        return div()
            .size_full()
            .child(div()  // a small clipped box holding the overlays
                       .id("clip")
                       .absolute()
                       .left(px(10))
                       .top(px(10))
                       .size(px(30))
                       .overflow_hidden()
                       .child(deferred(anchored().child(square("high", 0xff0000))).priority(3))
                       .child(deferred(anchored().position({30, 30}).child(square("low", 0x00ff00))).priority(1)))
            .child(div()  // painted after the overlays in tree order
                       .absolute()
                       .left(px(0))
                       .top(px(0))
                       .child(square("later", 0x0000ff).on_click(cx.listener([](Overlays& v, const ClickEvent&,
                                                                                      Window&, App&, Context<Overlays>&) {
                           ++v.below_clicks;
                       }))))
            .child(div()
                       .absolute()
                       .left(px(200))
                       .top(px(holder_top))
                       .child(deferred(anchored().snap_to_window(8).child(
                           div().id("menu").w(px(80)).h(px(100)).bg(rgb(0xffffff)).on_click(
                               cx.listener([](Overlays& v, const ClickEvent&, Window&, App&, Context<Overlays>&) {
                                   ++v.menu_clicks;
                               }))))));
    }
};

std::uint32_t pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST(Deferred, DrawnAndHitAboveTheTreeByPriority) {
    TestApp t;
    Entity<Overlays> view;
    auto w = t.open_window({300, 200}, [&](Window&, App& app) {
        view = app.new_entity<Overlays>(Overlays{});
        return AnyView(view);
    });
    // "high" stays where its place in the tree puts it; "low" goes to (30, 30).
    EXPECT_EQ(w.bounds("high")->origin, (Point{10, 10}));
    EXPECT_EQ(w.bounds("low")->origin, (Point{30, 30}));
    QImage image = w.capture();
    EXPECT_EQ(pixel(image, 35, 35), 0xff0000u);  // high over low over the later square
    EXPECT_EQ(pixel(image, 80, 65), 0x00ff00u);  // low where high is not
    EXPECT_EQ(pixel(image, 5, 5), 0x0000ffu);
    EXPECT_EQ(pixel(image, 60, 20), 0xff0000u);  // outside the clipped box: not clipped

    // Hit order matches: the occluding overlays keep the press from the square.
    auto ids = [&](Point p) {
        std::vector<std::string> out;
        for (HitboxId h : w.window().hit_test(p))
            for (const auto& n : w.window().frame_nodes())
                if (n.id && n.bounds == w.window().hitboxes()[h.value - 1].bounds && n.id->path.back().name != "clip")
                    out.push_back(n.id->path.back().name);
        return out;
    };
    EXPECT_EQ(ids({35, 35}), std::vector<std::string>{"high"});
    EXPECT_EQ(ids({80, 65}), std::vector<std::string>{"low"});
    w.click_at({5, 5});
    EXPECT_EQ(view.read().below_clicks, 1);
    w.click_at({35, 35});
    EXPECT_EQ(view.read().below_clicks, 1);
}

TEST(Deferred, AnchoredMenuShiftsInsideTheWindow) {
    TestApp t;
    Entity<Overlays> view;
    auto w = t.open_window({300, 200}, [&](Window&, App& app) {
        view = app.new_entity<Overlays>(Overlays{});
        return AnyView(view);
    });
    EXPECT_EQ(w.bounds("menu")->origin, (Point{200, 20}));
    view.update([](Overlays& v, Context<Overlays>& cx) {
        v.holder_top = 150;  // would end at 250 in a 200 px window
        cx.notify();
    });
    t.run_until_parked();
    EXPECT_EQ(w.bounds("menu")->origin, (Point{200, 92}));  // ends 8 px above the bottom
    w.click("menu");
    EXPECT_EQ(view.read().menu_clicks, 1);
}

struct CloseMenu {
    static constexpr std::string_view name = "test_overlay::CloseMenu";
};

// A focused field inside a deferred panel still sits below the key contexts
// around the panel's place in the tree.
struct Popover {
    FocusHandle field = FocusHandle::create();
    int closed = 0;
    AnyElement render(Window&, Context<Popover>& cx) {
        return div()
            .size_full()
            .key_context("Outer")
            .on_action<CloseMenu>(cx.listener([](Popover& v, const CloseMenu&, Window&, App&, Context<Popover>&) {
                ++v.closed;
            }))
            .child(div().overflow_hidden().size(px(10)).child(
                deferred(anchored().child(div().id("field").key_context("Field").track_focus(field).size(px(40))))));
    }
};

TEST(Deferred, KeepsTheKeyContextsAroundIt) {
    TestApp t;
    Entity<Popover> view;
    auto w = t.open_window({200, 200}, [&](Window&, App& app) {
        view = app.new_entity<Popover>(Popover{});
        return AnyView(view);
    });
    keymap(t.app()).bind("escape", CloseMenu{}, "Outer > Field");
    view.read().field.focus(w.window());
    w.draw();
    EXPECT_TRUE(w.press("escape"));
    EXPECT_EQ(view.read().closed, 1);
}

}  // namespace
}  // namespace kelmo::gui
