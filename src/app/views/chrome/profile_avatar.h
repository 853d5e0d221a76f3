#pragma once
// The round account picture of the profile button and the profile menu.
#include "gui/element.h"
#include "vault/vault.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class SshWorkspace;

// No account: the "user" badge in the palette's text colours; otherwise the
// account's picture, else its initials, by the display name (else the e-mail
// address).
gui::AnyElement profile_avatar(const SshWorkspace& ssh, float size, const ui::KelmoTheme& palette);

}  // namespace kelmo::app
