// The variable-height list in a headless window: only the items in view
// (and the overdraw) are built, splices keep the top item where it was, a
// bottom-aligned list follows its end until scrolled away and again once
// scrolled back, and the wheel moves it.
#include "gui/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

// Items carry a stable key (kept through splices) and a height from it.
struct Items {
    ListState state;
    std::vector<int> keys;
    bool bar = false;
    std::shared_ptr<std::set<std::size_t>> built = std::make_shared<std::set<std::size_t>>();

    float height_of(int key) const { return 20.f + static_cast<float>(key % 3) * 10; }
    AnyElement render(Window&, Context<Items>&) {
        auto l = list("items", state, [this](std::size_t i, Window&, App&) {
                     built->insert(i);
                     return AnyElement(div().id(ElementId("key", keys[i])).h(px(height_of(keys[i]))));
                 }).size_full();
        if (bar) l.scrollbar(white());
        return div().size_full().child(std::move(l));
    }
    void splice(std::size_t begin, std::size_t end, std::vector<int> inserted) {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(begin), keys.begin() + static_cast<std::ptrdiff_t>(end));
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(begin), inserted.begin(), inserted.end());
        state.splice(begin, end, inserted.size());
    }
};

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int k = from; k < to; ++k) v.push_back(k);
    return v;
}

struct Fixture {
    TestApp t;
    Entity<Items> items;
    TestWindow w;
    Fixture(std::size_t count, ListAlignment alignment, float overdraw, bool bar = false)
        : w(t.open_window({300, 200}, [=, this](Window&, App& app) {
              Items v{ListState(count, alignment, overdraw), range(0, static_cast<int>(count)), bar};
              items = app.new_entity<Items>(std::move(v));
              return AnyView(items);
          })) {}
    // Runs f on the view, then draws.
    void change(const std::function<void(Items&)>& f) {
        items.update([&](Items& v, Context<Items>& cx) {
            f(v);
            cx.notify();
        });
        t.run_until_parked();
    }
    std::optional<float> top_of(int key) const {
        auto b = w.bounds("key#" + std::to_string(key));
        return b ? std::optional(b->origin.y) : std::nullopt;
    }
    const Items& v() const { return items.read(); }
    std::size_t built() {
        std::size_t n = v().built->size();
        v().built->clear();
        return n;
    }
};

TEST(List, BuildsOnlyTheItemsInView) {
    Fixture f(100000, ListAlignment::Top, 0);
    // 200 px of items 20, 30, 40 px high: 7 of them (20+30+40+20+30+40+20).
    EXPECT_EQ(f.built(), 7u);
    EXPECT_EQ(f.top_of(0), 0);
    EXPECT_EQ(f.top_of(3), 90);
    EXPECT_FALSE(f.top_of(7));
    f.change([](Items& v) { v.state.scroll_to({50000, 5}); });
    EXPECT_LE(f.built(), 8u);
    EXPECT_EQ(f.top_of(50000), -5);
    EXPECT_EQ(f.v().state.bounds_for_item(50001)->origin.y, 35);  // 50000 is 40 px high
    EXPECT_FALSE(f.v().state.bounds_for_item(3));
    // The end of a top-aligned list: its last screenful.
    f.change([](Items& v) { v.state.scroll_to({100000, 0}); });
    EXPECT_EQ(f.w.bounds("key#99999")->bottom(), 200);
    EXPECT_EQ(f.v().state.scroll_position()->item, 99993u);
}

TEST(List, OverdrawBuildsBeyondTheViewport) {
    Fixture f(1000, ListAlignment::Top, 90);
    f.change([](Items& v) { v.state.scroll_to({30, 0}); });
    // 90 px above (27..29) and below the 200 px in view.
    EXPECT_TRUE(f.top_of(27));
    EXPECT_EQ(f.top_of(27), -90);
    EXPECT_FALSE(f.top_of(26));
    EXPECT_EQ(f.top_of(39), 270);
    EXPECT_FALSE(f.top_of(40));  // starts at 290
}

