/*
 * Picks what the middle of the table shows and builds it. The choice looks at the row count first
 * and then at the load flags, so rows already present stay visible while a reload runs.
 * Placeholder rows repeat the paddings, gaps and column widths of the real ones, which keeps the
 * columns in place when data arrives. Real rows are built on demand by render_table_item, called
 * with an index range from the list, and the shared list state is kept alive by the list's own
 * callback.
 */
#include "app/views/table/table_body.h"

#include <array>

#include "app/views/table/table_style.h"
#include "gui/gui.h"
#include "gui/app.h"
#include "gui/uniform_list.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/skeleton.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;

namespace {

// Bar lengths for placeholder rows, each a share of the space available. Both fraction functions
// wrap their index with a literal 9, so the length of this array and those two literals have to
// change together.
constexpr std::array<float, 9> kPattern = {0.62f, 0.44f, 0.71f, 0.53f, 0.36f, 0.66f, 0.48f, 0.58f, 0.41f};

// Views with their own content never wait for a snapshot kind.
bool is_special_view(ResourceKind k) {
    switch (k) {
        case ResourceKind::Overview:
        case ResourceKind::PortForwards:
        case ResourceKind::ApiResources:
        case ResourceKind::Xray:
        case ResourceKind::Checks:
        case ResourceKind::Permissions:
        case ResourceKind::KelmoForwards: return true;
        default: return false;
    }
}

// Indexed by the byte value of the kind, so the order here must follow the order of the enum:
// entry 4 is "cube" and entry 28 "logo:argocd". Inserting a kind in the middle means inserting its
// icon at the same place.
constexpr std::array<std::string_view, 36> kViewIcons = {
    "gauge",       "server",     "folder",    "activity",     "cube",        "layers",          "stack-2",
    "database",    "box-multiple", "bolt",    "clock",        "network",     "route",           "plug-connected",
    "shield",      "file-text",  "lock",      "radar",        "database",    "box",             "package",
    "circle-dot",  "shield",     "shield",    "link",         "link",        "helm",            "grid-dots",
    "logo:argocd", "arrows-exchange", "layout-grid", "table", "hierarchy-2", "shield-check",    "key",
    "arrows-exchange"};

// The frame of a table without rows: an icon and its lines, centred where the rows would be.
Div state_frame(const char* id) {
    return div().id(id).flex_grow().min_h(px(0)).flex_col().items_center().justify_center().gap(rem(0.5f));
}

// A list that failed is no empty view: its error stands where the rows would.
AnyElement list_error_state(const ResourceTableInput& input, const std::string& error, const ui::KelmoTheme& theme) {
    return state_frame("table-load-error")
        .p_x(rem(2.f))
        .child(ui::icon("alert-triangle", 26, theme.danger))
        .child(div()
                   .text_size(rem(0.875f))
                   .font_weight(500)
                   .text_color(theme.color(kText))
                   .child("Couldn't load " + input.title))
        .child(div().text_size(rem(0.75f)).text_color(theme.color(kMutedText)).text_center().child(error));
}

// The Argo CD view (kind 28) never reaches this state in the window: the
// Argo CD page draws that view and its own empty state ("No Argo CD apps").
// Its logo entry above stays so the table, if ever handed that kind, draws
// the logo rather than a tinted glyph.
AnyElement empty_state(const ResourceTableInput& input, const ui::KelmoTheme& theme) {
    // A failed load also ends up with zero rows, so the error is checked before the text that
    // blames the filters.
    if (input.list_error) return list_error_state(input, *input.list_error, theme);
    return state_frame("table-empty")
        .child(ui::icon_or_logo(view_icon(input.view_kind), 26, theme.color(kMutedText)))
        .child(div()
                   .text_size(rem(0.875f))
                   .font_weight(500)
                   .text_color(theme.color(kText))
                   .child("No " + input.title + " match this view"))
        .child(div()
                   .text_size(rem(0.75f))
                   .text_color(theme.color(kMutedText))
                   .child("Try clearing the namespace or search filter, or switch contexts with Ctrl+K."));
}

// The cell takes the real column's width and refuses to shrink. Only the bar inside it varies, as
// a fraction of that width.
Div skeleton_cell(std::size_t position, std::size_t row, const TableViewColumn& column, Hsla color) {
    return div()
        .w(pxr(column.width))
        .flex_shrink_0()
        .flex_row()
        .items_center()
        .child(ui::skeleton_line_relative(skeleton_cell_fraction(position, row), 8, color));
}

}  // namespace

