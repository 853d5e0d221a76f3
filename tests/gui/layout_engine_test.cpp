// The engine's interface beyond flex placement: content sizes for scrolling,
// baselines, the measure callback's arguments and caching, roots, reuse.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/layout_engine.h"
#include "layout_markup.h"

namespace kelmo::gui {
namespace {

struct Built {
    LayoutEngine engine;
    test::Markup mk;
    LayoutId root = 0;
    explicit Built(const char* markup, Point origin = {}) {
        root = mk.build(engine, markup);
        engine.compute_layout(root, mk.window, mk.rem_size, origin);
    }
    Bounds at(const char* id) const { return engine.bounds(mk.id(id)); }
    LayoutId id(const char* name) const { return mk.id(name); }
};

TEST(LayoutEngine, ContentSizeOfScrollContainers) {
    // Checked against a browser's scrollWidth/scrollHeight: in-flow margin
    // boxes count with the trailing padding, overflow spilling out of a
    // visible child counts without it, hidden children clip theirs, and
    // absolute children count up to their border box.
    const char* base = R"(<div id="s" style="width:200px;height:100px;padding:10px;border-width:2px;flex-direction:column;overflow:scroll">
          <div style="height:50px;flex-shrink:0;margin-bottom:5px"/>
          <div style="height:50px;flex-shrink:0;width:300px"/>
          <div style="height:20px;flex-shrink:0"><div style="width:20px;height:80px;flex-shrink:0"/></div>
          <div style="height:20px;flex-shrink:0;overflow:hidden"><div style="width:400px;height:300px;flex-shrink:0"/></div>
          %ABS%
        </div>)";
    std::string without(base), with(base);
    without.replace(without.find("%ABS%"), 5, "");
    with.replace(with.find("%ABS%"), 5, R"(<div style="position:absolute;left:150px;top:400px;width:100px;height:30px"/>)");

    Built a(without.c_str());
    EXPECT_EQ(a.engine.content_size(a.id("s")), (Size{320, 195}));
    EXPECT_EQ(a.engine.padding_bounds(a.id("s")), (Bounds{{2, 2}, {196, 96}}));
    Built b(with.c_str());
    EXPECT_EQ(b.engine.content_size(b.id("s")), (Size{320, 430}));

