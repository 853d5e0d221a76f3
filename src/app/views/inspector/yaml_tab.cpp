#include "app/views/inspector/yaml_tab.h"

#include "app/views/inspector/inspector_pieces.h"
#include "app/views/inspector/resource_yaml.h"
#include "app/views/inspector/yaml_edit_view.h"
#include "app/workspace/external_edit.h"
#include "app/workspace/dialog_contents.h"
#include "app/workspace/workspace.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/selectable_text.h"
#include "ui/surfaces.h"
#include "ui/syntax.h"

namespace kelmo::app {

using namespace gui;
using ui::KelmoTheme;

const YamlView& yaml_view_for(Workspace& ws, const kube::ResourceRow& row, bool dark, std::uint8_t tint) {
    YamlView& v = ws.inspector.yaml;
    const bool clean = ws.hide_managed_fields;
    if (v.valid && v.key == row.id && v.snapshot == ws.snapshot_counter && v.clean == clean && v.dark == dark &&
        v.tint == tint)
        return v;
    v = YamlView{};
    v.key = row.id;
    v.snapshot = ws.snapshot_counter;
    v.clean = clean;
    v.dark = dark;
    v.tint = tint;
    v.full = resource_yaml(row, clean);
    auto lines = split_text_lines(v.full);
    if (lines.size() > kYamlShownLines) lines.resize(kYamlShownLines);
    v.gutter = yaml_gutter(lines.size());
    const KelmoTheme theme = ui::apply_tint(dark, static_cast<ui::Tint>(tint));
    auto coloured = ui::highlight_text_lines(lines, theme);
    v.doc = std::move(coloured.text);
    v.highlights.reserve(coloured.runs.size());
    for (const auto& r : coloured.runs) {
        ui::SelectableHighlight h;
        h.start = r.start;
        h.end = r.end;
        h.style.color = r.color;
        v.highlights.push_back(h);
    }
    v.valid = true;
    return v;
}

bool yaml_edit_offered(Workspace& ws, gui::App& app, const kube::ResourceRow& row) {
    if (ws.is_read_only(app, ws.current_context_name())) return false;
    if (row.kind == kube::ResourceKind::Events || !object_path(row.kind, std::string_view("ns"), "name")) return false;
    if (row.crd) return false;
    // The object open in an external editor shows its strip instead.
    return !ws.external_edit || ws.external_edit->key != row.id;
}

namespace {

Div external_edit_strip(const ExternalEdit& e, Window& window, const KelmoTheme& theme, Context<Workspace>& cx) {
    const Hsla muted = theme.color(17);
    const Hsla status_color = e.applying || e.status == ExternalEditStatus::Waiting ? muted
                              : e.status == ExternalEditStatus::Ok                  ? theme.success
                                                                                    : theme.danger;
    AnyElement icon = e.applying ? AnyElement(ui::spinner(12, muted, window)) : AnyElement(ui::icon("pencil", 13, theme.color(16)));
    return div()
        .id("ka-ext-strip")
        .m_l(ipx(10))
        .m_r(ipx(10))
        .m_t(ipx(8))
        .p_y(ipx(8))
        .p_x(ipx(12))
        .rounded(ipx(12))
        .bg(theme.color(15))
        .flex_row()
        .items_center()
        .gap(ipx(10))
        .child(std::move(icon))
        .child(div()
                   .flex_1()
                   .min_w(px(0))
                   .flex_col()
                   .child(div()
                              .id("ka-ext-file")
                              .text_size(ipx(12))
                              .font_weight(500)
                              .text_color(theme.color(16))
                              .whitespace_nowrap()
                              .overflow_hidden()
                              .text_ellipsis()
                              .child(e.file.path().filename().string()))
                   .child(div()
                              .id("ka-ext-status")
                              .text_size(ipx(11.5f))
                              .text_color(status_color)
                              .child(external_status_text(e))))
        .child(ui::toolbar_button("ka-ext-reopen", "Open", false, theme)
                   .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
                       reopen_external_editor(w, c);
                   })))
        .child(ui::toolbar_button("ka-ext-stop", "Done", true, theme)
                   .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
                       end_external_edit(w, c);
                   })));
}

}  // namespace

AnyElement render_yaml_tab(Workspace& ws, const kube::ResourceRow& row, Window& window, Context<Workspace>& cx) {
    if (ws.yaml_edit && ws.yaml_edit->key == row.id) return render_yaml_edit(ws, window, cx);
    const KelmoTheme theme = KelmoTheme::global(cx);
    const YamlView& v = yaml_view_for(ws, row, theme.dark, theme.tint);
    const bool clean = ws.hide_managed_fields;
    auto toolbar = inspector_text_toolbar(theme);
    if (yaml_edit_offered(ws, cx, row))
        toolbar.child(ui::toolbar_button("ka-yaml-edit", "Edit", false, theme)
                          .on_click(cx.listener([row](Workspace& w, const ClickEvent&, Window& win, App&,
                                                      Context<Workspace>& c) { w.begin_yaml_edit(row, win, c); })));
    toolbar
                       .child(ui::toolbar_button("toggle-managed-fields", clean ? "Clean" : "Full", clean, theme)
                                  .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&,
                                                           Context<Workspace>& c) {
                                      w.hide_managed_fields = !w.hide_managed_fields;
                                      c.notify();
                                  })))
                       .child(ui::toolbar_button("copy-yaml-btn", "Copy", false, theme)
                                  .on_click(cx.listener([text = v.full](Workspace& w, const ClickEvent&, Window&, App&,
                                                                        Context<Workspace>& c) {
                                      write_clipboard_text(c, text);
                                      w.show_toast(c, "Copied YAML");
                                  })));
    auto doc = div()
                   .id("yaml-scroll")
                   .flex_1()
                   .min_h(px(0))
                   .overflow_scroll()
                   .p(ipx(12))
                   .font_family("Consolas")
                   .text_size(ipx(11.5f))
                   .line_height(ipx(18))
                   .child(div()
                              .flex_row()
                              .items_start()
                              .gap(ipx(12))
                              .child(div()
                                         .w(ipx(34))
                                         .flex_shrink_0()
                                         .whitespace_nowrap()
                                         .text_color(ui::alpha_times(theme.color(17), 0.55f))
                                         .child(v.gutter))
                              .child(div()
                                         .flex_shrink_0()
                                         .whitespace_nowrap()
                                         .text_color(theme.color(16))
                                         .child(ui::selectable_text_highlighted(
                                             "yaml-doc-" + row.id, v.doc, v.highlights,
                                             ui::alpha_times(theme.color(22), 0.38f)))));
    auto root = ui::outlined_surface(theme).size_full().flex_col().child(std::move(toolbar));
    if (ws.external_edit && ws.external_edit->key == row.id)
        root.child(external_edit_strip(*ws.external_edit, window, theme, cx));
    root.child(std::move(doc));
    return root;
}

}  // namespace kelmo::app
