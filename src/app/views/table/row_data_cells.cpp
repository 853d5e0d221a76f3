/*
 * Draws the data cells of a table row and measures how wide their content is. Drawing and
 * measuring sort a cell in the same order: "Usage" is set apart, empty or missing values and
 * titles without a pill become plain text, and the rest become a pill, split when the value holds
 * " | ". Font sizes, padding and gaps stand as plain numbers on both sides, so a change to a
 * pill's look has to be made in the measuring code too, or columns get the wrong width. Measured
 * widths are in the units before pxr, as is TableViewColumn::width.
 */
#include "app/views/table/row_data_cells.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "app/views/table/table_style.h"
#include "gui/gui.h"
#include "gui/text.h"
#include "gui/text_system.h"
#include "ui/chips.h"
#include "ui/identifier.h"
#include "ui/status_tone.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using ui::alpha_times;

namespace {

// With null `names` the text goes in as it is and truncate() cuts its end; otherwise `names` makes
// the child, so the shortening can depend on the sibling names.
Div text_cell(Div cell, std::string text, const ui::SiblingNames* names, const ui::KelmoTheme& theme) {
    cell.font_family(kUiFont).text_size(pxr(12.5f)).text_color(theme.color(kMutedText)).truncate();
    if (!names) return std::move(cell).child(std::move(text));
    return std::move(cell).child(names->text(std::move(text)));
}

// A label inside a pill that ends in "…" when the cell is too narrow; a
// larger `shrink` gives its width up first.
Div pill_label(std::string_view text, Hsla colour, float shrink) {
    // The zero minimum width lets the label become narrower than its text inside the flex row;
    // without it there would be nothing for truncate() to cut.
    return div().min_w(px(0)).flex_shrink(shrink).text_color(colour).truncate().child(std::string(text));
}

// The shared status pill's look, except that it may narrow with its cell and
// then ends its word in "…" instead of spilling past the column.
Div status_cell_pill(std::string_view text, const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .gap(pxr(6))
        .p_x(pxr(9))
        .p_y(pxr(3))
        .min_w(px(0))
        .flex_shrink(1)
        .overflow_hidden()
        .rounded_full()
        .bg(theme.fill)
        .font_family(kUiFont)
        .font_weight(500)
        .text_size(pxr(11.5f))
        .line_height(pxr(15))
        .whitespace_nowrap()
        .child(div().size(pxr(6)).rounded_full().flex_shrink_0().bg(ui::status_tone(text, theme)))
        .child(pill_label(text, theme.text, 1));
}

// Takes the two halves without their " | ". The dot's tone comes from the head alone, and the
// highlight covers byte 0 to 1, which is just the one-byte "|", so it has to stay first in the
// tail's text.
Div split_pill(std::string_view head, std::string_view tail, const ui::KelmoTheme& theme) {
    const Hsla muted = theme.color(kMutedText);
    return div()
        .flex_row()
        .items_center()
        .gap(pxr(6))
        .p_x(pxr(9))
        .p_y(pxr(3))
        .min_w(px(0))
        .flex_shrink(1)
        .overflow_hidden()
        .rounded_full()
        .bg(soft_fill(theme))
        .font_family(kUiFont)
        .font_weight(500)
        .text_size(pxr(11.5f))
        .line_height(pxr(15))
        .whitespace_nowrap()
        .child(div().size(pxr(6)).rounded_full().flex_shrink_0().bg(ui::status_tone(head, theme)))
        // The head keeps its width while the tail gives room, and is cut with
        // an ellipsis only when it alone does not fit.
        .child(pill_label(head, theme.color(kText), 0).max_w(relative(1.f)))
        // The separator and the tail are one text that gives its room up first:
        // cut, it ends in an ellipsis, so a bare "|" never stands for the count.
        .child(div()
                   .min_w(px(0))
                   .flex_shrink(1)
                   .text_color(muted)
                   .truncate()
                   .child(styled_text("|\u2002" + std::string(tail),
                                      {TextHighlight{.start = 0, .end = 1, .color = alpha_times(muted, 0.5f)}})));
}

// A row without usage figures draws like one at zero: empty tracks and "0%". The meter colours
// differ by figure, but at kUsageAlert or above each of them becomes the danger colour.
Div usage_cell(const kube::ResourceRow& row, const ui::KelmoTheme& theme) {
    const float cpu = row.usage ? row.usage->cpu_percent : 0.f;
    const float disk = row.usage ? row.usage->storage_percent : 0.f;
    const float memory = row.usage ? row.usage->memory_percent : 0.f;
    auto meter_colour = [&](float p, Hsla normal) { return p >= kUsageAlert ? theme.danger : normal; };
    const Hsla memory_c = meter_colour(memory, theme.accent);
    const Hsla disk_c = meter_colour(disk, theme.caution);
    const Hsla cpu_c = meter_colour(cpu, theme.accent_text);

    auto labels = div()
                      .w(pxr(38))
                      .flex_shrink_0()
                      .flex_col()
                      .items_start()
                      .font_family(kUiFont)
                      .text_size(pxr(9.5f))
                      .line_height(pxr(10.5f))
                      .font_weight(500)
                      .text_color(theme.color(kMutedText))
                      .whitespace_nowrap()
                      .child("Memory")
                      .child("Disk")
                      .child("CPU");
    // A meter is 3.5 high and the gap is 7, so meters repeat every 10.5, the line height of the
    // labels and percentages. The three columns are laid out apart and stay level only while these
    // numbers agree.
    auto meters = div().flex_1().min_w(px(0)).flex_col().gap(pxr(7));
    auto percents = div().w(pxr(28)).flex_shrink_0().flex_col().items_end();
    // Must keep the order of the labels above, since nothing else ties a meter to its word.
    const std::pair<float, Hsla> figures[] = {{memory, memory_c}, {disk, disk_c}, {cpu, cpu_c}};
    for (auto [p, c] : figures) {
        meters.child(usage_meter(theme, p, c));
        // usage_percent_label overwrites the colour it is given when the figure is zero, so it
        // gets a copy.
        Hsla label_colour = c;
        percents.child(usage_percent_label(theme, p, label_colour));
    }
    return div()
        .w_full()
        .min_w(px(0))
        .flex_row()
        .items_center()
        .gap(pxr(6))
        .child(std::move(labels))
        .child(std::move(meters))
        .child(std::move(percents));
}

// One run covers the whole text, its length counted in bytes. `size` is the number that the
// drawing code hands to pxr.
float text_width(gui::TextSystem& ts, std::string_view text, float size, int weight) {
    TextRun run;
    run.len = text.size();
    run.font = Font{kUiFont, weight, false};
    return ts.measure_width(text, size, std::span<const TextRun>(&run, 1));
}

}  // namespace

