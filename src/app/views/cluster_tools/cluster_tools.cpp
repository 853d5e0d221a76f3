#include "app/views/cluster_tools/cluster_tools.h"

#include <fmt/format.h>

#include <array>

#include "app/kit/widgets/ssh_search_field.h"
#include "app/kit/sidebar_sections.h"
#include "app/views/permissions/permissions_page.h"
#include "gui/context.h"
#include "gui/text.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;

// One table of view labels and icons: the sidebar's.
std::string_view view_label(ResourceKind kind) { return sidebar_kind_look(kind).label; }

std::string_view kind_icon(ResourceKind kind) { return sidebar_kind_look(kind).icon; }

bool is_tool_view(ResourceKind kind) {
    return kind == ResourceKind::ApiResources || kind == ResourceKind::Xray || kind == ResourceKind::Checks ||
           kind == ResourceKind::Permissions;
}

// The scope's chip: "ns:" and the namespace; a click anywhere on it shows every namespace again.
std::optional<AnyElement> tool_namespace_chip(Workspace& ws, WorkspaceCx& cx, const ui::KelmoTheme& theme) {
    if (!ws.namespace_selection) return std::nullopt;
    return AnyElement(div()
                          .id("kb-clear-ns")
                          .flex_row()
                          .items_center()
                          .gap(rem(0.3125f))
                          .p_x(rem(0.5625f))
                          .p_y(rem(0.15625f))
                          .rounded(ui::pill_radius())
                          .bg(theme.color(3))
                          .text_size(rem(0.71875f))
                          .text_color(theme.color(5))
                          .cursor_pointer()
                          .hover([bg = theme.color(12)](Style& s) { s.background = bg; })
                          .child(fmt::format("ns:{}", *ws.namespace_selection))
                          .child(ui::icon("x", 11, theme.color(7)))
                          .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                              w.namespace_selection.reset();
                              c.notify();
                          })));
}

// The clear button sits in the field's row, as in the resource table's search box: the text gives way to it
// instead of running under it.
AnyElement tool_filter_field(Workspace& ws, WorkspaceCx& cx, float width, const ui::KelmoTheme& theme) {
    auto field = ssh_search_field(ws.filter_input, width, theme).flex_shrink_0();
    if (!ws.filter_text.empty())
        field.child(div()
                        .id("kb-clear-filter")
                        .size(rem(1.25f))
                        .m_r(rem(-0.3125f))
                        .flex_shrink_0()
                        .rounded(ui::pill_radius())
                        .flex()
                        .items_center()
                        .justify_center()
                        .cursor_pointer()
                        .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                            w.filter_text.clear();
                            w.filter_input.update([](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) {
                                in.set_text("", icx);
                            });
                            c.notify();
                        }))
                        .child(ui::icon("x", 12, theme.color(7))));
    return field;
}

// --- the host -----------------------------------------------------------------------

AnyElement Workspace::render_cluster_tools(Window& window, WorkspaceCx& cx) {
    switch (view) {
        case ResourceKind::Checks: return render_checks(window, cx);
        case ResourceKind::Xray: return render_xray(window, cx);
        case ResourceKind::ApiResources: return render_api_resources(window, cx);
        default: return render_permissions(*this, window, cx);
    }
}

void Workspace::open_tool_row(WorkspaceCx& cx, ResourceKind kind, const std::string& key) {
    if (is_tool_view(view)) {
        if (kind != kb.tool_row_kind) selected_key.reset();
        kb.tool_row_kind = kind;
    } else if (kind != view) {
        set_view(cx, kind);
    }
    select_resource(cx, key);
    cx.notify();
}

}  // namespace kelmo::app
