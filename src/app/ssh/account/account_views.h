#pragma once
// The account page the SSH workspace shows while the vault cannot be used:
// the onboarding wizard, the recovery kit and the unlock form, in a frame
// with the login picture beside it on wide windows.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ssh/account/account_forms.h"
#include "gui/element.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// Window widths from this many logical pixels (at 16 px to the rem) show the picture.
inline constexpr float kAccountArtMinWidth = 980;

struct PlaceOption {
    std::string_view icon, title, subtitle;
    VaultPlace place;
};
// The places offered; signing in leaves out "This PC only".
std::vector<PlaceOption> collect_place_options(bool sign_in);
// "login/art-dark.jpg" or "login/art-light.jpg".
std::string account_art_name(bool dark);

gui::AnyElement render_account_page(SshWorkspace& ws, gui::Window& window, SshCx& cx);
gui::AnyElement render_onboarding(SshWorkspace& ws, gui::Window& window, SshCx& cx);
gui::AnyElement render_place_header(SshWorkspace& ws, SshCx& cx, const ui::KelmoTheme& theme);
// Six boxes over the code input (field 7); typed digits fill them.
gui::AnyElement render_totp_ring(SshWorkspace& ws, gui::Window& window, const ui::KelmoTheme& theme);
// The account picture at `size` px, else the initials badge of `name`.
gui::AnyElement render_avatar(const SshWorkspace& ws, std::string_view name, float size);
// render_avatar with the picture read once, for rows a list builds after the render returns.
using AvatarPainter = std::function<gui::AnyElement(std::string_view name, float size)>;
AvatarPainter avatar_painter(const SshWorkspace& ws);

}  // namespace kelmo::app
