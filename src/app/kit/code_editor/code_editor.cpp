/*
 * Implements the editor's text loading, selection reading, undo history and scroll limits. The
 * text is a list of lines, and positions are line and character column, turned into byte offsets
 * only when a string is cut. Edits save the state through push_undo beforehand, and undo and redo
 * move snapshots between two stacks. Changes made without a context don't notify, so their caller
 * has to.
 */
#include "app/kit/code_editor/code_editor.h"

#include <algorithm>
#include <cmath>

#include "app/kit/code_editor/line_layout.h"

namespace kelmo::app::code_editor {

namespace {

// Split at line feeds (a CR before an LF is dropped), tabs as two spaces
// when expanding.
std::vector<std::string> load_lines(std::string_view text, bool expand) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            out.push_back(std::move(line));
            line = std::string();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else if (c == '\t' && expand) {
            line.append("  ");
        } else {
            line.push_back(c);
        }
    }
    // The last line is pushed even when empty: "a\n" gives "a" and "", and empty text gives one
    // empty line. last_line() subtracts one from the size and relies on this.
    out.push_back(std::move(line));
    return out;
}

}  // namespace

CodeEditor::CodeEditor() = default;

gui::Entity<CodeEditor> CodeEditor::create(gui::App& app) { return app.new_entity<CodeEditor>(CodeEditor{}); }

// Positions, history and the mark all refer to the old text, so they go with it. expand_tabs has
// to be set before the call, as tabs are converted during loading. The revision counts on instead
// of restarting, so a reload is seen as a change.
void CodeEditor::set_text(std::string_view text) {
    lines = LineStore(load_lines(text, expand_tabs));
    tabs_kept = !expand_tabs;
    cursor = {};
    anchor.reset();
    goal_col.reset();
    undo_stack.clear();
    redo_stack.clear();
    typing_run = false;
    scroll_x = 0;
    scroll_y = 0;
    marked_line.reset();
    ++revision;
}

void CodeEditor::set_text(std::string_view text, gui::Context<CodeEditor>& cx) {
    set_text(text);
    cx.notify();
}

std::size_t CodeEditor::line_len(std::size_t line) const { return char_count(lines[line]); }

void CodeEditor::clamp_pos(TextPos& p) const {
    // The line comes first because the column's limit depends on it.
    p.line = std::min(p.line, last_line());
    p.col = std::min(p.col, line_len(p.line));
}

std::optional<CodeEditor::Range> CodeEditor::selection_range() const {
    if (!has_selection()) return std::nullopt;
    // The anchor may lie after the cursor when selecting backwards; start is still the earlier
    // position.
    return Range{std::min(*anchor, cursor), std::max(*anchor, cursor)};
}

std::optional<std::string> CodeEditor::selected_text() const {
    const auto r = selection_range();
    if (!r) return std::nullopt;
    const std::string& first = lines[r->start.line];
    if (r->start.line == r->end.line) {
        const std::size_t a = byte_of_col(first, r->start.col), b = byte_of_col(first, r->end.col);
        return first.substr(a, b - a);
    }
    // From column 1 of "ab" to column 1 of "ef", with "cd" between them, the result is "b\ncd\ne".
    std::string out = first.substr(byte_of_col(first, r->start.col));
    out.push_back('\n');
    for (std::size_t i = r->start.line + 1; i < r->end.line; ++i) {
        out.append(lines[i]);
        out.push_back('\n');
    }
    const std::string& last = lines[r->end.line];
    out.append(last, 0, byte_of_col(last, r->end.col));
    return out;
}

// Must run before the edit, as it stores the current lines. The first coalescing call of a run
// takes a snapshot and later ones return early, so one undo reverts the whole run. The early
// return needn't clear redo_stack: the push that began the run emptied it, and undo and redo both
// end the run.
void CodeEditor::push_undo(bool coalesce) {
    if (coalesce && typing_run) return;
    if (undo_stack.size() >= kHistoryLimit) undo_stack.pop_front();
    undo_stack.push_back(EditSnapshot{lines, cursor});
    redo_stack.clear();
    typing_run = coalesce;
}

namespace {

// Undo and redo are the same move with the stacks swapped. The current state is saved before it is
// overwritten, and the lines are put back before the cursor is clamped, since its limits come from
// them.
bool restore(CodeEditor& e, std::deque<EditSnapshot>& from, std::deque<EditSnapshot>& to) {
    if (from.empty()) return false;
    EditSnapshot snap = std::move(from.back());
    from.pop_back();
    to.push_back(EditSnapshot{std::move(e.lines), e.cursor});
    e.lines = std::move(snap.lines);
    e.cursor.line = std::min(snap.cursor.line, e.last_line());
    e.cursor.col = std::min(snap.cursor.col, e.line_len(e.cursor.line));
    e.anchor.reset();
    e.typing_run = false;
    return true;
}

}  // namespace

bool CodeEditor::undo() { return restore(*this, undo_stack, redo_stack); }

bool CodeEditor::redo() { return restore(*this, redo_stack, undo_stack); }

float CodeEditor::clamp_scroll() {
    const EditorMetrics m = *metrics;
    // 100 lines of 18 px in a 400 px view allow 1800 + 24 - 400 = 1424 px; text shorter than the
    // view gives 0.
    const float v_limit = std::max(0.0f, static_cast<float>(lines.size()) * m.line_height + 24 - m.view_height);
    scroll_y = std::min(std::max(scroll_y, 0.0f), v_limit);
    std::size_t widest = 0;
    lines.for_each([&](const std::string& l) {
        // Bytes bound a line's columns (four times over for tabs), so most
        // lines need no walk.
        if (l.size() * kTabStop <= widest) return;
        // With widest at 80, a 20-byte line is skipped above and a 60-byte line without tabs here;
        // a 60-byte line with a tab is measured.
        if (l.size() <= widest && l.find('\t') == std::string::npos) return;
        widest = std::max(widest, display_width(l));
    });
    const float content = static_cast<float>(widest) * m.char_width;
    // Four characters of room stay after the widest line, and the gutter's width doesn't count as
    // text space.
    const float h_limit = std::max(0.0f, 4 * m.char_width + content - (m.view_width - m.gutter_width));
    scroll_x = std::min(std::max(scroll_x, 0.0f), h_limit);
    return content;
}

void CodeEditor::mark_line(std::optional<std::size_t> line, gui::Context<CodeEditor>& cx) {
    if (line) {
        // A line past the end marks the last one. Passing none clears only the mark and leaves
        // cursor and selection alone.
        const std::size_t l = std::min(*line, last_line());
        marked_line = l;
        anchor.reset();
        typing_run = false;
        cursor = {l, 0};
        goal_col.reset();
        autoscroll = true;
    } else {
        marked_line.reset();
    }
    cx.notify();
}

void CodeEditor::demo_edit() {
    typing_run = false;
    anchor.reset();
    // Indexes count from zero, so 2 is the third line; shorter text takes the insertion at its
    // last line or at the line's end.
    const std::size_t line = std::min<std::size_t>(2, last_line());
    cursor = {line, std::min<std::size_t>(38, line_len(line))};
    goal_col.reset();
    insert_text("-rc1");
    ++revision;
}

}  // namespace kelmo::app::code_editor
