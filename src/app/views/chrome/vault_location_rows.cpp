/*
 * Offers the places a vault can live as clickable rows and hands the clicked row's index to a
 * callback. The choices sit in one constant table; a filter and a correction keep the list and the
 * chosen index in step when signing in.
 */
#include "app/views/chrome/vault_location_rows.h"

#include <array>
#include <string>

#include "app/ssh/widgets/ssh_option_row.h"
#include "app/views/chrome/chrome_style.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// `index` is what callbacks receive and what `chosen` is compared with. The helpers below take 0
// to mean the local choice, so renumbering has to include them.
constexpr std::array<VaultLocationChoice, 3> kChoices{{
    {"device-desktop", "This PC only", 0, "No server. Link one later."},
    {"cloud", "Kelmo Cloud", 1, "Synced and end-to-end encrypted."},
    {"server", "Self-hosted", 2, "Your own Kelmo server."},
}};

}  // namespace

// Indexes survive the filter: signing in gives entries 1 and 2 at positions 0 and 1, so use
// `index`, not the position.
std::vector<VaultLocationChoice> vault_location_choices(bool signing_in) {
    std::vector<VaultLocationChoice> out;
    for (const auto& c : kChoices)
        if (!signing_in || c.index != 0) out.push_back(c);
    return out;
}

std::uint8_t offered_vault_location(bool signing_in, std::uint8_t chosen) {
    return signing_in && chosen == 0 ? 1 : chosen;
}

Div vault_location_row(const VaultLocationChoice& choice, bool busy, std::uint8_t chosen,
                       const ui::KelmoTheme& theme, Window& window, ChooseVaultLocation choose) {
    const Hsla muted = theme.color(kMuted);
    AnyElement trailing = busy && chosen == choice.index ? AnyElement(ui::spinner(14, muted, window))
                                                         : AnyElement(ui::icon("chevron-right", 14, muted));
    // The id is made from the title, so titles must differ within the list.
    return ssh_option_row(ElementId(std::string("ob-place-") + choice.title), choice.icon, std::nullopt, choice.title,
                          std::string(choice.subtitle), false, theme)
        .child(std::move(trailing))
        .on_click([index = choice.index, choose = std::move(choose)](const ClickEvent&, Window& w, App& a) {
            // An empty callback makes the row inert.
            if (choose) choose(index, w, a);
        });
}

}  // namespace kelmo::app
