#pragma once
// The state and behaviour of a terminal view apart from the framework: the
// emulator, grid and font size, the selection in viewport cells, scrollback
// position, keys and pastes to bytes, and the events for the view's owner.
// The view wraps it: it forwards input, emits the queued events and redraws
// when asked.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/terminal/vt_terminal.h"

namespace kelmo::ui::terminal {

struct TerminalEvent {
    enum class Kind : std::uint8_t {
        Input,    // bytes for the program
        Resize,   // the grid changed
        Copied,   // the selection went to the clipboard
        // The program wrote the clipboard (OSC 52) while the view had focus;
        // owners show it, so a remote program cannot replace it unseen.
        ClipboardWritten,
    };
    Kind kind = Kind::Input;
    std::string bytes;  // Input: the bytes; ClipboardWritten: the text written
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    friend bool operator==(const TerminalEvent&, const TerminalEvent&) = default;

    static TerminalEvent input(std::string bytes) { return make(Kind::Input, std::move(bytes), 0, 0); }
    static TerminalEvent resize(std::uint16_t cols, std::uint16_t rows) { return make(Kind::Resize, {}, cols, rows); }
    static TerminalEvent copied() { return make(Kind::Copied, {}, 0, 0); }
    static TerminalEvent clipboard_written(std::string text) {
        return make(Kind::ClipboardWritten, std::move(text), 0, 0);
    }

private:
    static TerminalEvent make(Kind kind, std::string bytes, std::uint16_t cols, std::uint16_t rows) {
        TerminalEvent e;
        e.kind = kind;
        e.bytes = std::move(bytes);
        e.cols = cols;
        e.rows = rows;
        return e;
    }
};

// The system clipboard as the terminal uses it: text items only.
class TerminalClipboard {
public:
    virtual ~TerminalClipboard() = default;
    virtual std::optional<std::string> read_text() = 0;
    virtual void write_text(const std::string& text) = 0;
};

struct CellPos {
    std::uint16_t col = 0;
    std::uint16_t row = 0;
    friend bool operator==(const CellPos&, const CellPos&) = default;
};

enum class SelectionState : std::uint8_t { Done = 0, Dragging = 1, None = 2 };

// Geometry of the drawing surface, rewritten by it every frame.
struct TerminalLayout {
    float origin_x = 0;
    float origin_y = 0;
    float cell_width = 7.2f;
    float cell_height = 17.4f;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;

    CellPos cell_at(float x, float y) const;
};

struct TerminalKeyDown {
    std::string name;                 // as delivered
    std::optional<std::string> text;  // what the key types, if anything
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;
};

bool is_word_char(std::string_view cell_text);

class TerminalModel {
public:
    static constexpr std::size_t max_program_clipboard_bytes = VtTerminal::max_clipboard_bytes;

    TerminalModel();

    // Program output. Replies to queries become Input events.
    void feed(std::string_view bytes, TerminalClipboard& clipboard);
    // The owner's own text: written as output, but its queries are never answered.
    void write_own(std::string_view bytes);
    void reset();
    void set_font_px(float px);
    void apply_resize(std::uint16_t cols, std::uint16_t rows, std::uint32_t cell_width_px,
                      std::uint32_t cell_height_px);

    // Rebuilds rows_text from the visible screen (one string per cell: its
    // text, " " when blank, "" for the second half of a wide character).
    void refresh_rows_text();
    void set_rows_text(std::vector<std::vector<std::string>> rows) { rows_text_ = std::move(rows); }

    void on_mouse_down(float x, float y, int click_count);
    void on_mouse_move(float x, float y, bool left_held);
    void on_mouse_up();
    void on_scroll_wheel(float delta_y, bool in_lines);
    // True when the key was consumed.
    bool on_key_down(const TerminalKeyDown& key, TerminalClipboard& clipboard);

    std::optional<std::string> selection_text() const;
    bool copy_selection(TerminalClipboard& clipboard);

    // Drained by the view after each call.
    std::vector<TerminalEvent> take_events();
    bool take_redraw();

    void set_focused(bool focused) { focused_ = focused; }
    bool focused() const { return focused_; }

    VtTerminal& vt() { return *vt_; }
    const VtTerminal& vt() const { return *vt_; }
    TerminalLayout& layout() { return layout_; }
    std::uint16_t cols() const { return cols_; }
    std::uint16_t rows() const { return rows_; }
    float font_px() const { return font_px_; }
    bool scrolled_back() const { return scrolled_back_; }
    // Back to the live screen: the viewport at the bottom, no wheel remainder.
    void jump_to_live() {
        vt_->scroll_to_bottom();
        wheel_remainder_ = 0;
        scrolled_back_ = false;
    }
    SelectionState selection_state() const { return selection_state_; }
    CellPos anchor() const { return anchor_; }
    CellPos head() const { return head_; }
    const std::vector<std::vector<std::string>>& rows_text() const { return rows_text_; }

private:
    void paste(TerminalClipboard& clipboard);
    void send(std::string bytes);
    void emit(TerminalEvent e) { events_.push_back(std::move(e)); }
    void refresh_scrolled_back() { scrolled_back_ = !vt_->viewport_active(); }

    std::unique_ptr<VtTerminal> vt_;  // on the heap: libvterm's callbacks hold its address
    TerminalLayout layout_;
    std::vector<std::vector<std::string>> rows_text_;
    std::uint16_t cols_ = 80;
    std::uint16_t rows_ = 24;
    float font_px_ = 12.0f;
    float wheel_remainder_ = 0.0f;
    CellPos anchor_;
    CellPos head_;
    SelectionState selection_state_ = SelectionState::None;
    bool scrolled_back_ = false;
    bool focused_ = false;

    std::vector<TerminalEvent> events_;
    // Requests queued before the owner's own text, kept for the next feed.
    std::vector<Request> held_requests_;
    bool redraw_ = false;
};

}  // namespace kelmo::ui::terminal