    // Content that fits reports the padding box.
    Built c(R"(<div id="s" style="width:200px;height:100px;padding:10px;border-width:1px;overflow:scroll"><div style="width:10px"/></div>)");
    EXPECT_EQ(c.engine.content_size(c.id("s")), (Size{198, 98}));
}

TEST(LayoutEngine, ScrollContainersShrinkBelowTheirContent) {
    // A scroll container's automatic minimum size is 0, so it takes the space
    // left in the column and its content overflows into the scroll range.
    Built b(R"(<div id="root" style="width:100px;height:100px;flex-direction:column">
          <div id="head" style="height:30px;flex-shrink:0"/>
          <div id="list" style="overflow-y:scroll;flex-direction:column">
            <div style="height:40px;flex-shrink:0"/><div style="height:40px;flex-shrink:0"/><div style="height:40px;flex-shrink:0"/>
          </div>
          <div id="plain" style="flex-direction:column"><div style="height:40px;flex-shrink:0"/></div>
        </div>)");
    EXPECT_EQ(b.at("list"), (Bounds{{0, 30}, {100, 30}}));
    EXPECT_EQ(b.engine.content_size(b.id("list")), (Size{100, 120}));
    EXPECT_EQ(b.at("plain"), (Bounds{{0, 60}, {100, 40}}));  // visible overflow keeps its content height
}

TEST(LayoutEngine, Baselines) {
    Built b(R"(<div id="root" style="width:300px;height:100px;align-items:flex-start">
          <div id="text" style="padding-top:4px;border-width:1px" words="2 20 12"/>
          <div id="box" style="margin-top:10px;padding:3px;align-items:flex-end;height:40px">
            <div id="inner" words="1 20 8"/><div id="tall" style="width:5px;height:30px"/>
          </div>
          <div id="empty" style="width:10px;height:10px"/>
          <div id="col" style="flex-direction:column;padding-top:2px"><div style="height:5px"/><div words="1 20 9"/></div>
        </div>)");
    EXPECT_FLOAT_EQ(b.engine.first_baseline(b.id("text")), 1 + 4 + 12);
    // The first item's baseline, where alignment put it: inner sits at the
    // bottom of the 34 px content box.
    EXPECT_FLOAT_EQ(b.engine.first_baseline(b.id("box")), 3 + 26 + 8);
    EXPECT_TRUE(std::isnan(b.engine.first_baseline(b.id("empty"))));
    // A column's first item has no text: its bottom edge stands in.
    EXPECT_FLOAT_EQ(b.engine.first_baseline(b.id("col")), 2 + 5);
}

TEST(LayoutEngine, MeasureSeesKnownAndAvailableSizes) {
    struct Call {
        std::optional<float> w, h;
        Size avail;
    };
    std::vector<Call> calls;
    LayoutEngine engine;
    Style text_style;
    text_style.padding = Edges<Length>::all(px(5));
    LayoutId text = engine.request_measured_layout(text_style, [&](std::optional<float> w, std::optional<float> h,
                                                                   Size avail) {
        calls.push_back({w, h, avail});
        // 100 px of words, 10 px each; wraps at the width it is given.
        float width = w ? *w : std::min(100.f, std::max(10.f, avail.width));
        return LayoutMeasure{{width, 10 * std::ceil(100 / width)}, 8};
    });
    Style root;
    root.size = {px(60), px(200)};
    root.direction = FlexDirection::Column;
    engine.compute_layout(engine.request_layout(root, {text}), {800, 600}, 16);

    // Stretched across the 60 px column: measured at its 50 px content width.
    EXPECT_EQ(engine.bounds(text), (Bounds{{0, 0}, {60, 10 * std::ceil(100.f / 50) + 10}}));
    ASSERT_FALSE(calls.empty());
    for (const auto& c : calls) {
        ASSERT_TRUE(c.w.has_value());
        EXPECT_EQ(*c.w, 50);  // content box of the stretched width
        EXPECT_EQ(c.avail.width, 50);
        EXPECT_TRUE(std::isinf(c.avail.height));  // heights never constrain text
    }
    EXPECT_EQ(calls.size(), 1u);  // one pass measures each distinct input once

    // In a row, the content-based basis asks for the max-content width and
    // the automatic minimum for the min-content width.
    calls.clear();
    LayoutEngine row_engine;
    LayoutId t2 = row_engine.request_measured_layout(Style{}, [&](std::optional<float> w, std::optional<float> h,
                                                                  Size avail) {
        calls.push_back({w, h, avail});
        float width = w ? *w : std::min(100.f, std::max(10.f, avail.width));
        return LayoutMeasure{{width, 10 * std::ceil(100 / width)}, 8};
    });
    Style narrow;
    narrow.size = {px(40), px(50)};
    row_engine.compute_layout(row_engine.request_layout(narrow, {t2}), {800, 600}, 16);
    EXPECT_EQ(row_engine.bounds(t2), (Bounds{{0, 0}, {40, 50}}));  // stretched to the row's height
    bool saw_max = false, saw_min = false;
    for (const auto& c : calls) {
        if (!c.w && std::isinf(c.avail.width)) saw_max = true;
        if (!c.w && c.avail.width == 0) saw_min = true;
    }
    EXPECT_TRUE(saw_max);
    EXPECT_TRUE(saw_min);
    EXPECT_LE(row_engine.measure_calls(), 3u);
}

TEST(LayoutEngine, MeasuresOncePerInputAcrossNesting) {
    // A text cell nested in auto-sized rows and columns: every level asks
    // its children several questions, the cache keeps the text's
    // measurements to the few distinct ones.
    LayoutEngine engine;
    int calls = 0;
    LayoutId cur = engine.request_measured_layout(Style{}, [&](std::optional<float> w, std::optional<float> h, Size a) {
        ++calls;
        float width = w ? *w : std::min(a.width, 120.f);
        return LayoutMeasure{{width, h.value_or(10.f * std::ceil(120.f / std::max(width, 10.f)))}, 8};
    });
    for (int d = 0; d < 24; ++d) {
        Style s;
        s.direction = d % 2 ? FlexDirection::Column : FlexDirection::Row;
        if (d % 3 == 0) s.align_items = AlignItems::Center;
        s.padding = Edges<Length>::all(px(1));
        cur = engine.request_layout(s, {cur});
    }
    Style root;
    root.size = {px(400), px(300)};
    root.align_items = AlignItems::Start;
    LayoutId r = engine.request_layout(root, {cur});
    engine.compute_layout(r, {800, 600}, 16);
    EXPECT_LE(calls, 4);
    EXPECT_EQ(engine.bounds(cur).size, (Size{168, 58}));
}

TEST(LayoutEngine, RootsFitTheirContentUnlessSized) {
    Built fit(R"(<div id="root" style="padding:2px"><div style="width:30px;height:10px"/></div>)", Point{100, 50});
    EXPECT_EQ(fit.at("root"), (Bounds{{100, 50}, {34, 14}}));

    Built full(R"(<div id="root" window="640 480" style="width:100%;height:50%;margin:5px"><div id="c" style="flex-grow:1"/></div>)");
    EXPECT_EQ(full.at("root"), (Bounds{{5, 5}, {640, 240}}));
    EXPECT_EQ(full.at("c"), (Bounds{{5, 5}, {640, 240}}));
}

TEST(LayoutEngine, SeveralRootsAndReuseAfterClear) {
    LayoutEngine engine;
    test::Markup mk;
    const char* markup = R"(<div id="a" style="width:100px;height:40px;padding:5px;justify-content:center">
          <div id="b" style="width:20px;height:10px"/></div>)";
    LayoutId main_root = mk.build(engine, markup);
    test::Markup overlay;
    LayoutId popup = overlay.build(engine, R"(<div id="p" style="padding:3px"><div style="width:50px;height:5px"/></div>)");
    engine.compute_layout(main_root, {800, 600}, 16);
    engine.compute_layout(popup, {800, 600}, 16, {300, 200});
    EXPECT_EQ(engine.bounds(mk.id("b")), (Bounds{{40, 5}, {20, 10}}));  // the first root keeps its layout
    EXPECT_EQ(engine.bounds(overlay.id("p")), (Bounds{{300, 200}, {56, 11}}));
    EXPECT_EQ(engine.content_bounds(mk.id("a")), (Bounds{{5, 5}, {90, 30}}));

