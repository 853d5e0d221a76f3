#pragma once
// The draw data of one terminal frame, built from the emulator's visible
// screen: per row the text with runs of equal look and merged background
// stretches, plus cursor and selection. Also the grid measurement of the
// drawing surface. Painting it is the view's job.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.h"
#include "ui/terminal/terminal_model.h"

namespace kelmo::ui::terminal {

struct TextRun {
    std::size_t len = 0;  // bytes of the row text
    gui::Hsla color;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct CellBackground {
    gui::Hsla color;
    std::uint16_t start = 0;
    std::uint16_t count = 0;
    friend bool operator==(const CellBackground&, const CellBackground&) = default;
};

struct TerminalRow {
    std::string text;
    std::vector<TextRun> runs;
    std::vector<CellBackground> backgrounds;
};

enum class FrameCursor : std::uint8_t { Bar, Block, Underline, BlockHollow };

struct TerminalFrame {
    std::vector<TerminalRow> rows;
    std::optional<FrameCursor> cursor;
    gui::Hsla cursor_color;
    std::uint16_t cursor_col = 0;
    std::uint16_t cursor_row = 0;
    gui::Hsla selection_color;
    float font_size = 12;
    bool selection_present = false;
    CellPos selection_start;
    CellPos selection_end;
    bool focused = false;
    std::uint16_t grid_cols = 80;
    std::uint16_t grid_rows = 24;
};

struct FrameColors {
    gui::Hsla console_bg;
    gui::Hsla console_text;
    gui::Hsla accent;
};

// Builds the frame and replaces the model's rows_text with its cell texts.
TerminalFrame build_frame(TerminalModel& model, const FrameColors& colors, bool focused, float rem_size);

struct GridMeasure {
    float origin_x = 0, origin_y = 0;
    float cell_width = 0, cell_height = 0;
    std::uint16_t cols = 0, rows = 0;
};

// `shaped_width` is the width of ten "M" in the terminal font at `font_size`.
GridMeasure measure_grid(float bounds_x, float bounds_y, float bounds_w, float bounds_h, float shaped_width,
                         float font_size);

// Cell pixels for a resize: nearest whole pixel, at least 1.
std::uint32_t whole_cell_px(float v);

}  // namespace kelmo::ui::terminal
