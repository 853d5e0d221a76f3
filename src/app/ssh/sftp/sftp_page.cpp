/*
 * Draws the SFTP page and the transfer cards that float over the window. Without a browser the
 * page is a list of live terminal tabs and hosts to pick from; with one it shows the path row, the
 * listing and, beside them, the open files. Rows are built after the render from a frozen frame of
 * shared copies, and their handlers call the functions that change the browser. Several sizes
 * depend on where elements stood in the last frame: each records its place while being drawn, and
 * the next render reads it back. The listing's selection bar and the transfer cards keep clear of
 * each other that way.
 */
#include "app/ssh/sftp/sftp_page.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "app/kit/host_icon_name.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/sftp/reveal_in_file_manager.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_row_columns.h"
#include "app/ssh/sftp/sftp_sheets.h"
#include "app/ssh/sftp/transfer_cards_room.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/strip_pieces.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/kit/widgets/format_size.h"
#include "app/kit/widgets/widgets.h"
#include "gui/canvas.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text_system.h"
#include "gui/uniform_list.h"
#include "gui/window.h"
#include "ui/file_icons.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/place_recorder.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"
#include "ui/theme.h"
#include "ui/time_ago.h"
#include "ui/vault_picker.h"

namespace kelmo::app {

using namespace gui;

namespace {

using Cx = Context<SshWorkspace>;

// Sizes are written in pixels at a root size of 16 and grow with the zoom: rem_px(8) is half a
// rem, which is 10 px when a rem is 20 px.
auto rem_px(float px) { return rem(px / 16); }

const Hsla kErrorRed = hsla(0.994692f, 0.751196f, 0.590196f, 1.0f);
const Hsla kDoneGreen = rgb(0x16a34a);

// The theme's strong blue (folder glyphs, running transfers).
Hsla strong_blue(const ui::KelmoTheme& t) { return t.color(23); }

// Wraps a handler so that it runs inside an update of the workspace. The rows need this instead of
// cx.listener because they are built when the render's context is no longer at hand, and the weak
// handle keeps a row from holding the workspace alive.
template <class E, class F>
auto on_ws(const WeakEntity<SshWorkspace>& weak, F f) {
    return [weak, f](const E& ev, Window& window, App&) mutable {
        (void)weak.update([&](SshWorkspace& ws, Cx& c) { f(ws, ev, window, c); });
    };
}

// What the rows read; the list builds them after the render has returned.
struct SftpRowsFrame {
    std::shared_ptr<const std::vector<ssh::SftpEntry>> entries;
    std::shared_ptr<const ui::SiblingNames> siblings;
    std::shared_ptr<const std::unordered_set<std::string>> selected;
    std::string path;
    Hsla tint;
    ui::KelmoTheme theme;
    WeakEntity<SshWorkspace> weak;
    SftpRowColumns columns;
};

// The listing's shared copy, made again only when the listing changes.
struct SftpListingCopy {
    // These numbers and the two fields after them say which listing the copy was made from.
    // version is for entries changed in place, as when a demo extraction adds one without a new
    // listing.
    std::uint64_t tab = 0, generation = 0, settle = 0, version = 0;
    const void* data = nullptr;
    std::size_t size = 0;
    std::shared_ptr<const std::vector<ssh::SftpEntry>> entries;
    std::shared_ptr<const ui::SiblingNames> siblings;  // the listing's names, so a cut keeps what parts them
};

// Needs an open browser. The entries are copied again only when their key has changed, as a
// listing can be long and this runs in each render of the list; the selection is small enough to
// copy each time.
SftpRowsFrame rows_frame(SshWorkspace& ws, SftpRowColumns columns, Cx& cx) {
    const SftpBrowser& b = *ws.sftp;
    SftpListingCopy& copy = ws.extras.get<SftpListingCopy>();
    // The address and size of the vector stand in for changes that moved none of the counters.
    if (!copy.entries || copy.tab != b.tab_id || copy.generation != b.generation || copy.settle != b.settle_count ||
        copy.version != b.listing_version || copy.data != b.entries.data() || copy.size != b.entries.size()) {
        copy = SftpListingCopy{b.tab_id,          b.generation,        b.settle_count, b.listing_version,
                               b.entries.data(), b.entries.size(), std::make_shared<const std::vector<ssh::SftpEntry>>(b.entries), nullptr};
        // The views point into the shared copy and not into the browser's own vector, which may
        // change before the rows are built. The copy must therefore be in place before the names
        // are gathered.
        std::vector<std::string_view> names;
        names.reserve(copy.entries->size());
        for (const ssh::SftpEntry& e : *copy.entries) names.push_back(e.name);
        copy.siblings = std::make_shared<const ui::SiblingNames>(std::move(names));
    }
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    return SftpRowsFrame{copy.entries, copy.siblings, std::make_shared<const std::unordered_set<std::string>>(b.selected), b.path,
                         theme.accent.opacity(0.16f), theme, cx.weak_entity(), columns};
}

Div file_row(const ssh::SftpEntry& e, std::size_t i, const SftpRowsFrame& f) {
    const ui::KelmoTheme& theme = f.theme;
    const Hsla tint = f.tint;
    const auto& weak = f.weak;
    const bool selected = f.selected->contains(e.name);
    const std::string full = ssh::join_remote_path(f.path, e.name);
    // Falls back to a plain folder or file glyph when there is no icon for this name. The fallback
    // sits in a box of one rem, so the names still line up.
    AnyElement glyph = [&]() -> AnyElement {
        if (auto icon = ui::file_icon(e.name, full, e.is_dir ? ui::FileIconKind::Folder : ui::FileIconKind::File, 16,
                                      theme.text_muted, theme))
            return AnyElement(std::move(*icon));
        return AnyElement(div().size(rem(1)).flex().items_center().justify_center().child(
            e.is_dir ? ui::icon("folder", 15, strong_blue(theme)) : ui::icon("file", 15, theme.text_muted)));
    }();
    // An entry without a time gets an empty text, and its column keeps its width.
    const std::string modified =
        e.modified ? ui::format_time_ago(std::chrono::time_point_cast<std::chrono::system_clock::duration>(*e.modified))
                   : std::string();
    Div row = div()
                  .id(ElementId("sftp-" + std::to_string(i)))
                  .flex_row()
                  .items_center()
                  .gap(rem(0.625f))
                  .h(rem(2.125f))
                  .flex_1()
                  .min_w(px(0))  // a long name is cut inside its cell, never pushing the columns out
                  .p_x(rem(0.625f))
                  .rounded(rem(0.5f));
    // A selected row gets no hover colour, which would otherwise replace the tint that marks it.
    if (selected) row.bg(tint);
    else row.hover([bg = theme.fill_subtle](Style& s) { s.background = bg; });
    // The left press isn't stopped here and goes on to the list's body, which leaves the selection
    // alone because sftp_row_pressed has marked the press as taken. The name is captured with the
    // index since the listing may change while the row is on screen.
    row.on_mouse_down(MouseButton::Left, on_ws<MouseDownEvent>(weak, [i, name = e.name](SshWorkspace& ws, const MouseDownEvent& ev, Window&, Cx& c) {
           sftp_row_pressed(ws, i, name, ev, c);
       }))
        .on_mouse_up(MouseButton::Left, on_ws<MouseUpEvent>(weak, [i, name = e.name](SshWorkspace& ws, const MouseUpEvent& ev, Window&, Cx& c) {
            sftp_row_released(ws, i, name, ev, c);
        }))
        .on_mouse_move(on_ws<MouseMoveEvent>(weak, [i](SshWorkspace& ws, const MouseMoveEvent& ev, Window&, Cx& c) {
            sftp_row_dragged(ws, i, ev, c);
        }))
        .on_mouse_down(MouseButton::Right, on_ws<MouseDownEvent>(weak, [i, name = e.name](SshWorkspace& ws, const MouseDownEvent& ev, Window& w, Cx& c) {
            // The right press stops at the row, unlike the left one.
            w.stop_propagation();
            sftp_row_context_pressed(ws, i, name, ev.position, c);
        }))
        .on_click(on_ws<ClickEvent>(weak, [entry = e](SshWorkspace& ws, const ClickEvent& ev, Window&, Cx& c) {
            // A double-click opens the entry, but not with control or shift held: those clicks
            // edit the selection, and two quick ones must not open anything.
            if (ev.click_count() < 2 || ev.down.modifiers.control || ev.down.modifiers.shift) return;
            open_sftp_entry(ws, entry, c);
        }))
        .child(std::move(glyph));
    // The name takes the width the fixed side columns leave and is cut when it is too long. The
    // text comes from the names of the whole listing, so similar long names stay distinguishable
    // after the cut.
    row.child(div()
                   .flex_1()
                   .min_w(px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .text_size(rem(0.8125f))
                   .font_weight(e.is_dir ? 500 : 400)
                   .text_color(theme.text)
                   .child(f.siblings->text(e.name)));
    // The side columns don't shrink. In a narrow list they are left out instead, as
    // sftp_row_columns decided for this frame.
    if (f.columns.size)
        row.child(div().w(rem(kSftpSizeRem)).flex_shrink_0().text_right().text_size(rem(0.75f)).text_color(theme.text_faint).child(
            sftp_size_text(e.size, e.is_dir)));
    if (f.columns.modified)
        row.child(div().w(rem(kSftpModifiedRem)).flex_shrink_0().text_right().text_size(rem(0.75f)).text_color(theme.text_faint).child(
            modified));
    if (f.columns.permissions)
        row.child(div()
                      .w(rem(kSftpPermissionsRem))
                      .flex_shrink_0()
                      .font_family("Consolas")
                      .text_size(rem(0.6875f))
                      .text_color(theme.text_faint)
                      .child(e.permissions));
    return div().w_full().flex_row().p_x(rem(0.375f)).child(std::move(row));
}

// The range is cut to the entries of the frame, end before begin, so begin can't pass end: rows 5
// to 9 of three entries become 3 to 3 and give no rows.
std::vector<AnyElement> build_rows(const SftpRowsFrame& f, std::size_t begin, std::size_t end) {
    std::vector<AnyElement> rows;
    end = std::min(end, f.entries->size());
    begin = std::min(begin, end);
    for (std::size_t i = begin; i < end; ++i) rows.emplace_back(file_row((*f.entries)[i], i, f));
    return rows;
}

// Used for the card itself and for working out whether the stack reaches over the selection bar,
// so both change together.
constexpr float kSftpTransferCardWidth = 330;
// Where the list and the open files stood, for the room they leave the cards.
constexpr std::string_view kListPlace = "kelmo-sftp-list-place";
constexpr std::string_view kCrumbsPlace = "kelmo-sftp-crumbs-place";
constexpr std::string_view kViewerPlace = "kelmo-sftp-viewer-place";

// Where the selection bar stood in the last frame it was drawn: the transfer
// cards stand above it when a narrow window would put them over its buttons.
struct SftpBulkBarPlace {
    Bounds bounds;
    // The frame in which the bounds were recorded. 0 means that the bar hasn't been drawn yet.
    std::uint64_t frame = 0;
};

// A fixed key shared by the bar, which writes its place, and the transfer cards, which read it
// from another part of the element tree.
const GlobalElementId& sftp_bulk_bar_key() {
    static const GlobalElementId key{{ElementId("kelmo-sftp-bulk-place")}};
    return key;
}

// The bar's height and the air under it.
constexpr float kBulkBarBand = 38 + 14;

// The progress of the bar's entrance, from 0 to 1. The bar and the band kept free under the rows
// both ask here under one id, so they grow in step.
float bulk_bar_shown(Window& window) {
    return tween_value(window, ElementId("sftp-bulk-in"), 0, 1, ui::ease_out_quick(std::chrono::milliseconds(145)));
}

Div bulk_bar(const SftpBrowser& b, Window& window, const ui::KelmoTheme& theme, Cx& cx) {
    const float t = bulk_bar_shown(window);
    const Hsla overlay_text = theme.console_text;
    Div bar = div()
                  .id("sftp-bulk")
                  .relative_pos()
                  .occlude()
                  .flex_row()
                  .items_center()
                  .gap(rem_px(6))
                  .h(rem_px(38))
                  .p_x(rem_px(8))
                  .rounded_full()
                  .bg(theme.console_bg)
                  .border(1)
                  .border_color(theme.console_fill);
    // A press that reached the list's body would clear the selection, and the buttons would then
    // have nothing to act on when their click came.
    bar.on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); });
    bar.child(div()
                  .font_family("Suisse Intl")
                  .font_weight(500)
                  .text_size(rem_px(12.5f))
                  .p_r(rem_px(4))
                  .text_color(overlay_text)
                  .child(fmt::format("{} selected", b.selected.size())));
    bar.child(sftp_bulk_button(overlay_text, "sftp-bulk-dl", "download", "Download", false)
                  .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window&, App&, Cx& c) {
                      download_selected_sftp_entries(ws, c);
                  })));
    bar.child(sftp_bulk_button(overlay_text, "sftp-bulk-copy", "copy", "Copy paths", false)
                  .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window&, App&, Cx& c) {
                      copy_selected_sftp_paths(ws, c);
                  })));
    bar.child(sftp_bulk_button(overlay_text, "sftp-bulk-rm", "trash", "Delete", true)
                  .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                      open_sftp_delete_sheet(ws, w, c);
                  })));
    bar.child(div()
                  .id("sftp-bulk-clear")
                  .size(rem_px(26))
                  .rounded_full()
                  .flex()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .hover([bg = overlay_text.opacity(0.14f)](Style& s) { s.background = bg; })
                  .child(ui::icon("x", 13, overlay_text.opacity(0.8f)))
                  .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window&, App&, Cx& c) {
                      if (ws.sftp) ws.sftp->selected.clear();
                      c.notify();
                  })));
    // An unseen layer over the whole bar that notes its bounds and the frame number during layout.
    // The frame number is what lets the reader tell a bar on screen from one that has gone.
    bar.child(canvas(
                  [](Bounds place, Window& w, App&) {
                      w.element_state<SftpBulkBarPlace>(sftp_bulk_bar_key()) = {place, w.frame_count()};
                  },
                  [](Bounds, Window&, App&) {})
                  .absolute()
                  .top(px(0))
                  .left(px(0))
                  .size_full());
    // The bar rises while it fades in: 8 px above the lower edge at the start, where t is 0, and
    // 14 px at the end.
    return div()
        .absolute()
        .left(px(0))
        .right(px(0))
        .bottom(rem_px(14 - 6 * (1 - t)))
        .flex_row()
        .justify_center()
        .opacity(t)
        .child(std::move(bar));
}