    for (int frame = 0; frame < 3; ++frame) {
        engine.clear();
        EXPECT_EQ(engine.node_count(), 0u);
        test::Markup again;
        LayoutId r = again.build(engine, markup);
        engine.compute_layout(r, {800, 600}, 16);
        EXPECT_EQ(engine.bounds(again.id("b")), (Bounds{{40, 5}, {20, 10}}));
        EXPECT_EQ(engine.node_count(), 2u);
    }
}

TEST(LayoutEngine, FullHeightChildFillsAContentSizedRow) {
    // The accent bar takes the height the text gave the row; a browser would
    // treat its 100% as auto and leave it empty.
    Built b(R"(<div id="root" style="width:200px;height:100px;flex-direction:column">
          <div id="row" style="align-items:center;column-gap:4px">
            <div id="bar" style="width:3px;height:100%"/>
            <div id="half" style="width:3px;height:50%;align-self:flex-start"/>
            <div id="text" words="3 20 12"/>
          </div>
        </div>)");
    EXPECT_EQ(b.at("row"), (Bounds{{0, 0}, {200, 12}}));
    EXPECT_EQ(b.at("bar"), (Bounds{{0, 0}, {3, 12}}));
    EXPECT_EQ(b.at("half"), (Bounds{{7, 0}, {3, 6}}));
}

