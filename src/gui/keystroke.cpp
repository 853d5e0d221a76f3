#include "gui/keystroke.h"

#include <array>
#include <cctype>
#include <utility>

namespace kelmo::gui {

namespace {

constexpr std::array<std::string_view, 22> kNamedKeys = {
    "enter", "escape", "tab",  "backspace", "delete", "insert", "space",  "up",     "down",     "left",     "right",
    "pageup", "pagedown", "home", "end", "menu", "control", "alt", "shift", "platform", "function", "fn"};

// Symbols of a US layout and the key that produces them with shift.
constexpr std::array<std::pair<char, char>, 21> kShifted = {{
    {'~', '`'}, {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'},
    {'&', '7'}, {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['},
    {'}', ']'}, {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'},
}};

std::optional<char> unshifted(std::string_view key) {
    if (key.size() != 1) return std::nullopt;
    for (auto [shifted, base] : kShifted)
        if (key[0] == shifted) return base;
    return std::nullopt;
}

bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f') return false;
    int n = 0;
    for (char c : key.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 24 && key[1] != '0';
}

// One UTF-8 code point that is not a control character or space.
bool is_single_character(std::string_view key) {
    if (key.empty()) return false;
    auto lead = static_cast<unsigned char>(key[0]);
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || key.size() != len) return false;
    for (std::size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(key[i]) >> 6) != 0x2) return false;
    return len > 1 || (lead > 0x20 && lead < 0x7F);
}

// "cmd" is the platform key (the Windows logo key, Super here) and
// "secondary" the platform's shortcut modifier (Control). The workspace
// writes its defaults with "cmd-" and translates them to ctrl forms before
// they reach the keymap; the text field's "cmd-left" is the platform key.
bool take_modifier(std::string_view name, Modifiers& m) {
    if (name == "ctrl" || name == "secondary") m.control = true;
    else if (name == "alt") m.alt = true;
    else if (name == "shift") m.shift = true;
    else if (name == "fn") m.function = true;
    else if (name == "win" || name == "cmd") m.platform = true;
    else return false;
    return true;
}

std::string key_label(std::string_view key) {
    if (key == "escape") return "Esc";
    if (key == "pageup") return "Page Up";
    if (key == "pagedown") return "Page Down";
    if (key == "backspace") return "Backspace";
    std::string out(key);
    if (!out.empty() && static_cast<unsigned char>(out[0]) < 0x80)
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace

bool is_named_key(std::string_view key) {
    for (auto k : kNamedKeys)
        if (k == key) return true;
    return is_function_key(key);
}

std::optional<Keystroke> Keystroke::parse(std::string_view text) {
    Keystroke k;
    // Each "name-" with something after it is a modifier; the rest is the
    // key, so "ctrl--" is ctrl with the key "-".
    while (true) {
        auto dash = text.find('-');
        if (dash == std::string_view::npos || dash == 0 || dash + 1 >= text.size()) break;
        if (!take_modifier(text.substr(0, dash), k.modifiers)) return std::nullopt;
        text.remove_prefix(dash + 1);
    }
    std::string key(text);
    if (key.size() == 1) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    if (!is_named_key(key) && !is_single_character(key)) return std::nullopt;
    k.key = std::move(key);
    return k;
}

std::string Keystroke::text() const {
    std::string out;
    if (modifiers.function) out += "fn-";
    if (modifiers.control) out += "ctrl-";
    if (modifiers.alt) out += "alt-";
    if (modifiers.platform) out += "win-";
    if (modifiers.shift) out += "shift-";
    return out + key;
}

std::string Keystroke::label() const {
    std::string out;
    if (modifiers.function) out += "Fn+";
    if (modifiers.control) out += "Ctrl+";
    if (modifiers.alt) out += "Alt+";
    if (modifiers.platform) out += "Win+";
    if (modifiers.shift) out += "Shift+";
    return out + key_label(key);
}

bool Keystroke::matches(const Keystroke& pressed) const {
    if (*this == pressed) return true;
    auto base = unshifted(pressed.key);
    if (!base || !pressed.modifiers.shift) return false;
    Modifiers without_shift = pressed.modifiers;
    without_shift.shift = false;
    // "ctrl-}": the binding names the symbol; shift is implied by it.
    if (key == pressed.key && modifiers == without_shift) return true;
    // "ctrl-shift-]": the binding names the key under the symbol.
    return key.size() == 1 && key[0] == *base && modifiers == pressed.modifiers;
}

}  // namespace kelmo::gui