// The side columns the list's width of the last frame leaves beside the names.
SftpRowColumns list_columns(Window& window) {
    // In the first frame the list has no recorded place yet, and a width of 0 is passed on.
    const auto place = ui::last_place(window, kListPlace);
    return sftp_row_columns(place ? place->size.width : 0, window.rem_size());
}

// wait runs from 0 to 1 while another folder is loading, and settle from 0 to 1 after a listing
// has arrived. Rows already there stay on screen through a reload or an error; the placeholder,
// the error text and the empty folder's hint appear only when there are no entries.
AnyElement listing_area(SshWorkspace& ws, float wait, float settle, Window& window, const ui::KelmoTheme& theme,
                        Cx& cx) {
    SftpBrowser& b = *ws.sftp;
    // The 2 px border is present but clear, so colouring it while files are dragged over the list
    // doesn't shift the rows.
    Div body = div()
                   .id("sftp-body")
                   .relative_pos()
                   .size_full()
                   .flex_col()
                   .min_h(px(0))
                   .rounded(rem_px(11))
                   .border(2)
                   .border_color(transparent_black());
    body.on_file_drop(cx.listener([](SshWorkspace& s, const FilePaths& paths, Window&, App&, Cx& c) {
        upload_sftp_paths(s, std::vector<std::filesystem::path>(paths.begin(), paths.end()), c);
    }));
    body.file_drag_over([accent = theme.accent](Style& s) {
        s.background = accent.opacity(0.07f);
        s.border_color = accent;
    });
    body.on_mouse_down(MouseButton::Left, cx.listener([](SshWorkspace& s, const MouseDownEvent&, Window&, App&, Cx& c) {
        sftp_background_pressed(s, c);
    }));
    // Ends a row's press when the button is released on the background, where no row would hear of
    // it.
    body.on_mouse_up(MouseButton::Left, cx.listener([](SshWorkspace& s, const MouseUpEvent&, Window&, App&, Cx&) {
        if (s.sftp) s.sftp->pressed.reset();
    }));
    // The order of the cases matters: while loading, an empty listing isn't yet known to be an
    // empty folder, and after an error it isn't one either.
    if (b.loading && b.entries.empty()) {
        ui::SkeletonRowShape shape;
        shape.row_height = 16;
        shape.pill_widths = {44, 72};
        body.child(div().overflow_hidden().opacity(ui::skeleton_pulse(window, cx.app())).child(
            ui::skeleton_card(16, shape, ui::skeleton_color(theme))));
    } else if (b.error && b.entries.empty()) {
        body.child(ssh_empty_state("alert-triangle", "Can't open this folder", *b.error, std::nullopt, theme));
    } else if (b.entries.empty()) {
        body.child(ssh_empty_state("folder", "Empty folder", std::string("Drop files here to upload."), std::nullopt, theme));
    } else {
        // The frame is built now and moved into the closure, which the list calls later for the
        // rows in view. The opacity falls to 0.4 at full wait and starts at 0.55 when a new
        // listing settles in.
        body.child(uniform_list("sftp-list", b.entries.size(),
                                [frame = rows_frame(ws, list_columns(window), cx)](std::size_t begin, std::size_t end, Window&, App&) {
                                    return build_rows(frame, begin, end);
                                })
                       .row_height(kSftpRowHeight)
                       .track_scroll(b.list_scroll)
                       .flex_1()
                       .min_h(px(0))
                       .p_y(rem_px(4))
                       .opacity((1 - 0.6f * wait) * (0.55f + 0.45f * settle)));
        // The selection bar stands in its own band under the rows, so it never covers one.
        if (b.selected.size() >= 2)
            body.child(div().flex_shrink_0().h(rem_px(kBulkBarBand * bulk_bar_shown(window))));
    }
    // The spinner lies over the rows in its own layer, so showing it moves nothing. Below 0.01 it
    // would be invisible and is left out.
    if (wait > 0.01f)
        body.child(div()
                       .absolute()
                       .top(rem_px(40))
                       .right(px(0))
                       .bottom(px(0))
                       .left(px(0))
                       .flex()
                       .items_center()
                       .justify_center()
                       .opacity(wait)
                       .child(div()
                                  .size(rem_px(44))
                                  .rounded_full()
                                  .flex()
                                  .items_center()
                                  .justify_center()
                                  .bg(theme.surface_alt)
                                  .border(1)
                                  .border_color(theme.border)
                                  .child(ui::spinner(18, theme.text_muted, window))));
    // A single selected row doesn't bring up the bar. The count must match the one that reserves
    // the band under the rows, or the bar would cover the last of them.
    if (b.selected.size() >= 2) body.child(bulk_bar(b, window, theme, cx));
    return AnyElement(std::move(body));
}

