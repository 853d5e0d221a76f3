#include "app/kit/widgets/ssh_button.h"

#include "gui/text.h"
#include <algorithm>

#include "gui/color.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

struct ButtonColours {
    Hsla fill, ink;
};

ButtonColours colours_of(SshButtonVariant variant, const ui::KelmoTheme& theme) {
    switch (variant) {
        case SshButtonVariant::Positive: return {rgb(0x16a34a), white()};
        case SshButtonVariant::Danger: return {rgb(0xe5484d), white()};
        case SshButtonVariant::Secondary: return {rgb(theme.dark ? 0x3a3a40 : 0x5c6358), white()};
        case SshButtonVariant::Warning: return {rgb(0xf5c518), rgb(0x111111)};
        case SshButtonVariant::Primary: break;
    }
    return {theme.text, theme.background};
}

}  // namespace

Div ssh_button(ElementId id, std::string label, std::string_view icon, SshButtonVariant variant, bool enabled,
               const ui::KelmoTheme& theme) {
    ButtonColours c = colours_of(variant, theme);
    if (!enabled) {
        c.fill.a = std::clamp(c.fill.a * 0.42f, 0.0f, 1.0f);
        // Mends a fault the owners reported: in dark mode a disabled button was
        // drawn as a live one (the faded fill under full-strength ink read as
        // enabled, and a disabled Save was clicked in vain). The ink fades too.
        if (theme.dark) c.ink.a = std::clamp(c.ink.a * 0.45f, 0.0f, 1.0f);
    }
    Hsla hover = c.fill;
    hover.a = std::clamp(c.fill.a * 0.86f, 0.0f, 1.0f);
    Div b = div()
                .id(std::move(id))
                .flex_row()
                .items_center()
                .justify_center()
                .gap(rem(0.375f))
                .h(rem(1.875f))
                .p_x(rem(0.8125f))
                .rounded(ui::pill_radius())
                .bg(c.fill)
                .text_color(c.ink)
                .font_family("Suisse Intl")
                .font_weight(500)
                .text_size(rem(0.78125f))
                .flex_shrink_0();
    if (enabled) {
        b.cursor_pointer().hover([hover](Style& s) { s.background = hover; });
    }
    if (!icon.empty()) b.child(ui::icon(icon, 13, c.ink));
    return std::move(b).child(std::move(label));
}

}  // namespace kelmo::app