// The match is exact, including case: "Node" is a name column, "node" is not.
bool is_name_column(std::string_view title) {
    static constexpr std::array<std::string_view, 14> kNames{
        "Node",  "Claim",   "Service",     "Object",  "Target",  "Role Ref", "Volume",
        "Chart", "Binding", "StorageClass", "Provisioner", "Destination", "Project", "Class"};
    return std::find(kNames.begin(), kNames.end(), title) != kNames.end();
}

// An index past the row's cells measures the missing mark, just as row_data_cell draws it. Widths
// are rounded up so that a fraction of a pixel does not cut the text. Outside split pills both
// figures are equal, as there is no tail to give up.
CellWidth row_data_cell_width(const TableViewColumn& column, const kube::ResourceRow& row, gui::TextSystem& ts) {
    const std::string_view text = column.index < row.cells.size() ? std::string_view(row.cells[column.index])
                                                                  : std::string_view(kube::kMissing);
    const std::string_view title = column.title;
    const bool pill = title == "Status" || title == "Type";
    if (title == "Usage") return {};
    if (!pill || text.empty() || text == kube::kMissing) {
        const float w = std::ceil(text_width(ts, text, 12.5f, 400));
        return {w, w};
    }
    // Padding 9 + 9, the dot and its gap (6 + 6); a split pill adds its separated tail, or "|…" cut.
    const float base = 30;
    // The final 6 is the gap between head and tail. With a head text of 100, a tail of 14 and a
    // cut tail of 12, the head part is 30 + 100 + 6 = 136, the whole 150 and the essential part
    // 148.
    if (auto bar = text.find(" | "); bar != std::string_view::npos) {
        const float head = base + text_width(ts, text.substr(0, bar), 11.5f, 500) + 6;
        return {std::ceil(head + text_width(ts, "|\u2002" + std::string(text.substr(bar + 3)), 11.5f, 500)),
                std::ceil(head + text_width(ts, "|\u2026", 11.5f, 500))};
    }
    const float w = std::ceil(base + text_width(ts, text, 11.5f, 500));
    return {w, w};
}