AnyElement path_row(SshWorkspace& ws, Window& window, const ui::KelmoTheme& theme, Cx& cx) {
    SftpBrowser& b = *ws.sftp;
    // During a navigation the row already shows the folder being loaded, not the one whose entries
    // are still on screen.
    const std::string shown = b.pending_path.value_or(b.path);
    const bool focused = ws.field_is_focused(SshField::SftpPath, window);
    // Read before it is updated, so the entry closes only after a frame in which it had the focus.
    // A new entry whose focus hasn't arrived stays open; once a frame has seen it focused, the
    // first frame without focus closes it.
    const bool had_focus = b.path_had_focus;
    if (b.editing_path && focused) b.path_had_focus = true;
    if (b.editing_path && had_focus && !focused) b.editing_path = false;
    Div row = div()
                  .id("sftp-path-row")
                  .flex_row()
                  .items_center()
                  .gap(rem_px(6))
                  .h(rem_px(40))
                  .p_x(rem_px(10))
                  .border_b(1)
                  .border_color(theme.border);
    if (b.editing_path) {
        row.child(div()
                      .flex_1()
                      .min_w(px(0))
                      .h(rem_px(28))
                      .flex_row()
                      .items_center()
                      .p_x(rem_px(10))
                      .gap(rem_px(7))
                      .rounded_full()
                      .bg(theme.surface_raised)
                      .border(1)
                      .border_color(theme.border_strong)
                      .child(ui::icon("folder", 13, theme.text_faint))
                      .child(AnyElement(ws.input(SshField::SftpPath))));
    } else {
        Div crumbs = div()
                         .id("sftp-crumbs")
                         .flex_1()
                         .min_w(px(0))
                         .flex_row()
                         .items_center()
                         .gap(rem_px(2))
                         .h(rem_px(26))
                         .relative_pos()
                         .overflow_hidden();
        // A single click is left to the crumb under the pointer, which navigates. The second click
        // of a double-click opens the path entry instead.
        crumbs.on_click(cx.listener([](SshWorkspace& s, const ClickEvent& e, Window& w, App&, Cx& c) {
            if (e.click_count() <= 1) return;
            open_sftp_path_input(s, w, c);
        }));
        // The labels are measured in the font, weights and size the crumbs are drawn in: 12.5 px
        // is the 0.78125 rem of sftp_crumb at a root size of 16. A change there has to be made
        // here as well, or the folding will be off.
        const auto targets = sftp_crumb_targets(shown);
        std::vector<float> widths;
        TextSystem& text = cx.app().text_system();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            TextRun run;
            run.len = targets[i].first.size();
            run.font = Font{"Suisse Intl", i + 1 == targets.size() ? 500 : 400, false};
            widths.push_back(text.measure_width(targets[i].first, 12.5f, std::span<const TextRun>(&run, 1)));
        }
        // The recorded width is brought to the same root size of 16 as the labels: 600 px with a
        // rem of 20 px count as 480. Before the first recording the room is 0, which
        // sftp_crumb_fold takes as unknown.
        const auto place = ui::last_place(window, kCrumbsPlace);
        const SftpCrumbFold fold = sftp_crumb_fold(widths, place ? place->size.width * 16 / window.rem_size() : 0);
        const std::size_t from = fold.from;
        // A folded path shows its whole self under a resting pointer; a cut crumb's own name is nearer.
        if (from > 1 || !fold.root)
            crumbs.child(ui::tooltip_cover(shown));
        bool before = false;  // a crumb stands before this one
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Skips the folded crumbs but keeps the root if it may stay. For "/a/b/c/d" with from
            // at 3, the root is drawn, "a" is skipped, "b" becomes the "…" that leads to "/a/b",
            // and "c" and "d" follow.
            if (i < from && (i > 0 || !fold.root)) {
                if (i + 1 == from && fold.more) {  // the folded folders: "…" opens the deepest of them
                    crumbs.child(sftp_crumb("sftp-crumb-more", "\u2026", targets[i].second, false, theme, cx));
                    before = true;
                }
                continue;
            }
            const bool last = i + 1 == targets.size();
            // The root's own label is a slash, so the first folder needs no chevron after it.
            // Later ones get one, unless nothing stands to their left.
            if (i >= 2 && before) crumbs.child(ui::icon("chevron-right", 11, theme.text_faint));
            before = true;
            // Folder ids count from 0 behind the root, so the first folder is "sftp-crumb-0". They
            // follow the place in the path, not the place on screen, and stay the same when the
            // row folds.
            const ElementId id = i == 0 ? ElementId("sftp-crumb-root") : ElementId("sftp-crumb-" + std::to_string(i - 1));
            crumbs.child(sftp_crumb(id, targets[i].first, targets[i].second, last, theme, cx));
        }
        crumbs.child(ui::place_recorder(kCrumbsPlace));
        row.child(std::move(crumbs));
    }
    // Goes up from the path shown, a pending one included, so pressing it again during a slow load
    // climbs another level.
    row.child(ssh_icon_button("sftp-up", "corner-left-up", theme)
                  .on_click(cx.listener([shown](SshWorkspace& s, const ClickEvent&, Window&, App&, Cx& c) {
                      sftp_navigate(s, ssh::remote_parent_dir(shown), c);
                  })));
    row.child(ssh_icon_button("sftp-refresh", "refresh", theme)
                  .on_click(cx.listener([](SshWorkspace& s, const ClickEvent&, Window&, App&, Cx& c) {
                      // Lists the folder on screen again, even when another one is pending.
                      if (s.sftp) sftp_navigate(s, s.sftp->path, c);
                  })));
    // The small spinner is for a reload of the same folder. Moving to another folder has the
    // larger one over the list.
    if (!b.pending_path && b.loading && !b.entries.empty()) row.child(ui::spinner(13, theme.text_faint, window));
    return AnyElement(std::move(row));
}

