/*
 * Builds one half of the Kubernetes/SSH switch from its position and the bar's state, without
 * holding any state or click handler of its own.
 */
#include "gui/text.h"
#include "app/views/chrome/mode_segment.h"

#include "app/kit/chrome_style.h"
#include "gui/element_id.h"
#include "ui/icons.h"
#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;

Div mode_segment(std::uint8_t position, const ModeSegmentContext& c) {
    // Any position other than 1 is drawn as the Kubernetes half.
    const bool ssh = position == 1;
    // Comparing the two flags covers both halves: position 0 with ssh_mode false gives false ==
    // false, so Kubernetes is selected.
    const bool selected = ssh == c.ssh_mode;
    const Hsla ink = selected ? c.selected_color : c.other_color;
    auto seg = div()
                   .id(ElementId("mode-seg", position))
                   .relative_pos()
                   .w(zpx(ssh ? c.ssh_width : c.kube_width))
                   .h(zpx(26))
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .gap(zpx(5))
                   .rounded(ui::pill_radius())
                   .cursor_pointer()
                   .text_size(zpx(12.5f))
                   .font_weight(500)
                   .text_color(ink);
    // The brand icon is given no ink, so in compact mode the Kubernetes half looks the same
    // whether selected or not.
    if (ssh) seg.child(ui::icon("terminal", 12.5f, ink));
    else seg.child(ui::kubernetes_brand_icon(14));
    if (!c.compact) seg.child(ssh ? "SSH" : "Kubernetes");
    return seg;
}

}  // namespace kelmo::app
