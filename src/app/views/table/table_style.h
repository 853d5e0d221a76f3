#pragma once
// What the table's parts share of the look: the UI face, the theme slots
// they read and pixel sizes set in rem so they follow the zoom.
#include "gui/div.h"
#include "gui/style.h"
#include "ui/theme.h"

namespace kelmo::app {

inline constexpr const char* kUiFont = "Suisse Intl";

// Slots of the theme's 35 colours.
inline constexpr int kPanel = 1;          // the table area, the header strip, the count pill
inline constexpr int kCard = 3;           // the raised table card
inline constexpr int kText = 5;
inline constexpr int kSecondaryText = 6;  // a row's namespace
inline constexpr int kMutedText = 7;
inline constexpr int kHoverFill = 10;
inline constexpr int kSoftFill = 11;      // meter tracks, split pills
inline constexpr int kStrongFill = 12;    // the hovered hide button
inline constexpr int kAccent = 22;

// NAME starts from 3 rem (the least fit_columns leaves it) and grows into the
// room the columns leave; the columns a table shows are chosen to leave it at
// least its names' shortest forms. When they still do not fit beside it they
// give way first, clipped at the right edge of their strip (header, row and
// skeleton alike, so they stay aligned); NAME itself narrows only in a table
// narrower than 3 rem. A NAME that gave way first would shrink to nothing,
// and rows whose names cannot be read cannot be told apart.
inline constexpr gui::DefiniteLength kNameBasis = gui::rem(3.f);
inline constexpr float kColumnsShrink = 1000.f;

// A row's namespace in front of its name takes this share, in px; the page's
// measure asks NAME for it as drawn.
inline constexpr float kNamespaceMin = 44, kNamespaceMax = 140;

// A length of `px` pixels at 16 px to the rem.
constexpr gui::DefiniteLength pxr(float px) { return gui::rem(px / 16.f); }

inline gui::Hsla soft_fill(const ui::KelmoTheme& theme) { return theme.color(kSoftFill); }

// The strip that holds the data columns beside NAME (header, rows, skeleton).
inline gui::Div column_strip() {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(pxr(10))
        .flex_shrink(kColumnsShrink)
        .min_w(gui::px(0))
        .h_full()
        .overflow_hidden();
}

}  // namespace kelmo::app