// The open files' pane: the width the user dragged, 340 px at least, leaving the list 560 px of the window.
float viewer_width_limit(float viewport_width) { return std::max(viewport_width - 560.0f, 340.0f); }
// A wish of 700 px in a window of 1200 px gives 640, since 560 are kept for the list. In a window
// of 800 px the pane still gets its least width of 340, and the list has to do with less than 560.
// pane_width itself isn't changed, so the wish returns when the window grows.
float viewer_width(const SftpBrowser& b, float viewport_width) {
    return std::min(std::max(b.pane_width, 340.0f), viewer_width_limit(viewport_width));
}

AnyElement browser(SshWorkspace& ws, Window& window, const ui::KelmoTheme& theme, Cx& cx) {
    SftpBrowser& b = *ws.sftp;
    // A demo browser has no session, but its buttons are enabled too.
    const bool usable = b.session || b.demo;
    std::vector<AnyElement> actions;
    actions.emplace_back(ssh_button("sftp-close", "Hosts", "server", SshButtonVariant::Secondary, true, theme)
                             .on_click(cx.listener([](SshWorkspace& s, const ClickEvent&, Window&, App&, Cx& c) {
                                 // Closing drops the browser and its viewer tabs together, since
                                 // those belong to it. The transfer list isn't touched, so its
                                 // cards stay.
                                 s.sftp.reset();
                                 s.extras.reset<FileViewerState>();
                                 c.notify();
                             })));
    actions.emplace_back(ssh_button("sftp-mkdir", "New folder", "folder-plus", SshButtonVariant::Secondary, usable, theme)
                             .on_click(cx.listener([](SshWorkspace& s, const ClickEvent&, Window& w, App&, Cx& c) {
                                 open_sftp_name_sheet(s, std::nullopt, w, c);
                             })));
    actions.emplace_back(ssh_button("sftp-upload", "Upload", "upload", SshButtonVariant::Positive, usable, theme)
                             .on_click(cx.listener([](SshWorkspace& s, const ClickEvent&, Window& w, App&, Cx& c) {
                                 prompt_sftp_upload(s, w, c);
                             })));
    // The desktop's file dialogs pick files or folders, never both at once, so folders have a button of their own.
    actions.emplace_back(ssh_button("sftp-upload-folder", "Upload folder", "folder", SshButtonVariant::Secondary,
                                    usable, theme)
                             .on_click(cx.listener([](SshWorkspace& s, const ClickEvent&, Window& w, App&, Cx& c) {
                                 prompt_sftp_upload_folders(s, w, c);
                             })));
    const auto quick = ui::ease_out_quick(std::chrono::milliseconds(220));
    // The generation is part of the id, so a newer request fades in from the start instead of
    // taking over the earlier one's progress.
    const float wait = b.pending_path && b.loading
                           ? tween_value(window, ElementId("sftp-wait", b.generation), 0, 1, quick)
                           : 0.0f;
    // A new settle count gives the tween a new id, and the rows brighten again.
    const float settle = tween_value(window, ElementId("sftp-settle", b.settle_count), 0, 1,
                                     ui::ease_out_quick(std::chrono::milliseconds(130)));
    AnyElement header = AnyElement(ssh_section_header(b.label, std::nullopt, std::move(actions), theme));
    Div column = div().flex_col().size_full().min_h(px(0));
    column.child(path_row(ws, window, theme, cx));
    // The rows end above the transfer cards where those stand over the list.
    column.child(div()
                     .relative_pos()
                     .flex_1()
                     .min_h(px(0))
                     .flex_col()
                     .p_b(px(room_under_cards(window, kListPlace)))
                     .child(listing_area(ws, wait, settle, window, theme, cx))
                     .child(ui::place_recorder(kListPlace)));
    // Without open files the listing fills the card, and the split, its handle and their drag
    // handlers aren't made.
    if (!find_file_viewer(ws))
        return AnyElement(ssh_card(std::move(header), AnyElement(std::move(column)), theme).id("sftp-page"));
    // Open files stand beside the listing; the pane slides open and shut.
    const float p = tween_value(window, ElementId("sftp-pane"), 0, b.pane_closing ? 0.0f : 1.0f,
                                ui::ease_out_slide(std::chrono::milliseconds(260)));
    // The file tabs are dropped only once the pane has slid shut, so there is something to draw on
    // the way. The flag is then cleared, or the next opened file would find its pane closing.
    if (b.pane_closing && p <= 0.01f) {
        drop_file_tabs(ws);
        b.pane_closing = false;
        return AnyElement(ssh_card(std::move(header), AnyElement(std::move(column)), theme).id("sftp-page"));
    }
    const float W = viewer_width_limit(window.viewport_size().width);
    const float w = viewer_width(b, window.viewport_size().width);
    Div split = div().id("sftp-split").flex_row().size_full().min_h(px(0));
    // The movement is followed on the whole split and not on the handle, which is 10 px wide and
    // soon left behind by a quick pointer.
    split.on_mouse_move(cx.listener([W](SshWorkspace& s, const MouseMoveEvent& e, Window&, App&, Cx& c) {
        if (!s.sftp || !s.sftp->split_drag) return;
        if (e.pressed_button == MouseButton::Left) {
            // The pane is on the right, so moving left widens it. Pressed at x 800 with a width of
            // 400, a pointer at 750 gives 450, held between 340 and W.
            const auto [x0, w0] = *s.sftp->split_drag;
            s.sftp->pane_width = std::min(std::max(w0 - (e.position.x - x0), 340.0f), W);
        } else {
            // A move without the left button means the release happened elsewhere, so the drag
            // ends here.
            s.sftp->split_drag.reset();
        }
        c.notify();
    }));
    split.on_mouse_up(MouseButton::Left, cx.listener([](SshWorkspace& s, const MouseUpEvent&, Window&, App&, Cx& c) {
        if (!s.sftp || !s.sftp->split_drag) return;
        s.sftp->split_drag.reset();
        c.notify();
    }));
    split.child(div().flex_1().min_w(px(0)).h_full().flex_col().rounded(rem_px(11)).overflow_hidden().child(std::move(column)));
    const bool dragging = b.split_drag.has_value();
    split.child(div()
                    .id("sftp-split-handle")
                    .group("sftp-split-handle")
                    .w(rem_px(10 * p))
                    .h_full()
                    .flex_shrink_0()
                    .flex()
                    .items_center()
                    .justify_center()
                    .cursor(CursorStyle::ResizeColumn)
                    .on_mouse_down(MouseButton::Left, cx.listener([w](SshWorkspace& s, const MouseDownEvent& e, Window& win,
                                                                      App&, Cx& c) {
                        // The press is kept for the handle, and nothing around it takes it as a
                        // press of its own.
                        win.stop_propagation();
                        if (!s.sftp) return;
                        // The drag starts from the width drawn, which the window may have limited,
                        // and not from pane_width. Otherwise the pane wouldn't follow the pointer
                        // until the difference was made up.
                        s.sftp->split_drag = std::pair<float, float>{e.position.x, w};
                        c.notify();
                    }))
                    .child(div()
                               .w(rem_px(3))
                               .h(rem_px(36))
                               .rounded_full()
                               .bg(dragging ? ui::alpha_times(theme.text, 0.35f) : transparent_black())
                               .group_hover("sftp-split-handle", [bg = ui::alpha_times(theme.text, 0.25f)](Style& st) {
                                   st.background = bg;
                               })));
    // The outer box grows with p while the inner one has its full width from the start and is held
    // to the right edge. The viewer is thus uncovered instead of being laid out anew in each frame
    // of the slide.
    split.child(ui::outlined_surface(theme)
                    .rounded(rem_px(11))
                    .w(rem_px(p * w))
                    .flex_shrink_0()
                    .overflow_hidden()
                    .opacity(std::min(p, 1.0f))
                    .flex_row()
                    .justify_end()
                    .child(div()
                               .relative_pos()
                               .w(rem_px(w))
                               .h_full()
                               .flex_shrink_0()
                               .flex_col()
                               .p_b(px(room_under_cards(window, kViewerPlace)))
                               .child(div().flex_1().min_h(px(0)).child(render_file_viewer(ws, w, window, cx)))
                               .child(ui::place_recorder(kViewerPlace))));
    // The page's own frame without the card's raised box: the browser side shows the panel surface.
    return AnyElement(ui::panel_surface(theme)
                          .id("sftp-page")
                          .size_full()
                          .flex_col()
                          .p(rem(14.0f / 16))
                          .gap(rem(10.0f / 16))
                          .child(std::move(header))
                          .child(div().flex_1().min_h(px(0)).flex_col().child(std::move(split))));
}

