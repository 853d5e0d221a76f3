/*
 * Runs a terminal session without any framework calls: program output goes into the emulator, and
 * the requests it leaves behind become queued events or clipboard writes. Mouse, wheel and key
 * input change the selection and the viewport or turn into input bytes. Results are not delivered
 * directly; methods append to one event queue and raise a redraw flag, which the caller drains
 * with take_events and take_redraw. Selection and copying read a text snapshot of the rows rather
 * than the emulator, and feed does not renew it, so the snapshot has to be refreshed before the
 * mouse handlers and copying can see new output.
 */
#include "ui/terminal/terminal_model.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/utf8.h"
#include "ui/terminal/key_encoding.h"
#include "ui/word_char.h"

namespace kelmo::ui::terminal {

namespace {

// The terminal's own defaults; the view draws default cells in theme colours.
constexpr Rgb kDefaultFg{0xe8, 0xe8, 0xed};
constexpr Rgb kDefaultBg{0x11, 0x11, 0x13};
constexpr Rgb kDefaultCursor{0x8b, 0x9b, 0xff};

// First code point of UTF-8 text (0 when empty or malformed).
char32_t first_code_point(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    // The top bits of the lead byte give the length; a continuation byte in first place matches
    // none of them and gives 0. For "é" (c3 a9), c3 >> 5 is 6, so the length is 2, and the loop
    // below joins 3 and 0x29 to 0xe9.
    const std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
    // Just the first sequence is checked here; bytes after it are not looked at.
    if (len == 0 || len > s.size() || !core::valid_utf8(s.substr(0, len))) return 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3f);
    return cp;
}

// True when the text is exactly one code point: the length its first code point needs in UTF-8
// must equal the whole size. "é" needs 2 bytes and has 2; "ab" needs 1 and has 2, so it fails. A
// NUL fails too, as 0 also stands for malformed text.
bool single_code_point(std::string_view s) {
    const char32_t cp = first_code_point(s);
    if (cp == 0) return false;
    const std::size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    return len == s.size();
}

// Removes trailing Unicode white space.
void trim_trailing_space(std::string& s) {
    while (!s.empty()) {
        // Steps back over continuation bytes to the start of the last character, since some spaces
        // take several bytes. With "a" and U+3000, start goes from 3 to 1 and the erase leaves
        // "a".
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        const char32_t cp = first_code_point(std::string_view(s).substr(start));
        // Malformed text at the end stops the trimming and is kept.
        if (cp == 0 || !QChar::isSpace(cp)) return;
        s.erase(start);
    }
}

std::string lower_name(const std::string& name) {
    bool ascii = true;
    for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Case mapping beyond ASCII needs Unicode tables, so such names go through QString; plain ones
    // take the cheap byte loop below.
    if (!ascii) return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

CellPos TerminalLayout::cell_at(float x, float y) const {
    auto axis = [](float offset, float size, std::uint16_t count) {
        // Points left of or above the grid count as offset 0, and a size below one pixel as 1,
        // which rules out a division by zero. The value is clamped before the cast because
        // converting an out-of-range float to an integer is undefined. With cells 7.2 wide and 80
        // columns, offset 20 gives column 2 and offset 600 gives 83, cut to 79.
        const float v = std::floor(std::max(offset, 0.0f) / std::max(size, 1.0f));
        const auto cell = static_cast<std::uint32_t>(std::clamp(v, 0.0f, 65535.0f));
        return static_cast<std::uint16_t>(std::min<std::uint32_t>(cell, count == 0 ? 0 : count - 1u));
    };
    return CellPos{axis(x - origin_x, cell_width, cols), axis(y - origin_y, cell_height, rows)};
}

bool is_word_char(std::string_view cell_text) {
    if (cell_text.empty()) return false;
    const char c = cell_text[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // These characters keep a path or an address with a port in one piece on a double click, for
    // example "~/src/a.cpp" or "host:80".
    if (c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '~') return true;
    const char32_t cp = first_code_point(cell_text);
    return cp >= 0x80 && alphabetic_or_numeric(cp);
}

// The emulator starts with the same 80 by 24 grid as cols_, rows_ and the layout.
TerminalModel::TerminalModel() : vt_(std::make_unique<VtTerminal>(80, 24)) {
    vt_->set_default_colors(kDefaultFg, kDefaultBg);
    vt_->set_default_cursor_color(kDefaultCursor);
}

void TerminalModel::feed(std::string_view bytes, TerminalClipboard& clipboard) {
    if (bytes.empty()) return;
    vt_->write(bytes);
    // Held requests are older than what this write queued, so they go first and replies keep their
    // order.
    std::vector<Request> requests = std::exchange(held_requests_, {});
    for (auto& req : vt_->take_requests()) requests.push_back(std::move(req));
    for (auto& req : requests) {
        if (auto* reply = std::get_if<request::PtyReply>(&req)) {
            if (!reply->bytes.empty()) emit(TerminalEvent::input(std::move(reply->bytes)));
        } else if (auto* write = std::get_if<request::ClipboardWrite>(&req)) {
            if (write->contents.empty()) continue;
            // The first entry is the fallback; the first one with a "text/" type replaces it.
            const ClipboardContent* chosen = &write->contents.front();
            for (const auto& c : write->contents) {
                if (c.mime.size() > 4 && c.mime.starts_with("text/")) {
                    chosen = &c;
                    break;
                }
            }
            // Only the focused terminal may set the clipboard, within a size
            // cap, and the owner hears of it.
            if (!focused_ || chosen->data.size() > max_program_clipboard_bytes || !core::valid_utf8(chosen->data))
                continue;
            clipboard.write_text(chosen->data);
            emit(TerminalEvent::clipboard_written(chosen->data));
        }
    }
    // New output can evict the history the viewport was showing and so bring it back to the live
    // screen.
    refresh_scrolled_back();
    redraw_ = true;
}

void TerminalModel::write_own(std::string_view bytes) {
    if (bytes.empty()) return;
    // What a resize or a reset queued before waits for the next feed; the
    // queries in our own text are never answered.
    for (auto& req : vt_->take_requests()) held_requests_.push_back(std::move(req));
    // Whatever this write queues is thrown away, including bells, title changes and clipboard
    // writes, not just replies. The older requests had to be taken out first to survive that.
    vt_->write(bytes);
    (void)vt_->take_requests();
    refresh_scrolled_back();
    redraw_ = true;
}

void TerminalModel::reset() {
    vt_->full_reset();
    selection_state_ = SelectionState::None;
    scrolled_back_ = false;
    wheel_remainder_ = 0.0f;
    // With no row text, selection_text returns nothing until the snapshot is filled again. Events
    // already queued stay for the owner.
    rows_text_.clear();
    redraw_ = true;
}

void TerminalModel::set_font_px(float px) {
    // NaN is passed on unclamped; the comparison below is then false, so the size stays as it was.
    // A request for 30 becomes 24, and repeating it causes no redraw.
    const float clamped = std::isnan(px) ? px : std::clamp(px, 9.0f, 24.0f);
    if (std::fabs(clamped - font_px_) > 1.1920929e-7f) {
        font_px_ = clamped;
        redraw_ = true;
    }
}

void TerminalModel::apply_resize(std::uint16_t cols, std::uint16_t rows, std::uint32_t cell_width_px,
                                 std::uint32_t cell_height_px) {
    cols = std::max<std::uint16_t>(cols, 10);
    rows = std::max<std::uint16_t>(rows, 4);
    // Compared after the minimum is applied: on a 10 by 4 grid a request for 3 by 2 is no change
    // and emits nothing.
    if (cols == cols_ && rows == rows_) return;
    cols_ = cols;
    rows_ = rows;
    vt_->resize(cols_, rows_, std::max<std::uint32_t>(cell_width_px, 1), std::max<std::uint32_t>(cell_height_px, 1));
    // The selection is stored as cells of the old grid, which may not exist in the new one.
    selection_state_ = SelectionState::None;
    emit(TerminalEvent::resize(cols_, rows_));
    redraw_ = true;
}

void TerminalModel::refresh_rows_text() {
    rows_text_.clear();
    rows_text_.reserve(vt_->rows());
    for (std::uint16_t r = 0; r < vt_->rows(); ++r) {
        std::vector<std::string> texts;
        for (const Cell& c : vt_->row_cells(r)) {
            // The second half of a wide character still gets an entry, so a column number indexes
            // the row directly, and joining the entries yields the character once.
            if (c.width == CellWidth::SpacerTail) {
                texts.emplace_back();
            } else {
                texts.push_back(c.empty() ? std::string(" ") : c.text());
            }
        }
        rows_text_.push_back(std::move(texts));
    }
}

void TerminalModel::on_mouse_down(float x, float y, int click_count) {
    const CellPos cell = layout_.cell_at(x, y);
    if (click_count <= 1) {
        // A single click starts as a one-cell drag; on_mouse_up removes it again if the pointer
        // never left that cell.
        anchor_ = head_ = cell;
        selection_state_ = SelectionState::Dragging;
    } else if (click_count == 2) {
        anchor_ = head_ = cell;
        // Without text for this row the selection stays at the clicked cell.
        if (cell.row < rows_text_.size() && !rows_text_[cell.row].empty()) {
            const auto& cells = rows_text_[cell.row];
            const std::size_t i = std::min<std::size_t>(cell.col, cells.size() - 1);
            // The run grows both ways over cells of the same class as the clicked one. In "ls
            // /tmp" a double click on column 4 selects columns 3 to 6; one on a blank selects the
            // surrounding non-word cells.
            const bool word = is_word_char(cells[i]);
            std::size_t left = i, right = i;
            while (left > 0 && is_word_char(cells[left - 1]) == word) --left;
            while (right + 1 < cells.size() && is_word_char(cells[right + 1]) == word) ++right;
            anchor_ = CellPos{static_cast<std::uint16_t>(left), cell.row};
            head_ = CellPos{static_cast<std::uint16_t>(right), cell.row};
        }
        selection_state_ = SelectionState::Done;
    } else {
        anchor_ = CellPos{0, cell.row};
        head_ = CellPos{static_cast<std::uint16_t>(cols_ == 0 ? 0 : cols_ - 1), cell.row};
        selection_state_ = SelectionState::Done;
    }
    redraw_ = true;
}

void TerminalModel::on_mouse_move(float x, float y, bool left_held) {
    if (selection_state_ != SelectionState::Dragging) return;
    if (left_held) {
        const CellPos cell = layout_.cell_at(x, y);
        if (cell == head_) return;
        head_ = cell;
    } else {
        // The button was released where no mouse-up arrived, so the drag ends here and keeps its
        // last cell.
        selection_state_ = SelectionState::Done;
    }
    redraw_ = true;
}

void TerminalModel::on_mouse_up() {
    if (selection_state_ != SelectionState::Dragging) return;
    selection_state_ = anchor_ == head_ ? SelectionState::None : SelectionState::Done;
    redraw_ = true;
}

void TerminalModel::on_scroll_wheel(float delta_y, bool in_lines) {
    const float delta = in_lines ? delta_y * layout_.cell_height : delta_y;
    // Fractions of a line add up between calls. At a cell height of 17.4, a 10 pixel delta gives
    // 0.57 and scrolls nothing; a second one gives 1.15, which scrolls one line and leaves 0.15.
    wheel_remainder_ += delta / std::max(layout_.cell_height, 12.0f);
    if (!std::isfinite(wheel_remainder_)) {
        wheel_remainder_ = 0.0f;  // a bad delta must not stall the wheel for good
        return;
    }
    // Keeps the conversion to int in range; scroll_viewport limits the distance to the history
    // there is.
    const float whole = std::trunc(std::clamp(wheel_remainder_, -1e6f, 1e6f));
    const int n = static_cast<int>(whole);
    if (n == 0) return;
    wheel_remainder_ -= whole;
    // A positive wheel delta moves back into history, which the emulator takes as a negative one.
    vt_->scroll_viewport(-n);
    refresh_scrolled_back();
    selection_state_ = SelectionState::None;
    redraw_ = true;
}

std::optional<std::string> TerminalModel::selection_text() const {
    if (selection_state_ == SelectionState::None || rows_text_.empty()) return std::nullopt;
    CellPos start = anchor_, end = head_;
    // A drag may run backwards, so the ends are put in reading order first.
    if (end.row < start.row || (end.row == start.row && end.col < start.col)) std::swap(start, end);
    const std::size_t last = rows_text_.size() - 1;
    const std::size_t first_row = std::min<std::size_t>(start.row, last);
    const std::size_t last_row = std::min<std::size_t>(end.row, last);
    std::string out;
    for (std::size_t r = first_row; r <= last_row; ++r) {
        // A blank row still adds its line break, so empty lines inside the selection survive.
        if (r != first_row) out += '\n';
        const auto& cells = rows_text_[r];
        if (cells.empty()) continue;
        const std::size_t row_last = cells.size() - 1;
        const std::size_t from = std::min<std::size_t>(r == first_row ? start.col : 0, row_last);
        const std::size_t to = std::min<std::size_t>(r == last_row ? end.col : row_last, row_last);
        // Possible when both ends lie below the snapshot: with 24 rows, starts at row 30 column 5
        // and ends at row 31 column 2 both fall on row 23, leaving 5 to 2.
        if (to < from) continue;
        std::string line;
        for (std::size_t c = from; c <= to; ++c) line += cells[c];
        trim_trailing_space(line);
        out += line;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool TerminalModel::copy_selection(TerminalClipboard& clipboard) {
    auto text = selection_text();
    // The selection is kept here; for Ctrl+C the false result lets the key go on to the program.
    if (!text) return false;
    clipboard.write_text(*text);
    selection_state_ = SelectionState::None;
    emit(TerminalEvent::copied());
    redraw_ = true;
    return true;
}

void TerminalModel::send(std::string bytes) {
    // Input returns a scrolled-back view to the live screen, where its effect shows.
    if (scrolled_back_) {
        vt_->scroll_to_bottom();
        scrolled_back_ = false;
        wheel_remainder_ = 0.0f;
    }
    selection_state_ = SelectionState::None;
    emit(TerminalEvent::input(std::move(bytes)));
    redraw_ = true;
}

void TerminalModel::paste(TerminalClipboard& clipboard) {
    const auto text = clipboard.read_text();
    if (!text || text->empty()) return;
    std::string bytes = encode_paste(*text, vt_->bracketed_paste());
    // Nothing to send means the viewport and the selection stay untouched.
    if (bytes.empty()) return;
    send(std::move(bytes));
}

bool TerminalModel::on_key_down(const TerminalKeyDown& key, TerminalClipboard& clipboard) {
    const std::string name = lower_name(key.name);
    const bool ctrl = key.control, alt = key.alt, shift = key.shift;
    const bool has_text = key.text && !key.text->empty();

    if (ctrl && !alt && name.size() == 1) {
        if (name == "v") {
            paste(clipboard);
            return true;
        }
        // Ctrl+Shift+C is consumed even with nothing selected, so it never reaches the program as
        // an interrupt.
        if (name == "c" && shift) {
            if (auto text = selection_text()) {
                clipboard.write_text(*text);
                emit(TerminalEvent::copied());
            }
            selection_state_ = SelectionState::None;
            redraw_ = true;
            return true;
        }
        // Copying clears the selection, so a second Ctrl+C falls through to the encoder below.
        if (name == "c" && selection_state_ != SelectionState::None && copy_selection(clipboard)) return true;
    } else if (shift && !ctrl && !alt) {
        if (name == "insert") {
            paste(clipboard);
            return true;
        }
        if (name == "pageup" || name == "pagedown") {
            const int delta = std::max(1, rows_ / 2);
            vt_->scroll_viewport(name == "pageup" ? -delta : delta);
            refresh_scrolled_back();
            redraw_ = true;
            return true;
        }
    } else if (ctrl && alt && has_text && all_printable(*key.text)) {
        // AltGr on Windows layouts arrives as Ctrl+Alt: the typed character goes as is.
        send(*key.text);
        return true;
    }

    std::string out;
    if (const auto k = key_from_name(name)) {
        KeyPress press;
        press.key = *k;
        press.mods = static_cast<std::uint16_t>((shift ? mods::shift : 0) | (ctrl ? mods::ctrl : 0) |
                                                (alt ? mods::alt : 0) | (key.platform ? mods::super : 0));
        // With Ctrl held, neither this text nor the fallback below is used; the key and its
        // modifiers alone decide the bytes.
        if (!ctrl) {
            std::string chosen;
            if (has_text) {
                chosen = *key.text;
            } else if (key.name == "space" && !alt && !key.platform) {
                chosen = " ";
            }
            if (any_printable(chosen)) press.text = chosen;
        }
        // Names of one character give the unshifted code point; longer ones such as "pageup" have
        // none.
        if (single_code_point(name)) press.unshifted = first_code_point(name);
        out = encode_key(press, KeyModes{vt_->cursor_keys_application()});
    }
    // For keys the encoder does not know or gives no bytes for. Alt adds an ESC prefix to ASCII
    // text, so Alt+b sends ESC b, while other text goes without it.
    if (!ctrl && out.empty()) {
        if (has_text) {
            if (alt && is_ascii(*key.text)) out += '\x1b';
            out += *key.text;
        } else if (key.name == "space" && !alt && !key.platform) {
            out = " ";
        }
    }
    if (out.empty()) return false;
    send(std::move(out));
    return true;
}

std::vector<TerminalEvent> TerminalModel::take_events() {
    std::vector<TerminalEvent> out;
    out.swap(events_);
    return out;
}

bool TerminalModel::take_redraw() { return std::exchange(redraw_, false); }

}  // namespace kelmo::ui::terminal
