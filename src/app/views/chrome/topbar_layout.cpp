#include "app/views/chrome/topbar_layout.h"

#include <algorithm>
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
    // As the bar narrows the palette's placeholder goes before the namespace
    // name: the namespace is what the user acts in.
    l.palette_label = a >= 660;
    l.namespace_label = a >= 580;
    const float ns_part = l.namespace_label ? 78 + 8 : 54 + 8;
    // The context label keeps its width as drawn while the palette trigger and
    // the namespace picker can still give way; it is cut only when they are at
    // their least. What the bar leaves beside the profile and caption buttons
    // (180) and its padding and gaps:
    const float room = (in.viewport_width - 12) / zoom - 200 - in.right_extra;
    const float palette_keep = l.palette_label ? 92 : 37;
    const float ctx_parts = 62 + (in.context_locked ? 18.5f : 0);  // badge, chevron, paddings and gaps
    const float ctx_room = room - (l.lead + l.brand_part + l.pill_part + ns_part + 8) - palette_keep - ctx_parts;
    l.context_label_min = in.ssh_mode ? 0 : std::clamp(std::min(in.context_label, 170.f), 0.f, std::max(0.f, ctx_room));
    const float ctx_part = std::max(92.f, ctx_parts + l.context_label_min) + 8;
    l.picker_part = in.ssh_mode ? 0 : ctx_part + ns_part;
    l.left_min = l.lead + l.brand_part + l.pill_part + l.picker_part;
    l.left_max = std::max(l.left_min, room - palette_keep);
    return l;
}

}  // namespace kelmo::app
