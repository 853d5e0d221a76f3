/*
 * Builds the rows of floating menus as styled divs, consuming a MenuItem that is passed by value
 * and moved from piece by piece. The ordinary row first gets its colours from the theme or from
 * the fixed red set, then adds its children from left to right, so the order of the child calls is
 * the order on screen. The profile row takes no theme and uses the constants below. Both rows
 * share the label box and the hover layer, and neither attaches a click handler.
 */
#include "ui/menu_item.h"

#include "gui/text.h"
#include "ui/charts.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

namespace {

const Hsla kDestructiveRed = rgb(0xe5484d);
const Hsla kProfileLabel = rgb(0xf2f2f3);
const Hsla kProfileDestructive = rgb(0xff6961);
const Hsla kProfileFaint = rgb(0xa1a1a6);

// A layer over the whole row in the pressed colour, painted only while the
// pointer was seen over it in the last 1.2 s.
AnyElement row_hover_fill(Hsla pressed, float radius_px) {
    // Absolute placement keeps the layer out of the row's flex layout, so it takes no width and
    // adds no gap.
    return hover_fill(pressed, radius_px).absolute().top(px(0)).left(px(0)).size_full();
}

// Takes the width left over, which pushes trailing parts to the right edge. The zero minimum width
// lets a long label shrink and be cut instead of forcing the row wider.
Div label_box(std::string label) { return div().flex_1().min_w(px(0)).truncate().child(std::move(label)); }

}  // namespace

MenuItemColors menu_item_colors(bool destructive, const KelmoTheme& theme) {
    MenuItemColors c;
    // The red set ignores the theme and is the only one that fills in `background`; menu_item
    // relies on that to tell a row with its own fill from a plain one.
    if (destructive) {
        c.ink = white();
        c.faint = white().opacity(0.8f);
        c.chevron = white().opacity(0.7f);
        c.background = kDestructiveRed;
        c.hover = kDestructiveRed.opacity(0.88f);
        c.pressed = mix_hsla(kDestructiveRed, black(), 0.2f);
        c.label_weight = 500;
        return c;
    }
    c.ink = theme.text;
    c.faint = theme.text_faint;
    c.chevron = alpha_times(theme.text, 0.42f);
    c.hover = alpha_times(theme.text, theme.dark ? 0.08f : 0.05f);
    c.pressed = alpha_times(theme.text, theme.dark ? 0.17f : 0.12f);
    return c;
}

Div menu_item(MenuItem item, const KelmoTheme& theme) {
    const MenuItemColors c = menu_item_colors(item.destructive, theme);
    auto row = div()
                   .id(std::move(item.id))
                   .flex_row()
                   .flex_shrink_0()
                   .items_center()
                   .gap(rem(0.59375f))
                   .h(rem(1.875f))
                   .p_x(rem(0.625f))
                   .rounded(rem(0.625f))
                   .font_family("Suisse Intl")
                   .text_size(rem(0.84375f));
    // A row's own fill wins over the selected look, so a destructive row looks the same whether
    // selected or not.
    if (c.background)
        row.bg(*c.background);
    else if (item.selected)
        row.bg(c.hover);

    // Disabling is purely visual here: the row keeps its id, and whether a click does anything is
    // up to the caller's handler.
    if (item.disabled) {
        row.opacity(0.4f);
    } else {
        // The callbacks capture the colour by value because `c` is a local of this function. The
        // layer's radius of 10 px matches the row's 0.625 rem corners at 16 px per rem; change the
        // two together.
        row.cursor_pointer()
            .hover([bg = c.hover](Style& s) { s.background = bg; })
            .active([bg = c.pressed](Style& s) { s.background = bg; })
            .child(row_hover_fill(c.pressed, 10));
    }

    if (item.leading)
        row.child(div()
                      .size(rem(0.9375f))
                      .flex()
                      .items_center()
                      .justify_center()
                      .content_center()
                      .flex_shrink_0()
                      .child(std::move(item.leading)));
    // Independent of `leading`: when both are set, both are drawn, the icon second.
    if (item.icon) {
        // A destructive row overrides `icon_color` with white, while `label_color` below still
        // applies to it.
        Hsla icon_color = item.destructive ? white() : item.icon_color.value_or(c.ink);
        row.child(icon_or_logo(*item.icon, 15, icon_color));
    }
    row.child(label_box(std::move(item.label)).text_color(item.label_color.value_or(c.ink)).font_weight(c.label_weight));
    switch (item.trailing.kind) {
        case MenuTrailing::Kind::Hint:
            row.child(div().flex_shrink_0().text_color(c.faint).child(std::move(item.trailing.text)));
            break;
        case MenuTrailing::Kind::Detail:
            // Unlike a hint, a detail has a width cap, 150 px at 16 px per rem, so long text is
            // cut here and leaves room for the label.
            row.child(div()
                          .flex_shrink_0()
                          .max_w(rem(9.375f))
                          .truncate()
                          .text_color(c.faint)
                          .child(std::move(item.trailing.text)));
            break;
        case MenuTrailing::Kind::Submenu: row.child(icon("chevron-right", 13, c.chevron)); break;
        case MenuTrailing::Kind::External: row.child(icon("arrow-up-right", 14, c.faint)); break;
        case MenuTrailing::Kind::None: break;
    }
    if (item.trailing_element) row.child(std::move(item.trailing_element));
    if (item.check_mark) row.child(icon("check", 14, c.ink));
    return row;
}

Div profile_menu_item(MenuItem item) {
    const Hsla label = item.destructive ? kProfileDestructive : kProfileLabel;
    auto row = div()
                   .id(std::move(item.id))
                   .flex_row()
                   .flex_shrink_0()
                   .items_center()
                   .h(rem(2.5f))
                   .p_x(rem(0.75f))
                   .gap(rem(0.75f))
                   .rounded(rem(0.75f))
                   .text_size(rem(0.90625f))
                   .font_weight(500)
                   .text_color(label);
    if (item.disabled) {
        row.opacity(0.45f);
    } else {
        // The pressed strength is the same for both label colours; only the hover strength
        // differs, 0.12 for destructive rows and 0.08 for the others.
        const Hsla pressed = label.opacity(0.17f);
        row.cursor_pointer()
            .hover([bg = label.opacity(item.destructive ? 0.12f : 0.08f)](Style& s) { s.background = bg; })
            .active([pressed](Style& s) { s.background = pressed; })
            .child(row_hover_fill(pressed, 12));
    }
    // A plain icon: "logo:" names are not special here.
    if (item.icon) row.child(icon(*item.icon, 19, item.destructive ? label : kProfileFaint));
    row.child(label_box(std::move(item.label)));
    // Hint is the one trailing kind this row draws; the others add nothing.
    if (item.trailing.kind == MenuTrailing::Kind::Hint)
        row.child(div()
                      .flex_shrink_0()
                      .text_size(rem(0.84375f))
                      .text_color(kProfileFaint)
                      .child(std::move(item.trailing.text)));
    return row;
}

Div menu_separator(const KelmoTheme& theme) {
    // At 16 px per rem the line is 1 px high with 4.5 px above and below, 10 px in all. Without
    // the shrink guard a menu short of height could squeeze the line away.
    return div()
        .flex_shrink_0()
        .h(rem(0.0625f))
        .m_x(rem(0.5f))
        .m_y(rem(0.28125f))
        .bg(alpha_times(theme.text, theme.dark ? 0.09f : 0.08f));
}

}  // namespace kelmo::ui
