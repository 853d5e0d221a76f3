// uniform_list through a headless window: only the rows in view are built,
// scroll_to_item moves only when it must, the wheel and a ScrollHandle move
// and clamp the offset; a handle drives a plain scroll container.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gui/gui.h"
#include "gui/test_app.h"
#include "gui/uniform_list.h"

namespace kelmo::gui {
namespace {

using Ranges = std::shared_ptr<std::vector<std::pair<std::size_t, std::size_t>>>;

struct Rows {
    std::size_t count = 100000;
    std::optional<float> fixed;  // else measured from a row of `natural` px
    float natural = 20;
    ScrollHandle handle;
    // Above zero: the list stands in another place, below a header this tall (a page that opened a pane).
    std::shared_ptr<float> header = std::make_shared<float>(0);
    Ranges ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>();

    AnyElement render(Window&, Context<Rows>&) {
        auto list = uniform_list("list", count,
                                 [ranges = ranges, natural = natural](std::size_t b, std::size_t e, Window&, App&) {
                                     ranges->emplace_back(b, e);
                                     std::vector<AnyElement> rows;
                                     for (auto i = b; i < e; ++i)
                                         rows.emplace_back(div()
                                                               .id(ElementId("row", static_cast<std::int64_t>(i)))
                                                               .h(px(natural))
                                                               .child(std::to_string(i)));
                                     return rows;
                                 })
                        .size_full()
                        .track_scroll(handle);
        if (fixed) list.row_height(*fixed);
        if (*header > 0)
            return div().size_full().flex_col().child(div().h(px(*header))).child(div().id("pane").child(std::move(list).h(px(200 - *header))));
        return div().size_full().child(std::move(list));
    }
};

Rows make_rows(std::size_t count, std::optional<float> fixed, float natural = 20) {
    Rows r;
    r.count = count;
    r.fixed = fixed;
    r.natural = natural;
    return r;
}

struct Fixture {
    TestApp t;
    std::shared_ptr<Rows> rows;
    TestWindow w;
    explicit Fixture(Rows r)
        : rows(std::make_shared<Rows>(std::move(r))),
          w(t.open_window({200, 200}, [this](Window&, App& app) { return AnyView(app.new_entity<Rows>(Rows(*rows))); })) {
        w.draw();
        t.run_until_parked();
    }
    float top(std::size_t i) const { return w.bounds("row#" + std::to_string(i))->origin.y; }
    bool shown(std::size_t i) const { return w.find("row#" + std::to_string(i)).has_value(); }
    void set_offset(float y) {
        rows->handle.set_offset({0, y});
        w.draw();
    }
};

TEST(UniformList, BuildsOnlyTheRowsInView) {
    Fixture f(make_rows(100000, 20.f));
    ASSERT_FALSE(f.rows->ranges->empty());
    // 200 px of 20 px rows: ten rows, never the whole list.
    for (auto [b, e] : *f.rows->ranges) EXPECT_LE(e - b, 11u);
    EXPECT_EQ(f.rows->ranges->back(), std::make_pair(std::size_t{0}, std::size_t{10}));
    EXPECT_EQ(f.top(3), 60);
    EXPECT_FALSE(f.shown(10));
    EXPECT_EQ(f.rows->handle.max_offset().y, 100000 * 20 - 200);
    EXPECT_EQ(f.rows->handle.bounds().size.height, 200);

    f.set_offset(1e9f);  // clamps at the end
    EXPECT_EQ(f.rows->handle.offset().y, 100000 * 20 - 200);
    EXPECT_EQ(f.rows->ranges->back(), std::make_pair(std::size_t{99990}, std::size_t{100000}));
    EXPECT_EQ(f.w.bounds("row#99999")->bottom(), 200);
    EXPECT_FALSE(f.shown(0));

    f.rows->handle.scroll_to_top();
    f.w.draw();
    EXPECT_EQ(f.rows->handle.offset().y, 0);
    EXPECT_EQ(f.top(0), 0);
}

TEST(UniformList, ScrollToItemMovesOnlyWhenTheItemIsOutOfView) {
    // Fixed height, and measured from the first item (25 px).
    for (auto [fixed, h] : {std::pair<std::optional<float>, float>{20.f, 20.f}, {std::nullopt, 25.f}}) {
        SCOPED_TRACE(h);
        Fixture f(make_rows(1000, fixed, h));
        f.set_offset(20 * h);  // rows 20.. at the top
        EXPECT_EQ(f.top(20), 0);

        f.rows->handle.scroll_to_item(25);  // visible: stays put
        f.w.draw();
        EXPECT_EQ(f.rows->handle.offset().y, 20 * h);
        EXPECT_EQ(f.top(25), 5 * h);

        f.rows->handle.scroll_to_item(500);  // below: lands at the bottom edge
        f.w.draw();
        EXPECT_EQ(f.w.bounds("row#500")->bottom(), 200);

        f.rows->handle.scroll_to_item(3);  // above: lands at the top edge
        f.w.draw();
        EXPECT_EQ(f.top(3), 0);
        EXPECT_EQ(f.rows->handle.offset().y, 3 * h);

        f.rows->handle.scroll_to_item(5000);  // out of range: ignored
        f.w.draw();
        EXPECT_EQ(f.rows->handle.offset().y, 3 * h);
    }
}

// The list moves to a shorter place in the frame that brings an item into view: the item is placed again once
// the new place's height is known, and ends at its bottom edge.
TEST(UniformList, ScrollToItemFollowsTheListToANewPlace) {
    Fixture f(make_rows(1000, 20.f));
    *f.rows->header = 80;
    f.rows->handle.scroll_to_item(500);
    f.w.window().refresh();
    f.w.draw();
    f.t.run_until_parked();
    ASSERT_TRUE(f.shown(500));
    EXPECT_EQ(f.w.bounds("row#500")->bottom(), 200);
    EXPECT_EQ(f.rows->handle.bounds().size.height, 120);
}

TEST(UniformList, WheelMovesAndClampsTheOffset) {
    Fixture f(make_rows(50, 20.f));
    f.w.scroll_wheel({50, 50}, {0, -30});
    EXPECT_EQ(f.rows->handle.offset().y, 30);
    EXPECT_EQ(f.top(1), -10);
    f.w.scroll_wheel({50, 50}, {0, 500});
    EXPECT_EQ(f.rows->handle.offset().y, 0);
    f.w.scroll_wheel({50, 50}, {0, -5000});
    EXPECT_EQ(f.rows->handle.offset().y, 50 * 20 - 200);
    EXPECT_EQ(f.w.bounds("row#49")->bottom(), 200);
}

struct Pane {
    ScrollHandle handle;
    AnyElement render(Window&, Context<Pane>&) {
        return div().size_full().child(div()
                                           .id("pane")
                                           .w(px(200))
                                           .h(px(100))
                                           .flex_col()
                                           .overflow_y_scroll()
                                           .track_scroll(handle)
                                           .child(div().id("body").flex_none().h(px(300))));
    }
};

TEST(ScrollHandle, DrivesAScrollContainerById) {
    TestApp t;
    Pane pane;
    auto w = t.open_window({300, 300}, [&](Window&, App& app) { return AnyView(app.new_entity<Pane>(Pane(pane))); });
    w.draw();
    EXPECT_EQ(pane.handle.max_offset().y, 200);
    EXPECT_EQ(pane.handle.bounds().size.height, 100);

    pane.handle.set_offset({0, 50});
    w.draw();
    EXPECT_EQ(w.bounds("body")->origin.y, -50);
    pane.handle.set_offset({0, 1000});
    EXPECT_EQ(pane.handle.offset().y, 200);  // clamped at once
    w.draw();
    EXPECT_EQ(w.bounds("body")->origin.y, -200);
    w.scroll_wheel({50, 50}, {0, 30});  // the wheel shows through the handle
    EXPECT_EQ(pane.handle.offset().y, 170);
    pane.handle.scroll_to_top();
    w.draw();
    EXPECT_EQ(w.bounds("body")->origin.y, 0);
}

}  // namespace
}  // namespace kelmo::gui