// Offers the live terminal tabs first, whose connection can be reused, and then the hosts of the
// chosen vault. The empty state appears only if neither gave a row.
AnyElement chooser(SshWorkspace& ws, const ui::KelmoTheme& theme, Cx& cx) {
    Div list = div().id("sftp-choose").w_full().h_full().flex_col().p_y(rem_px(6)).gap(rem_px(2)).overflow_y_scroll();
    bool any = false;
    for (const TerminalTab& tab : ws.terminal_tabs) {
        if (!tab.status.live()) continue;
        any = true;
        // Exactly the tab strip's colours, from its own function: amber while connecting and accent while
        // the host key is checked (the strip's state table holds over "accent while connecting").
        const Hsla color = tab_status_color(tab.status, theme);
        const std::uint64_t id = tab.id;
        list.child(ui::menu_item_with_icon(ElementId("sftp-tab-" + std::to_string(id)), "terminal", tab.label,
                                           std::string("Open session"), color, false, theme)
                       .m_x(rem_px(6))
                       .on_click(cx.listener([id](SshWorkspace& s, const ClickEvent&, Window&, App&, Cx& c) {
                           open_sftp(s, id, c);
                       })));
    }
    for (const auto& [id, item] : ws.items) {
        const auto* h = std::get_if<vault::Host>(&item.item);
        // Other kinds of vault items are passed over. Without a filter the hosts of all vaults are
        // listed.
        if (!h || (ws.vault_filter && item.vault_id != *ws.vault_filter)) continue;
        any = true;
        std::optional<Hsla> color;
        if (h->color) color = parse_hex_color(*h->color);
        // The handler gets its own copy of the id, because the item it came from may be gone when
        // the row is clicked.
        const vault::Uuid host = id;
        list.child(ui::menu_item_with_icon(ElementId("sftp-host-" + id.text()), std::string(host_icon_name(h->icon, h->os)),
                                           ws.host_display_name(id).value_or(""), host_target_label(*h), color, false, theme)
                       .m_x(rem_px(6))
                       .on_click(cx.listener([host](SshWorkspace& s, const ClickEvent&, Window& w, App&, Cx& c) {
                           // A live tab of this host is used before a new connection is made, so
                           // choosing a host twice doesn't open a second session.
                           for (const TerminalTab& t : s.terminal_tabs)
                               if (t.host_id == host && t.status.live()) {
                                   s.show_view(SshView::Sftp, c);
                                   open_sftp(s, t.id, c);
                                   return;
                               }
                           // Connecting may give no tab, and then there is nothing to open. A tab
                           // that is live but has no session yet is remembered in
                           // pending_sftp_tab; calling open_sftp on it now would report that the
                           // session isn't connected.
                           auto [done, tab] = s.connect_host(host, false, std::nullopt, w, c);
                           s.show_view(SshView::Sftp, c);
                           if (!tab) return;
                           // A session that starts later (after its certificates) opens the browser once connected.
                           if (const TerminalTab* t = s.find_tab(*tab); t && !t->session && t->status.live())
                               s.pending_sftp_tab = *tab;
                           else
                               open_sftp(s, *tab, c);
                       })));
    }
    AnyElement header = AnyElement(ssh_section_header("SFTP", std::nullopt, {}, theme));
    if (!any)
        return AnyElement(ssh_card(std::move(header),
                                   AnyElement(ssh_empty_state("folder", "No hosts yet",
                                                              std::string("Add a host to browse its files."),
                                                              std::nullopt, theme)),
                                   theme));
    return AnyElement(ssh_card(std::move(header), AnyElement(std::move(list)), theme));
}

