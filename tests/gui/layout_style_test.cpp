#include "gui/style.h"

#include <gtest/gtest.h>

namespace kelmo::gui {
namespace {

TEST(TextStyle, RefinementsLayerAndResolveAgainstRem) {
    TextStyle base;
    EXPECT_EQ(base.font_family, "Suisse Intl");
    EXPECT_FLOAT_EQ(base.font_size_px(16), 16);
    EXPECT_FLOAT_EQ(base.line_height_px(16), 16 * 1.3f);

    TextStyleRefinement outer;
    outer.font_size = rem(0.875f);
    outer.color = rgb(0x336699);
    TextStyleRefinement inner;
    inner.font_weight = 600;
    inner.line_height = px(20);
    inner.color = rgb(0xff0000);

    TextStyleRefinement chain = outer;
    chain.refine(inner);  // later wins, unset members kept
    TextStyle t = base.refined(chain);
    EXPECT_EQ(t.font_weight, 600);
    EXPECT_EQ(t.color, rgb(0xff0000));
    EXPECT_FLOAT_EQ(t.font_size_px(20), 17.5f);  // zoomed rem
    EXPECT_FLOAT_EQ(t.line_height_px(20), 20);   // absolute line height ignores the font size
    EXPECT_EQ(t.font_family, "Suisse Intl");

    TextStyle relative_lh = base.refined({.font_size = px(10), .line_height = relative(2)});
    EXPECT_FLOAT_EQ(relative_lh.line_height_px(16), 20);
    EXPECT_TRUE(TextStyleRefinement{}.empty());
    EXPECT_FALSE(inner.empty());
}

TEST(Length, ResolvesUnits) {
    EXPECT_EQ(Length(px(3)).to_px(100.f, 16), 3.f);
    EXPECT_EQ(Length(rem(1.5f)).to_px(100.f, 20), 30.f);
    EXPECT_EQ(Length(percent(25)).to_px(200.f, 16), 50.f);
    EXPECT_EQ(Length(relative(0.5f)).to_px(std::nullopt, 16), std::nullopt);  // unknown basis
    EXPECT_EQ(auto_length().to_px(100.f, 16), std::nullopt);
    EXPECT_EQ(vw(0.5f).to_px(10.f, 16, {800, 600}), 400.f);
    EXPECT_EQ(vh(0.5f).to_px(10.f, 16, {800, 600}), 300.f);
}

}  // namespace
}  // namespace kelmo::gui
