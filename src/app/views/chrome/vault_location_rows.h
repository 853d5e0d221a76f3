#pragma once
// The rows of the account page's step that asks where the vault lives: this
// PC only, the hosted service or a self-hosted server. The page decides what
// a choice does; a row only hands its index over.
#include <cstdint>
#include <functional>
#include <vector>

#include "gui/div.h"

namespace kelmo::gui {
class App;
class Window;
}  // namespace kelmo::gui

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

struct VaultLocationChoice {
    const char* icon;
    const char* title;
    std::uint8_t index;
    const char* subtitle;
};

// All three in order; signing in leaves "This PC only" out.
std::vector<VaultLocationChoice> vault_location_choices(bool signing_in);
// Signing in, a chosen "This PC only" (0) becomes "Kelmo Cloud" (1).
std::uint8_t offered_vault_location(bool signing_in, std::uint8_t chosen);

using ChooseVaultLocation = std::function<void(std::uint8_t index, gui::Window&, gui::App&)>;

// "ob-place-{title}": the option row with a chevron, or a spinner while the
// page is busy on this row's choice.
gui::Div vault_location_row(const VaultLocationChoice& choice, bool busy, std::uint8_t chosen,
                            const ui::KelmoTheme& theme, gui::Window& window, ChooseVaultLocation choose);

}  // namespace kelmo::app
