/*
 * Shows an object's YAML as numbered, coloured text, or hands over to the inline editor when one
 * is open for that object. The text passes through two caches: `yaml_view_for` keeps the generated
 * and coloured document in the workspace, and `yaml_lines_of` keeps its line starts per window.
 * From these `yaml_lines` cuts out the part near the scroll position and puts empty boxes above
 * and below in place of the rest. A probe drawn with the text asks for another frame when the
 * scroll position has moved beyond that part.
 */
#include "app/views/inspector/yaml_tab.h"

#include "app/views/inspector/inspector_pieces.h"
#include "app/views/inspector/resource_yaml.h"
#include "app/views/inspector/yaml_edit_view.h"
#include "app/workspace/external_edit.h"
#include "app/workspace/workspace.h"
#include "gui/canvas.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/window.h"
#include "kube/actions/yaml_edit.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/selectable_slice.h"
#include "ui/selectable_text.h"
#include "ui/surfaces.h"
#include "ui/syntax.h"

namespace kelmo::app {

using namespace gui;
using ui::KelmoTheme;

// Generating and colouring the text is the costly part, so it is redone only when the object, the
// snapshot, the managed-fields choice or the theme differs from the kept view. There is one slot:
// the returned reference points into the workspace, and a call for another object overwrites what
// it refers to.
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
    // `full` keeps the whole text for Copy, while the displayed part is cut at `kYamlShownLines`.
    // An object of 1500 lines shows 1200 and still copies 1500.
    v.full = resource_yaml(row, clean);
    auto lines = split_text_lines(v.full);
    if (lines.size() > kYamlShownLines) lines.resize(kYamlShownLines);
    v.gutter = yaml_gutter(lines.size());
    const KelmoTheme theme = ui::apply_tint(dark, static_cast<ui::Tint>(tint));
    auto coloured = ui::highlight_text_lines(lines, theme);
    // The runs are byte ranges in this joined text, not in single lines, so `doc` and `highlights`
    // have to come from the same call.
    v.doc = std::move(coloured.text);
    v.highlights.reserve(coloured.runs.size());
    for (const auto& r : coloured.runs) {
        ui::SelectableHighlight h;
        h.start = r.start;
        h.end = r.end;
        h.style.color = r.color;
        v.highlights.push_back(h);
    }
    // Set last, once every other field is filled, since the test at the top trusts the rest of the
    // view on the strength of this flag.
    v.valid = true;
    return v;
}

// Every condition has to hold: a writable context, an editable kind, a row without `crd`, and no
// external edit of this same row. An external edit of a different object does not hide the button.
bool yaml_edit_offered(Workspace& ws, gui::App& app, const kube::ResourceRow& row) {
    if (ws.is_read_only(app, ws.row_context_name(row.id))) return false;
    if (!kube::kind_can_be_edited(row.kind)) return false;
    if (row.crd) return false;
    // The object open in an external editor shows its strip instead.
    return !ws.external_edit || ws.external_edit->key != row.id;
}

namespace {

Hsla external_status_colour(const ExternalEdit& e, Hsla muted) {
    // `applying` is tested before the status, so a running apply is muted whatever result the
    // status still holds. Any status other than Waiting and Ok ends in the red below.
    if (e.applying || e.status == ExternalEditStatus::Waiting) return muted;
    // Fixed, not the theme's: the strip sits on the dark code surface in both modes.
    if (e.status == ExternalEditStatus::Ok) return Hsla{0.3753f, 0.5857f, 0.4922f, 1};
    return Hsla{0.9947f, 0.7512f, 0.5902f, 1};
}

Div external_edit_strip(const ExternalEdit& e, Window& window, const KelmoTheme& theme, Context<Workspace>& cx) {
    const Hsla muted = theme.color(17);
    const Hsla status_color = external_status_colour(e, muted);
    // The two icons have different types, so each is wrapped in AnyElement to give the conditional
    // one type.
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
                       // The handler takes the workspace it is given at the click and captures
                       // nothing of `e`, which may be gone by then.
                       reopen_external_editor(w, c);
                   })))
        .child(ui::toolbar_button("ka-ext-stop", "Done", true, theme)
                   .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
                       end_external_edit(w, c);
                   })));
}

