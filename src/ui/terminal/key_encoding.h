#pragma once
// Keys and pastes to the bytes a program in a terminal reads, in the
// xterm-compatible legacy encoding, following the terminal's cursor-key
// mode. Pure functions over plain values: no Qt, no terminal object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::ui::terminal {

enum class TermKey : std::uint8_t {
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Backquote, Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote,
    Comma, Period, Slash, Space,
    Enter, Tab, Backspace, Escape, Delete, Insert, Home, End, PageUp, PageDown,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// Modifier bits as the view passes them on.
namespace mods {
inline constexpr std::uint16_t shift = 1;
inline constexpr std::uint16_t ctrl = 2;
inline constexpr std::uint16_t alt = 4;
inline constexpr std::uint16_t super = 8;
}  // namespace mods

// The key for a lower-cased key name ("a", "!", "pageup", "f5", " "), or
// nothing for names without one (media keys, keypad names, ...).
std::optional<TermKey> key_from_name(std::string_view name);

struct KeyModes {
    bool cursor_keys_application = false;  // DECCKM
};

struct KeyPress {
    TermKey key = TermKey::A;
    std::uint16_t mods = 0;
    std::string text;             // UTF-8 the key types, already filtered to printable text
    char32_t unshifted = 0;       // the key's own character when its name is one character
};

// Bytes for one key press; empty when the encoding has nothing for it (the
// caller then falls back to the key's text).
std::string encode_key(const KeyPress& press, const KeyModes& modes);

// True when every character of the UTF-8 text is printable (code point 32 or
// more and outside 127..159) and the text is well formed.
bool all_printable(std::string_view text);
bool any_printable(std::string_view text);

// Paste bytes. Control characters other than tab, line feed and carriage
// return are dropped, so pasted text cannot carry escape sequences (nor end
// a bracketed paste early). Bracketed: wrapped in ESC[200~ ... ESC[201~ with
// line breaks kept; otherwise each line break (LF or CR LF) becomes CR.
std::string encode_paste(std::string_view text, bool bracketed);

}  // namespace kelmo::ui::terminal
