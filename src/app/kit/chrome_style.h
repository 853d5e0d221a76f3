#pragma once
// What the browser chrome's parts share of the look: theme slots and pixel
// sizes set in rem, so they follow the zoom.
#include "gui/color.h"
#include "gui/style.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// Slots of the theme's 35 colours.
inline constexpr int kBackground = 0;
inline constexpr int kSurface = 1;      // the secondary surface
inline constexpr int kRaised = 3;
inline constexpr int kText = 5;
inline constexpr int kSecondary = 6;
inline constexpr int kMuted = 7;
inline constexpr int kHoverFill = 10;
inline constexpr int kSoftFill = 11;
inline constexpr int kStrongFill = 12;
inline constexpr int kSuccess = 19;
inline constexpr int kWarning = 20;
inline constexpr int kDanger = 21;
inline constexpr int kAccent = 22;

inline constexpr const char* kChromeFont = "Suisse Intl";

// A length of `px` layout pixels at 16 px to the rem.
constexpr gui::DefiniteLength zpx(float px) { return gui::rem(px / 16.f); }

// A control's pressed background: the text colour, faded by mode.
gui::Hsla pressed_color(const ui::KelmoTheme& theme);

}  // namespace kelmo::app