// The text of the kept YAML view as the selection shares it, its line
// starts and its longest line, kept per window until the view changes.
struct YamlLines {
    // Not touched when the text is rebuilt: the scroll box and the probe go on using the same
    // handle, and a new snapshot does not replace it.
    ScrollHandle scroll;
    std::string key;
    std::uint64_t snapshot = 0;
    bool clean = false;
    ui::SharedText doc;
    // Byte offsets into `doc`, one for each line. For "a: 1\nbc: 22" they are 0 and 5, and
    // `widest` is 1 because 6 bytes beat 4.
    std::vector<std::size_t> starts;
    std::size_t widest = 0;  // the line with the most bytes
};

YamlLines& yaml_lines_of(const YamlView& v, Window& window) {
    static const GlobalElementId key{{ElementId("kelmo-yaml-lines")}};
    auto& st = window.element_state<YamlLines>(key);
    // The theme is not compared, as colours do not alter the text or its line starts. The full
    // text comparison comes last, so it runs only when the cheap fields already agree, and it
    // catches a document that changed under the same key.
    if (st.doc && st.key == v.key && st.snapshot == v.snapshot && st.clean == v.clean && *st.doc == v.doc)
        return st;
    st.key = v.key;
    st.snapshot = v.snapshot;
    st.clean = v.clean;
    st.doc = ui::shared_text(v.doc);
    st.starts.clear();
    st.widest = 0;
    // An empty document gets no line starts at all, so the caller sees zero lines and must not
    // index `starts`.
    if (!v.doc.empty()) {
        std::size_t start = 0, longest = 0;
        for (;;) {
            st.starts.push_back(start);
            const std::size_t nl = v.doc.find('\n', start);
            const std::size_t end = nl == std::string::npos ? v.doc.size() : nl;
            // Strictly greater, so the first of several equally long lines is kept.
            if (end - start > longest) {
                longest = end - start;
                st.widest = st.starts.size() - 1;
            }
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    return st;
}

// The numbered, coloured document, laying out only the lines near the view;
// the selection and copying still take the whole text.
Div yaml_lines(const YamlView& v, const std::string& row_id, Window& window, const KelmoTheme& theme) {
    YamlLines& st = yaml_lines_of(v, window);
    // These repeat in pixels the `line_height(ipx(18))` and `p(ipx(12))` set below. If one changes
    // and not the other, the computed window drifts away from the lines on screen, further with
    // every line.
    const float line_h = 18.f / 16.f * window.rem_size();
    const float pad = 12.f / 16.f * window.rem_size();
    const std::size_t lines = st.starts.size();
    // Before the first layout the scroll box has no height; the window's height stands in, so that
    // enough lines are drawn at once.
    const float viewport = st.scroll.bounds().size.height > 0 ? st.scroll.bounds().size.height
                                                               : window.viewport_size().height;
    const LineWindow shown = line_window(lines, line_h, pad, st.scroll.offset().y, viewport);
    // An index past the last line maps to the end of the text, so a window that reaches the end
    // needs no special case. In "a: 1\nbc: 22" the window [0, 1) gives bytes 0 to 5 - 1 = 4,
    // without the newline, and [1, 2) gives 5 to 11.
    auto line_start = [&](std::size_t i) { return i < lines ? st.starts[i] : st.doc->size(); };
    const std::size_t begin = line_start(shown.first);
    // Without the newline that ends the last drawn line.
    const std::size_t end = shown.end > shown.first ? std::max(begin, line_start(shown.end) - (shown.end < lines ? 1 : 0))
                                                    : begin;
    // Ends before the newline, or at the end of the text when the widest line is the last. The
    // check on `lines` in the next statement protects the indexing for an empty document.
    const std::size_t widest_end = st.widest + 1 < lines ? st.starts[st.widest + 1] - 1 : st.doc->size();
    std::string widest = lines ? st.doc->substr(st.starts[st.widest], widest_end - st.starts[st.widest]) : std::string();

    // Draws the lines again when a scroll between frames went past them.
    auto probe = canvas(
                     [handle = st.scroll, shown, lines, line_h, pad](Bounds, Window& w, App&) {
                         // `shown` is the window this frame was built with, while the handle is
                         // read again here and may have moved since. The window has a viewport's
                         // worth to spare on both sides, so small scroll steps end here and cost
                         // no extra frame.
                         if (line_window_covers(shown, lines, line_h, pad, handle.offset().y, handle.bounds().size.height))
                             return;
                         // Put off to the next frame, as this one is already being drawn. The
                         // rebuilt window is centred on the new offset and passes the test, so the
                         // redraws stop by themselves.
                         w.on_next_frame([](Window& win, App&) { win.refresh(); });
                     },
                     [](Bounds, Window&, App&) {})
                     .w(px(0))
                     .h(px(0));
    const Hsla text_colour = theme.color(16);
    // The boxes above and below keep the content height constant, so the scroll range does not
    // jump as the window moves. For 1200 lines of 18 px and the window [80, 141) the parts are
    // 1440, 1098 and 19062 px, together 21600. The gutter and the text use the same window, which
    // keeps each number beside its line.
    return div()
        .id("yaml-scroll")
        .flex_1()
        .min_h(px(0))
        .overflow_scroll()
        .track_scroll(st.scroll)
        .flex_col()
        .items_start()
        .p(ipx(12))
        .font_family("Consolas")
        .text_size(ipx(11.5f))
        .line_height(ipx(18))
        .child(std::move(probe))
        .child(div().flex_shrink_0().h(px(line_h * static_cast<float>(shown.first))))
        .child(div()
                   .flex_row()
                   .items_start()
                   .flex_shrink_0()
                   .gap(ipx(12))
                   .child(div()
                              .w(ipx(34))
                              .flex_shrink_0()
                              .whitespace_nowrap()
                              .text_color(ui::alpha_times(theme.color(17), 0.55f))
                              .child(yaml_gutter(shown.first, shown.end)))
                   .child(div()
                              .id("yaml-doc")
                              .flex_shrink_0()
                              .flex_col()
                              .whitespace_nowrap()
                              .text_color(text_colour)
                              .child(ui::selectable_slice("yaml-doc-" + row_id, st.doc, begin, end,
                                                          ui::highlights_within(v.highlights, begin, end),
                                                          ui::alpha_times(theme.color(22), 0.38f)))
                              // Keeps the width of the longest line, drawn or not.
                              .child(div().h(px(0)).overflow_hidden().child(std::move(widest)))))
        .child(div().flex_shrink_0().h(px(line_h * static_cast<float>(lines - shown.end))));
}

}  // namespace

AnyElement render_yaml_tab(Workspace& ws, const kube::ResourceRow& row, Window& window, Context<Workspace>& cx) {
    // An edit belongs to one object: when another row is shown, this falls through to the read
    // view and the session stays as it is.
    if (ws.yaml_edit && ws.yaml_edit->key == row.id) return render_yaml_edit(ws, window, cx);
    const KelmoTheme theme = KelmoTheme::global(cx);
    const YamlView& v = yaml_view_for(ws, row, theme.dark, theme.tint);
    const bool clean = ws.hide_managed_fields;
    auto toolbar = inspector_text_toolbar(theme);
    if (yaml_edit_offered(ws, cx, row))
        toolbar.child(ui::toolbar_button("ka-yaml-edit", "Edit", false, theme)
                          .on_click(cx.listener([id = row.id](Workspace& w, const ClickEvent&, Window& win, App&,
                                                          Context<Workspace>& c) {
                              // The shown object, looked up at the click: copying it every frame costs.
                              if (w.inspector_row && w.inspector_row->id == id) w.begin_yaml_edit(*w.inspector_row, win, c);
                          })));
    toolbar
                       .child(ui::toolbar_button("toggle-managed-fields", clean ? "Clean" : "Full", clean, theme)
                                  .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&,
                                                           Context<Workspace>& c) {
                                      // Nothing is regenerated here. The redraw finds a kept view
                                      // whose `clean` no longer matches and builds the text anew.
                                      w.hide_managed_fields = !w.hide_managed_fields;
                                      c.notify();
                                  })))
                       .child(ui::toolbar_button("copy-yaml-btn", "Copy", false, theme)
                                  .on_click(cx.listener([text = v.full](Workspace& w, const ClickEvent&, Window&, App&,
                                                                        Context<Workspace>& c) {
                                      // `text` was captured from `full` when the button was built,
                                      // so the lines beyond the display limit are included, and
                                      // managed fields are left out or kept as the view shows
                                      // them.
                                      write_clipboard_text(c, text);
                                      w.show_toast(c, "Copied YAML");
                                  })));
    auto doc = yaml_lines(v, row.id, window, theme);
    auto root = ui::outlined_surface(theme).size_full().flex_col().child(std::move(toolbar));
    if (ws.external_edit && ws.external_edit->key == row.id)
        root.child(external_edit_strip(*ws.external_edit, window, theme, cx));
    // Added last so that the document takes the space under the toolbar and, when present, the
    // external edit strip.
    root.child(std::move(doc));
    return root;
}

}  // namespace kelmo::app
