#pragma once
// The toolkit's start-up, run once on the UI thread after the application
// exists and before the first window opens.
#include <cstdint>
#include <span>
#include <vector>

namespace kelmo::gui {
class App;
}

namespace kelmo::ui {

// The compiled-in font faces in registration order: Inter Regular and Medium
// (asked for as "Suisse Intl"), the five file-icon fonts (file-icons, Font
// Awesome, Mfizz, Devopicons, Octicons), then JetBrains Mono (the "Consolas"
// stand-in).
std::vector<std::span<const std::uint8_t>> embedded_font_faces();

// Registers the embedded fonts (stops the program when the framework refuses
// them: "Kelmo UI embedded fonts should load") and the family aliases,
// starts building the file-icon tables on a detached thread, and stores the
// first theme: the base palette of `dark`, graphite.
void init_ui(gui::App& app, bool dark);

}  // namespace kelmo::ui
