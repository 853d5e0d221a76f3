// One sidebar section: the header that folds it and its navigation rows.
#include <fmt/format.h>

#include "app/kit/chrome_style.h"
#include "app/views/chrome/sidebar.h"
#include "app/kit/sidebar_sections.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "kube/argo/argo_scope.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using K = kube::ResourceKind;

namespace {

// Decides for nav_row, sidebar_count and sidebar_count_loading alike whether a row has a number,
// so the three cannot disagree. The list names the exceptions: a newly added kind counts as
// counted until it is listed here.
bool counted(K kind) {
    return kind != K::Overview && kind != K::ApiResources && kind != K::Xray && kind != K::Checks &&
           kind != K::Permissions;
}

Div nav_row(K kind, Workspace& ws, Window& window, WorkspaceCx& cx, const SidebarDrawing& d) {
    (void)window;
    // Selection changes only the ink and the weight here. The fill behind the selected row is the
    // pill, which sidebar_section_view draws once per section so that it can slide between rows.
    const bool selected = sidebar_highlight_kind(ws.view) == kind;
    const Hsla ink = selected ? d.text : d.muted;
    const auto look = sidebar_kind_look(kind);
    auto row = div()
                   .id(ElementId("nav-kind", kube::kind_byte(kind)))
                   .relative_pos()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .h(zpx(28))
                   .p_x(zpx(8))
                   .rounded(ui::pill_radius())
                   .cursor_pointer()
                   .text_size(zpx(12.5f))
                   .text_color(ink)
                   .font_weight(selected ? 500 : 400);
    // The selected row gets no hover style, since a hover background would paint over the pill
    // lying behind it.
    if (!selected)
        row.hover([text = d.text, bg = d.hover](Style& s) {
            s.text.color = text;
            s.background = bg;
        });
    row.child(div()
                  .flex_row()
                  .items_center()
                  .gap(zpx(8))
                  .min_w(px(0))
                  .child(ui::icon_or_logo(look.icon, 13.5f, ink))
                  .child(div().min_w(px(0)).truncate().child(std::string(look.label))));
    if (counted(kind)) {
        // Events is the one row whose number can change colour: a single warning in the snapshot's
        // summary is enough, whatever namespace is selected.
        const bool warn = kind == K::Events && ws.snapshot.summary.warnings != 0;
        auto right = div().flex_shrink_0().font_family(kChromeFont).text_size(zpx(11.5f)).text_color(
            warn ? d.warning : d.muted);
        // The placeholder replaces the number rather than sitting beside it, and only this
        // right-hand part pulses; icon and label keep full opacity.
        if (sidebar_count_loading(ws, kind))
            right.opacity(d.pulse).child(ui::skeleton_line(14, 7, d.skeleton));
        else
            right.child(fmt::format("{}", sidebar_count(ws, kind).value_or(0)));
        row.child(std::move(right));
    }
    return std::move(row).on_click(cx.listener([kind](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
        w.set_view(c, kind);
    }));
}

}  // namespace

std::optional<std::uint64_t> sidebar_count(const Workspace& ws, K kind) {
    if (!counted(kind)) return std::nullopt;
    // Both kinds of forwards are counted from workspace state, not from the snapshot, so the
    // namespace selection does not narrow them. A port forward list that is not there yet counts
    // as 0, not as none.
    if (kind == K::PortForwards) return ws.action_dialogs.port_forwards ? ws.action_dialogs.port_forwards->size() : 0;
    if (kind == K::KelmoForwards) return ws.kelmo_forwards.rows().size();
    return kube::count_rows_in_namespace(ws.snapshot, kind, ws.namespace_selection);
}

bool sidebar_count_loading(const Workspace& ws, K kind) {
    // An error ends the pulse even while a flag is still set, so the row then falls back to its
    // count.
    if (!(ws.loading || ws.refresh_in_flight) || ws.snapshot_error) return false;
    if (!counted(kind) || kind == K::PortForwards || kind == K::KelmoForwards) return false;
    // Presence of the list matters, not its length: during a refresh a kind whose list is already
    // in the snapshot keeps its number, and an empty list shows 0 instead of a placeholder.
    return !ws.snapshot.lists.contains(kind);
}

Div sidebar_section_view(const SidebarSectionState& state, Workspace& ws, Window& window, WorkspaceCx& cx,
                         const SidebarDrawing& d) {
    // state.section is used as an index without a range check, so it must come from
    // sidebar_section_states or otherwise lie within the table.
    const auto& section = sidebar_sections()[state.section];
    const std::uint8_t index = state.section;
    auto block = div().flex_col().gap(zpx(3));
    // The chevron's tween value is scaled to a quarter turn: 0 points right, 0.5 is 45 degrees and
    // 1 points down.
    block.child(div()
                    .id(ElementId("grp-hdr", index))
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .p_y(zpx(5))
                    .p_x(zpx(10))
                    .rounded(ui::pill_radius())
                    .cursor_pointer()
                    .hover([bg = d.hover](Style& s) { s.background = bg; })
                    .child(div()
                               .font_family(kChromeFont)
                               .text_size(zpx(14))
                               .font_weight(600)
                               .text_color(d.text)
                               .child(std::string(section.title)))
                    .child(ui::icon("chevron-right", 12, d.muted).rotate(state.chevron * 90.f))
                    .on_click(cx.listener([index](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                        w.toggle_sidebar_section(c, index);
                    })));
    // The body is left out as soon as the section is folded, so only the chevron animates on
    // closing; the fade in state.body is seen on opening.
    if (!state.expanded) return block;
    auto body = div()
                    .id(ElementId("grp-body", index))
                    .relative_pos()
                    .flex_col()
                    .gap(zpx(1.5f))
                    .m_l(zpx(9))
                    .border_l(1)
                    .border_color(ui::alpha_times(d.text, 0.09f))
                    .p_l(zpx(3))
                    .opacity(state.body);
    // Added before the rows so that they paint over it, and absolute so that it takes no room in
    // the column. Its height of 28 repeats nav_row's, and its left offset of 3 repeats the body's
    // padding, which an absolute child does not inherit; change them together.
    if (state.pill)
        body.child(div()
                       .id(ElementId("sb-pill", index))
                       .absolute()
                       .top(zpx(state.pill->offset))
                       .left(zpx(3))
                       .right(px(0))
                       .h(zpx(28))
                       .rounded(ui::pill_radius())
                       .bg(d.raised)
                       .opacity(state.pill->opacity));
    // The rows follow the order of section.kinds, and the pill's row index has to be counted in
    // that same order.
    for (K kind : section.kinds) body.child(nav_row(kind, ws, window, cx, d));
    return std::move(block).child(std::move(body));
}

}  // namespace kelmo::app
