// The harness as view authors use it (the examples of docs/gui.md), plus
// svg, img, canvas and styled text frames.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/image_cache.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

struct Counter {
    int count = 0;

    // The notify call is what gets the view drawn again; the test then finds the new count in the
    // frame's text.
    void increment(Context<Counter>& cx) {
        ++count;
        cx.notify();
    }

    AnyElement render(Window&, Context<Counter>&) {
        return div()
            .id("counter")
            .size_full()
            .flex_col()
            .items_center()
            .justify_center()
            .gap(rem(0.5f))
            .bg(rgb(0x1c1c1e))
            .text_color(white())
            .font_family("Suisse Intl")
            .text_size(px(13.5f))
            .child(fmt::format("Clicked {} times", count))
            .child(div()
                       .id("button")
                       .p_x(rem(0.75f))
                       .h(rem(1.75f))
                       .rounded(rem(0.375f))
                       .bg(hsla(0.6f, 0.8f, 0.5f, 1))
                       .cursor_pointer()
                       .child("Increment"));
    }
};

TEST(HarnessTest, DocumentedCounterExample) {
    TestApp t;
    Entity<Counter> counter;
    // The handle is copied out of the builder so that the test can update the same entity the
    // window shows.
    auto w = t.open_window({400, 300}, [&](Window&, App& app) {
        counter = app.new_entity<Counter>(Counter{});
        return AnyView(counter);
    });
    // The text of an element joins that of its descendants in tree order with no separator, hence
    // "timesIncrement".
    EXPECT_EQ(w.text("counter"), "Clicked 0 timesIncrement");
    counter.update([](Counter& c, Context<Counter>& cx) { c.increment(cx); });
    // Lets the pending redraw finish, so that the lookups below see the new frame.
    t.run_until_parked();
    EXPECT_TRUE(w.has_text("Clicked 1 times")) << w.dump();
    auto button = w.find("button");
    ASSERT_TRUE(button);
    // 1.75 rem at 16 px per rem gives 28.
    EXPECT_EQ(button->bounds.size.height, 28);
    // Centred horizontally in the 400 px window.
    EXPECT_NEAR(button->bounds.center().x, 200, 0.01);
    EXPECT_EQ(button->background, std::optional<Fill>(hsla(0.6f, 0.8f, 0.5f, 1)));
    EXPECT_EQ(button->text_color, white());
}

// A view whose content is supplied by the test. The function is called on each render and must
// build a new element tree every time, so anything it captures by reference has to live as long as
// the window draws.
struct Gallery {
    std::function<AnyElement()> build;
    AnyElement render(Window&, Context<Gallery>&) { return build(); }
};

// Serves the icon from memory. Its square covers the whole view box in magenta, a colour the test
// uses nowhere else, so a missed recolouring would be plain to see.
std::shared_ptr<MapAssetSource> assets() {
    auto a = std::make_shared<MapAssetSource>();
    a->insert("icons/box.svg",
              std::string_view("<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
                               "<rect x='0' y='0' width='24' height='24' fill='#ff00ff'/></svg>"));
    return a;
}

TEST(HarnessTest, SvgIconTakesTheInheritedTextColour) {
    TestApp t(assets());
    auto w = t.open_window({40, 40}, [&](Window&, App& app) {
        return AnyView(app.new_entity<Gallery>(Gallery{[] {
            // The colour is set on the root and not on the icon, so the icon can only get it by
            // inheritance. The icon covers 20 of the 40 px, which leaves (30, 30) showing the
            // white background.
            return AnyElement(div().id("root").size_full().bg(white()).text_color(rgb(0x00ff00)).child(
                svg("icons/box.svg").id("icon").size(px(20)).flex_shrink_0()));
        }}));
    });
    auto icon = w.find("icon");
    ASSERT_TRUE(icon) << w.dump();
    EXPECT_EQ(icon->source, std::optional<std::string>("icons/box.svg"));
    EXPECT_EQ(icon->text_color, rgb(0x00ff00));
    EXPECT_EQ(icon->bounds, (Bounds{{0, 0}, {20, 20}}));
    QImage image = w.capture();
    // The document's magenta becomes the text colour.
    EXPECT_EQ(QColor(image.pixel(10, 10)).name().toStdString(), "#00ff00");
    EXPECT_EQ(QColor(image.pixel(30, 30)).name().toStdString(), "#ffffff");
}

