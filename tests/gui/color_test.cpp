#include "gui/color.h"

#include <gtest/gtest.h>

namespace kelmo::gui {
namespace {

TEST(Color, HexRoundTripsThroughHsla) {
    const std::uint32_t samples[] = {0x000000ff, 0xffffffff, 0xff0000ff, 0x00ff0080, 0x0000ff00,
                                     0x3b82f6ff, 0x7f7f7fff, 0x10b981cc, 0xf59e0b40, 0x123456ff};
    for (std::uint32_t hex : samples) EXPECT_EQ(rgba(hex).to_rgba_u32(), hex) << std::hex << hex;
    EXPECT_EQ(rgb(0x3b82f6).to_rgba_u32(), 0x3b82f6ffu);
}

TEST(Color, HueIsAFractionOfATurn) {
    struct Case {
        Hsla in;
        std::uint32_t rgba;
    };
    const Case cases[] = {
        {hsla(0, 1, 0.5f, 1), 0xff0000ff},
        {hsla(1.f / 3, 1, 0.5f, 1), 0x00ff00ff},
        {hsla(2.f / 3, 1, 0.5f, 1), 0x0000ffff},
        {hsla(1, 1, 0.5f, 1), 0xff0000ff},  // a full turn wraps
        {hsla(0.5f, 0, 0.5f, 1), 0x808080ff},
        {hsla(0, 0, 1, 0.5f), 0xffffff80},
    };
    for (const auto& c : cases) EXPECT_EQ(c.in.to_rgba_u32(), c.rgba) << std::hex << c.rgba;
    Hsla red = rgb(0xff0000);
    EXPECT_NEAR(red.h, 0, 1e-6);
    EXPECT_NEAR(rgb(0x0000ff).h, 2.f / 3, 1e-6);
}

TEST(Color, OpacityAndBlend) {
    EXPECT_EQ(hsla(0.2f, 0.5f, 0.5f, 0.8f).opacity(0.5f), hsla(0.2f, 0.5f, 0.5f, 0.4f));
    EXPECT_TRUE(hsla(0.2f, 0.5f, 0.5f, 0.8f).opacity(0).is_transparent());

    Hsla white_bg = rgb(0xffffff);
    EXPECT_EQ(white_bg.blend(rgba(0x00000080)).to_rgba_u32(), 0x7f7f7fffu);
    EXPECT_EQ(white_bg.blend(rgb(0x3b82f6)), rgb(0x3b82f6));      // opaque over: the top colour
    EXPECT_EQ(white_bg.blend(transparent_black()), white_bg);     // nothing over: unchanged
    // Half over nothing keeps the top colour at half alpha.
    EXPECT_EQ(transparent_black().blend(rgba(0xff000080)).to_rgba_u32(), 0xff000080u);
}

}  // namespace
}  // namespace kelmo::gui

namespace kelmo::gui {
namespace {

TEST(Color, ConversionMatchesThePaletteFigures) {
    // #0c0c0d: hue 240/360, saturation 0.04, lightness 12.5/255.
    Hsla c = rgb(0x0c0c0d);
    EXPECT_NEAR(c.h, 240.f / 360, 1e-6);
    EXPECT_NEAR(c.s, 0.04f, 1e-6);
    EXPECT_NEAR(c.l, 12.5f / 255, 1e-6);
    // Mixing in RGB through the two conversions: blue toward white by 0.22
    // gives RGB 102.1, 157.5, 248.0.
    Rgba a = to_rgba(rgb(0x3b82f6)), w = to_rgba(white());
    auto mix = [](float x, float y) { return x + (y - x) * 0.22f; };
    Rgba mixed{mix(a.r, w.r), mix(a.g, w.g), mix(a.b, w.b), 1};
    Rgba back = to_rgba(from_rgba(mixed));
    EXPECT_NEAR(back.r * 255, 102.1f, 0.05f);
    EXPECT_NEAR(back.g * 255, 157.5f, 0.05f);
    EXPECT_NEAR(back.b * 255, 248.0f, 0.05f);
    // Greys and white come back with hue and saturation 0.
    EXPECT_EQ(from_rgba({0.3f, 0.3f, 0.3f, 1}), hsla(0, 0, 0.3f, 1));
    EXPECT_EQ(from_rgba({1, 1, 1, 1}).s, 0);
}

}  // namespace
}  // namespace kelmo::gui
