/*
 * Builds the colour record that views read and puts it in place as the app global. Construction
 * runs in layers: a base palette for the mode, then the ramp shared by both modes, then a tint
 * blended into some of the surfaces and the accent. A change of mode or tint carries the other
 * setting over from the current record, rebuilds from the base colours, and swaps the whole record
 * before refreshing the windows. Because each rebuild starts from the base, repeated switching
 * never piles one tint on another.
 */
#include "ui/theme.h"

#include <algorithm>
#include <array>

#include "gui/app.h"

namespace kelmo::ui {
namespace {

using gui::rgb;

// Replaces the alpha instead of scaling it, so borders and fills keep the ink's hue and let the
// surface below show through.
Hsla ink_alpha(Hsla ink, float a) { return {ink.h, ink.s, ink.l, a}; }

Hsla with_alpha(Hsla c, float a) { return {c.h, c.s, c.l, a}; }

// The ramp colours are not set here; build_palette adds them, so callers should go through it.
KelmoTheme dark_palette() {
    KelmoTheme t;
    Hsla ink = rgb(0xf0f0f2);
    t.background = rgb(0x0c0c0d);
    t.surface = rgb(0x151517);
    t.background_alt = rgb(0x0c0c0d);
    t.surface_raised = rgb(0x1e1e21);
    t.surface_alt = rgb(0x1a1a1d);
    t.text = ink;
    t.text_muted = with_alpha(ink, 0.68f);
    t.text_faint = rgb(0x8e8e94);
    t.border = ink_alpha(ink, 0.12f);
    t.border_strong = ink_alpha(ink, 0.22f);
    t.fill_subtle = ink_alpha(ink, 0.06f);
    t.fill = ink_alpha(ink, 0.075f);
    t.fill_strong = ink_alpha(ink, 0.13f);
    t.surface_high = rgb(0x252529);
    t.console_bg = rgb(0x09090a);
    t.console_surface = rgb(0x131315);
    t.console_text = rgb(0xf0f0f2);
    t.console_text_muted = rgb(0x86868c);
    t.console_fill = with_alpha(rgb(0xffffff), 0.11f);
    t.success = rgb(0x3dd68c);
    t.warning = rgb(0xff8b5d);
    t.danger = rgb(0xff6369);
    t.accent = rgb(0x5aa8ee);
    t.accent_text = rgb(0x8fc0f3);
    t.info = rgb(0x6cc8f5);
    t.neutral = rgb(0x8ea6c4);
    t.caution = rgb(0xf5b841);
    t.brand_ink = rgb(0xb5d6f7);
    t.brand_mid = rgb(0x4a9ae0);
    t.brand_shade = rgb(0x2a6fb8);
    t.dark = true;
    return t;
}

KelmoTheme light_palette() {
    KelmoTheme t;
    Hsla ink = rgb(0x181d16);
    t.background = rgb(0xffffff);
    t.background_alt = rgb(0xf5f5f4);
    // Needs background_alt from the line above: the surface is that colour moved 1.5% toward the
    // ink. Assigned earlier, it would mix from a colour not yet chosen.
    t.surface = mix_hsla(t.background_alt, ink, 0.015f);
    t.surface_raised = rgb(0xffffff);
    t.surface_alt = rgb(0xffffff);
    t.text = ink;
    t.text_muted = with_alpha(ink, 0.62f);
    t.text_faint = rgb(0x737b6f);
    t.border = ink_alpha(ink, 0.11f);
    t.border_strong = ink_alpha(ink, 0.22f);
    t.fill_subtle = ink_alpha(ink, 0.045f);
    t.fill = ink_alpha(ink, 0.055f);
    t.fill_strong = ink_alpha(ink, 0.095f);
    t.surface_high = rgb(0xffffff);
    // The console colours stay dark in light mode too, with light text on them.
    t.console_bg = rgb(0x0c0c0d);
    t.console_surface = rgb(0x161618);
    t.console_text = rgb(0xf0f0f2);
    t.console_text_muted = rgb(0x8a8a90);
    t.console_fill = with_alpha(rgb(0xffffff), 0.12f);
    t.success = rgb(0x1f9d60);
    t.warning = rgb(0xe06832);
    t.danger = rgb(0xd93848);
    t.accent = rgb(0x2a78c8);
    t.accent_text = rgb(0x1d4f8f);
    t.info = rgb(0x1593c9);
    t.neutral = rgb(0x5d7a9c);
    t.caution = rgb(0xc78816);
    t.brand_ink = rgb(0x16305a);
    t.brand_mid = rgb(0x4a9ae0);
    t.brand_shade = rgb(0xa8d0f6);
    t.dark = false;
    return t;
}

// Indexed by the number of the Tint, as is kTintHex; both must keep the order of the enum.
constexpr std::array<std::string_view, 8> kTintNames = {"graphite", "blue",  "purple", "pink",
                                                        "red",      "orange", "green", "teal"};
// Entry 0 belongs to graphite and only fills the place: tint_color returns before reading it.
constexpr std::array<std::uint32_t, 8> kTintHex = {0,        0x3b82f6, 0x8b5cf6, 0xec4899,
                                                   0xef4444, 0xf97316, 0x22c55e, 0x14b8a6};

// Maps a slot number to its member, in the order the header declares the colours. A new colour
// needs an entry here and a higher kColorCount; with too few entries the array would end in null
// member pointers.
constexpr std::array<Hsla KelmoTheme::*, KelmoTheme::kColorCount> kSlots = {
    &KelmoTheme::background,
    &KelmoTheme::surface,
    &KelmoTheme::background_alt,
    &KelmoTheme::surface_raised,
    &KelmoTheme::surface_alt,
    &KelmoTheme::text,
    &KelmoTheme::text_muted,
    &KelmoTheme::text_faint,
    &KelmoTheme::border,
    &KelmoTheme::border_strong,
    &KelmoTheme::fill_subtle,
    &KelmoTheme::fill,
    &KelmoTheme::fill_strong,
    &KelmoTheme::surface_high,
    &KelmoTheme::console_bg,
    &KelmoTheme::console_surface,
    &KelmoTheme::console_text,
    &KelmoTheme::console_text_muted,
    &KelmoTheme::console_fill,
    &KelmoTheme::success,
    &KelmoTheme::warning,
    &KelmoTheme::danger,
    &KelmoTheme::accent,
    &KelmoTheme::accent_text,
    &KelmoTheme::info,
    &KelmoTheme::neutral,
    &KelmoTheme::caution,
    &KelmoTheme::brand_ink,
    &KelmoTheme::brand_mid,
    &KelmoTheme::brand_shade,
    &KelmoTheme::ramp_1,
    &KelmoTheme::ramp_2,
    &KelmoTheme::ramp_3,
    &KelmoTheme::ramp_4,
    &KelmoTheme::ramp_5,
};

}  // namespace

// The cast turns a negative slot into a huge index, so at() throws std::out_of_range for it just
// as it does for 35 and above.
const Hsla& KelmoTheme::color(int slot) const { return this->*kSlots.at(static_cast<std::size_t>(slot)); }
Hsla& KelmoTheme::color(int slot) { return this->*kSlots.at(static_cast<std::size_t>(slot)); }

const KelmoTheme& KelmoTheme::global(gui::App& app) { return app.global<KelmoTheme>(); }

// Scales the alpha the colour already has: 0.12 times 0.5 gives 0.06, where with_alpha would set
// 0.5 outright.
Hsla alpha_times(Hsla c, float f) { return {c.h, c.s, c.l, std::clamp(c.a * f, 0.f, 1.f)}; }

// Goes through RGBA because blending hues directly could pass through unrelated colours on the way
// round the wheel. Each channel, alpha included, moves by the same share: from 0.2 toward 0.6 with
// t = 0.25 gives 0.3.
Hsla mix_hsla(Hsla a, Hsla b, float t) {
    t = std::clamp(t, 0.f, 1.f);
    gui::Rgba x = gui::to_rgba(a), y = gui::to_rgba(b);
    auto lerp = [t](float p, float q) { return p + (q - p) * t; };
    return gui::from_rgba({lerp(x.r, y.r), lerp(x.g, y.g), lerp(x.b, y.b), lerp(x.a, y.a)});
}

KelmoTheme build_palette(bool dark) {
    KelmoTheme t = dark ? dark_palette() : light_palette();
    t.ramp_1 = rgb(0x16305a);
    t.ramp_2 = rgb(0x1d4f8f);
    t.ramp_3 = rgb(0x2a78c8);
    t.ramp_4 = rgb(0x4a9ae0);
    t.ramp_5 = rgb(0x8fc0f3);
    return t;
}

// Starts from a fresh palette on each call. Colours not named below, such as text, borders and the
// console, stay the same under every tint.
KelmoTheme apply_tint(bool dark, Tint tint) {
    KelmoTheme t = build_palette(dark);
    // Stored before the early return, so graphite is recorded as well and set_theme_mode can read
    // the choice back.
    t.tint = static_cast<std::uint8_t>(tint);
    auto c = tint_color(tint);
    if (!c) return t;
    auto mix = [&](Hsla& field, float weight) { field = mix_hsla(field, *c, weight); };
    if (dark) {
        mix(t.background, 0.06f);
        // Copied after the mix, so both backgrounds stay identical in dark mode; the light branch
        // tints them separately and by different weights.
        t.background_alt = t.background;
        mix(t.surface, 0.085f);
        mix(t.surface_raised, 0.10f);
        mix(t.surface_alt, 0.09f);
        mix(t.surface_high, 0.16f);
        mix(t.text_faint, 0.14f);
        // The accent is replaced by the tint, lightened by 22% to stand out on dark surfaces; the
        // light branch darkens it by 10% instead.
        t.accent = mix_hsla(*c, gui::white(), 0.22f);
    } else {
        mix(t.background, 0.025f);
        mix(t.background_alt, 0.05f);
        mix(t.surface, 0.065f);
        mix(t.text_faint, 0.12f);
        t.accent = mix_hsla(*c, gui::black(), 0.10f);
    }
    return t;
}

std::optional<Hsla> tint_color(Tint tint) {
    auto n = static_cast<std::uint8_t>(tint);
    if (n == 0) return std::nullopt;
    // Guards the table lookup below, since a Tint cast from a stored number can hold any byte: 9
    // becomes 1.
    if (n > 7) n = 1;
    return rgb(kTintHex[n]);
}

Tint parse_tint(std::string_view name) {
    // Starts at 1 because "graphite" gets the same result from the fallback.
    for (std::size_t i = 1; i < kTintNames.size(); ++i)
        if (name == kTintNames[i]) return static_cast<Tint>(i);
    return Tint::Graphite;
}

std::string_view tint_name(Tint tint) {
    auto n = static_cast<std::uint8_t>(tint);
    // An out-of-range number is named after entry 1, matching the colour tint_color gives it.
    return n < kTintNames.size() ? kTintNames[n] : kTintNames[1];
}

void set_theme_global(gui::App& app, KelmoTheme theme) { app.set_global<KelmoTheme>(theme); }

void set_theme_mode(gui::App& app, bool dark) {
    const KelmoTheme* current = app.try_global<KelmoTheme>();
    // The tint is copied out before the global is replaced, so nothing reads through the old
    // pointer afterwards.
    Tint tint = current ? static_cast<Tint>(current->tint) : Tint::Graphite;
    set_theme_global(app, apply_tint(dark, tint));
    // Comes after the swap so that the windows redraw with the new record; set_theme_global alone
    // does not ask for a redraw.
    app.refresh_windows();
}

void set_theme_tint(gui::App& app, Tint tint) {
    const KelmoTheme* current = app.try_global<KelmoTheme>();
    bool dark = current ? current->dark : true;
    set_theme_global(app, apply_tint(dark, tint));
    app.refresh_windows();
}

}  // namespace kelmo::ui