TEST(HarnessTest, ImageDecodesOffThreadAndRedraws) {
    auto a = std::make_shared<MapAssetSource>();
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(QColor("#ff0000"));
    QByteArray png;
    {
        // The buffer writes into png through the pointer. The inner scope closes it before the
        // bytes are copied into the asset source.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    a->insert("pictures/red.png", std::vector<std::uint8_t>(png.begin(), png.end()));
    TestApp t(a);
    auto w = t.open_window({20, 20}, [&](Window&, App& app) {
        return AnyView(app.new_entity<Gallery>(Gallery{[] {
            return AnyElement(div().size_full().bg(white()).child(img("pictures/red.png").id("pic").size(px(10))));
        }}));
    });
    // Decoding finishes at no fixed time, so the test polls the cache. The key is the asset path
    // with an "asset:" prefix.
    ASSERT_TRUE(t.run_until([&] {
        return t.app().image_cache().state("asset:pictures/red.png") == ImageCache::State::Ready;
    }));
    // Ready means the pixels are decoded, not that they are on screen; this lets the redraw happen
    // before the capture.
    t.run_until_parked();
    QImage image = w.capture();
    EXPECT_EQ(QColor(image.pixel(5, 5)).name().toStdString(), "#ff0000");
    // The 4 px picture is scaled to 10 px, so (5, 5) lies inside it and (15, 15) shows the
    // background.
    EXPECT_EQ(QColor(image.pixel(15, 15)).name().toStdString(), "#ffffff");
}

TEST(HarnessTest, CanvasGetsItsPrepaintValueAndBounds) {
    TestApp t;
    std::vector<Bounds> painted;
    auto w = t.open_window({100, 60}, [&](Window&, App& app) {
        return AnyView(app.new_entity<Gallery>(Gallery{[&] {
            // The first canvas callback runs before painting and returns a value, which the second
            // receives by reference together with the same bounds. Here it is the width, so the
            // two can be compared.
            return AnyElement(div().id("root").size_full().p(px(10)).child(
                canvas([](Bounds b, Window&, App&) { return b.size.width; },
                       [&](Bounds b, float& width, Window& win, App&) {
                           EXPECT_EQ(width, b.size.width);
                           painted.push_back(b);
                           win.scene().add_quad(make_quad(b, rgb(0x0000ff)));
                       })
                    .id("chart")
                    .w_full()
                    .h(px(20))));
        }}));
    });
    // Opening the window has painted the canvas exactly once by now.
    ASSERT_EQ(painted.size(), 1u);
    // 10 px of padding on both sides leaves 100 - 20 = 80 of the width, starting at (10, 10).
    EXPECT_EQ(painted[0], (Bounds{{10, 10}, {80, 20}}));
    EXPECT_EQ(QColor(w.capture().pixel(50, 20)).name().toStdString(), "#0000ff");
}

TEST(HarnessTest, TruncatedTextStaysOnOneLineInsideItsBox) {
    TestApp t;
    auto w = t.open_window({300, 100}, [&](Window&, App& app) {
        return AnyView(app.new_entity<Gallery>(Gallery{[] {
            // A zero minimum width lets the flex item be narrower than its text; the fixed line
            // height makes a second line show up as a height of 40.
            return AnyElement(div().id("root").flex_row().w(px(300)).child(
                div().id("name").w(px(80)).min_w(px(0)).truncate().line_height(px(20)).child(
                    "a-very-long-pod-name-that-does-not-fit")));
        }}));
    });
    auto name = w.find("name");
    ASSERT_TRUE(name) << w.dump();
    EXPECT_EQ(name->bounds.size, (Size{80, 20})) << w.dump();
    auto texts = w.window().frame_nodes();
    // The text has a frame node of its own, apart from the div named "name", and carries the
    // truncated flag. It has no id here, so it is looked up by kind.
    auto it = std::find_if(texts.begin(), texts.end(), [](const FrameNode& n) { return n.kind == "text"; });
    ASSERT_NE(it, texts.end());
    EXPECT_LE(it->bounds.size.width, 80) << w.dump();
    EXPECT_EQ(it->bounds.size.height, 20);
    EXPECT_TRUE(it->truncated);
}

TEST(HarnessTest, DumpListsKindIdBoundsAndText) {
    TestApp t;
    auto w = t.open_window({120, 40}, [&](Window&, App& app) {
        return AnyView(app.new_entity<Gallery>(Gallery{[] {
            return AnyElement(div().id("root").size_full().child(div().id(ElementId("cell", 2)).w(px(50)).child("x")));
        }}));
    });
    std::string dump = w.dump();
    EXPECT_NE(dump.find("div #root [0,0 120x40]"), std::string::npos) << dump;
    // Children are indented by two spaces, and an ElementId with a number prints as name#number.
    // The cell sets no height and is stretched to the root's 40 px.
    EXPECT_NE(dump.find("  div #cell#2 [0,0 50x40]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"x\""), std::string::npos) << dump;
}

}  // namespace
}  // namespace kelmo::gui
