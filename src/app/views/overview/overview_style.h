#pragma once
// The dashboard's names for the theme's colour slots and its one face.
#include "gui/style.h"
#include "ui/theme.h"

namespace kelmo::app::overview {

inline constexpr const char* kFont = "Suisse Intl";
inline constexpr const char* kMono = "Consolas";

inline constexpr int kPanel = 1;
inline constexpr int kElevated = 3;
inline constexpr int kText = 5;
inline constexpr int kTextSecondary = 6;
inline constexpr int kTextMuted = 7;
inline constexpr int kBorder = 8;
inline constexpr int kFillFaint = 10;
inline constexpr int kFillSubtle = 11;
inline constexpr int kConsoleText = 16;
inline constexpr int kConsoleMuted = 17;
inline constexpr int kSuccess = 19;
inline constexpr int kWarning = 20;
inline constexpr int kDanger = 21;
inline constexpr int kAccent = 22;
inline constexpr int kAccentSoft = 23;
inline constexpr int kInfo = 24;
inline constexpr int kCaution = 26;

// A length of `px` pixels at 16 px to the rem.
constexpr gui::DefiniteLength pxr(float px) { return gui::rem(px / 16.f); }

// Placeholder widths by index mod 9, shared by the lists.
inline constexpr float kSkeletonWidths[9] = {0.62f, 0.44f, 0.71f, 0.53f, 0.36f, 0.66f, 0.48f, 0.58f, 0.41f};

}  // namespace kelmo::app::overview