Div transfer_card(const SftpTransfer& t, const ui::KelmoTheme& theme, Window& window, Cx& cx) {
    const std::string key = std::to_string(t.id);
    // The id holds the transfer's number, so each card plays its entrance once and keeps its state
    // when cards before it go away.
    const float in = tween_value(window, ElementId("sftp-tr-in", t.id), 0, 1,
                                 ui::ease_out_slide(std::chrono::milliseconds(200)));
    const bool failed = t.error.has_value();
    // A failure is tested before the finished state, so a transfer that has ended with an error
    // shows red and not the green check.
    Hsla tile = strong_blue(theme);
    std::string icon = t.upload ? "upload" : "download";
    if (failed) {
        tile = kErrorRed;
        icon = "alert-triangle";
    } else if (t.finished) {
        tile = kDoneGreen;
        icon = "check";
    }
    Div inner = div().flex_row().items_center().p(rem_px(10)).gap(rem_px(10));
    inner.child(div()
                    .size(rem_px(30))
                    .rounded(rem_px(9))
                    .flex_shrink_0()
                    .flex()
                    .items_center()
                    .justify_center()
                    .bg(tile)
                    .child(ui::icon(icon, 15, white())));
    inner.child(div()
                    .flex_1()
                    .min_w(px(0))
                    .flex_col()
                    .gap(rem_px(1))
                    .child(div().text_size(rem_px(12.5f)).font_weight(500).text_color(theme.text).whitespace_nowrap()
                               .overflow_hidden().text_ellipsis().child(ui::identifier(t.name)))
                    .child(div()
                               .id(ElementId("sftp-tr-line-" + key))
                               .text_size(rem_px(11.5f))
                               .text_color(failed ? kErrorRed : theme.text_faint)
                               .whitespace_nowrap()
                               .overflow_hidden()
                               .text_ellipsis()
                               .child(sftp_transfer_line(t, std::chrono::steady_clock::now()))));
    // Only a finished download has something local to show. With several targets the first one is
    // revealed.
    if (!failed && t.finished && !t.upload && !t.local_paths.empty()) {
        const std::filesystem::path target = t.local_paths.front();
        inner.child(ssh_button("sftp-tr-show-" + key, "Show", "", SshButtonVariant::Secondary, true, theme)
                        .h(rem_px(24))
                        .p_x(rem_px(10))
                        .on_click([target](const ClickEvent&, Window&, App&) { reveal_in_file_manager(target); }));
    }
    const std::uint64_t id = t.id;
    inner.child(ssh_icon_button("sftp-tr-x-" + key, "x", theme)
                    .on_click(cx.listener([id](SshWorkspace& s, const ClickEvent&, Window&, App&, Cx& c) {
                        cancel_sftp_transfer(s, id, c);
                    })));
    // The top margin shrinks from 8 px to 0 as the card fades in, so it slides into place. The
    // card hides what is below it from the pointer, which is why the stack must keep off the
    // selection bar.
    Div card = div()
                   .id(ElementId("sftp-tr-" + key))
                   .w(rem_px(kSftpTransferCardWidth))
                   .rounded(rem_px(12))
                   .bg(theme.surface_raised)
                   .border(1)
                   .border_color(theme.text.opacity(0.14f))
                   .overflow_hidden()
                   .occlude()
                   .flex_col()
                   .opacity(in)
                   .m_t(rem_px(8 * (1 - in)));
    card.on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); });
    card.child(std::move(inner));
    if (!t.finished) {
        // An unknown total gives an empty bar and avoids dividing by zero. The cap covers a file
        // that grew after its size was read.
        const float fraction = t.total == 0 ? 0.0f
                                            : std::min(1.0f, static_cast<float>(t.done) / static_cast<float>(t.total));
        // Start and goal are the same value here, so a card seen for the first time shows its
        // progress at once instead of growing from 0. Later changes are eased from the value last
        // shown.
        const float shown = tween_value(window, ElementId("sftp-tr", t.id), fraction, fraction,
                                        ui::ease_out_quick(std::chrono::milliseconds(140)));
        card.child(div().w_full().h(rem_px(3)).bg(theme.fill).child(
            div().h_full().w(relative(shown)).bg(strong_blue(theme))));
    }
    return card;
}

}  // namespace

