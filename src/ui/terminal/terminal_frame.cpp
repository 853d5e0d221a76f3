/*
 * Converts the emulator's visible cells into draw data and works out how many cells fit a drawing
 * area. build_frame walks each row once, resolving colours per cell, joining neighbours of equal
 * look into text runs and adjacent equal backgrounds into stretches. In the same pass it collects
 * the text of each cell and hands it to the model, so the model's row texts match the frame just
 * built. The measuring functions are independent of that and only do arithmetic on sizes.
 */
#include "ui/terminal/terminal_frame.h"

#include <algorithm>
#include <cmath>

namespace kelmo::ui::terminal {

namespace {

gui::Hsla from_rgb(Rgb c) { return gui::rgb((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b); }

// A cursor that is hidden or outside the viewport gives no value. Without focus the program's
// chosen shape is ignored in favour of the hollow block.
std::optional<FrameCursor> cursor_style(const CursorInfo& c, bool focused) {
    if (!c.visible || !c.in_viewport) return std::nullopt;
    if (!focused) return FrameCursor::BlockHollow;
    switch (c.style) {
    case CursorStyle::Bar: return FrameCursor::Bar;
    case CursorStyle::Underline: return FrameCursor::Underline;
    case CursorStyle::Block: return FrameCursor::Block;
    }
    return FrameCursor::Block;
}

}  // namespace

TerminalFrame build_frame(TerminalModel& model, const FrameColors& colors, bool focused, float rem_size) {
    const VtTerminal& vt = model.vt();
    TerminalFrame frame;
    frame.focused = focused;
    // The model's font size is relative to a 16 px rem: 12 with a rem of 20 gives 15.
    frame.font_size = rem_size * model.font_px() / 16.0f;
    frame.grid_cols = model.cols();
    frame.grid_rows = model.rows();

    const CursorInfo cursor = vt.cursor();
    frame.cursor = cursor_style(cursor, focused);
    frame.cursor_col = cursor.col;
    frame.cursor_row = cursor.row;
    // The emulator's cursor colour (the program's, else the default it was
    // created with); the accent only when it has none.
    const std::optional<Rgb> cursor_color = vt.cursor_color();
    frame.cursor_color = cursor_color ? from_rgb(*cursor_color) : colors.accent;

    std::vector<std::vector<std::string>> rows_text;
    rows_text.reserve(vt.rows());
    frame.rows.reserve(vt.rows());
    for (std::uint16_t r = 0; r < vt.rows(); ++r) {
        TerminalRow row;
        std::vector<std::string> texts;
        std::optional<TextRun> open;
        std::uint16_t col = 0;
        for (const Cell& cell : vt.row_cells(r)) {
            if (cell.width == CellWidth::SpacerTail) {
                // The second half of a wide character adds an empty text so that an index into
                // texts remains a column number. It adds no run or background, because the wide
                // cell before it already counted 2 columns.
                texts.emplace_back();
                if (col < 65535) ++col;
                continue;
            }
            const std::uint16_t width = cell.width == CellWidth::Wide ? 2 : 1;
            const gui::Hsla fg = cell.fg ? from_rgb(*cell.fg) : colors.console_text;
            gui::Hsla text_color = fg;
            std::optional<gui::Hsla> background = cell.bg ? std::optional(from_rgb(*cell.bg)) : std::nullopt;
            // Inverse swaps the resolved colours, falling back to the console background as text
            // colour when the cell has none. It comes before the alpha changes below, so those
            // affect the text and leave the background opaque.
            if (cell.style.inverse) {
                text_color = cell.bg ? from_rgb(*cell.bg) : colors.console_bg;
                background = fg;
            }
            // Concealed text keeps its cells (a selection copies it) but shows nothing.
            if (cell.style.invisible) {
                text_color.a = 0;
            } else if (cell.style.faint) {
                text_color.a = std::clamp(text_color.a * 0.55f, 0.0f, 1.0f);
            }
            if (background) {
                // Extends the last stretch only if it ends exactly at this column. A wide cell at
                // column 4 gives start 4 and count 2, so a cell of the same colour at column 6
                // joins it.
                if (!row.backgrounds.empty() && row.backgrounds.back().start + row.backgrounds.back().count == col &&
                    row.backgrounds.back().color == *background) {
                    row.backgrounds.back().count = static_cast<std::uint16_t>(row.backgrounds.back().count + width);
                } else {
                    row.backgrounds.push_back(CellBackground{*background, col, width});
                }
            }
            // Empty cells become a space to hold their column in the row text.
            std::string text = cell.empty() ? std::string(" ") : cell.text();
            TextRun look{text.size(), text_color, cell.style.bold, cell.style.italic, cell.style.underline,
                         cell.style.strikethrough};
            // Background is not compared, so a change of background alone doesn't split a run.
            // Each cell's byte length goes into exactly one run, so the lengths add up to
            // row.text.size().
            if (open && open->color == look.color && open->bold == look.bold && open->italic == look.italic &&
                open->underline == look.underline && open->strikethrough == look.strikethrough) {
                open->len += look.len;
            } else {
                if (open) row.runs.push_back(*open);
                open = look;
            }
            row.text += text;
            texts.push_back(std::move(text));
            if (col < 65535) ++col;
        }
        // The last run is still open when the row ends and would be lost without this.
        if (open) row.runs.push_back(*open);
        frame.rows.push_back(std::move(row));
        rows_text.push_back(std::move(texts));
    }
    model.set_rows_text(std::move(rows_text));

    frame.selection_present = model.selection_state() != SelectionState::None;
    CellPos a = model.anchor(), b = model.head();
    // The head lies before the anchor when selecting backwards, so the two are put in reading
    // order. They are filled in even with no selection; selection_present tells whether they
    // count.
    if (b.row < a.row || (b.row == a.row && b.col < a.col)) std::swap(a, b);
    frame.selection_start = a;
    frame.selection_end = b;
    frame.selection_color = colors.accent.opacity(0.38f);
    return frame;
}

GridMeasure measure_grid(float bounds_x, float bounds_y, float bounds_w, float bounds_h, float shaped_width,
                         float font_size) {
    GridMeasure m;
    // The shaped width covers ten characters. With 80 for it and bounds 820 wide, a cell is 8, the
    // available width 800 and the grid 100 columns.
    m.cell_width = std::max(shaped_width / 10.0f, 5.0f);
    m.cell_height = font_size * 1.45f;
    m.origin_x = bounds_x + 10.0f;
    m.origin_y = bounds_y + 8.0f;
    const float avail_w = std::max(bounds_w - 20.0f, 40.0f);
    const float avail_h = std::max(bounds_h - 16.0f, 24.0f);
    auto count = [](float avail, float cell, float lo, float hi) {
        // The lower limit on the cell avoids dividing by zero when the font size is 0. NaN is
        // replaced first, as clamp would let it through and its conversion to an integer is
        // undefined.
        const float v = std::floor(avail / std::max(cell, 1e-3f));
        return static_cast<std::uint16_t>(std::clamp(std::isnan(v) ? lo : v, lo, hi));
    };
    m.cols = count(avail_w, m.cell_width, 16, 400);
    m.rows = count(avail_h, m.cell_height, 4, 200);
    return m;
}

std::uint32_t whole_cell_px(float v) {
    // Written as a negation so that NaN also ends up as 1. The cap below keeps the conversion
    // within range for huge or infinite values.
    if (!(v >= 1.0f)) return 1;
    return static_cast<std::uint32_t>(std::min(std::round(v), 1e6f));
}

}  // namespace kelmo::ui::terminal
