/*
 * Turns key names into TermKey values, key presses into the bytes written for a program, and
 * pasted text into bytes filtered of control characters. A press is tried in a fixed order: keys
 * with their own sequence, then Ctrl combinations, then the typed text, then the key's unshifted
 * character. An empty result means no encoding was found. The printable checks and the paste
 * filter all walk their input through one UTF-8 decoder, which moves forward on bad input too, so
 * their loops end. Nothing here keeps state between calls.
 */
#include "ui/terminal/key_encoding.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.h"

namespace kelmo::ui::terminal {

namespace {

// Legacy and xterm encodings only: the kitty keyboard flags are not offered
// (libvterm keeps none, so a CSI ? u query goes unanswered).
constexpr std::string_view kEsc = "\x1b";

struct NamedKey {
    std::string_view name;
    TermKey key;
};

// Both characters of a key on a US layout lead to the same TermKey, so "1" and "!" are each
// Digit1. Letters, F-keys and the other three arrows are matched in key_from_name before this
// table is searched.
constexpr NamedKey kNamed[] = {
    {"0", TermKey::Digit0}, {")", TermKey::Digit0}, {"1", TermKey::Digit1}, {"!", TermKey::Digit1},
    {"2", TermKey::Digit2}, {"@", TermKey::Digit2}, {"3", TermKey::Digit3}, {"#", TermKey::Digit3},
    {"4", TermKey::Digit4}, {"$", TermKey::Digit4}, {"5", TermKey::Digit5}, {"%", TermKey::Digit5},
    {"6", TermKey::Digit6}, {"^", TermKey::Digit6}, {"7", TermKey::Digit7}, {"&", TermKey::Digit7},
    {"8", TermKey::Digit8}, {"*", TermKey::Digit8}, {"9", TermKey::Digit9}, {"(", TermKey::Digit9},
    {"`", TermKey::Backquote}, {"~", TermKey::Backquote}, {"-", TermKey::Minus}, {"_", TermKey::Minus},
    {"=", TermKey::Equal}, {"+", TermKey::Equal}, {"[", TermKey::BracketLeft}, {"{", TermKey::BracketLeft},
    {"]", TermKey::BracketRight}, {"}", TermKey::BracketRight}, {"\\", TermKey::Backslash},
    {"|", TermKey::Backslash}, {";", TermKey::Semicolon}, {":", TermKey::Semicolon}, {"'", TermKey::Quote},
    {"\"", TermKey::Quote}, {",", TermKey::Comma}, {"<", TermKey::Comma}, {".", TermKey::Period},
    {">", TermKey::Period}, {"/", TermKey::Slash}, {"?", TermKey::Slash}, {" ", TermKey::Space},
    {"space", TermKey::Space}, {"enter", TermKey::Enter}, {"return", TermKey::Enter}, {"tab", TermKey::Tab},
    {"backspace", TermKey::Backspace}, {"escape", TermKey::Escape}, {"delete", TermKey::Delete},
    {"insert", TermKey::Insert}, {"home", TermKey::Home}, {"end", TermKey::End}, {"pageup", TermKey::PageUp},
    {"pagedown", TermKey::PageDown}, {"up", TermKey::ArrowUp},
};

// Decodes one code point; advances `i`. Returns -1 on malformed input.
long next_code_point(std::string_view s, std::size_t& i) {
    // The caller must pass i < s.size(). The cast matters because a plain char may be signed,
    // which would break the comparisons and shifts below.
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 0xe, so 3 bytes. A stray
    // continuation byte such as 0x80 matches no pattern and gets 0.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return -1;
    }
    // The lead byte only promises a length, so the whole sequence is checked as well. On failure
    // one byte is skipped, not len, so a good character right after a broken lead byte is still
    // decoded.
    if (!core::valid_utf8(s.substr(i, len))) {
        ++i;
        return -1;
    }
    // Keeps the payload bits of the lead byte, then adds six per continuation byte. For C3 A9:
    // 0x03 shifted left by 6 is 0xC0, and 0x29 makes it 0xE9.
    long cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    i += len;
    return cp;
}

// The decoder's -1 fails the first test, so malformed input counts as not printable.
bool printable(long cp) { return cp >= 32 && !(cp >= 127 && cp <= 159); }

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// xterm's modifier parameter: 1 + shift 1, alt 2, ctrl 4, meta 8.
int modifier_param(std::uint16_t m) {
    // The mask can't simply be added to 1, because ctrl and alt have swapped values here: ctrl is
    // bit 2 but adds 4, alt is bit 4 but adds 2. Shift with Ctrl gives 1 + 1 + 4 = 6.
    return 1 + ((m & mods::shift) ? 1 : 0) + ((m & mods::alt) ? 2 : 0) + ((m & mods::ctrl) ? 4 : 0) +
           ((m & mods::super) ? 8 : 0);
}

// Keys sent as SS3 / CSI with a final letter (arrows, home, end, F1-F4).
std::string letter_key(char final_byte, std::uint16_t m, bool ss3_plain) {
    // The SS3 form has no place for a modifier, so any modifier forces CSI, even in application
    // mode: Ctrl+Up is ESC[1;5A.
    if (m == 0) return fmt::format("\x1b{}{}", ss3_plain ? 'O' : '[', final_byte);
    return fmt::format("\x1b[1;{}{}", modifier_param(m), final_byte);
}

// Keys identified by a number before a final tilde; Ctrl+Delete becomes ESC[3;5~.
std::string tilde_key(int number, std::uint16_t m) {
    if (m == 0) return fmt::format("\x1b[{}~", number);
    return fmt::format("\x1b[{};{}~", number, modifier_param(m));
}

bool is_letter(TermKey k) { return k >= TermKey::A && k <= TermKey::Z; }

// The legacy control code for Ctrl with a printable key, if it has one.
std::optional<char> control_code(TermKey k) {
    // Depends on A to Z being consecutive in TermKey: C is 2 places after A, so Ctrl+C is 3.
    if (is_letter(k)) return static_cast<char>(static_cast<int>(k) - static_cast<int>(TermKey::A) + 1);
    switch (k) {
    case TermKey::Digit2:
    // NUL is a real result here, which is why the function returns an optional and not 0 for "no
    // code".
    case TermKey::Space: return '\0';
    case TermKey::Digit3:
    case TermKey::BracketLeft: return '\x1b';
    case TermKey::Digit4:
    case TermKey::Backslash: return '\x1c';
    case TermKey::Digit5:
    case TermKey::BracketRight: return '\x1d';
    case TermKey::Digit6:
    case TermKey::Backquote: return '\x1e';
    case TermKey::Digit7:
    case TermKey::Minus:
    case TermKey::Slash: return '\x1f';
    case TermKey::Digit8: return '\x7f';
    default: return std::nullopt;
    }
}

// Alt is sent as an ESC in front of the key's usual bytes, so Ctrl+Alt+C is ESC followed by 0x03.
std::string with_alt(std::uint16_t m, std::string bytes) {
    if ((m & mods::alt) == 0) return bytes;
    std::string out(kEsc);
    out += bytes;
    return out;
}

}  // namespace

