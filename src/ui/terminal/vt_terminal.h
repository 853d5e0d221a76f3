#pragma once
// Terminal emulation over libvterm: parser, screen, our own byte-bounded
// scrollback with a viewport, styles with colours resolved to RGB, and the
// requests the terminal raises while bytes are written (replies for the
// program, title changes, clipboard writes). libvterm answers some queries
// itself with replies we do not want, and truncates long OSC strings, so a
// small scanner in front of it takes those sequences out of the stream.
// libvterm 0.1 keeps neither faint nor concealed text (SGR 2 and 8) in its
// cells; the scanner carries them in the pen's font number, which nothing
// draws (see VtTerminal::apply_sgr). The scanner also takes the cursor
// colour that programs set (OSC 12, OSC 112).
// No Qt here: the view layer sits on top.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace kelmo::ui::terminal {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class CellWidth : std::uint8_t { Narrow, Wide, SpacerTail };

enum class CursorStyle : std::uint8_t { Block, Underline, Bar };

enum class MouseMode : std::uint8_t { None, Click, Drag, Move };

struct CellStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool inverse = false;
    bool strikethrough = false;
    bool faint = false;      // SGR 2
    bool invisible = false;  // SGR 8, concealed
    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// One cell, colours already resolved through the palette; an absent colour
// is the terminal's default.
struct Cell {
    static constexpr std::size_t max_chars = 6;
    std::array<char32_t, max_chars> chars{};  // zero-terminated unless full
    CellWidth width = CellWidth::Narrow;
    CellStyle style;
    std::optional<Rgb> fg;
    std::optional<Rgb> bg;

    // The cell's grapheme cluster as UTF-8; empty for a blank or spacer cell.
    std::string text() const;
    bool empty() const { return chars[0] == 0; }
};

struct CursorInfo {
    std::uint16_t col = 0;
    std::uint16_t row = 0;  // viewport row
    bool in_viewport = true;
    bool visible = true;
    bool blinking = true;
    CursorStyle style = CursorStyle::Block;
};

struct ClipboardContent {
    std::string mime;
    std::string data;
};

namespace request {
struct PtyReply { std::string bytes; };
struct Bell {};
struct TitleChanged { std::string title; };
struct ClipboardWrite {
    std::vector<ClipboardContent> contents;
    std::string location;  // the selection letters of OSC 52 ("c", "p", ...)
};
}  // namespace request

using Request = std::variant<request::PtyReply, request::Bell, request::TitleChanged, request::ClipboardWrite>;

struct SizeReport {
    std::uint16_t rows = 0, cols = 0;
    std::uint32_t cell_width = 1, cell_height = 1;
};

// The name of a terminal library result code, as a fatal error shows it.
std::string_view terminal_error_name(int code);

class VtTerminal {
public:
    // Where the library's memory comes from; it must hand out zeroed blocks that
    // std::free releases. Empty: std::calloc. A null block is a fatal error
    // ("<step>: OutOfMemory"): the library cannot carry on without it.
    using MemorySource = std::function<void*(std::size_t)>;

    static constexpr std::size_t default_scrollback_bytes = 10'000'000;
    // OSC 52 payloads beyond this are dropped whole.
    static constexpr std::size_t max_clipboard_bytes = 1 << 20;

    VtTerminal(std::uint16_t cols, std::uint16_t rows, std::size_t scrollback_bytes = default_scrollback_bytes,
               MemorySource memory = {});
    ~VtTerminal();
    VtTerminal(const VtTerminal&) = delete;
    VtTerminal& operator=(const VtTerminal&) = delete;

    // Parses program output; requests raised meanwhile are queued.
    void write(std::string_view bytes);
    std::vector<Request> take_requests();

    void resize(std::uint16_t cols, std::uint16_t rows, std::uint32_t cell_width_px, std::uint32_t cell_height_px);
    void full_reset();

    std::uint16_t cols() const { return cols_; }
    std::uint16_t rows() const { return rows_; }

    // Viewport: 0 is the active screen, n rows back into the scrollback.
    void scroll_viewport(int delta);  // negative is towards older rows
    void scroll_to_bottom();
    bool viewport_active() const { return viewport_offset_ == 0; }
    std::size_t viewport_offset() const { return viewport_offset_; }
    std::size_t scrollback_lines() const { return scrollback_.size(); }
    std::size_t scrollback_bytes() const { return scrollback_used_; }

    // Cells of viewport row `row` (cols() of them).
    std::vector<Cell> row_cells(std::uint16_t row) const;
    // Text of a viewport row with trailing blanks removed (tests, copy aids).
    std::string row_text(std::uint16_t row) const;
    CursorInfo cursor() const;

    const std::string& title() const { return title_; }
    bool alt_screen() const { return alt_screen_; }
    bool bracketed_paste() const { return bracketed_paste_; }
    bool cursor_keys_application() const { return cursor_keys_app_; }
    MouseMode mouse_mode() const { return mouse_mode_; }
    bool reverse_video() const { return reverse_video_; }

    // Rows of the active screen changed since the last clear_dirty().
    const std::vector<bool>& dirty_rows() const { return dirty_; }
    void clear_dirty();

    void set_default_colors(Rgb fg, Rgb bg);
    Rgb palette(std::uint8_t index) const;
    // The cursor colour: what the program set (OSC 12) until it resets it
    // (OSC 112, a full reset), else the default; none when neither is set.
    std::optional<Rgb> cursor_color() const { return program_cursor_color_ ? program_cursor_color_ : default_cursor_color_; }
    void set_default_cursor_color(std::optional<Rgb> color) { default_cursor_color_ = color; }

    struct Callbacks;  // libvterm's C callbacks reach the terminal through it

private:
    struct Scanner;
    using Line = std::vector<Cell>;

    void pass(std::string_view bytes);
    void reply(std::string bytes);
    void handle_csi(char leader, std::string_view params, std::string_view intermediates, char final_byte);
    void handle_osc52(std::string_view payload);
    // OSC 12 with its colour, or OSC 112 (none).
    void handle_cursor_color(std::optional<std::string_view> spec);
    void apply_sgr(std::string_view params);
    void handle_ris();
    void mark_dirty(int start_row, int end_row);
    Cell convert(const void* screen_cell) const;
    void push_scrollback(Line line);
    Line recycled_line(std::size_t cells);

    struct Memory {
        MemorySource source;
        const char* step = nullptr;  // the creation step under way, if any
    };
    Memory memory_;  // outlives vt_, which allocates through it
    struct VtermDeleter { void operator()(VTerm* vt) const; };
    std::unique_ptr<VTerm, VtermDeleter> vt_;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    std::unique_ptr<Scanner> scanner_;

    std::uint16_t cols_;
    std::uint16_t rows_;
    std::vector<Request> requests_;
    std::optional<SizeReport> size_report_;

    std::deque<Line> scrollback_;
    std::size_t scrollback_limit_;
    std::size_t scrollback_used_ = 0;
    std::size_t viewport_offset_ = 0;

    std::string title_;
    bool alt_screen_ = false;
    bool bracketed_paste_ = false;
    bool cursor_keys_app_ = false;
    bool reverse_video_ = false;
    bool cursor_visible_ = true;
    bool cursor_blink_ = true;
    CursorStyle cursor_style_ = CursorStyle::Block;
    std::optional<Rgb> program_cursor_color_;
    std::optional<Rgb> default_cursor_color_;
    MouseMode mouse_mode_ = MouseMode::None;
    std::vector<bool> dirty_;
};

}  // namespace kelmo::ui::terminal