// Decides whether an empty table is still waiting for data. A running snapshot load counts for
// every kind, special views included. A pending snapshot counts only while it has no error, the
// view depends on a snapshot kind and that kind has not arrived; an error ends the wait, so the
// table falls through to the empty or error state. Dynamic has a list load of its own, tested
// last.
bool is_view_loading(ResourceKind kind, const TableLoadState& load) {
    if (load.snapshot_loading) return true;
    if (load.snapshot_pending && !load.snapshot_error && !is_special_view(kind) && !load.kind_arrived) return true;
    return kind == ResourceKind::Dynamic && load.dynamic_list_loading;
}

// Rows win over every load flag, so a refresh never replaces visible data with placeholders. With
// zero rows, the skeleton is shown only while something is still expected.
TableBody choose_table_body(ResourceKind kind, std::uint64_t row_count, const TableLoadState& load) {
    if (row_count > 0) return TableBody::Rows;
    return is_view_loading(kind, load) ? TableBody::Skeleton : TableBody::Empty;
}

std::string_view view_icon(ResourceKind kind) {
    const auto b = kube::kind_byte(kind);
    // A kind beyond the table gets the generic icon instead of an out-of-range read.
    return b < kViewIcons.size() ? kViewIcons[b] : std::string_view("table");
}

float skeleton_name_fraction(std::size_t row) { return 0.75f * kPattern[row % 9]; }

float skeleton_cell_fraction(std::size_t position, std::size_t row) {
    // Maps the pattern to between about 0.49 and 0.63 of the column. Position 2 in row 4 reads
    // index (6 + 4) % 9 = 1, giving 0.44 * 0.4 + 0.35 = 0.526. Stepping by 3 per column makes
    // neighbouring cells differ; the lengths repeat every third column.
    return kPattern[(3 * position + row) % 9] * 0.4f + 0.35f;
}

Div skeleton_row(std::size_t row, const std::vector<TableViewColumn>& columns, Hsla color) {
    // The padding of 14, the gaps of 10 and 8 and the NAME basis equal those in resource_row;
    // change them in both places or the content jumps when rows replace the skeleton.
    auto inner = div()
                     .size_full()
                     .flex_row()
                     .items_center()
                     .p_x(pxr(14))
                     .gap(pxr(10))
                     .child(div()
                                .flex_grow()
                                .flex_shrink(1)
                                .flex_basis(kNameBasis)
                                .min_w(px(0))
                                .flex_row()
                                .items_center()
                                .gap(pxr(8))
                                .child(ui::skeleton_dot(6.5f, color))
                                .child(ui::skeleton_line_relative(skeleton_name_fraction(row), 9, color)));
    if (!columns.empty()) {
        auto cells = column_strip();
        for (std::size_t p = 0; p < columns.size(); ++p) cells.child(skeleton_cell(p, row, columns[p], color));
        inner.child(std::move(cells));
    }
    // Placeholders fade towards the bottom: row 0 is opaque, row 7 has opacity 0.7.
    return div()
        .id(ElementId("tbl-skel", static_cast<std::int64_t>(row)))
        .h(rem(2.5f))
        .flex_shrink_0()
        .p_x(pxr(8))
        .opacity(1 - 0.6f * static_cast<float>(row) / 14.f)
        .child(std::move(inner));
}

AnyElement render_table_body(const ResourceTableInput& input, std::shared_ptr<const RowsListState> state,
                             Window& window, App& app) {
    const auto& theme = state->theme;
    switch (choose_table_body(input.view_kind, input.row_count, input.load)) {
        case TableBody::Skeleton:
            return ui::skeleton_table(app, window, [&](std::size_t i, Hsla colour) -> AnyElement {
                       return skeleton_row(i, input.columns, colour);
                   })
                .id("table-skeleton");
        case TableBody::Empty: return empty_state(input, theme);
        case TableBody::Rows: break;
    }
    // The body was chosen by input.row_count, but the list is as long as the entries, which also
    // hold group headers. Null entries give an empty list.
    const std::size_t count = state->entries ? state->entries->size() : 0;
    // The callback holds its own shared pointer to the state, because it runs after this function
    // has returned. The row height must equal the rem(2.5f) that rows and headers set on
    // themselves, since the list places items by that one height; at 16 px to the rem it is 40 px.
    auto list = uniform_list("resource-table-rows", count,
                             [state](std::size_t begin, std::size_t end, Window& w, App&) {
                                 std::vector<AnyElement> items;
                                 items.reserve(end - begin);
                                 for (std::size_t i = begin; i < end; ++i)
                                     items.push_back(render_table_item(*state, i, w));
                                 return items;
                             })
                    .row_height(2.5f * window.rem_size())
                    .size_full()
                    .track_scroll(input.scroll);
    // The zero minimum height lets this box become shorter than its rows, so the list scrolls
    // inside it instead of stretching the card.
    return div().flex_1().min_h(px(0)).w_full().child(std::move(list));
}

}  // namespace kelmo::app