// A folder gets a dash, as the size listed for it says nothing about its contents.
std::string sftp_size_text(std::uint64_t size, bool is_dir) { return is_dir ? "\u2014" : format_size(size); }

// tone is the bar's text colour, and the usual fill and hover are faint versions of it. A danger
// button ignores it and is red with white text.
Div sftp_bulk_button(Hsla tone, ElementId id, std::string_view icon, std::string label, bool danger) {
    const Hsla fill = danger ? kErrorRed : tone.opacity(0.1f);
    const Hsla hover = danger ? kErrorRed.opacity(0.86f) : tone.opacity(0.18f);
    const Hsla ink = danger ? white() : tone;
    return div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(rem(0.3125f))
        .h(rem(1.625f))
        .p_x(rem(0.625f))
        .rounded(rem(62.4375f))
        .text_size(rem(0.75f))
        .font_weight(500)
        .cursor_pointer()
        .bg(fill)
        .text_color(ink)
        .hover([hover](Style& s) { s.background = hover; })
        .child(ui::icon(icon, 12, ink))
        .child(std::move(label));
}

// Chooses the crumbs that fit in room, both measured at a root size of 16. Labels of 6, 40, 50 and
// 60 px need 20, 54, 77 and 87 px, 238 in all. In 220 px the root, "…" and the last two take 211,
// so from is 2; in 200 px only the last folder stays with them and from is 3.
SftpCrumbFold sftp_crumb_fold(const std::vector<float>& label_widths, float room) {
    // Each crumb pads its label 6 px a side and stands 2 px from the next; from the second folder on a
    // chevron (11 px) leads it. "…" takes the first folder's place.
    constexpr float kPad = 12, kGap = 2, kChevron = 11 + kGap;
    // The "…" counts as a label of 13 px with the usual padding and gap, 27 px together. It has no
    // chevron because it stands right after the root.
    const float more = 13 + kPad + kGap;
    const std::size_t n = label_widths.size();
    // Nothing is folded while the room is unknown, or when there is just the root and one folder.
    if (room <= 0 || n <= 2) return {};
    const auto crumb = [&](std::size_t i) { return label_widths[i] + kPad + kGap + (i >= 2 ? kChevron : 0); };
    float all = 0;
    for (std::size_t i = 0; i < n; ++i) all += crumb(i);
    if (all <= room) return {};
    // The open folder stays, "…" and the root before it while they fit; then the folders next to the open
    // one come back while they fit.
    float used = crumb(0) + more + crumb(n - 1);
    // These two cases come before the search because the root has to go: first when even "…" and
    // the open folder are too wide together, then when only the root is too much. In the example
    // above that is below 114 px and below 134 px.
    if (more + crumb(n - 1) > room) return {false, n - 1, false};
    if (used > room) return {false, n - 1};
    // Walks back from the open folder, adding neighbours while they fit. It stops at 2, since "…"
    // must still stand for at least the first folder; a path that fits whole has returned earlier.
    std::size_t from = n - 1;
    while (from > 2 && used + crumb(from - 1) <= room) used += crumb(--from);
    return {true, from};
}

