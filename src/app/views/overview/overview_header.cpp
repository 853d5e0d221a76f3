// The dashboard's first row: what it shows, where it lives, the status
// pills and the three hero buttons.
#include <fmt/format.h>

#include "app/views/overview/overview_parts.h"
#include "app/views/overview/overview_style.h"
#include "gui/context.h"
#include "gui/text.h"
#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/pill.h"
#include "ui/selectable_text.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"

namespace kelmo::app::overview {

using namespace gui;
using kube::ResourceKind;

// Equality is tested first, so a full count wins even over any_failed: 3 of 3 gives success, 2 of
// 3 gives danger with a failed context and warning without one. A size of 0 would also count as
// full, but header_card asks only from two contexts up.
Hsla connected_tone(const MeshFigures& m, const ui::KelmoTheme& th) {
    if (m.connected == m.size) return th.color(kSuccess);
    return th.color(m.any_failed ? kDanger : kWarning);
}

namespace {

// Sets the shared chip style once, then fills it with a pulsing bar or the server's address. The
// paddings differ so that both come to the same height: at 16 px to the rem, 6.5 + 7 + 6.5 for the
// bar and 3 + 14 + 3 for the text line.
Div api_chip(const Frame& fr, Hsla selection) {
    const auto& th = fr.theme;
    auto chip = div()
                    .min_w(px(0))
                    .overflow_hidden()
                    .flex_row()
                    .items_center()
                    .p_x(rem(0.5625f))
                    .rounded(ui::pill_radius())
                    .bg(th.color(kFillSubtle))
                    .font_family(kFont)
                    .text_size(rem(0.71875f))
                    .line_height(rem(0.875f))
                    .text_color(th.color(kTextSecondary));
    // Tested before the server is read, so an address that is already known stays hidden until
    // loading ends.
    if (fr.f.loading)
        return std::move(chip).p_y(rem(0.40625f)).child(
            ui::skeleton_line(150, 7, fr.f.skeleton_color).rounded(ui::pill_radius()).opacity(fr.pulse));
    // Empty only when neither a snapshot nor the kubeconfig names the context's server. The
    // header's rule shows "~/.kube/config" whenever the snapshot has no server, as after a failed
    // load; that names a file perhaps not in use (KUBECONFIG) while the server is known: a wrong
    // text mended, so the kubeconfig's server stands in.
    const std::string& server = fr.f.api_server;
    // One line: an address shortens in its middle, keeping its host's end and port.
    return std::move(chip).p_y(rem(0.1875f)).child(div().min_w(px(0)).truncate().child(
        ui::selectable_text("overview-api-srv", server.empty() ? "~/.kube/config" : server, selection).elide_middle()));
}

// The handler runs after this frame is built, so it holds only `kind`, by value, and gets the
// workspace and context as arguments.
Div hero_button(Div button, WorkspaceCx& cx, ResourceKind kind) {
    return std::move(button).on_click(
        cx.listener([kind](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) { w.set_view(c, kind); }));
}

}  // namespace

// The left group grows by adding children in display order, each under its own condition. `badges`
// is used in mesh mode only; with a single context it is dropped and the API chip takes a place
// further along.
Div header_card(const Frame& fr, AnyElement badges) {
    const auto& f = fr.f;
    const auto& th = fr.theme;
    const bool mesh = f.mesh.size >= 2;
    const Hsla selection = ui::alpha_times(th.color(kAccent), 0.28f);

    // flex_1 with a zero minimum width lets this group shrink below its content, and flex_wrap
    // moves pills to a second line when space runs out.
    auto left = div().flex_1().min_w(px(0)).flex_row().flex_wrap().items_center().gap(rem(0.625f));
    if (mesh) left.child(std::move(badges));
    left.child(div()
                   .min_w(px(0))
                   .truncate()
                   .font_family(kFont)
                   .font_weight(500)
                   .text_size(rem(1.3125f))
                   .line_height(rem(1.625f))
                   .text_color(th.color(kText))
                   .child(ui::selectable_text("overview-ctx-name", f.scope_label, selection).elide_middle()));
    // The latency has no test of its own: it shows only beside a version, as "<version> · 42ms".
    if (!f.server_version.empty())
        left.child(div()
                       .id("overview-version")
                       .font_family(kFont)
                       .text_size(rem(0.90625f))
                       .text_color(th.color(kTextMuted))
                       .child(fmt::format("{} \u00b7 {}ms", f.server_version, f.latency_ms)));
    if (f.loading) left.child(ui::skeleton_line(92, 10, f.skeleton_color).opacity(fr.pulse));
    if (mesh && !f.empty)
        left.child(ui::status_pill(fmt::format("{}/{} Connected", f.mesh.connected, f.mesh.size),
                                   connected_tone(f.mesh, th), th)
                       .id("overview-mesh-pill"));
    // A mesh has a server per context, so one address is shown for a single context only.
    if (!mesh) left.child(api_chip(fr, selection));
    // Two bars stand in for the nodes and namespaces pills. This test and the one on `empty` below
    // are independent of each other.
    if (f.loading) {
        left.child(ui::skeleton_line(124, 22, f.skeleton_color).rounded(ui::pill_radius()).opacity(fr.pulse));
        left.child(ui::skeleton_line(104, 22, f.skeleton_color).rounded(ui::pill_radius()).opacity(fr.pulse));
    }
    if (!f.empty) {
        // The test against zero keeps 0/0 from counting as ready: 3/3 is success, while 2/3 and
        // 0/0 are warnings.
        const bool all_ready = f.nodes_total == f.nodes_ready && f.nodes_total != 0;
        left.child(ui::status_pill(fmt::format("{}/{} Nodes Ready", f.nodes_ready, f.nodes_total),
                                   th.color(all_ready ? kSuccess : kWarning), th)
                       .id("overview-nodes-pill"));
        left.child(ui::status_pill(fmt::format("{} Namespaces", f.namespace_count), th.color(kAccent), th)
                       .id("overview-ns-pill"));
    }

    // flex_shrink_0 keeps the buttons at full width, so a narrow window squeezes the left group
    // instead.
    auto hero = div()
                    .flex_shrink_0()
                    .flex_row()
                    .items_center()
                    .gap(rem(0.4375f))
                    .child(hero_button(ui::primary_button("hero-pods-btn", "Inspect Pods", th), fr.cx, ResourceKind::Pods))
                    .child(hero_button(ui::link_button("hero-deploys-btn", "Deployments", th), fr.cx,
                                       ResourceKind::Deployments))
                    .child(hero_button(ui::link_button("hero-nodes-btn", "Nodes", th), fr.cx, ResourceKind::Nodes));

    return ui::panel_surface(th)
        .id("overview-header")
        .flex_shrink_0()
        .p_x(rem(1.25f))
        .p_y(rem(0.875f))
        .flex_row()
        .items_center()
        .justify_between()
        .gap(rem(1))
        .child(std::move(left))
        .child(std::move(hero));
}

}  // namespace kelmo::app::overview
