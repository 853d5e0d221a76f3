// The editing commands: insert, delete, new line, indent, comment, clipboard.
#include <algorithm>

#include "app/kit/code_editor/code_editor.h"
#include "app/kit/code_editor/line_layout.h"
#include "core/whitespace.h"
#include "gui/clipboard.h"

namespace kelmo::app::code_editor {

namespace {

// Drops the CR of a CRLF pair but keeps a lone CR, and turns a tab into two spaces unless tabs are
// kept: "a\r\n\tb" becomes "a\n  b".
std::string normalise(std::string_view text, bool keep_tabs) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\t' && !keep_tabs) {
            out.append("  ");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A byte offset, not a column. For a line of nothing but whitespace it equals the line's size,
// which callers must check before reading the byte there.
std::size_t leading_whitespace_bytes(std::string_view line) {
    return line.size() - core::trim_whitespace_start(line).size();
}

}  // namespace

// The typing flag has to be worked out while the selection still exists, and push_undo has to run
// before delete_selection so that the saved state still holds the selected text.
void CodeEditor::insert_text(std::string_view text) {
    const bool typing = char_count(text) == 1 && text != "\n" && !has_selection();
    push_undo(typing);
    delete_selection();
    const std::string norm = normalise(text, tabs_kept);
    // Looked up after the deletion, which may have changed both the cursor and this line. Head and
    // tail are copies because the line is overwritten below.
    const std::string& line = lines[cursor.line];
    const std::size_t cut = byte_of_col(line, cursor.col);
    const std::string head = line.substr(0, cut);
    const std::string tail = line.substr(cut);

    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Yields at least one piece, and a final LF yields an empty last one: "a\n" gives "a" and "".
    // The cursor then ends at column 0 of the new line, before any tail.
    for (;;) {
        const std::size_t lf = norm.find('\n', start);
        if (lf == std::string::npos) {
            pieces.push_back(norm.substr(start));
            break;
        }
        pieces.push_back(norm.substr(start, lf - start));
        start = lf + 1;
    }
    if (pieces.size() == 1) {
        lines.set(cursor.line, head + pieces[0] + tail);
        cursor.col += char_count(pieces[0]);
    } else {
        const std::size_t added = pieces.size() - 1;
        // Measured before the tail is joined on, since the cursor belongs between the inserted
        // text and the tail. Inserting "x\ny" between "ab" and "cd" gives "abx" and "ycd" with the
        // cursor at column 1.
        const std::size_t last_len = char_count(pieces.back());
        lines.set(cursor.line, head + pieces[0]);
        pieces.back() += tail;
        // The first piece is already in the cursor's line; the rest become new lines below it.
        pieces.erase(pieces.begin());
        lines.insert(cursor.line + 1, std::move(pieces));
        cursor.line += added;
        cursor.col = last_len;
    }
    goal_col.reset();
}

// Saves no undo state itself, so callers push one first. The anchor is cleared even when there is
// no range to delete.
void CodeEditor::delete_selection() {
    const auto r = selection_range();
    anchor.reset();
    if (!r) return;
    const std::string& first = lines[r->start.line];
    const std::string& last = lines[r->end.line];
    std::string joined = first.substr(0, byte_of_col(first, r->start.col)) + last.substr(byte_of_col(last, r->end.col));
    lines.set(r->start.line, std::move(joined));
    lines.erase(r->start.line + 1, r->end.line - r->start.line);
    cursor = r->start;
}

void CodeEditor::backspace() {
    if (has_selection()) {
        push_undo(false);
        delete_selection();
        return;
    }
    anchor.reset();
    const std::size_t n = cursor.col;
    if (n > 0) {
        push_undo(true);
        const std::string& line = lines[cursor.line];
        const std::size_t spaces = count_leading_spaces(line);
        // Inside the indentation this steps back to an even column, matching the two-space indent:
        // column 4 goes to 2, column 3 also to 2, and column 1 to 0. Elsewhere one character goes.
        const std::size_t k = (spaces >= n && n > 1) ? 2 - n % 2 : 1;
        const std::size_t from = byte_of_col(line, n - k), to = byte_of_col(line, n);
        lines.mutable_line(cursor.line).erase(from, to - from);
        cursor.col -= k;
        goal_col.reset();
    } else if (cursor.line > 0) {
        push_undo(true);
        const std::size_t prev = cursor.line - 1;
        // Taken before the append, as the old end of the previous line is where the cursor must
        // sit after the join.
        const std::size_t prev_len = line_len(prev);
        std::string moved = lines[cursor.line];
        lines.mutable_line(prev).append(moved);
        lines.erase(cursor.line, 1);
        cursor = {prev, prev_len};
        goal_col.reset();
    }
}

// Selects back to the word's start and lets backspace delete that selection. At column 0 the
// selection spans the line break, so the two lines are joined.
void CodeEditor::word_backspace() {
    if (!has_selection()) move_horizontal(-1, true, true);
    backspace();
}

void CodeEditor::delete_forward() {
    if (has_selection()) {
        push_undo(false);
        delete_selection();
        return;
    }
    anchor.reset();
    const std::size_t len = line_len(cursor.line);
    if (cursor.col < len) {
        push_undo(true);
        const std::string& line = lines[cursor.line];
        const std::size_t from = byte_of_col(line, cursor.col);
        // Erases up to the next character's end, so a character of several bytes goes as a whole.
        // The cursor stays where it is.
        lines.mutable_line(cursor.line).erase(from, next_char_end(line, from) - from);
    } else if (cursor.line < last_line()) {
        push_undo(false);
        std::string moved = lines[cursor.line + 1];
        lines.mutable_line(cursor.line).append(moved);
        lines.erase(cursor.line + 1, 1);
    }
}

// The indent comes from the text before the cursor, so splitting inside the indentation copies
// just the spaces to the left.
void CodeEditor::new_line() {
    const std::string& line = lines[cursor.line];
    const std::string_view prefix = std::string_view(line).substr(0, byte_of_col(line, cursor.col));
    std::string indent = leading_spaces(prefix);
    const std::string_view trimmed = core::trim_whitespace_end(prefix);
    const std::string_view bare = core::trim_whitespace_start(trimmed);
    // Goes one level deeper after a trailing colon or a list item that holds a key. "  - name: x"
    // gives four spaces, which puts the next key under "name".
    if (trimmed.ends_with(':') || (bare.starts_with("- ") && bare.find(": ") != std::string_view::npos))
        indent += "  ";
    insert_text("\n" + indent);
    typing_run = false;
}

// A selection across several lines is indented line by line. One within a single line is replaced
// by two spaces, as typed text would replace it.
void CodeEditor::tab(bool shift) {
    if (shift) {
        indent_lines(true);
        return;
    }
    const auto r = selection_range();
    if (r && r->start.line != r->end.line) {
        indent_lines(false);
        return;
    }
    insert_text("  ");
    typing_run = false;
}

void CodeEditor::indent_lines(bool outdent) {
    push_undo(false);
    std::size_t first = cursor.line, last = cursor.line;
    if (has_selection()) {
        // The anchor may lie before or after the cursor, so the two are put in order here.
        first = std::min(anchor->line, cursor.line);
        last = std::max(anchor->line, cursor.line);
    }
    for (std::size_t i = first; i <= last; ++i) {
        std::size_t shift = 2;
        if (outdent) {
            shift = std::min<std::size_t>(2, count_leading_spaces(lines[i]));
            if (shift > 0) lines.mutable_line(i).erase(0, shift);
        } else {
            lines.mutable_line(i).insert(0, "  ");
        }
        // Keeps cursor and anchor on the same characters as the text shifts. When outdenting, the
        // column stops at 0: column 1 on a line that loses two spaces becomes 0, not a wrapped
        // number.
        auto move = [&](TextPos& p) {
            if (p.line != i) return;
            p.col = outdent ? p.col - std::min(p.col, shift) : p.col + shift;
        };
        move(cursor);
        if (anchor) move(*anchor);
    }
}

void CodeEditor::toggle_comment() {
    push_undo(false);
    std::size_t first = cursor.line, last = cursor.line;
    if (const auto r = selection_range()) {
        first = r->start.line;
        last = r->end.line;
    }
    // Blank lines don't count. One uncommented line is enough to add a mark to all non-blank
    // lines, commented ones too, so the next toggle brings back the mix: "a" and "# b" become "#
    // a" and "# # b", then return.
    bool all_commented = true;
    for (std::size_t i = first; i <= last; ++i) {
        const std::string_view rest = core::trim_whitespace_start(lines[i]);
        if (!rest.empty() && rest.front() != '#') all_commented = false;
    }
    for (std::size_t i = first; i <= last; ++i) {
        const std::string& line = lines[i];
        const std::size_t at = leading_whitespace_bytes(line);
        if (all_commented) {
            if (line.compare(at, 2, "# ") == 0) {
                lines.mutable_line(i).erase(at, 2);
            } else if (at < line.size() && line[at] == '#') {
                lines.mutable_line(i).erase(at, 1);
            }
        } else if (at < line.size()) {
            lines.mutable_line(i).insert(at, "# ");
        }
    }
    // The columns aren't shifted with the text, so a removed mark can leave them past the line's
    // end.
    clamp_pos(cursor);
    if (anchor) clamp_pos(*anchor);
}

void CodeEditor::copy(gui::App& app) const {
    if (auto t = selected_text()) gui::write_clipboard_text(app, *t);
}

// The result tells the key handler whether the text changed. Deletion goes through backspace,
// which saves the undo state.
bool CodeEditor::cut(gui::App& app) {
    auto t = selected_text();
    if (!t) return false;
    gui::write_clipboard_text(app, *t);
    backspace();
    return true;
}

bool CodeEditor::paste(gui::App& app) {
    auto t = gui::read_clipboard_text(app);
    if (!t) return false;
    insert_text(*t);
    // A pasted single character looks like typing to insert_text, so the run is ended here.
    typing_run = false;
    return true;
}

}  // namespace kelmo::app::code_editor
