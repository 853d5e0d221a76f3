// Cursor moves, select all, point-to-position mapping and the mouse.
#include <algorithm>
#include <cmath>

#include "app/kit/code_editor/code_editor.h"
#include "app/kit/code_editor/line_layout.h"

namespace kelmo::app::code_editor {

// Must run before the cursor is changed, since the anchor takes the cursor's present position. An
// anchor that is already set stays, so several extending moves in a row stretch one selection from
// the same point.
void CodeEditor::apply_extend(bool extend) {
    if (extend) {
        if (!anchor) anchor = cursor;
    } else {
        anchor.reset();
    }
}

// Columns count characters, not bytes. With a selection and no extend, the arrow collapses the
// selection to its start or end and moves no further, even by word.
void CodeEditor::move_horizontal(int direction, bool by_word, bool extend) {
    if (const auto r = selection_range(); r && !extend) {
        anchor.reset();
        cursor = direction < 0 ? r->start : r->end;
        return;
    }
    typing_run = false;
    apply_extend(extend);
    const std::size_t len = line_len(cursor.line);
    if (direction > 0) {
        if (cursor.col < len) {
            if (!by_word) {
                ++cursor.col;
            } else {
                // Skips what is not part of a word, then the word itself, so the cursor lands at a
                // word's end. In "foo  bar" it goes from 0 to 3, then from 3 to 8. The search
                // stays within this line.
                const auto chars = line_chars(lines[cursor.line]);
                std::size_t c = cursor.col;
                while (c < chars.size() && !is_word_char(chars[c])) ++c;
                while (c < chars.size() && is_word_char(chars[c])) ++c;
                cursor.col = c;
            }
        } else if (cursor.line < last_line()) {
            cursor = {cursor.line + 1, 0};
        }
    } else {
        if (cursor.col > 0) {
            if (!by_word) {
                --cursor.col;
            } else {
                const auto chars = line_chars(lines[cursor.line]);
                // The min keeps chars[c - 1] inside the vector. Going left, the loops stop at a
                // word's start: in "foo bar  " column 9 leads to 4, then to 0.
                std::size_t c = std::min(cursor.col, chars.size());
                while (c > 0 && !is_word_char(chars[c - 1])) --c;
                while (c > 0 && is_word_char(chars[c - 1])) --c;
                cursor.col = c;
            }
        } else if (cursor.line > 0) {
            cursor = {cursor.line - 1, line_len(cursor.line - 1)};
        }
    }
    goal_col.reset();
}

// The goal column survives a run of vertical moves through shorter lines. On lines of 20, 5 and 20
// characters, starting at column 12, the cursor goes to 5 and then back to 12.
void CodeEditor::move_vertical(long lines_by, bool extend) {
    typing_run = false;
    apply_extend(extend);
    const std::size_t goal = goal_col.value_or(cursor.col);
    // Worked out in signed numbers because lines_by may be negative and an unsigned line number
    // would wrap below zero.
    const long target_signed = std::clamp(static_cast<long>(cursor.line) + lines_by, 0L, static_cast<long>(last_line()));
    const auto target = static_cast<std::size_t>(target_signed);
    if (target != cursor.line) {
        // When the line can't change, the cursor goes to the line's start or end instead, while
        // the goal is kept: up from column 7 of the first line gives column 0, and down then gives
        // column 7 again if the next line is that long.
        cursor = {target, std::min(goal, line_len(target))};
    } else if (lines_by < 0) {
        cursor.col = 0;
    } else if (lines_by > 0) {
        cursor.col = line_len(cursor.line);
    }
    // Stored after the move, and holding the wanted column rather than the one reached. Horizontal
    // moves reset it.
    goal_col = goal;
}

void CodeEditor::move_to(std::size_t line, std::size_t col, bool extend) {
    typing_run = false;
    apply_extend(extend);
    cursor = {line, col};
    clamp_pos(cursor);
    goal_col.reset();
}

// Toggles between the end of the indentation and column 0. With four leading spaces, column 9 goes
// to 4, then 0, then 4 again. The count of spaces is returned whichever of the two was chosen.
std::size_t CodeEditor::move_home(bool extend) {
    typing_run = false;
    apply_extend(extend);
    const std::size_t spaces = count_leading_spaces(lines[cursor.line]);
    cursor.col = cursor.col == spaces ? 0 : spaces;
    goal_col.reset();
    return spaces;
}

void CodeEditor::move_line_end(bool extend) {
    typing_run = false;
    apply_extend(extend);
    cursor.col = line_len(cursor.line);
    goal_col.reset();
}

void CodeEditor::move_text_start(bool extend) {
    typing_run = false;
    apply_extend(extend);
    cursor = {};
    goal_col.reset();
}

void CodeEditor::move_text_end(bool extend) { move_to(last_line(), line_len(last_line()), extend); }

void CodeEditor::select_all() {
    anchor = TextPos{};
    cursor = {last_line(), line_len(last_line())};
}

// Whole rows in view less two, so a page move keeps some lines in common. A height of 200 with
// lines of 18 gives 11, then 9. The subtraction is signed because a small view can give a negative
// number, which the minimum of 4 replaces. The floor of 1 under the line height prevents division
// by zero.
std::size_t CodeEditor::page_size() const {
    const float whole = std::trunc(metrics->view_height / std::max(metrics->line_height, 1.0f));
    const long page = static_cast<long>(whole) - 2;
    return static_cast<std::size_t>(std::max(page, 4L));
}

// Inverse of the painter's placement: it takes off the origin and gutter and adds the scroll back.
// Rows are floored, but columns are rounded, so a click lands on the nearer edge of a character.
TextPos CodeEditor::pos_from_point(gui::Point p) const {
    const EditorMetrics m = *metrics;
    const float row_f = std::floor((p.y - m.origin_y + scroll_y) / std::max(m.line_height, 1.0f));
    // Points above the first line become row 0 here, since converting a negative float to an
    // unsigned type is undefined.
    std::size_t row = row_f <= 0 ? 0 : static_cast<std::size_t>(row_f);
    std::size_t col = 0;
    if (row < lines.size()) {
        const float frac = (p.x - m.origin_x - m.gutter_width + scroll_x) / std::max(m.char_width, 1.0f);
        const std::string& line = lines[row];
        if (line.find('\t') == std::string::npos) {
            const float r = std::round(frac);
            col = r <= 0 ? 0 : static_cast<std::size_t>(r);
        } else {
            // With tabs the cells differ in width, so the line is walked: d is the cell where a
            // character starts, end the cell after it, and its midpoint decides. If kTabStop were
            // 4, a leading tab would cover cells 0 to 4; 1.5 gives column 0 and 2.5 gives column
            // 1.
            std::size_t d = 0, index = 0;
            bool found = false;
            for (std::size_t i = 0; i < line.size(); i = next_char_end(line, i), ++index) {
                const std::size_t end = line[i] == '\t' ? (d / kTabStop + 1) * kTabStop : d + 1;
                if (static_cast<float>(d + end) / 2 > frac) {
                    col = index;
                    found = true;
                    break;
                }
                d = end;
            }
            if (!found) {
                const float beyond = std::round(frac - static_cast<float>(d));
                col = index + (beyond <= 0 ? 0 : static_cast<std::size_t>(beyond));
            }
        }
    }
    TextPos pos{row, col};
    if (row >= lines.size()) pos.col = 0;
    clamp_pos(pos);
    return pos;
}

// A double click takes the word touching the point on either side; where there is none, anchor and
// cursor coincide. A triple click ends at the next line's start to take in the line break, which
// the last line lacks. Of the three branches, just the single click starts a drag.
void CodeEditor::mouse_down(const gui::MouseDownEvent& e) {
    const TextPos pos = pos_from_point(e.position);
    if (e.click_count == 2) {
        const auto chars = line_chars(lines[pos.line]);
        const std::size_t col = std::min(pos.col, chars.size());
        std::size_t l = col, r = col;
        while (l > 0 && is_word_char(chars[l - 1])) --l;
        while (r < chars.size() && is_word_char(chars[r])) ++r;
        anchor = TextPos{pos.line, l};
        cursor = {pos.line, r};
    } else if (e.click_count >= 3) {
        anchor = TextPos{pos.line, 0};
        cursor = pos.line < last_line() ? TextPos{pos.line + 1, 0} : TextPos{pos.line, line_len(pos.line)};
    } else {
        typing_run = false;
        if (e.modifiers.shift) {
            if (!anchor) anchor = cursor;
        } else {
            anchor.reset();
        }
        cursor = pos;
        goal_col.reset();
        dragging = true;
    }
}

void CodeEditor::mouse_move(const gui::MouseMoveEvent& e) {
    if (!dragging) return;
    // The button may have been released without this editor getting the mouse-up, so a move
    // without it ends the drag.
    if (e.pressed_button != gui::MouseButton::Left) {
        dragging = false;
        return;
    }
    const TextPos pos = pos_from_point(e.position);
    if (pos == cursor) return;
    typing_run = false;
    // The anchor is placed on the first real move, while the cursor still holds the press
    // position. A plain click therefore leaves no selection behind.
    if (!anchor) anchor = cursor;
    cursor = pos;
    goal_col.reset();
    autoscroll = true;
}

void CodeEditor::on_mouse_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Context<CodeEditor>& cx) {
    focus_handle.focus(window);
    mouse_down(e);
    window.stop_propagation();
    cx.notify();
}

void CodeEditor::on_mouse_move(const gui::MouseMoveEvent& e, gui::Window&, gui::Context<CodeEditor>& cx) {
    const TextPos before = cursor;
    // Read beforehand because mouse_move may clear the flag. A redraw is asked for when the drag
    // really moved the cursor.
    const bool was_dragging = dragging;
    mouse_move(e);
    if (was_dragging && (cursor != before)) cx.notify();
}

}  // namespace kelmo::app::code_editor
