#pragma once
// The multi-line text editor of the YAML edit and the remote file viewer:
// lines with a cursor and a selection anchor counted in characters, an
// undo history, scroll offsets, its own keys ("CodeEditor") and mouse.
// Owners load text with set_text, read text(), change the public fields
// inside an update and subscribe to CodeEditorEvent.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/code_editor/line_store.h"
#include "gui/gui.h"

namespace kelmo::app::code_editor {

struct TextPos {
    std::size_t line = 0;
    std::size_t col = 0;
    friend auto operator<=>(const TextPos&, const TextPos&) = default;
};

struct EditSnapshot {
    LineStore lines;
    TextPos cursor;
};

// Written by the render at every layout, read by the mouse handlers between frames.
struct EditorMetrics {
    float origin_x = 0;
    float origin_y = 0;
    float gutter_width = 0;
    float char_width = 7;
    float line_height = 18;
    float view_width = 0;
    float view_height = 0;
};

enum class CodeEditorEvent : std::uint8_t { Changed = 0, Submit = 1, Cancel = 2 };

// How a key was taken.
enum class KeyEnding : std::uint8_t { Ignored, Move, Edit };

struct KeyOutcome {
    KeyEnding ending = KeyEnding::Ignored;
    std::optional<CodeEditorEvent> event;  // besides Changed, which an edit ending emits
};

class CodeEditor {
public:
    static constexpr std::string_view key_context = "CodeEditor";
    static constexpr std::size_t kHistoryLimit = 200;

    CodeEditor();
    static gui::Entity<CodeEditor> create(gui::App& app);

    // --- the text ---------------------------------------------------------------
    // Replaces the whole text and the history; no event.
    void set_text(std::string_view text);
    void set_text(std::string_view text, gui::Context<CodeEditor>& cx);
    std::string text() const { return lines.joined(); }
    std::optional<std::string> selected_text() const;
    struct Range {
        TextPos start, end;
    };
    std::optional<Range> selection_range() const;
    bool has_selection() const { return anchor && *anchor != cursor; }
    std::size_t line_len(std::size_t line) const;
    std::size_t last_line() const { return lines.size() - 1; }

    // --- history ----------------------------------------------------------------
    void push_undo(bool coalesce);
    bool undo();
    bool redo();

    // Keeps both offsets inside the content; returns the widest line in px.
    float clamp_scroll();

    // --- edits ------------------------------------------------------------------
    void insert_text(std::string_view text);
    void delete_selection();
    void backspace();
    void word_backspace();
    void delete_forward();
    void new_line();
    void tab(bool shift);
    void indent_lines(bool outdent);
    void toggle_comment();
    void copy(gui::App& app) const;
    bool cut(gui::App& app);
    bool paste(gui::App& app);

    // --- cursor and selection ------------------------------------------------------
    void move_horizontal(int direction, bool by_word, bool extend);
    void move_vertical(long lines_by, bool extend);
    void move_to(std::size_t line, std::size_t col, bool extend);
    std::size_t move_home(bool extend);
    void move_line_end(bool extend);
    void move_text_start(bool extend);
    void move_text_end(bool extend);
    void select_all();
    std::size_t page_size() const;
    TextPos pos_from_point(gui::Point p) const;
    // The model's part of a press and a move (no focus, no redraw).
    void mouse_down(const gui::MouseDownEvent& e);
    void mouse_move(const gui::MouseMoveEvent& e);
    void on_mouse_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Context<CodeEditor>& cx);
    void on_mouse_move(const gui::MouseMoveEvent& e, gui::Window& window, gui::Context<CodeEditor>& cx);

    // --- keys ---------------------------------------------------------------------
    // The fixed key table; the caller applies the ending (on_key_down does).
    KeyOutcome handle_key(const gui::KeyDownEvent& e, gui::App& app);
    void on_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<CodeEditor>& cx);

    // --- operations for owners -------------------------------------------------------
    void mark_line(std::optional<std::size_t> line, gui::Context<CodeEditor>& cx);
    // The remote file viewer's demo: "-rc1" at line 3, column 38.
    void demo_edit();

    gui::AnyElement render(gui::Window& window, gui::Context<CodeEditor>& cx);

    // --- the record ---------------------------------------------------------------------
    LineStore lines;
    TextPos cursor;
    std::optional<TextPos> anchor;
    std::optional<std::size_t> goal_col;
    std::deque<EditSnapshot> undo_stack;
    std::deque<EditSnapshot> redo_stack;
    bool typing_run = false;
    bool tabs_kept = false;
    std::optional<std::size_t> marked_line;
    gui::FocusHandle focus_handle = gui::FocusHandle::create();
    std::shared_ptr<EditorMetrics> metrics = std::make_shared<EditorMetrics>();
    std::uint64_t revision = 0;
    float scroll_y = 0;
    float scroll_x = 0;
    bool dragging = false;
    bool autoscroll = false;
    bool expand_tabs = true;

private:
    void apply_extend(bool extend);
    void clamp_pos(TextPos& p) const;
    // Cursor following at render time.
    void follow_cursor();
};

}  // namespace kelmo::app::code_editor