// Pairs each label with the path it leads to, the root first. "/srv/www/" gives "/", then "srv"
// for "/srv" and "www" for "/srv/www". Empty pieces from doubled or closing slashes are skipped,
// and a path without a leading slash is treated as if it had one.
std::vector<std::pair<std::string, std::string>> sftp_crumb_targets(std::string_view path) {
    std::vector<std::pair<std::string, std::string>> out{{"/", "/"}};
    std::string target;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) {
            target += "/" + std::string(piece);
            out.emplace_back(std::string(piece), target);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Only the last crumb may shrink; the others keep their full width, which is what sftp_crumb_fold
// counts on when it adds them up.
Div sftp_crumb(ElementId id, std::string label, std::string path, bool is_last, const ui::KelmoTheme& theme, Cx& cx) {
    // The open folder gives way last, in its middle, when even it alone is wider than the row.
    Div name = div().min_w(px(0)).truncate();
    if (is_last)
        name.child(ui::identifier(std::move(label)));
    else
        name.child(std::move(label));
    return div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .flex_shrink(is_last ? 1.0f : 0.0f)
        .min_w(px(0))
        .h(rem(1.5f))
        .p_x(rem(0.375f))
        .rounded(rem(0.375f))
        .text_size(rem(0.78125f))
        .font_weight(is_last ? 500 : 400)
        .text_color(is_last ? theme.text : theme.text_faint)
        .cursor_pointer()
        .hover([bg = theme.fill_subtle](Style& s) { s.background = bg; })
        .child(std::move(name))
        .on_click(cx.listener([path = std::move(path)](SshWorkspace& s, const ClickEvent& e, Window&, App&, Cx& c) {
            // Just the first click navigates. The second one of a double-click belongs to the row
            // around the crumbs, which opens the path entry.
            if (e.click_count() == 1) sftp_navigate(s, path, c);
        }));
}

// Gives the rows the list would show for this range, made from a frame of the current state.
// Without a browser there are none, and a range past the end is cut by build_rows.
std::vector<AnyElement> sftp_list_rows(SshWorkspace& ws, std::size_t begin, std::size_t end, Window& window, Cx& cx) {
    if (!ws.sftp) return {};
    return build_rows(rows_frame(ws, list_columns(window), cx), begin, end);
}

// Gives 0 when no viewer has to fit beside the list. A closing pane counts as gone already, so the
// window's least width is released before the slide has ended.
float sftp_page_min_width(const SshWorkspace& ws, float viewport_width) {
    if (!ws.sftp || ws.sftp->pane_closing || !find_file_viewer(ws)) return 0;
    // The page's padding, the list, the split handle and the viewer.
    return 2 * 14 + sftp_list_min_rem() * 16 + 10 + viewer_width(*ws.sftp, viewport_width);
}

AnyElement render_sftp_page(SshWorkspace& ws, Window& window, Cx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    if (!ws.sftp) return chooser(ws, theme, cx);
    return browser(ws, window, theme, cx);
}

// The cases are tested in order of weight: an error hides the rest, then the finished text, then
// the wait for a known total, and last the progress with its speed.
std::string sftp_transfer_line(const SftpTransfer& t, std::chrono::steady_clock::time_point now) {
    if (t.error) return *t.error;
    if (t.finished) {
        if (!t.upload) return "Saved to Downloads";
        std::string folder = "/";
        // Keeps the last piece of the remote folder that isn't empty: "/srv/www/" gives "www". For
        // "/" there is no such piece and the slash set above remains.
        std::size_t start = 0;
        const std::string& dir = t.remote_dir;
        while (start < dir.size()) {
            const std::size_t slash = std::min(dir.find('/', start), dir.size());
            if (slash > start) folder = dir.substr(start, slash - start);
            start = slash + 1;
        }
        return "Uploaded to " + folder;
    }
    if (t.total == 0) return "Preparing\u2026";
    // now may have been taken before the transfer's start, and a negative time would give a
    // negative speed.
    const double elapsed = std::max(0.0, std::chrono::duration<double>(now - t.started).count());
    // The speed is the average since the start. At least a quarter of a second is counted, so the
    // first moments don't show wild numbers: 1,000,000 bytes after 0.1 s read as 4,000,000 a
    // second, not 10,000,000.
    const double rate = static_cast<double>(t.done) / std::max(elapsed, 0.25);
    std::uint64_t speed = 0;
    // Turning a double into an integer that can't hold it is undefined, so the largest values are
    // capped. The limit of 1.8e19 lies just under 2^64, about 1.845e19.
    if (std::isfinite(rate) && rate > 0)
        speed = rate >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(rate);
    return format_size(t.done) + " of " + format_size(t.total) + " \u00b7 " + format_size(speed) + "/s";
}

AnyElement render_sftp_transfers(SshWorkspace& ws, float bottom_offset, Window& window, Cx& cx) {
    if (!ws.sftp_transfers || ws.sftp_transfers->records().empty()) return AnyElement(div());
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const auto& records = ws.sftp_transfers->records();
    // Shows the last four records: of six, those at 2 to 5.
    const std::size_t first = records.size() > 4 ? records.size() - 4 : 0;
    // The cards swallow the pointer, so where a narrow window puts them over the
    // SFTP selection bar its buttons could not be clicked at all: there they
    // stand above the bar instead of 18 px above the window's lower edge.
    const float zoom = window.rem_size() / 16;
    const SftpBulkBarPlace bar = window.element_state<SftpBulkBarPlace>(sftp_bulk_bar_key());
    // The bar is counted as present if it was recorded in this frame or the one before, because
    // its place is kept after it has gone. The test for 0 rules out a bar that has never been
    // drawn, which would look recent in the first frames.
    if (ws.view == SshView::Sftp && bar.frame + 1 >= window.frame_count() && bar.frame != 0) {
        // The left edge of the stack. In a window 1000 px wide without zoom it is 1000 - 348, or
        // 652.
        const float stack_left = window.viewport_size().width - zoom * (18 + kSftpTransferCardWidth);
        // Only a bar that reaches down to where the cards rest: the list keeps clear of them (room_under_cards)
        // and so does a bar at its bottom.
        const auto stack = ui::last_place(window, kTransferCardsPlace);
        // Where the top of the stack would be without any lift, from its height in the last frame.
        // With a window height of 800, no offset and a stack of 60 px it is 722.
        const float rest_top =
            window.viewport_size().height - zoom * (bottom_offset + 18) - (stack ? stack->size.height : 0.f);
        if (bar.bounds.origin.x + bar.bounds.size.width > stack_left &&
            bar.bounds.origin.y + bar.bounds.size.height > rest_top) {
            // Puts the cards 8 px above the bar. With the bar's top at 740 in a window of 800 px
            // this gives 60 + 8 - 18 = 50, and the 18 added below make it 68 from the lower edge.
            // A larger offset from the caller is kept.
            const float above_bar = (window.viewport_size().height - bar.bounds.origin.y) / zoom + 8 - 18;
            bottom_offset = std::max(bottom_offset, above_bar);
        }
    }
    Div stack = div()
                    .id("sftp-transfers")
                    .absolute()
                    .right(rem_px(18))
                    .bottom(rem_px(bottom_offset + 18))
                    .flex_col()
                    .items_end()
                    .gap(rem_px(8));
    for (std::size_t i = first; i < records.size(); ++i) stack.child(transfer_card(records[i], theme, window, cx));
    // Records the height the next render needs for the test above. The same place is known to the
    // list, which keeps its rows clear of the cards.
    stack.child(ui::place_recorder(kTransferCardsPlace));
    // Running cards show their speed, which changes with time.
    for (std::size_t i = first; i < records.size(); ++i)
        if (!records[i].finished) {
            // One request is enough however many cards are running. With no unfinished card shown,
            // none is made here and the window can rest.
            window.request_animation_frame();
            break;
        }
    return AnyElement(std::move(stack));
}

}  // namespace kelmo::app
