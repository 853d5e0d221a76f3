/*
 * Checks the theme's fixed palette, the way a tint is mixed into it, and the mode and tint changes
 * made through the app. Expected colours are written as 0xRRGGBB tables, and the tinted ones are
 * worked out by byte arithmetic that shares no code with the theme. Colours come back as HSL, so
 * hex_of first packs them into the tables' form, and near_hex then absorbs the rounding of the
 * conversion. The last tests go through a TestApp, because mode and tint there live in a global
 * that observers can watch.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "gui/app.h"
#include "gui/test_app.h"

namespace kelmo::ui {
namespace {

using gui::Hsla;

// The packed value is 0xRRGGBBAA, so the shift drops alpha. Two colours that differ just in
// opacity therefore compare equal here, and alpha needs its own check.
std::uint32_t hex_of(Hsla c) { return c.to_rgba_u32() >> 8; }

// Byte-wise mix of two 0xRRGGBB values, rounded: an independent check of the
// HSL round trip the theme goes through.
std::uint32_t mix_bytes(std::uint32_t a, std::uint32_t b, double t) {
    // Worked example with 0x0c0c0d, 0x3b82f6 and 0.06: red is 12 + 47 * 0.06 = 14.82, green 19.08
    // and blue 26.98, which round to 0x0f131b.
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        double x = (a >> shift) & 0xff, y = (b >> shift) & 0xff;
        out |= static_cast<std::uint32_t>(std::lround(x + (y - x) * t)) << shift;
    }
    return out;
}

// Compares channel by channel, since one step of red moves the packed number by 65536. The casts
// to int matter: an unsigned difference would wrap round instead of going negative.
bool near_hex(std::uint32_t got, std::uint32_t want) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((got >> shift) & 0xff) - int((want >> shift) & 0xff)) > 1) return false;
    return true;
}

// Alpha defaults to 1, so a row without alphas still demands an opaque colour in both modes.
struct PaletteRow {
    int slot;
    std::uint32_t dark, light;
    float dark_alpha = 1, light_alpha = 1;
};

// The palette by slot number, light surface aside (it is computed).
const PaletteRow kPalette[] = {
    {0, 0x0c0c0d, 0xffffff},        {2, 0x0c0c0d, 0xf5f5f4},        {3, 0x1e1e21, 0xffffff},
    {4, 0x1a1a1d, 0xffffff},        {5, 0xf0f0f2, 0x181d16},        {6, 0xf0f0f2, 0x181d16, 0.68f, 0.62f},
    {7, 0x8e8e94, 0x737b6f},        {8, 0xf0f0f2, 0x181d16, 0.12f, 0.11f},
    {9, 0xf0f0f2, 0x181d16, 0.22f, 0.22f},                            {10, 0xf0f0f2, 0x181d16, 0.06f, 0.045f},
    {11, 0xf0f0f2, 0x181d16, 0.075f, 0.055f},                         {12, 0xf0f0f2, 0x181d16, 0.13f, 0.095f},
    {13, 0x252529, 0xffffff},       {14, 0x09090a, 0x0c0c0d},       {15, 0x131315, 0x161618},
    {16, 0xf0f0f2, 0xf0f0f2},       {17, 0x86868c, 0x8a8a90},       {18, 0xffffff, 0xffffff, 0.11f, 0.12f},
    {19, 0x3dd68c, 0x1f9d60},       {20, 0xff8b5d, 0xe06832},       {21, 0xff6369, 0xd93848},
    {22, 0x5aa8ee, 0x2a78c8},       {23, 0x8fc0f3, 0x1d4f8f},       {24, 0x6cc8f5, 0x1593c9},
    {25, 0x8ea6c4, 0x5d7a9c},       {26, 0xf5b841, 0xc78816},       {27, 0xb5d6f7, 0x16305a},
    {28, 0x4a9ae0, 0x4a9ae0},       {29, 0x2a6fb8, 0xa8d0f6},       {30, 0x16305a, 0x16305a},
    {31, 0x1d4f8f, 0x1d4f8f},       {32, 0x2a78c8, 0x2a78c8},       {33, 0x4a9ae0, 0x4a9ae0},
    {34, 0x8fc0f3, 0x8fc0f3},
};

// Graphite must leave the palette as it is, so the match is exact here, unlike the tolerance used
// for mixed tints.
TEST(Theme, GraphiteIsThePaletteBySlot) {
    for (bool dark : {true, false}) {
        KelmoTheme t = apply_tint(dark, Tint::Graphite);
        EXPECT_EQ(t.dark, dark);
        EXPECT_EQ(t.tint, 0);
        for (const auto& row : kPalette) {
            // Reading by slot number ties the numbering itself to the table: swapping two slots
            // fails even if the named fields stay right.
            Hsla c = t.color(row.slot);
            EXPECT_EQ(hex_of(c), dark ? row.dark : row.light) << "slot " << row.slot << " dark " << dark;
            EXPECT_FLOAT_EQ(c.a, dark ? row.dark_alpha : row.light_alpha) << "slot " << row.slot;
        }
        EXPECT_FLOAT_EQ(t.radius, 0.875f);
        EXPECT_FLOAT_EQ(t.radius_sm, 0.375f);
        EXPECT_FLOAT_EQ(t.radius_md, 0.5f);
    }
    EXPECT_EQ(hex_of(build_palette(true).surface), 0x151517u);
    // This colour is computed and has no exact hex form, so its hue, saturation and lightness are
    // compared directly.
    Hsla light_surface = build_palette(false).surface;
    EXPECT_NEAR(light_surface.h, 0.1781f, 1e-4);
    EXPECT_NEAR(light_surface.s, 0.0395f, 1e-4);
    EXPECT_NEAR(light_surface.l, 0.9459f, 1e-4);
    // Exact hex form: hue 240/360, lightness 12.5/255.
    Hsla bg = build_palette(true).background;
    // From 0x0c0c0d: blue is the largest channel and red equals green, which gives 240 degrees.
    // Lightness is the middle of 12 and 13, divided by 255.
    EXPECT_NEAR(bg.h, 240.f / 360.f, 1e-6);
    EXPECT_NEAR(bg.l, 12.5f / 255.f, 1e-6);
}

// The hex is the pure tint before any mixing. The name must survive a round trip through
// parse_tint and tint_name.
struct TintRow {
    Tint tint;
    const char* name;
    std::uint32_t hex;
};

const TintRow kTints[] = {
    {Tint::Blue, "blue", 0x3b82f6},   {Tint::Purple, "purple", 0x8b5cf6}, {Tint::Pink, "pink", 0xec4899},
    {Tint::Red, "red", 0xef4444},     {Tint::Orange, "orange", 0xf97316}, {Tint::Green, "green", 0x22c55e},
    {Tint::Teal, "teal", 0x14b8a6},
};

TEST(Theme, EveryTintInBothModes) {
    for (const auto& row : kTints) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_tint(row.name), row.tint);
        EXPECT_EQ(tint_name(row.tint), row.name);
        // A fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(tint_color(row.tint));
        EXPECT_EQ(tint_color(row.tint)->to_rgba_u32(), (row.hex << 8) | 0xff);

        KelmoTheme d = apply_tint(true, row.tint), base_d = build_palette(true);
        EXPECT_EQ(d.tint, static_cast<std::uint8_t>(row.tint));
        EXPECT_TRUE(near_hex(hex_of(d.background), mix_bytes(0x0c0c0d, row.hex, 0.06)));
        // In dark mode both backgrounds start from 0x0c0c0d and must stay equal after tinting. In
        // light mode they start apart and take different shares of the tint, 0.025 and 0.05.
        EXPECT_EQ(d.background_alt, d.background);
        EXPECT_TRUE(near_hex(hex_of(d.surface), mix_bytes(0x151517, row.hex, 0.085)));
        EXPECT_TRUE(near_hex(hex_of(d.surface_raised), mix_bytes(0x1e1e21, row.hex, 0.10)));
        EXPECT_TRUE(near_hex(hex_of(d.surface_alt), mix_bytes(0x1a1a1d, row.hex, 0.09)));
        EXPECT_TRUE(near_hex(hex_of(d.surface_high), mix_bytes(0x252529, row.hex, 0.16)));
        EXPECT_TRUE(near_hex(hex_of(d.text_faint), mix_bytes(0x8e8e94, row.hex, 0.14)));
        // The accent runs the other way: it starts from the tint and moves 22% towards white in
        // dark mode, or 10% towards black in light mode.
        EXPECT_TRUE(near_hex(hex_of(d.accent), mix_bytes(row.hex, 0xffffff, 0.22)));

        KelmoTheme l = apply_tint(false, row.tint), base_l = build_palette(false);
        EXPECT_TRUE(near_hex(hex_of(l.background), mix_bytes(0xffffff, row.hex, 0.025)));
        EXPECT_TRUE(near_hex(hex_of(l.background_alt), mix_bytes(0xf5f5f4, row.hex, 0.05)));
        EXPECT_NE(l.background_alt, l.background);
        // The starting colour is read from the untinted palette because the light surface has no
        // table entry.
        EXPECT_TRUE(near_hex(hex_of(l.surface), mix_bytes(hex_of(base_l.surface), row.hex, 0.065)));
        EXPECT_TRUE(near_hex(hex_of(l.text_faint), mix_bytes(0x737b6f, row.hex, 0.12)));
        EXPECT_TRUE(near_hex(hex_of(l.accent), mix_bytes(row.hex, 0x000000, 0.10)));
        // The light raised, alternate and high surfaces take no tint at all and stay pure white.
        EXPECT_EQ(hex_of(l.surface_raised), 0xffffffu);
        EXPECT_EQ(hex_of(l.surface_alt), 0xffffffu);
        EXPECT_EQ(hex_of(l.surface_high), 0xffffffu);

        // Everything else keeps its palette value.
        for (int slot : {5, 6, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                         32, 33, 34}) {
            // The list leaves out slots 0 to 4, 7, 13 and 22, whose colours are checked by field
            // name above. The rest are never mixed, so exact equality is right.
            EXPECT_EQ(d.color(slot), base_d.color(slot)) << "dark slot " << slot;
            EXPECT_EQ(l.color(slot), base_l.color(slot)) << "light slot " << slot;
        }
    }
}

TEST(Theme, BlueExamples) {
    gui::Rgba accent = gui::to_rgba(apply_tint(true, Tint::Blue).accent);
    // Blue is 0x3b82f6, so red is 59 + 196 * 0.22 = 102.12 and green 130 + 125 * 0.22 = 157.5.
    // Green lands on a half, which is why the floats are compared and not the rounded bytes.
    EXPECT_NEAR(accent.r * 255, 102.1, 0.1);
    EXPECT_NEAR(accent.g * 255, 157.5, 0.1);
    EXPECT_NEAR(accent.b * 255, 248.0, 0.1);
    EXPECT_TRUE(near_hex(hex_of(apply_tint(true, Tint::Blue).background), 0x0f131b));
    EXPECT_TRUE(near_hex(hex_of(apply_tint(false, Tint::Blue).accent), 0x3575dd));
}

TEST(Theme, TintNamesAndNumbers) {
    // Names must match exactly: case is not folded and spaces are not trimmed. What does not match
    // becomes Graphite.
    for (const char* name : {"", "graphite", "Blue", "BLUE", " blue", "magenta"})
        EXPECT_EQ(parse_tint(name), Tint::Graphite) << name;
    EXPECT_FALSE(tint_color(Tint::Graphite));
    // Numbers fall back differently from names: 9 and 200 both act as Blue, not as Graphite.
    EXPECT_EQ(tint_color(static_cast<Tint>(9)), tint_color(Tint::Blue));
    EXPECT_EQ(apply_tint(true, static_cast<Tint>(200)).accent, apply_tint(true, Tint::Blue).accent);
}

TEST(Theme, MixHsla) {
    Hsla a = gui::rgb(0x336699), b = gui::rgb(0xcc9933);
    // Mixing converts to RGBA and back even at the ends of the range, so the expected value makes
    // the same trip instead of being the input itself.
    Hsla back_a = gui::from_rgba(gui::to_rgba(a));
    EXPECT_EQ(mix_hsla(a, b, -0.5f), back_a);
    EXPECT_EQ(mix_hsla(a, b, 0.f), back_a);
    EXPECT_EQ(mix_hsla(a, b, 7.f), gui::from_rgba(gui::to_rgba(b)));
    // A grey whose hue was set comes back with hue 0.
    Hsla grey = mix_hsla(Hsla{0.4f, 0.f, 0.5f, 1}, Hsla{0.7f, 0.f, 0.2f, 1}, 0.5f);
    EXPECT_EQ(grey.h, 0.f);
    EXPECT_EQ(grey.s, 0.f);
    EXPECT_NEAR(grey.l, 0.35f, 1e-6);
    Hsla white = mix_hsla(Hsla{0.3f, 1.f, 0.5f, 1}, gui::white(), 1.f);
    EXPECT_EQ(white.l, 1.f);
    EXPECT_EQ(white.s, 0.f);
    // Alpha mixes too.
    EXPECT_NEAR(mix_hsla(Hsla{0, 0, 0, 0}, Hsla{0, 0, 0, 1}, 0.25f).a, 0.25f, 1e-6);
    // 0.5 * 3 would be 1.5; the product is capped at 1.
    EXPECT_FLOAT_EQ(alpha_times(gui::white().opacity(0.5f), 3.f).a, 1.f);
}

TEST(Theme, GlobalModeAndTintChanges) {
    gui::TestApp t;
    gui::App& app = t.app();
    set_theme_tint(app, Tint::Green);  // no theme yet: dark
    EXPECT_TRUE(KelmoTheme::global(app).dark);
    EXPECT_EQ(KelmoTheme::global(app).tint, static_cast<std::uint8_t>(Tint::Green));
    // Counting starts after the first tint change, so the expected total of 2 is one mode change
    // plus one tint change.
    int observed = 0;
    auto sub = app.observe_global<KelmoTheme>([&](gui::App&) { ++observed; });
    set_theme_mode(app, false);
    EXPECT_FALSE(KelmoTheme::global(app).dark);
    EXPECT_EQ(KelmoTheme::global(app).tint, static_cast<std::uint8_t>(Tint::Green));
    EXPECT_EQ(KelmoTheme::global(app).accent, apply_tint(false, Tint::Green).accent);
    set_theme_tint(app, Tint::Teal);
    EXPECT_FALSE(KelmoTheme::global(app).dark);
    EXPECT_EQ(observed, 2);

    gui::TestApp fresh;
    set_theme_mode(fresh.app(), false);  // no theme yet: graphite
    EXPECT_EQ(KelmoTheme::global(fresh.app()).tint, 0);
}

TEST(ThemeDeathTest, GlobalBeforeStartUpStops) {
    // The threadsafe style runs the test binary again for the child process, instead of carrying
    // on in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            gui::TestApp t;
            (void)KelmoTheme::global(t.app());
        },
        "no state of type kelmo_ui::theme::KelmoTheme exists");
}

}  // namespace
}  // namespace kelmo::ui