TEST(LayoutEngine, DisplayNoneSubtreeIsEmptyAtItsParent) {
    Built b(R"(<div id="root" style="width:100px;height:50px;padding:4px">
          <div id="x" style="width:10px"/>
          <div id="gone" style="display:none;width:30px"><div id="kid" style="width:5px;height:5px"/></div>
        </div>)");
    EXPECT_TRUE(b.at("gone").empty());
    EXPECT_TRUE(b.at("kid").empty());
    EXPECT_EQ(b.at("gone").origin, (Point{0, 0}));
    EXPECT_EQ(b.at("x"), (Bounds{{4, 4}, {10, 42}}));
}

TEST(LayoutEngine, DegenerateInputsStayFinite) {
    // Nothing here is meaningful layout, but none of it may produce NaN,
    // infinities or negative sizes.
    const char* cases[] = {
        R"(<div id="r" style="width:0px;height:0px;padding:10px;border-width:3px"><div id="k" style="flex-grow:1" words="5 20 10"/></div>)",
        R"(<div id="r" style="width:-20px;height:10px"><div id="k" style="width:-5px;min-width:-3px;max-width:-1px"/></div>)",
        R"(<div id="r" style="width:100px;flex-wrap:wrap"><div id="k" style="width:150%;flex-shrink:0;flex-basis:-10px"/></div>)",
        R"(<div id="r" style="width:50px;height:50px"><div id="k" style="position:absolute;left:80px;right:80px;top:90%;bottom:90%"/></div>)",
        R"(<div id="r" style="height:10px"><div id="k" style="aspect-ratio:0;width:50%;flex-grow:1e30"/></div>)",
    };
    auto check = [](const LayoutEngine& engine, LayoutId id, const char* name) {
        Bounds bb = engine.bounds(id);
        EXPECT_TRUE(std::isfinite(bb.origin.x) && std::isfinite(bb.origin.y)) << name;
        EXPECT_TRUE(std::isfinite(bb.size.width) && std::isfinite(bb.size.height)) << name;
        EXPECT_GE(bb.size.width, 0) << name;
        EXPECT_GE(bb.size.height, 0) << name;
    };
    {
        // Non-finite numbers in a style and from a measurement.
        LayoutEngine engine;
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        Style odd;
        odd.size.width = px(inf);
        odd.padding.left = px(nan);
        odd.border_widths.top = nan;
        odd.flex_grow = inf;
        odd.aspect_ratio = nan;
        LayoutId bad = engine.request_measured_layout(odd, [&](std::optional<float>, std::optional<float>, Size) {
            return LayoutMeasure{{inf, nan}, nan};
        });
        Style row;
        row.size = {px(100), px(30)};
        row.gap.width = px(nan);
        LayoutId r = engine.request_layout(row, {bad});
        engine.compute_layout(r, {800, 600}, 16);
        check(engine, bad, "measured");
        check(engine, r, "row");
        EXPECT_TRUE(std::isnan(engine.first_baseline(bad)));
    }
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        Built b(c);
        for (const char* name : {"r", "k"}) {
            Bounds bb = b.at(name);
            EXPECT_TRUE(std::isfinite(bb.origin.x) && std::isfinite(bb.origin.y)) << name;
            EXPECT_TRUE(std::isfinite(bb.size.width) && std::isfinite(bb.size.height)) << name;
            EXPECT_GE(bb.size.width, 0) << name;
            EXPECT_GE(bb.size.height, 0) << name;
        }
    }
}

}  // namespace
}  // namespace kelmo::gui
