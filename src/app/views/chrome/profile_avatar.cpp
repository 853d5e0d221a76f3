#include "app/views/chrome/profile_avatar.h"

#include <cmath>
#include <string>

#include "core/whitespace.h"
#include "gui/div.h"
#include "gui/text.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

DefiniteLength zpx(float px) { return rem(px / 16.0f); }

// The first character (a whole UTF-8 sequence), upper-cased when ASCII.
std::string initial_of(std::string_view text) {
    text = core::trim_whitespace(text);
    if (text.empty()) return "?";
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead >= 0xf0) n = 4;
    else if (lead >= 0xe0) n = 3;
    else if (lead >= 0xc0) n = 2;
    std::string out(text.substr(0, std::min(n, text.size())));
    if (out.size() == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

}  // namespace

AnyElement profile_avatar(const vault::VaultStatus& status, float size, const ui::KelmoTheme& palette) {
    auto disc = div().size(zpx(size)).rounded(ui::pill_radius()).flex().items_center().justify_center().flex_shrink_0();
    if (std::holds_alternative<vault::StatusNoAccount>(status)) {
        return std::move(disc)
            .bg(ui::alpha_times(palette.color(5), 0.1f))
            .child(ui::icon("user", std::round(0.56f * size), palette.color(6)));
    }
    std::string text;
    if (const auto* locked = std::get_if<vault::StatusLocked>(&status)) text = locked->email;
    if (const auto* open = std::get_if<vault::StatusUnlocked>(&status))
        text = core::trim_whitespace(open->name).empty() ? open->email : open->name;
    return std::move(disc)
        .bg(hsla(208.38f / 360.f, 0.8132f, 0.6431f, 1))
        .text_color(white())
        .text_size(zpx(size * 0.46f))
        .font_weight(600)
        .child(initial_of(text));
}

}  // namespace kelmo::app
