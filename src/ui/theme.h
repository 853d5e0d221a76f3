#pragma once
// The one record of colours and sizes every view reads while it renders: a
// dark and a light palette, coloured by one of eight tints. Kept as an app
// global and replaced whole on each change of mode or tint.
#include <cstdint>
#include <optional>
#include <string_view>
#include <string_view>

#include "gui/color.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::ui {

using gui::Hsla;

// Stored by name in the settings ("tint"); the record holds the number.
enum class Tint : std::uint8_t { Graphite = 0, Blue, Purple, Pink, Red, Orange, Green, Teal };

struct KelmoTheme {
    static constexpr std::string_view type_name = "kelmo_ui::theme::KelmoTheme";
    // Slot order matters: other code refers to the palette by slot number.
    Hsla background, surface, background_alt, surface_raised, surface_alt;
    Hsla text, text_muted, text_faint, border, border_strong;
    Hsla fill_subtle, fill, fill_strong, surface_high;
    Hsla console_bg, console_surface, console_text, console_text_muted, console_fill;
    Hsla success, warning, danger, accent, accent_text, info, neutral, caution;
    Hsla brand_ink, brand_mid, brand_shade;
    Hsla ramp_1, ramp_2, ramp_3, ramp_4, ramp_5;
    // In rem, the same in both modes.
    float radius = 0.875f, radius_sm = 0.375f, radius_md = 0.5f;
    std::uint8_t tint = 0;
    bool dark = true;

    static constexpr int kColorCount = 35;
    // Slot i (0..34) of the palette.
    const Hsla& color(int slot) const;
    Hsla& color(int slot);

    // The global; a missing one stops the program (start-up always sets it).
    static const KelmoTheme& global(gui::App& app);
};

// c with its alpha multiplied by f, clamped to 0..1.
Hsla alpha_times(Hsla c, float f);

// Colour a moved toward b by t (clamped to 0..1), mixed in RGB.
Hsla mix_hsla(Hsla a, Hsla b, float t);

KelmoTheme build_palette(bool dark);
KelmoTheme apply_tint(bool dark, Tint tint);
// None for graphite; numbers above 7 draw as blue.
std::optional<Hsla> tint_color(Tint tint);
// Exact, case-sensitive names; anything else is graphite.
Tint parse_tint(std::string_view name);
std::string_view tint_name(Tint tint);

void set_theme_global(gui::App& app, KelmoTheme theme);
// Keeps the current tint (graphite without a theme).
void set_theme_mode(gui::App& app, bool dark);
// Keeps the current mode (dark without a theme).
void set_theme_tint(gui::App& app, Tint tint);

}  // namespace kelmo::ui
