#include "app/views/chrome/topbar_layout.h"

#include <variant>

#include "app/ssh/ssh_workspace.h"

namespace kelmo::app {

bool ssh_account_loaded(const SshWorkspace& ssh) {
    return ssh.vault && std::holds_alternative<vault::StatusUnlocked>(ssh.vault_status);
}

TopbarLayout topbar_layout(const TopbarInputs& in) {
    TopbarLayout l;
    const float zoom = in.zoom > 0 ? in.zoom : 1;
    // 150 px are kept for the caption buttons and the profile button.
    const float a = (in.viewport_width - 150) / zoom - 12;
    l.available = a;
    l.compact_pill = a < 960;
    l.kube_segment = l.compact_pill ? 34 : 104;
    l.ssh_segment = l.compact_pill ? 34 : 66;
    l.no_account_ssh = in.ssh_mode && !in.has_account;
    l.lead = l.no_account_ssh ? 12 : 38;
    l.show_brand = a >= 560;
    l.show_wordmark = a >= 860;
    l.brand_part = a < 560 ? 0 : a < 860 ? 37 : 97;
    l.show_pill = a >= 560 && !in.kube_only;
    l.pill_part = l.show_pill ? l.kube_segment + l.ssh_segment + 12 : 0;
    l.picker_part = in.ssh_mode ? 0 : a < 740 ? 162 : 186;
    l.namespace_label = a >= 740;
    l.palette_label = a >= 660;
    l.left_min = l.lead + l.brand_part + l.pill_part + l.picker_part;
    return l;
}

}  // namespace kelmo::app