// Measures the label in capitals. Only ASCII letters are changed; the bytes of other characters
// pass through untouched.
float column_header_width(std::string_view title, bool sorted, gui::TextSystem& ts) {
    std::string upper(title);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The arrow and its gap when sorted.
    return std::ceil(text_width(ts, upper, 11, 500) + (sorted ? 14.f : 0.f));
}

// `names` matters to plain text cells alone. The pills copy their pieces into strings of their
// own, so the views into the local `text` need not outlive this call.
Div row_data_cell(const TableViewColumn& column, const kube::ResourceRow& row, const ui::KelmoTheme& theme) {
    std::string text = column.index < row.cells.size() ? row.cells[column.index] : std::string(kube::kMissing);
    auto cell = div().w(pxr(column.width)).flex_shrink_0().overflow_hidden();
    const std::string_view title = column.title;
    const bool pill = title == "Status" || title == "Type";
    // A text cell carries its text itself: one element less per cell and row.
    if (title != "Usage" && (!pill || text.empty() || text == kube::kMissing))
        return text_cell(std::move(cell), std::move(text), column.names.get(), theme);
    // Only the meters and the pills need a flex row. The first " | " splits the value: "A | B | C"
    // gives the head "A" and the tail "B | C".
    cell.flex_row().items_center();
    if (title == "Usage") return std::move(cell).child(usage_cell(row, theme));
    const std::string_view t = text;
    if (auto bar = t.find(" | "); bar != std::string_view::npos)
        return std::move(cell).child(split_pill(t.substr(0, bar), t.substr(bar + 3), theme));
    return std::move(cell).child(status_cell_pill(t, theme));
}

// The negated test also sends NaN to 0. A figure of 2 gives 0.05, so that a small use still shows,
// 42 gives 0.42, and 130 stops at 1.
float usage_fill_fraction(float percent) {
    if (!(percent > 0.001f)) return 0.f;
    return std::clamp(percent / 100.f, 0.05f, 1.0f);
}

// At zero the fill is left out altogether, which leaves the bare track.
Div usage_meter(const ui::KelmoTheme& theme, float percent, Hsla color) {
    const float fraction = usage_fill_fraction(percent);
    auto track = div().w_full().h(pxr(3.5f)).rounded_full().bg(soft_fill(theme)).overflow_hidden();
    if (fraction > 0) track.child(div().h_full().w(relative(fraction)).rounded_full().bg(color));
    return track;
}

std::string usage_percent_text(float percent) {
    if (!(percent > 0.001f)) return "0%";
    if (percent < 0.1f) return "<1%";
    if (percent < 1.f) return fmt::format("{:.1f}%", percent);
    return fmt::format("{:.0f}%", percent);
}

// The threshold is tested on the unrounded figure: 87.6 reads "88%" but keeps the muted colour.
Hsla usage_percent_color(const ui::KelmoTheme& theme, float percent, Hsla alert) {
    if (!(percent > 0.001f)) return alpha_times(theme.color(kMutedText), 0.55f);
    return percent >= kUsageAlert ? alert : theme.color(kMutedText);
}

// `color` goes in as the alert colour and comes back changed only for a zero figure, when it holds
// the faded colour shown; otherwise the caller's value stays.
Div usage_percent_label(const ui::KelmoTheme& theme, float percent, Hsla& color) {
    const bool zero = !(percent > 0.001f);
    const Hsla shown = usage_percent_color(theme, percent, color);
    if (zero) color = shown;
    return div()
        .font_family(kUiFont)
        .text_size(pxr(9.5f))
        .line_height(pxr(10.5f))
        .font_weight(500)
        .text_color(shown)
        .whitespace_nowrap()
        .child(usage_percent_text(percent));
}

}  // namespace kelmo::app
