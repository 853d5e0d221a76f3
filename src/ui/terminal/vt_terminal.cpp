/*
 * Wraps libvterm as a terminal with its own byte-limited history and viewport. Output written to
 * it passes through a scanner that hands most bytes to libvterm and itself handles a few queries,
 * clipboard writes, cursor colours and the faint and concealed attributes. While libvterm reads,
 * it calls back to update mode fields, mark dirty rows, move lines in and out of the history and
 * queue requests, which wait until take_requests. Rows are read through the viewport offset, the
 * number of history lines shown above the live screen.
 */
#include "ui/terminal/vt_terminal.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/utf8.h"

namespace kelmo::ui::terminal {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1a;
// A CSI sequence with more bytes than this is left to libvterm without being examined.
constexpr std::size_t kMaxCsiBytes = 64;
// What libvterm stores as the first character of the cell behind a wide one. It is no code point
// and must not reach the UTF-8 encoder.
constexpr std::uint32_t kSpacerMark = 0xFFFFFFFFu;

// Counts the capacity, since that is the memory a line really holds. Lines are added and removed
// with this same sum; a move keeps the capacity, so the running total stays consistent.
std::size_t line_cost(const std::vector<Cell>& line) {
    return line.capacity() * sizeof(Cell) + sizeof(std::vector<Cell>) + 16;
}

// Tells which cells may be cut from the end of a history line. A blank with a background colour,
// underline or reverse is visible and must stay.
bool raw_default_blank(const VTermScreenCell& c) {
    const VTermScreenCellAttrs& a = c.attrs;
    return c.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !a.bold &&
           !a.underline && !a.italic && !a.blink && !a.reverse && !a.strike;
}

Rgb to_rgb(const VTermColor& c) { return Rgb{c.rgb.red, c.rgb.green, c.rgb.blue}; }

// The pen's font number (SGR 10-19, never drawn) carries the two attributes
// libvterm 0.1 does not keep; it is saved and restored with the cursor and
// cleared by SGR 0 and resets like the rest of the pen.
constexpr int kFaintFont = 1;
// The two values are bits: a font number of 3 means both and goes out as SGR 13.
constexpr int kConcealFont = 2;

struct SgrHidden {
    bool touched = false;  // the sequence sets or clears faint or concealed, or picks a font
    int font = 0;          // the pen's font number after it
};

// Walks SGR parameters as libvterm reads them: after 38, 48 or 58 come a
// selector and colour values ("38;5;n", "38;2;r;g;b") that are no attributes.
SgrHidden sgr_hidden(std::string_view params, int font) {
    // Only the two known bits of the current font are taken over, and the parameters then change
    // them in order.
    SgrHidden out{false, font & (kFaintFont | kConcealFont)};
    // In "38;5;2;2" the 38 sets this to -1, the 5 sets it to 1, the first 2 is used up as a colour
    // index, and just the last 2 turns on faint.
    int colour_args = 0;  // -1: a selector is next; n > 0: colour values left
    std::size_t pos = 0;
    // The "<=" makes an empty parameter string run once, where the missing number counts as 0, a
    // full reset.
    while (pos <= params.size()) {
        std::size_t end = params.find(';', pos);
        if (end == std::string_view::npos) end = params.size();
        const std::string_view param = params.substr(pos, end - pos);
        pos = end + 1;
        int n = 0;
        // The bound on n keeps a long run of digits from overflowing.
        for (std::size_t k = 0; k < param.size() && param[k] >= '0' && param[k] <= '9' && n < 100000; ++k)
            n = n * 10 + (param[k] - '0');
        if (colour_args < 0) {
            colour_args = n == 5 ? 1 : n == 2 ? 3 : 0;
            continue;
        }
        if (colour_args > 0) {
            --colour_args;
            continue;
        }
        // With colons, as in "38:5:2", the colour sits inside this one parameter and no later ones
        // belong to it.
        const bool subparams = param.find(':') != std::string_view::npos;
        if ((n == 38 || n == 48 || n == 58) && !subparams) {
            colour_args = -1;
            continue;
        }
        switch (n) {
        // Not marked as touched: libvterm clears the font on SGR 0 by itself, so a plain reset can
        // pass through unchanged.
        case 0: out.font = 0; break;
        case 2: out.font |= kFaintFont; out.touched = true; break;
        case 22: out.font &= ~kFaintFont; out.touched = true; break;  // also ends bold, which libvterm does
        case 8: out.font |= kConcealFont; out.touched = true; break;
        case 28: out.font &= ~kConcealFont; out.touched = true; break;
        // A font the program picks would overwrite the two bits, so it counts as touched and
        // apply_sgr puts them back.
        default: out.touched = out.touched || (n >= 10 && n <= 19); break;
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 4 hex digits; `scaled` maps the range onto a byte (the "rgb:" form),
// else the top eight bits count (the "#" form).
std::optional<std::uint8_t> hex_channel(std::string_view digits, bool scaled) {
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : digits) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    const std::uint32_t bits = 4 * static_cast<std::uint32_t>(digits.size());
    // Adding half the divisor rounds to nearest. "8" gives (8 * 255 + 7) / 15 = 136, and "f" gives
    // 255.
    if (scaled) return static_cast<std::uint8_t>((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
    // Here "8" becomes 0x80 and "1234" becomes 0x12.
    return static_cast<std::uint8_t>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
}

// The colour forms programs send with OSC 12: "#rgb" to "#rrrrggggbbbb" and
// "rgb:r/g/b" with 1 to 4 digits a channel. Colour names are not known.
std::optional<Rgb> parse_osc_color(std::string_view spec) {
    std::array<std::optional<std::uint8_t>, 3> ch;
    if (spec.starts_with('#')) {
        spec.remove_prefix(1);
        // The three channels have equal width, so the digit count must be a multiple of three:
        // "#8bf" gives one digit each and 0x80, 0xb0, 0xf0.
        if (spec.empty() || spec.size() % 3 != 0 || spec.size() > 12) return std::nullopt;
        const std::size_t n = spec.size() / 3;
        for (std::size_t i = 0; i < 3; ++i) ch[i] = hex_channel(spec.substr(i * n, n), false);
    } else if (spec.starts_with("rgb:")) {
        spec.remove_prefix(4);
        for (std::size_t i = 0; i < 3; ++i) {
            // The last channel takes the rest of the text; a further slash in it is no hex digit
            // and makes the colour fail.
            const std::size_t slash = i < 2 ? spec.find('/') : spec.size();
            if (slash == std::string_view::npos) return std::nullopt;
            ch[i] = hex_channel(spec.substr(0, slash), true);
            // After the last channel there is no slash to skip, and removing more than the
            // remaining size would be undefined.
            spec.remove_prefix(std::min(spec.size(), slash + 1));
        }
    } else {
        return std::nullopt;
    }
    // One bad channel rejects the whole colour.
    if (!ch[0] || !ch[1] || !ch[2]) return std::nullopt;
    return Rgb{*ch[0], *ch[1], *ch[2]};
}

VTermColor to_vterm(Rgb c) {
    VTermColor out;
    vterm_color_rgb(&out, c.r, c.g, c.b);
    return out;
}

}  // namespace

std::string Cell::text() const {
    std::string out;
    // A cell holds its base character followed by combining ones; the first 0 ends the list unless
    // the array is full.
    for (char32_t c : chars) {
        if (c == 0) break;
        core::append_utf8(out, c);
    }
    return out;
}

// Finds the few sequences we answer or keep away from libvterm, passing
// everything else through in as few writes as possible. A sequence that a
// chunk boundary splits is carried to the next chunk.
struct VtTerminal::Scanner {
    // In Esc, Csi and OscNum the sequence is undecided and may still be withheld, so its bytes are
    // carried across chunks. In CsiPass and OscPass it already belongs to libvterm and only its
    // end is looked for. In OscOwn and OscOwnEsc it is ours and its payload collects in osc.
    enum class St : std::uint8_t { Ground, Esc, Csi, CsiPass, OscNum, OscPass, OscOwn, OscOwnEsc };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    St st = St::Ground;
    std::string carry;   // bytes of an undecided sequence from earlier chunks
    std::string csi;     // bytes after "ESC [" of the current CSI
    std::string osc_num;
    std::string osc_own;  // the number of the OSC we take: "52", "12" or "112"
    std::string osc;      // its payload
    bool osc_overflow = false;

    // Forgets a half-read sequence, so the first output after a reset is not taken for its
    // continuation. osc_own can stay, as take_osc sets it before it is used.
    void reset() {
        st = St::Ground;
        carry.clear();
        csi.clear();
        osc_num.clear();
        osc.clear();
        osc_overflow = false;
    }

    void run(VtTerminal& t, std::string_view data) {
        const char* p = data.data();
        const std::size_t n = data.size();
        // Start of the bytes in this chunk that have been neither passed on nor dropped.
        std::size_t seg = 0;
        // Start of the undecided sequence in this chunk, or npos when it began in an earlier one
        // and its first bytes are in carry.
        std::size_t seq = carry.empty() ? 0 : npos;

        auto begin_seq = [&](std::size_t i) {
            seq = i;
            carry.clear();
        };
        // The undecided sequence goes to libvterm after all.
        auto seq_pass = [&] {
            // A sequence that began in this chunk still lies after seg and leaves with the next
            // flush. Carried bytes are in no chunk any more, so they must be written now, ahead of
            // the current one.
            if (seq == npos && !carry.empty()) {
                t.pass(carry);
            }
            carry.clear();
            seq = 0;
        };
        // The undecided sequence is ours: flush what came before it and skip it.
        auto seq_drop = [&](std::size_t end) {
            // With a carried sequence there is nothing in this chunk before it, so nothing is
            // flushed.
            if (seq != npos && seq > seg) t.pass(std::string_view(p + seg, seq - seg));
            carry.clear();
            seg = end;
            seq = 0;
        };

        std::size_t i = 0;
        while (i < n) {
            const char c = p[i];
            switch (st) {
            case St::Ground: {
                // Plain text is skipped up to the next ESC in one search, not byte by byte.
                const void* hit = std::memchr(p + i, kEsc, n - i);
                if (hit == nullptr) {
                    i = n;
                    continue;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
                begin_seq(i);
                st = St::Esc;
                break;
            }
            case St::Esc:
                if (c == '[') {
                    csi.clear();
                    st = St::Csi;
                } else if (c == ']') {
                    osc_num.clear();
                    st = St::OscNum;
                } else if (c == kEsc) {
                    // The earlier ESC goes to libvterm and this one may start a sequence of its
                    // own.
                    seq_pass();
                    begin_seq(i);
                } else {
                    seq_pass();
                    // A full reset still reaches libvterm; handle_ris just clears what is tracked
                    // outside it.
                    if (c == 'c') t.handle_ris();
                    st = St::Ground;
                }
                break;
            case St::Csi:
                // A byte from 0x40 to 0x7e ends a CSI sequence; those from 0x20 to 0x3f below are
                // its parameters and intermediates.
                if (c >= 0x40 && c <= 0x7e) {
                    finish_csi(t, c, i, seq_pass, seq_drop);
                    st = St::Ground;
                } else if (c >= 0x20 && c <= 0x3f) {
                    csi.push_back(c);
                    if (csi.size() > kMaxCsiBytes) {
                        seq_pass();
                        st = St::CsiPass;
                    }
                } else if (c == kEsc) {
                    seq_pass();
                    begin_seq(i);
                    st = St::Esc;
                } else if (c == kCan || c == kSub) {
                    // CAN and SUB abort a sequence, and libvterm has to see that as well.
                    seq_pass();
                    st = St::Ground;
                } else {
                    // Any other byte, such as a line feed in the middle, leaves the sequence to
                    // libvterm.
                    seq_pass();
                    st = St::CsiPass;
                }
                break;
            case St::CsiPass:
                if (c >= 0x40 && c <= 0x7e) {
                    st = St::Ground;
                } else if (c == kEsc) {
                    begin_seq(i);
                    st = St::Esc;
                } else if (c == kCan || c == kSub) {
                    st = St::Ground;
                }
                break;
            case St::OscNum:
                // More than 8 digits match no number we take, so the rest counts as a foreign OSC
                // and the string cannot grow further.
                if (c >= '0' && c <= '9' && osc_num.size() < 8) {
                    osc_num.push_back(c);
                } else if (c == ';' && owned(osc_num)) {
                    // From here on the payload is collected apart and never reaches libvterm; the
                    // text before the sequence is flushed by this call.
                    seq_drop(i + 1);
                    take_osc();
                    st = St::OscOwn;
                } else if (osc_num == "112" && (c == kBel || c == kEsc)) {
                    // The cursor colour reset comes without parameters.
                    seq_drop(c == kBel ? i + 1 : i);
                    take_osc();
                    if (c == kBel) finish_osc(t);
                    // After ESC the reset is applied once the backslash that completes the
                    // terminator arrives, which may be in the next chunk.
                    st = c == kBel ? St::Ground : St::OscOwnEsc;
                } else if (c == kEsc) {
                    seq_pass();
                    begin_seq(i);
                    st = St::Esc;
                } else {
                    seq_pass();
                    // The byte may already end the string; otherwise the rest is passed through up
                    // to its end.
                    st = (c == kBel || c == kCan || c == kSub) ? St::Ground : St::OscPass;
                }
                break;
            case St::OscPass:
                if (c == kBel || c == kCan || c == kSub) {
                    st = St::Ground;
                } else if (c == kEsc) {
                    begin_seq(i);
                    st = St::Esc;
                }
                break;
            case St::OscOwn:
                if (c == kBel) {
                    finish_osc(t);
                    // Moves past the payload, so that the next flush starts with the output behind
                    // it.
                    seg = i + 1;
                    st = St::Ground;
                } else if (c == kEsc) {
                    st = St::OscOwnEsc;
                } else if (c == kCan || c == kSub) {
                    // A cancelled string has no effect.
                    osc.clear();
                    seg = i + 1;
                    st = St::Ground;
                } else if (osc.size() < max_payload(osc_own)) {
                    // Past the limit the bytes are still swallowed, but the overflow flag makes
                    // finish_osc ignore the payload.
                    osc.push_back(c);
                } else {
                    osc_overflow = true;
                }
                break;
            case St::OscOwnEsc:
                if (c == '\\') {
                    finish_osc(t);
                    seg = i + 1;
                } else {
                    // Not a string terminator: the payload is dropped and the
                    // byte read again as ordinary output.
                    osc.clear();
                    seg = i;
                    st = St::Ground;
                    continue;
                }
                st = St::Ground;
                break;
            }
            ++i;
        }

        // The chunk is used up. For "ab ESC [ 3" the text "ab" is passed and "ESC [ 3" carried;
        // when "1m" follows, the sequence proves foreign, so the carried part is written first and
        // then "1m".
        switch (st) {
        case St::Esc:
        case St::Csi:
        case St::OscNum:
            if (seq != npos) {
                if (seq > seg) t.pass(std::string_view(p + seg, seq - seg));
                carry.assign(p + seq, n - seq);
            } else {
                // The whole chunk lies inside a sequence begun earlier and is still not enough to
                // decide it.
                carry.append(p, n);
            }
            break;
        // Nothing to flush: what came before was passed when the sequence was recognised, and the
        // payload is kept in osc.
        case St::OscOwn:
        case St::OscOwnEsc:
            break;
        default:
            if (n > seg) t.pass(std::string_view(p + seg, n - seg));
            break;
        }
    }

    // Clipboard writes (52) and the cursor colour (12, reset by 112), kept
    // from libvterm, which drops OSC strings that chunk boundaries split.
    static bool owned(std::string_view num) { return num == "52" || num == "12" || num == "112"; }

    // Base64 grows data by a third; the selection letters and ';' are few.
    // A colour is a few bytes.
    static std::size_t max_payload(std::string_view num) { return num == "52" ? max_clipboard_bytes / 3 * 4 + 16 : 256; }

    void take_osc() {
        osc_own = osc_num;
        osc.clear();
        osc_overflow = false;
    }

    void finish_osc(VtTerminal& t) {
        // A reset needs no payload and applies in any case. The other two are ignored whole when
        // too long, never applied from a cut payload.
        if (osc_own == "112") t.handle_cursor_color(std::nullopt);
        else if (!osc_overflow && osc_own == "12") t.handle_cursor_color(osc);
        else if (!osc_overflow) t.handle_osc52(osc);
        osc.clear();
        osc_overflow = false;
    }

    template <class Pass, class Drop>
    void finish_csi(VtTerminal& t, char final_byte, std::size_t i, Pass& seq_pass, Drop& seq_drop) {
        std::string_view body(csi);
        char leader = 0;
        // The bytes "<", "=", ">" and "?" in front mark a private sequence: "?25" splits into
        // leader "?" and parameters "25".
        if (!body.empty() && body.front() >= 0x3c && body.front() <= 0x3f) {
            leader = body.front();
            body.remove_prefix(1);
        }
        // Parameter bytes come first and intermediates after them, so "!" before a final "p"
        // leaves the parameters empty and "!" as intermediate.
        std::size_t params_end = 0;
        while (params_end < body.size() && body[params_end] >= 0x30 && body[params_end] <= 0x3f) ++params_end;
        const std::string_view params = body.substr(0, params_end);
        const std::string_view inter = body.substr(params_end);
        if (intercepts(leader, params, inter, final_byte)) {
            // Flushing comes before our own reply below. Queries that stand earlier in the chunk
            // are thus answered by libvterm first, and replies leave in the order asked.
            seq_drop(i + 1);
        } else if (leader == 0 && inter.empty() && final_byte == 'm' && sgr_hidden(params, 0).touched) {
            // libvterm must have read everything before it: the pen decides.
            seq_drop(i + 1);
            t.apply_sgr(params);
        } else {
            seq_pass();
        }
        // Runs for passed sequences too, because handle_csi also notes the modes they set.
        t.handle_csi(leader, params, inter, final_byte);
    }

    // Decides both what the scanner withholds and what handle_csi answers, so the two cannot
    // disagree. A sequence accepted here never reaches libvterm, which means no one else will
    // answer it.
    static bool intercepts(char leader, std::string_view params, std::string_view inter, char final_byte) {
        if (!inter.empty()) return false;
        // A missing parameter means 0.
        const bool zero = params.empty() || params == "0";
        switch (final_byte) {
        case 'c': return zero && (leader == 0 || leader == '>' || leader == '=');
        case 'q': return leader == '>';
        case 't': return leader == 0 && (params == "14" || params == "16" || params == "18");
        default: return false;
        }
    }
};

namespace {

constexpr int kOutOfMemory = -1;
constexpr int kInvalidValue = -2;
constexpr const char* kTerminalInit = "libghostty-vt terminal init";
constexpr const char* kRenderStateInit = "libghostty-vt render state init";

// Ends the process, so neither a failed allocation nor a failed construction has to be handled by
// callers.
[[noreturn]] void fatal(const char* step, int code) {
    // The name is a string_view, which need not end in a NUL, so its length is given explicitly.
    std::fprintf(stderr, "%s: %.*s\n", step ? step : "libghostty-vt", static_cast<int>(terminal_error_name(code).size()),
                 terminal_error_name(code).data());
    std::abort();
}

}  // namespace

std::string_view terminal_error_name(int code) {
    switch (code) {
        case -1: return "OutOfMemory";
        case -3: return "OutOfSpace";
        case -5: return "IoError";
        case -6: return "LimitExceeded";
        case -7: return "Rejected";
        case -8: return "Unsupported";
        // Covers kInvalidValue as well as codes not listed.
        default: return "InvalidValue";
    }
}

// The functions libvterm calls. The user pointer is the terminal itself, so the object must not
// move while libvterm is alive. A result of 1 reports the call as handled.
struct VtTerminal::Callbacks {
    static VtTerminal& self(void* user) { return *static_cast<VtTerminal*>(user); }

    // libvterm relies on zeroed memory and does not check for failure, hence calloc and the abort
    // on null. A custom source has to return zeroed blocks too, and ones that std::free accepts,
    // as release uses it for both.
    static void* allocate(std::size_t size, void* data) {
        const auto& memory = *static_cast<const Memory*>(data);
        void* block = memory.source ? memory.source(size) : std::calloc(1, size);
        if (!block) fatal(memory.step, kOutOfMemory);
        return block;
    }
    static void release(void* block, void*) { std::free(block); }
    // The library only reads the table; its signature is not const.
    static constexpr VTermAllocatorFunctions allocator = {allocate, release};
    static VTermAllocatorFunctions* allocator_table() { return const_cast<VTermAllocatorFunctions*>(&allocator); }

    static int damage(VTermRect rect, void* user) {
        // The end row is exclusive, here and in mark_dirty.
        self(user).mark_dirty(rect.start_row, rect.end_row);
        return 1;
    }
    static int movecursor(VTermPos pos, VTermPos oldpos, int, void* user) {
        // The row the cursor left must be redrawn as well, or its old image would remain.
        self(user).mark_dirty(oldpos.row, oldpos.row + 1);
        self(user).mark_dirty(pos.row, pos.row + 1);
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        VtTerminal& t = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: t.cursor_visible_ = val->boolean != 0; break;
        case VTERM_PROP_CURSORBLINK: t.cursor_blink_ = val->boolean != 0; break;
        case VTERM_PROP_ALTSCREEN: t.alt_screen_ = val->boolean != 0; break;
        case VTERM_PROP_REVERSE: t.reverse_video_ = val->boolean != 0; break;
        case VTERM_PROP_TITLE:
            // The new title is kept for reading and also queued as a request, so a change is
            // noticed without polling.
            t.title_ = val->string != nullptr ? val->string : "";
            t.requests_.emplace_back(request::TitleChanged{t.title_});
            break;
        case VTERM_PROP_CURSORSHAPE:
            // Shapes other than underline and bar fall back to a block.
            t.cursor_style_ = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorStyle::Underline
                              : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorStyle::Bar
                                                                                : CursorStyle::Block;
            break;
        case VTERM_PROP_MOUSE:
            t.mouse_mode_ = val->number == VTERM_PROP_MOUSE_CLICK ? MouseMode::Click
                            : val->number == VTERM_PROP_MOUSE_DRAG ? MouseMode::Drag
                            : val->number == VTERM_PROP_MOUSE_MOVE ? MouseMode::Move
                                                                    : MouseMode::None;
            break;
        default: break;
        }
        return 1;
    }
    static int bell(void* user) {
        self(user).requests_.emplace_back(request::Bell{});
        return 1;
    }
    static int sb_pushline(int cols, const VTermScreenCell* cells, void* user) {
        VtTerminal& t = self(user);
        // Default blanks at the end of the row are not stored: an 80 column row holding "ls" keeps
        // two cells. Readers pad it again.
        int used = cols;
        while (used > 0 && raw_default_blank(cells[used - 1])) --used;
        Line line = t.recycled_line(static_cast<std::size_t>(used));
        line.resize(static_cast<std::size_t>(used));
        // convert turns palette colours into RGB, so lines in the history keep the colours they
        // had when they scrolled off.
        for (int i = 0; i < used; ++i) line[static_cast<std::size_t>(i)] = t.convert(&cells[i]);
        t.push_scrollback(std::move(line));
        return 1;
    }
    static int sb_popline(int cols, VTermScreenCell* cells, void* user) {
        VtTerminal& t = self(user);
        // Returning 0 tells libvterm that there is no line to bring back.
        if (t.scrollback_.empty()) return 0;
        Line line = std::move(t.scrollback_.back());
        t.scrollback_.pop_back();
        // Bounded by the total, as an unsigned value below zero would wrap to a huge one.
        t.scrollback_used_ -= std::min(t.scrollback_used_, line_cost(line));
        t.viewport_offset_ = std::min(t.viewport_offset_, t.scrollback_.size());
        VTermColor dfg, dbg;
        vterm_state_get_default_colors(t.state_, &dfg, &dbg);
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell& out = cells[i];
            out = VTermScreenCell{};
            out.width = 1;
            out.fg = dfg;
            out.bg = dbg;
            // Marks the colours as the defaults. Without these flags a padded cell would count as
            // explicitly coloured and no longer be cut as blank when the line scrolls off again.
            out.fg.type |= VTERM_COLOR_DEFAULT_FG;
            out.bg.type |= VTERM_COLOR_DEFAULT_BG;
            // Columns past the stored end stay the default blanks set above; cells beyond cols are
            // not brought back.
            if (static_cast<std::size_t>(i) >= line.size()) continue;
            const Cell& c = line[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < Cell::max_chars; ++k) out.chars[k] = c.chars[k];
            // Reverses convert, which turned this mark into a cell width.
            if (c.width == CellWidth::SpacerTail) out.chars[0] = kSpacerMark;
            if (c.width == CellWidth::Wide) out.width = 2;
            if (c.fg) out.fg = to_vterm(*c.fg);
            if (c.bg) out.bg = to_vterm(*c.bg);
            out.attrs.bold = c.style.bold;
            out.attrs.italic = c.style.italic;
            // A stored cell knows only whether it is underlined, so any kind of underline returns
            // as a single one.
            out.attrs.underline = c.style.underline ? VTERM_UNDERLINE_SINGLE : VTERM_UNDERLINE_OFF;
            out.attrs.blink = c.style.blink;
            out.attrs.reverse = c.style.inverse;
            out.attrs.strike = c.style.strikethrough;
            // Puts faint and concealed back into the font bits that convert reads.
            out.attrs.font = (c.style.faint ? kFaintFont : 0) | (c.style.invisible ? kConcealFont : 0);
        }
        return 1;
    }
    static void output(const char* s, std::size_t len, void* user) {
        // Replies libvterm writes by itself join the same queue as ours.
        if (len > 0) self(user).reply(std::string(s, len));
    }

    // The fields are positional. The first null is moverect: without it libvterm reports a moved
    // area as damage, so its rows are marked dirty like others. The second is resize, which the
    // terminal starts itself.
    static constexpr VTermScreenCallbacks screen = {
        damage, nullptr, movecursor, settermprop, bell, nullptr, sb_pushline, sb_popline,
    };
};

// Freeing goes back through the allocator with a pointer to memory_, so memory_ has to outlive
// vt_.
void VtTerminal::VtermDeleter::operator()(VTerm* vt) const { vterm_free(vt); }

// memory_ has to be ready before vt_, since creating the libvterm instance already allocates
// through it. A size of 0 becomes 1, so the grid is never empty.
VtTerminal::VtTerminal(std::uint16_t cols, std::uint16_t rows, std::size_t scrollback_bytes, MemorySource memory)
    : memory_{std::move(memory), kTerminalInit},
      vt_(vterm_new_with_allocator(std::max<int>(rows, 1), std::max<int>(cols, 1), Callbacks::allocator_table(), &memory_)),
      scanner_(std::make_unique<Scanner>()),
      cols_(std::max<std::uint16_t>(cols, 1)),
      rows_(std::max<std::uint16_t>(rows, 1)),
      scrollback_limit_(scrollback_bytes),
      dirty_(rows_, true) {
    if (!vt_) fatal(kTerminalInit, kInvalidValue);
    vterm_set_utf8(vt_.get(), 1);
    vterm_output_set_callback(vt_.get(), &Callbacks::output, this);
    // Allocations that fail from here on are reported under the second step.
    memory_.step = kRenderStateInit;
    state_ = vterm_obtain_state(vt_.get());
    screen_ = vterm_obtain_screen(vt_.get());
    if (!state_ || !screen_) fatal(kRenderStateInit, kInvalidValue);
    // Set before the reset below, so that the properties it sets reach the fields of this object.
    vterm_screen_set_callbacks(screen_, &Callbacks::screen, this);
    // Damage is merged and held back until a flush, which is why write and resize end their work
    // on the screen with one.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCREEN);
    // Unless this is enabled, libvterm has no alternate screen for programs to switch to.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    memory_.step = nullptr;
}

VtTerminal::~VtTerminal() = default;

void VtTerminal::write(std::string_view bytes) {
    if (bytes.empty()) return;
    scanner_->run(*this, bytes);
    // Reports the merged damage, so the dirty rows are up to date when write returns.
    vterm_screen_flush_damage(screen_);
}

std::vector<Request> VtTerminal::take_requests() {
    std::vector<Request> out;
    out.swap(requests_);
    return out;
}

void VtTerminal::pass(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

void VtTerminal::reply(std::string bytes) { requests_.emplace_back(request::PtyReply{std::move(bytes)}); }

void VtTerminal::handle_csi(char leader, std::string_view params, std::string_view inter, char final_byte) {
    if (!inter.empty()) {
        // The sequence itself has gone to libvterm; this flag is kept here and needs its own
        // reset.
        if (inter == "!" && final_byte == 'p' && leader == 0) cursor_keys_app_ = false;  // soft reset
        return;
    }
    if (!Scanner::intercepts(leader, params, inter, final_byte)) {
        // Of the passed sequences only private mode set and reset matter here.
        if (leader != '?' || (final_byte != 'h' && final_byte != 'l')) return;
        const bool on = final_byte == 'h';
        std::size_t pos = 0;
        // One sequence can name several modes: "?1;2004h" turns on both application cursor keys
        // and bracketed paste.
        while (pos <= params.size()) {
            std::size_t end = params.find(';', pos);
            if (end == std::string_view::npos) end = params.size();
            const std::string_view mode = params.substr(pos, end - pos);
            if (mode == "1") cursor_keys_app_ = on;
            if (mode == "2004") bracketed_paste_ = on;
            pos = end + 1;
        }
        return;
    }
    switch (final_byte) {
    // The leader tells the primary, secondary and tertiary device attributes queries apart.
    case 'c':
        if (leader == 0) reply("\x1b[?62;22c");
        if (leader == '>') reply("\x1b[>1;10;0c");
        if (leader == '=') reply("\x1bP!|00000000\x1b\\");
        break;
    case 't':
        // The cell size is unknown until the first resize, and until then size queries get no
        // answer.
        if (!size_report_) break;
        if (params == "14") {
            // Height comes before width. With 24 rows of 17 pixels and 80 columns of 7, the reply
            // carries 408 and 560. The product is formed in 64 bits so that large cell sizes
            // cannot overflow it.
            reply(fmt::format("\x1b[4;{};{}t", std::uint64_t{size_report_->rows} * size_report_->cell_height,
                              std::uint64_t{size_report_->cols} * size_report_->cell_width));
        } else if (params == "16") {
            reply(fmt::format("\x1b[6;{};{}t", size_report_->cell_height, size_report_->cell_width));
        } else {
            reply(fmt::format("\x1b[8;{};{}t", size_report_->rows, size_report_->cols));
        }
        break;
    default: break;  // XTVERSION: no version text to give
    }
}

void VtTerminal::handle_osc52(std::string_view payload) {
    // The payload reads "location;data": "c;aGk=" writes "hi" to location "c". Without a semicolon
    // it is ignored.
    const std::size_t semi = payload.find(';');
    if (semi == std::string_view::npos) return;
    std::string location(payload.substr(0, semi));
    std::string_view data = payload.substr(semi + 1);
    if (data == "?") return;  // clipboard reads are never answered
    auto decoded = core::base64_decode(data);
    if (!decoded.ok()) return;
    std::string bytes(decoded->begin(), decoded->end());
    // The scanner's limit applies to the encoded text and leaves some slack, so the exact limit is
    // checked on the decoded bytes.
    if (bytes.size() > max_clipboard_bytes) return;
    request::ClipboardWrite write;
    write.location = location.empty() ? "c" : std::move(location);
    write.contents.push_back(ClipboardContent{"text/plain", std::move(bytes)});
    requests_.emplace_back(std::move(write));
}

// libvterm resets its own state from the same sequence; these three fields live outside it and
// would otherwise keep the old program's settings.
void VtTerminal::handle_ris() {
    bracketed_paste_ = false;
    cursor_keys_app_ = false;
    program_cursor_color_.reset();
}

// Passes the program's SGR, then the font number that carries faint and
// concealed as they stand after it (which also overrides a font it picked).
void VtTerminal::apply_sgr(std::string_view params) {
    VTermValue font;
    // The current pen is the starting point, so a sequence that sets just one of the two
    // attributes keeps the other.
    if (vterm_state_get_penattr(state_, VTERM_ATTR_FONT, &font) == 0) font.number = 0;
    const SgrHidden after = sgr_hidden(params, font.number);
    // For "1;2" on a fresh pen this writes SGR 1;2 and then SGR 11, font 1 being faint.
    pass(fmt::format("\x1b[{}m", params));
    pass(fmt::format("\x1b[{}m", 10 + after.font));
}

void VtTerminal::handle_cursor_color(std::optional<std::string_view> spec) {
    if (!spec) {
        program_cursor_color_.reset();
        return;
    }
    // Only the first colour counts; a query ("?") or an unknown form changes nothing.
    if (auto c = parse_osc_color(spec->substr(0, spec->find(';')))) program_cursor_color_ = *c;
}

// Rows outside the current grid are cut off, since a reported position may not fit dirty_.
void VtTerminal::mark_dirty(int start_row, int end_row) {
    start_row = std::max(start_row, 0);
    end_row = std::min<int>(end_row, static_cast<int>(dirty_.size()));
    for (int r = start_row; r < end_row; ++r) dirty_[static_cast<std::size_t>(r)] = true;
}

void VtTerminal::clear_dirty() { std::fill(dirty_.begin(), dirty_.end(), false); }

// raw points to a VTermScreenCell, from the live screen or from a line being pushed into the
// history.
Cell VtTerminal::convert(const void* raw) const {
    const auto& in = *static_cast<const VTermScreenCell*>(raw);
    Cell out;
    if (in.chars[0] == kSpacerMark) {
        out.width = CellWidth::SpacerTail;
    } else {
        // The remaining characters of the new cell stay 0, which ends the list for Cell::text.
        for (std::size_t k = 0; k < Cell::max_chars && in.chars[k] != 0; ++k) out.chars[k] = in.chars[k];
        if (in.width == 2) out.width = CellWidth::Wide;
    }
    out.style.bold = in.attrs.bold;
    out.style.italic = in.attrs.italic;
    out.style.underline = in.attrs.underline != VTERM_UNDERLINE_OFF;
    out.style.blink = in.attrs.blink;
    out.style.inverse = in.attrs.reverse;
    out.style.strikethrough = in.attrs.strike;
    out.style.faint = (in.attrs.font & kFaintFont) != 0;
    out.style.invisible = (in.attrs.font & kConcealFont) != 0;
    // A default colour is left unset, so it stays distinguishable from the same colour chosen by
    // the program.
    if (!VTERM_COLOR_IS_DEFAULT_FG(&in.fg)) {
        // The conversion overwrites its argument, and the input cell is const, so it works on a
        // copy.
        VTermColor c = in.fg;
        vterm_screen_convert_color_to_rgb(screen_, &c);
        out.fg = to_rgb(c);
    }
    if (!VTERM_COLOR_IS_DEFAULT_BG(&in.bg)) {
        VTermColor c = in.bg;
        vterm_screen_convert_color_to_rgb(screen_, &c);
        out.bg = to_rgb(c);
    }
    return out;
}

// Once the store is full every new line evicts the oldest; its buffer is
// reused when large enough, which spares an allocation per scrolled line.
std::vector<Cell> VtTerminal::recycled_line(std::size_t cells) {
    // While there is room nothing is evicted, and the caller starts with an empty buffer.
    if (scrollback_.empty() || scrollback_used_ + cells * sizeof(Cell) + 64 <= scrollback_limit_) return {};
    Line old = std::move(scrollback_.front());
    scrollback_.pop_front();
    scrollback_used_ -= std::min(scrollback_used_, line_cost(old));
    // The oldest line is gone either way, but its buffer is reused just when the size fits: for 40
    // cells a capacity from 40 to 88. A larger one would charge unused memory to the limit.
    if (old.capacity() < cells || old.capacity() > 2 * cells + 8) return {};
    old.clear();
    return old;
}

void VtTerminal::push_scrollback(Line line) {
    // Must come before the move, which empties line.
    scrollback_used_ += line_cost(line);
    scrollback_.push_back(std::move(line));
    // Keep a scrolled-back viewport on the same text while output arrives.
    if (viewport_offset_ > 0) ++viewport_offset_;
    // The new line is not exempt: if it alone exceeds the limit, it is evicted too.
    while (scrollback_used_ > scrollback_limit_ && !scrollback_.empty()) {
        scrollback_used_ -= std::min(scrollback_used_, line_cost(scrollback_.front()));
        scrollback_.pop_front();
    }
    // If the text being viewed was evicted, the viewport stops at the oldest line left.
    viewport_offset_ = std::min(viewport_offset_, scrollback_.size());
}

void VtTerminal::resize(std::uint16_t cols, std::uint16_t rows, std::uint32_t cell_width_px,
                        std::uint32_t cell_height_px) {
    cols = std::max<std::uint16_t>(cols, 1);
    rows = std::max<std::uint16_t>(rows, 1);
    // Stored before the early return, so a new cell size counts for size replies even when the
    // grid stays the same.
    size_report_ = SizeReport{rows, cols, std::max<std::uint32_t>(cell_width_px, 1),
                              std::max<std::uint32_t>(cell_height_px, 1)};
    if (cols == cols_ && rows == rows_) return;
    cols_ = cols;
    rows_ = rows;
    // Resized before libvterm is told, because its callbacks mark rows in the new grid.
    dirty_.assign(rows_, true);
    // This can push lines into the history or take them back, so the viewport offset is checked
    // again afterwards.
    vterm_set_size(vt_.get(), rows_, cols_);
    vterm_screen_flush_damage(screen_);
    viewport_offset_ = std::min(viewport_offset_, scrollback_.size());
}

void VtTerminal::full_reset() {
    // Goes first: the reset calls back into settermprop, and the assignments below then have the
    // last word. Requests already queued and the size report are kept.
    vterm_screen_reset(screen_, 1);
    scanner_->reset();
    scrollback_.clear();
    scrollback_used_ = 0;
    viewport_offset_ = 0;
    title_.clear();
    bracketed_paste_ = false;
    cursor_keys_app_ = false;
    mouse_mode_ = MouseMode::None;
    cursor_visible_ = true;
    cursor_blink_ = true;
    cursor_style_ = CursorStyle::Block;
    program_cursor_color_.reset();
    reverse_video_ = false;
    alt_screen_ = false;
    dirty_.assign(rows_, true);
}

void VtTerminal::scroll_viewport(int delta) {
    if (delta < 0) {
        // A negative delta goes back in history, up to its oldest line. With 100 lines and an
        // offset of 95, -12 stops at 100; from there 12 leads to 88.
        viewport_offset_ = std::min(viewport_offset_ + static_cast<std::size_t>(-static_cast<long>(delta)),
                                    scrollback_.size());
    } else {
        viewport_offset_ -= std::min(viewport_offset_, static_cast<std::size_t>(delta));
    }
    // Each visible row now shows other text.
    dirty_.assign(rows_, true);
}

void VtTerminal::scroll_to_bottom() {
    if (viewport_offset_ == 0) return;
    viewport_offset_ = 0;
    dirty_.assign(rows_, true);
}

std::vector<Cell> VtTerminal::row_cells(std::uint16_t row) const {
    std::vector<Cell> out;
    if (row >= rows_) return out;
    out.reserve(cols_);
    if (row < viewport_offset_) {
        const Line& line = scrollback_[scrollback_.size() - viewport_offset_ + row];
        // History lines keep the width they were stored with: short ones are padded with blanks,
        // and ones longer than the grid are cut for display.
        for (std::size_t c = 0; c < cols_; ++c) out.push_back(c < line.size() ? line[c] : Cell{});
        return out;
    }
    // Cannot go below zero, as rows above the offset returned earlier.
    const int screen_row = static_cast<int>(row - viewport_offset_);
    VTermScreenCell cell;
    for (int c = 0; c < cols_; ++c) {
        vterm_screen_get_cell(screen_, VTermPos{screen_row, c}, &cell);
        out.push_back(convert(&cell));
    }
    return out;
}

std::string VtTerminal::row_text(std::uint16_t row) const {
    std::string out;
    for (const Cell& c : row_cells(row)) {
        // The wide character before it already supplied the text for both columns.
        if (c.width == CellWidth::SpacerTail) continue;
        out += c.empty() ? std::string(" ") : c.text();
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

CursorInfo VtTerminal::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    CursorInfo out;
    // The cursor belongs to the live screen, which scrolling back pushes down: at row 20 with an
    // offset of 5 it lands on row 25, outside a 24 row viewport.
    const std::size_t row = static_cast<std::size_t>(std::max(pos.row, 0)) + viewport_offset_;
    out.in_viewport = row < rows_;
    out.row = static_cast<std::uint16_t>(std::min<std::size_t>(row, 65535));
    out.col = static_cast<std::uint16_t>(std::clamp(pos.col, 0, cols_ - 1));
    out.visible = cursor_visible_;
    out.blinking = cursor_blink_;
    out.style = cursor_style_;
    return out;
}

void VtTerminal::set_default_colors(Rgb fg, Rgb bg) {
    const VTermColor f = to_vterm(fg);
    const VTermColor b = to_vterm(bg);
    vterm_state_set_default_colors(state_, &f, &b);
}

Rgb VtTerminal::palette(std::uint8_t index) const {
    VTermColor c;
    vterm_state_get_palette_color(state_, index, &c);
    // Makes sure the colour is RGB before to_rgb reads the RGB fields of the union.
    vterm_screen_convert_color_to_rgb(screen_, &c);
    return to_rgb(c);
}

}  // namespace kelmo::ui::terminal
