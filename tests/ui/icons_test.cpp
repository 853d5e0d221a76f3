/*
 * Checks the icon, logo, brand mark and spinner elements by drawing them in a test window and
 * reading the resulting nodes. The first tests compare source paths, colours and sizes, with the
 * embedded assets behind them. The spinner tests check the angle as a function of time, then count
 * how often a view renders while the test clock advances. They depend on the reduce-motion
 * setting, which is shared by the whole process and so is set before the window opens.
 */
#include "ui/icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>

#include "render_fn.h"
#include "ui/embedded_assets.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using testing::open_fn;

TEST(Icons, SizesFollowTheRem) {
    TestApp t(std::make_shared<EmbeddedAssets>());
    const KelmoTheme th = build_palette(true);
    const Hsla c = rgb(0x123456);
    auto w = open_fn(t, {400, 200}, [&](Window& win, App&) {
        // Sizes are given for a rem of 16 px and scale with it: at 20 the check icon becomes 14 *
        // 20 / 16 = 17.5 px.
        win.set_rem_size(20);
        return AnyElement(div()
                              .flex_row()
                              .items_start()
                              .child(div().id("check").child(icon("check", 14, c)))
                              .child(div().id("argo").child(icon_or_logo("logo:argocd", 16, c)))
                              .child(div().id("upper").child(icon_or_logo("Logo:argocd", 16, c)))
                              .child(div().id("short").child(icon_or_logo("logo", 16, c)))
                              .child(div().id("k8s").child(kubernetes_brand_icon(16)))
                              .child(div().id("mark").child(brand_mark(20, th))));
    });
    auto check = testing::descendants(w, "check");
    ASSERT_EQ(check.size(), 1u) << w.dump();
    EXPECT_EQ(check[0].kind, "svg");
    EXPECT_EQ(check[0].source, "icons/check.svg");
    EXPECT_FLOAT_EQ(check[0].bounds.size.width, 17.5f);
    EXPECT_EQ(check[0].text_color, c);

    auto argo = testing::descendants(w, "argo");
    ASSERT_EQ(argo.size(), 1u);
    EXPECT_EQ(argo[0].kind, "img");
    EXPECT_EQ(argo[0].source, "logos/argocd.svg");
    // Only the exact lower-case prefix "logo:" leads to the logos folder; any other text is taken
    // whole as an icon name, colon included.
    EXPECT_EQ(testing::descendants(w, "upper")[0].source, "icons/Logo:argocd.svg");
    EXPECT_EQ(testing::descendants(w, "short")[0].source, "icons/logo.svg");

    auto k8s = testing::descendants(w, "k8s");
    std::vector<FrameNode> marks;
    for (auto& n : k8s)
        if (n.kind == "svg") marks.push_back(n);
    ASSERT_EQ(marks.size(), 2u) << w.dump();
    EXPECT_EQ(marks[0].source, "icons/brand-kubernetes-fill.svg");  // under the blue mark
    EXPECT_EQ(marks[0].text_color, white());
    EXPECT_EQ(marks[1].source, "icons/brand-kubernetes.svg");
    EXPECT_EQ(marks[1].text_color.to_rgba_u32(), 0x326ce5ffu);
    // Equal bounds put the white shape exactly behind the blue one, so it shows through the gaps
    // of the mark.
    EXPECT_EQ(marks[0].bounds, marks[1].bounds);
    // Let the logo's off-thread decode finish before the app goes away.
    (void)w.capture();
}

