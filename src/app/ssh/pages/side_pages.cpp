// The SSH side's page dispatcher: the current page fills the main area.
#include "app/ssh/account/account_views.h"
#include "app/ssh/known_hosts/known_hosts_page.h"
#include "app/ssh/org/org_pages.h"
#include "app/ssh/sftp/sftp_page.h"
#include "app/ssh/snippets/snippets_page.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tunnels/tunnels_page.h"
#include "gui/context.h"
#include "gui/div.h"
#include "app/kit/widgets/ssh_section_header.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

gui::AnyElement SshWorkspace::render_page(gui::Window& window, gui::Context<SshWorkspace>& cx) {
    // No account, locked, a recovery kit to keep or a sign-in finishing: the account page instead.
    if (ready && account_page_shown(*this)) return render_account_page(*this, window, cx);
    auto page = gui::div().id("ssh-page").size_full();
    switch (view) {
        case SshView::Hosts: page.child(render_hosts(window, cx)); break;
        case SshView::Keychain: page.child(render_keychain(window, cx)); break;
        case SshView::Snippets: page.child(render_snippets_page(*this, window, cx)); break;
        case SshView::Forwarding: page.child(render_tunnels_page(*this, window, cx)); break;
        case SshView::KnownHosts: page.child(render_known_hosts_page(*this, window, cx)); break;
        case SshView::Sftp: page.child(render_sftp_page(*this, window, cx)); break;
        case SshView::Terminal: page.child(render_terminal_area(window, cx)); break;
        case SshView::Members:
        case SshView::Vaults:
        case SshView::Policies:
        case SshView::Authority:
        case SshView::Audit: page.child(render_org_settings(*this, window, cx)); break;
        default: {
            // A page the enumeration does not name shows its title on an empty panel.
            const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
            page.child(ui::panel_surface(theme).size_full().flex_col().p(gui::rem(0.875f)).child(
                ssh_section_header(std::string(ssh_view_title(view)), std::nullopt, {}, theme)));
            break;
        }
    }
    return render_with_editor_panel(std::move(page), window, cx);
}

}  // namespace kelmo::app