TEST(List, SplicesKeepTheTopItemInPlace) {
    const struct {
        const char* what;
        std::size_t begin, end;
        std::vector<int> inserted;
        ListOffset top;   // afterwards
        int key_on_top;   // the item drawn at the top afterwards
        float y;          // its top
    } cases[] = {
        {"insert above", 10, 10, range(-5, 0), {105, 7}, 100, -7},
        {"remove above", 10, 20, {}, {90, 7}, 100, -7},
        {"replace above", 0, 50, range(-3, 0), {53, 7}, 100, -7},
        {"insert below", 150, 150, range(-9, -1), {100, 7}, 100, -7},
        {"remove below", 101, 500, {}, {100, 7}, 100, -7},
        {"replace around", 95, 105, range(-3, 0), {95, 0}, -3, 0},
        {"remove the top", 100, 101, {}, {100, 0}, 101, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(1000, ListAlignment::Top, 0);
        f.change([](Items& v) { v.state.scroll_to({100, 7}); });
        ASSERT_EQ(f.top_of(100), -7);
        f.change([&](Items& v) { v.splice(c.begin, c.end, c.inserted); });
        EXPECT_EQ(f.v().state.logical_scroll_top(), c.top);
        EXPECT_EQ(f.top_of(c.key_on_top), c.y) << f.w.dump();
    }
}

TEST(List, BottomAlignedFollowsTheEnd) {
    Fixture f(50, ListAlignment::Bottom, 600);
    const ListState& s = f.v().state;
    EXPECT_EQ(s.logical_scroll_top(), (ListOffset{50, 0}));
    EXPECT_EQ(f.w.bounds("key#49")->bottom(), 200);
    f.change([](Items& v) { v.splice(50, 50, range(50, 60)); });
    EXPECT_FALSE(s.scroll_position());
    EXPECT_EQ(f.w.bounds("key#59")->bottom(), 200);

    // Scrolled up a notch: a position of its own, kept while lines arrive.
    f.w.scroll_wheel({100, 100}, {0, 100});
    ASSERT_TRUE(s.scroll_position());
    EXPECT_LT(s.logical_scroll_top().item, 60u);
    float y59 = *f.top_of(59);
    EXPECT_EQ(y59, 200 - 40 + 100);
    f.change([](Items& v) { v.splice(60, 60, range(60, 70)); });
    EXPECT_EQ(f.top_of(59), y59);
    // Dropping the oldest lines keeps the view too.
    f.change([](Items& v) { v.splice(0, 5, {}); });
    EXPECT_EQ(f.top_of(59), y59);

    // Scrolled back down to the end: follows again.
    f.w.scroll_wheel({100, 100}, {0, -5000});
    EXPECT_FALSE(s.scroll_position());
    f.change([](Items& v) { v.splice(65, 65, range(70, 72)); });
    EXPECT_EQ(f.w.bounds("key#71")->bottom(), 200);

    // Scrolling to the item count ends up following as well.
    f.change([](Items& v) { v.state.scroll_to({3, 0}); });
    EXPECT_EQ(f.top_of(8), 0);
    f.change([](Items& v) { v.state.scroll_to({v.state.item_count(), 0}); });
    EXPECT_FALSE(s.scroll_position());
}

TEST(List, HeldAtTheLastItemShowsTheEndWithoutFollowing) {
    Fixture f(50, ListAlignment::Bottom, 0);
    const ListState& s = f.v().state;
    f.change([](Items& v) { v.state.hold_at({49, 0}); });
    f.change([](Items&) {});  // a second frame keeps it too
    EXPECT_EQ(f.w.bounds("key#49")->bottom(), 200) << "the last screenful";
    ASSERT_TRUE(s.scroll_position());
    EXPECT_LT(s.logical_scroll_top().item, 50u);
    f.change([](Items& v) { v.splice(50, 50, range(50, 55)); });
    EXPECT_EQ(f.w.bounds("key#49")->bottom(), 200) << "new items do not move it";
    // The wheel at the end follows again, as does scroll_to the end.
    f.w.scroll_wheel({100, 100}, {0, -5000});
    EXPECT_FALSE(s.scroll_position());
    f.change([](Items& v) { v.state.hold_at({54, 0}); });
    f.change([](Items& v) { v.state.scroll_to({v.state.item_count(), 0}); });
    EXPECT_FALSE(s.scroll_position());
    // Held past the end is the end.
    f.change([](Items& v) { v.state.hold_at({v.state.item_count(), 0}); });
    EXPECT_FALSE(s.scroll_position());
}

TEST(List, ShortListsStartAtTheTop) {
    Fixture f(3, ListAlignment::Bottom, 0);
    EXPECT_EQ(f.top_of(0), 0);
    EXPECT_EQ(f.top_of(2), 50);
    // The wheel has nothing to move: it goes on to what is around.
    EXPECT_FALSE(f.w.window().dispatch_mouse(ScrollWheelEvent{{100, 100}, {0, 50}, true, {}}));
    f.change([](Items& v) { v.state.reset(0); });
    EXPECT_FALSE(f.top_of(0));
}

TEST(List, ScrollbarThumbDragsTheList) {
    Fixture f(1000, ListAlignment::Bottom, 0, true);
    const ListState& s = f.v().state;
    // Following: the thumb sits at the bottom of its track.
    Bounds thumb = f.w.window().hitboxes().back().bounds;
    EXPECT_EQ(thumb.bottom(), 200 - 4);
    EXPECT_EQ(thumb.left(), 300 - 6);
    EXPECT_EQ(thumb.size.height, 24);
    f.w.mouse_down(thumb.center());
    f.w.move_mouse({thumb.center().x, -500}, MouseButton::Left);  // past the top
    EXPECT_EQ(s.logical_scroll_top(), (ListOffset{0, 0}));
    EXPECT_EQ(f.top_of(0), 0);
    EXPECT_EQ(f.w.window().hitboxes().back().bounds.top(), 4);
    f.w.move_mouse({thumb.center().x, 100}, MouseButton::Left);  // about half way
    std::size_t mid = s.logical_scroll_top().item;
    EXPECT_GT(mid, 300u);
    EXPECT_LT(mid, 700u);
    f.w.move_mouse({thumb.center().x, 900}, MouseButton::Left);  // past the end: following again
    EXPECT_FALSE(s.scroll_position());
    EXPECT_EQ(f.w.bounds("key#999")->bottom(), 200);
    f.w.mouse_up({thumb.center().x, 900});
    // Moves without a held thumb change nothing.
    f.w.move_mouse({thumb.center().x, 10}, MouseButton::Left);
    EXPECT_FALSE(s.scroll_position());
}

// Items are laid out in prepaint; they still take the text style of the
// list's place and wrap at its width, which a resize changes.
struct Prose {
    ListState state{1, ListAlignment::Top, 0};
    AnyElement render(Window&, Context<Prose>&) {
        const char* words = "a few words that wrap when the list gets narrow";
        return div()
            .size_full()
            .flex_col()
            .text_size(px(30))
            .line_height(px(36))
            .child(div().id("outside").child(words))
            .child(list("prose", state, [=](std::size_t, Window&, App&) { return AnyElement(div().id("inside").child(words)); })
                       .flex_1());
    }
};

TEST(List, ItemsInheritTheTextStyleAndFollowTheWidth) {
    TestApp t;
    auto w = t.open_window({2000, 400}, [](Window&, App& app) { return AnyView(app.new_entity<Prose>(Prose{})); });
    EXPECT_EQ(w.bounds("inside")->size.height, 36);
    w.resize({300, 400});
    w.draw();
    EXPECT_GT(w.bounds("outside")->size.height, 36);
    EXPECT_EQ(w.bounds("inside")->size.height, w.bounds("outside")->size.height);
}

}  // namespace
}  // namespace kelmo::gui
