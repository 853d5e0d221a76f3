/*
 * Chooses the account picture from the vault's status: a plain user badge when there is no
 * account, otherwise render_avatar with the text that stands for the account.
 */
#include "app/views/chrome/profile_avatar.h"

#include <cmath>
#include <string>

#include "app/ssh/account/account_views.h"
#include "app/ssh/ssh_workspace.h"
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

}  // namespace

AnyElement profile_avatar(const SshWorkspace& ssh, float size, const ui::KelmoTheme& palette) {
    const vault::VaultStatus& status = ssh.vault_status;
    if (std::holds_alternative<vault::StatusNoAccount>(status)) {
        // The icon takes 56 percent of the circle, rounded to whole pixels: a size of 40 gives
        // 22.4, so 22.
        return div()
            .size(zpx(size))
            .rounded(ui::pill_radius())
            .flex()
            .items_center()
            .justify_center()
            .flex_shrink_0()
            .bg(ui::alpha_times(palette.color(5), 0.1f))
            .child(ui::icon("user", std::round(0.56f * size), palette.color(6)));
    }
    // A locked vault offers only the e-mail address here, so the text can change from address to
    // name on unlocking.
    std::string text;
    if (const auto* locked = std::get_if<vault::StatusLocked>(&status)) text = locked->email;
    // A name of nothing but spaces counts as missing and falls back to the e-mail address; a real
    // name is passed on untrimmed.
    if (const auto* open = std::get_if<vault::StatusUnlocked>(&status))
        text = core::trim_whitespace(open->name).empty() ? open->email : open->name;
    return render_avatar(ssh, text, size);
}

}  // namespace kelmo::app