std::optional<TermKey> key_from_name(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
        return static_cast<TermKey>(static_cast<int>(TermKey::A) + (name[0] - 'a'));
    // A lone "f" was already taken as a letter. At most two digits follow, so n stays below 100.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        // The test on the first digit refuses padded names such as "f05". The cast needs F1 to F12
        // to be consecutive in the enum.
        if (n >= 1 && n <= 12 && name[1] != '0')
            return static_cast<TermKey>(static_cast<int>(TermKey::F1) + n - 1);
        return std::nullopt;
    }
    if (name == "down") return TermKey::ArrowDown;
    if (name == "left") return TermKey::ArrowLeft;
    if (name == "right") return TermKey::ArrowRight;
    for (const auto& [n, k] : kNamed)
        if (n == name) return k;
    return std::nullopt;
}

// Empty text gives true here but false in any_printable.
bool all_printable(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size())
        if (!printable(next_code_point(text, i))) return false;
    return true;
}

bool any_printable(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size())
        if (printable(next_code_point(text, i))) return true;
    return false;
}

std::string encode_key(const KeyPress& press, const KeyModes& modes) {
    const std::uint16_t m = press.mods;
    const bool ctrl = (m & mods::ctrl) != 0;
    const bool app = modes.cursor_keys_application;
    switch (press.key) {
    case TermKey::ArrowUp: return letter_key('A', m, app);
    case TermKey::ArrowDown: return letter_key('B', m, app);
    case TermKey::ArrowRight: return letter_key('C', m, app);
    case TermKey::ArrowLeft: return letter_key('D', m, app);
    case TermKey::Home: return letter_key('H', m, app);
    case TermKey::End: return letter_key('F', m, app);
    case TermKey::F1: return letter_key('P', m, true);
    case TermKey::F2: return letter_key('Q', m, true);
    case TermKey::F3: return letter_key('R', m, true);
    case TermKey::F4: return letter_key('S', m, true);
    case TermKey::F5: return tilde_key(15, m);
    case TermKey::F6: return tilde_key(17, m);
    case TermKey::F7: return tilde_key(18, m);
    case TermKey::F8: return tilde_key(19, m);
    case TermKey::F9: return tilde_key(20, m);
    case TermKey::F10: return tilde_key(21, m);
    case TermKey::F11: return tilde_key(23, m);
    case TermKey::F12: return tilde_key(24, m);
    case TermKey::Insert: return tilde_key(2, m);
    case TermKey::Delete: return tilde_key(3, m);
    case TermKey::PageUp: return tilde_key(5, m);
    case TermKey::PageDown: return tilde_key(6, m);
    case TermKey::Enter: return with_alt(m, "\r");
    // Shift selects the back-tab sequence; Ctrl changes nothing for Tab, Enter or Escape.
    case TermKey::Tab: return with_alt(m, (m & mods::shift) ? "\x1b[Z" : "\t");
    case TermKey::Backspace: return with_alt(m, ctrl ? "\x08" : "\x7f");
    case TermKey::Escape: return with_alt(m, "\x1b");
    default: break;
    }
    // Printable keys.
    if (ctrl) {
        // Ctrl is handled before the typed text, so a Ctrl press without a control code yields
        // nothing even if it carries text. Shift plays no part: Ctrl+Shift+C sends the same byte
        // as Ctrl+C.
        const auto code = control_code(press.key);
        if (!code) return {};
        // Built by count, since a C string would lose the NUL of Ctrl+Space.
        return with_alt(m, std::string(1, *code));
    }
    if (!press.text.empty()) {
        if ((m & mods::alt) == 0) return press.text;
        // The ESC prefix is put only before ASCII text; Alt with a character such as é returns
        // empty.
        if (is_ascii(press.text)) return with_alt(m, press.text);
        return {};
    }
    if (press.key == TermKey::Space) return with_alt(m, " ");
    // Used when the press carries no text. The upper bound keeps the character to a single UTF-8
    // byte. Shift only raises a to z; other characters go out as they are.
    if (press.unshifted > 0 && press.unshifted < 0x80) {
        char c = static_cast<char>(press.unshifted);
        if ((m & mods::shift) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return with_alt(m, std::string(1, c));
    }
    return {};
}

std::string encode_paste(std::string_view text, bool bracketed) {
    std::string body;
    body.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const long cp = next_code_point(text, i);
        if (cp < 0) continue;  // malformed bytes never reach the program
        const bool keep_control = cp == '\t' || cp == '\n' || cp == '\r';
        if (!printable(cp) && !keep_control) continue;
        if (!bracketed && cp == '\n') {
            // Drops the LF of a CR LF pair, whose CR is already in body. The source byte has to be
            // checked too, since body also ends in CR after a converted LF: "\n\n" must give two
            // CRs, while "\r\n" gives one.
            if (body.empty() || body.back() != '\r' || start == 0 || text[start - 1] != '\r') body.push_back('\r');
            continue;
        }
        body.append(text.substr(start, i - start));
    }
    if (!bracketed) return body;
    // The markers are added after filtering, so the only ESC bytes are these two. A pasted end
    // marker has lost its ESC and arrives as the plain text "[201~".
    return "\x1b[200~" + body + "\x1b[201~";
}

}  // namespace kelmo::ui::terminal