TEST(Icons, BrandMarkProportions) {
    TestApp t(std::make_shared<EmbeddedAssets>());
    const KelmoTheme th = build_palette(false);
    auto w = open_fn(t, {400, 200}, [&](Window&, App&) {
        return AnyElement(div().items_start().child(div().id("mark").child(brand_mark(20, th))));
    });
    std::vector<FrameNode> svgs;
    for (auto& n : testing::descendants(w, "mark"))
        if (n.kind == "svg") svgs.push_back(n);
    ASSERT_EQ(svgs.size(), 3u) << w.dump();
    EXPECT_EQ(svgs[0].source, "brand/mark-face.svg");
    EXPECT_EQ(svgs[0].text_color, th.brand_mid);
    EXPECT_FLOAT_EQ(svgs[0].bounds.size.width, 21);
    EXPECT_EQ(svgs[1].source, "brand/mark-sliver.svg");
    EXPECT_EQ(svgs[1].text_color, th.brand_shade);
    EXPECT_EQ(svgs[2].source, "brand/wordmark.svg");
    EXPECT_EQ(svgs[2].text_color, th.brand_ink);
    EXPECT_NEAR(svgs[2].bounds.size.width, 44.34f, 0.01f);
    EXPECT_FLOAT_EQ(svgs[2].bounds.size.height, 20);
    // The gap runs from the right edge of the face to the left edge of the wordmark; at size 20 it
    // is 0.12 * 20 = 2.4 px.
    EXPECT_NEAR(svgs[2].bounds.left() - svgs[0].bounds.right(), 2.4f, 1e-4);
}

TEST(Spinner, AngleTurnsOnePointOneFiveTimesASecond) {
    EXPECT_FLOAT_EQ(spinner_angle(0), 0);
    // One second is 1.15 turns; the whole turn drops out and 0.15 * 2 * pi = 0.9425 remains.
    EXPECT_NEAR(spinner_angle(1), 0.9425f, 1e-4);
    EXPECT_NEAR(spinner_angle(2), 2 * 0.9425f, 1e-3);
    float a = spinner_angle(100);
    // 100 seconds are 115 whole turns, where rounding may land just above 0 or just below a full
    // turn, so only the range is checked.
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 2 * 3.14159274f);
}

// Counts its own renders, which is how the tests see whether a spinner asked for another frame.
// Clearing `show` takes both spinners out of the next render.
struct SpinnerView {
    bool show = true;
    int renders = 0;
    AnyElement render(Window& window, Context<SpinnerView>&) {
        ++renders;
        auto root = div().id("root");
        if (show)
            root.child(div().id("a").child(spinner(16, white(), window)))
                .child(div().id("b").child(spinner(24, white(), window)));
        return root;
    }
};

TEST(Spinner, RedrawsItsViewUntilNotDrawn) {
    set_reduce_motion(false);
    TestApp t(std::make_shared<EmbeddedAssets>());
    Entity<SpinnerView> view;
    auto w = t.open_window({200, 100}, [&](Window&, App& app) {
        view = app.new_entity<SpinnerView>(SpinnerView{});
        return AnyView(view);
    });
    auto a = testing::descendants(w, "a"), b = testing::descendants(w, "b");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].source, "icons/loader-2.svg");
    EXPECT_FLOAT_EQ(b[0].bounds.size.width, 24);
    int before = view.read().renders;
    t.advance(std::chrono::milliseconds(33));
    // Two spinners are on show, yet the view renders once, not twice: their requests for the next
    // frame merge.
    EXPECT_EQ(view.read().renders, before + 1);
    t.advance(std::chrono::milliseconds(100));
    EXPECT_GE(view.read().renders, before + 3);
    view.update([](SpinnerView& v, Context<SpinnerView>& cx) {
        v.show = false;
        // Without notify the view would not know to render again because of the changed flag.
        cx.notify();
    });
    // Lets the redraw without spinners happen first, so that it is not counted as one of the later
    // renders.
    t.run_until_parked();
    int stopped = view.read().renders;
    t.advance(std::chrono::milliseconds(500));
    EXPECT_LE(view.read().renders, stopped + 1);  // at most the one redraw already asked for
}

TEST(Spinner, ReduceMotionAsksForNoFrames) {
    set_reduce_motion(true);
    TestApp t(std::make_shared<EmbeddedAssets>());
    Entity<SpinnerView> view;
    (void)t.open_window({200, 100}, [&](Window&, App& app) {
        view = app.new_entity<SpinnerView>(SpinnerView{});
        return AnyView(view);
    });
    int before = view.read().renders;
    t.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(view.read().renders, before);
    // The setting outlives this test's app, so it is put back for the tests that follow. The check
    // above does not end the test on failure, so this line is still reached.
    set_reduce_motion(false);
}

}  // namespace
}  // namespace kelmo::ui
