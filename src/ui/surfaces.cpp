/*
 * Creates divs whose background, corners and, where needed, text style come from the theme, for
 * the caller to fill; floating_surface instead dresses a div it is handed.
 */
#include "ui/surfaces.h"

#include <algorithm>

#include "gui/app.h"
#include "ui/menu_panel.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

Div root_surface(App& app) {
    const KelmoTheme& theme = KelmoTheme::global(app);
    // At 16 px to the rem the text is 13.5 px on a 19 px line. Elements inside inherit these text
    // settings unless they set their own, as code_block does.
    return div()
        .size_full()
        .bg(theme.background)
        .text_color(theme.text)
        .font_family("Suisse Intl")
        .text_size(rem(0.84375f))
        .line_height(rem(1.1875f));
}

Div panel_surface(const KelmoTheme& theme) {
    return div().bg(theme.surface).rounded(rem(theme.radius)).overflow_hidden();
}

Div inset_surface(const KelmoTheme& theme) { return div().bg(theme.surface_raised).rounded(rem(0.6875f)); }

Div outlined_surface(const KelmoTheme& theme) {
    return div().bg(theme.console_bg).text_color(theme.console_text).rounded(rem(theme.radius)).overflow_hidden();
}

Div popover_surface(const KelmoTheme& theme) { return menu_panel(div(), theme); }

Div code_block(const KelmoTheme& theme) {
    return div()
        .bg(theme.console_surface)
        .text_color(theme.console_text)
        .rounded(rem(theme.radius_md))
        .font_family("Consolas")
        .text_size(rem(0.78125f))
        .line_height(rem(1.25f))
        .p_x(rem(0.875f))
        .p_y(rem(0.625f));
}

Div floating_surface(Div element, float a, float b, const KelmoTheme& theme) {
    const Hsla base = theme.color(15), light = theme.color(16);
    // Above 1.3 the wide shadow gets no darker, though 3 * a and 8 * a keep growing: a = 1 gives
    // alpha 0.32 and a = 2 gives 0.32 × 1.3 = 0.416.
    const float wide_alpha = std::clamp(0.32f * std::min(a, 1.3f), 0.0f, 1.0f);
    return std::move(element)
        .bg(LinearGradient{180, {{0, mix_hsla(base, light, 0.20f)}, {1, mix_hsla(base, light, 0.09f)}}})
        .shadow({BoxShadow{hsla(0, 0, 0, 0.5f), {0, b}, 2 * b, 0},
                 BoxShadow{hsla(0, 0, 0, wide_alpha), {0, 3 * a}, 8 * a, -b}});
}

}  // namespace kelmo::ui
