/*
 * Turns shortcut text into modifier flags plus a normalized key, then uses that form for matching
 * and for the menu label. parse cuts the text into parts, reads each part before the last as a
 * modifier and the last as the key. matches leaves the comparison to the framework's keystroke
 * type, so the key names stored here must be the framework's lower-case ones.
 */
#include "app/plugins/shortcut.h"

#include <vector>

#include "core/ascii.h"
#include "core/whitespace.h"
#include "gui/keystroke.h"

namespace kelmo::app {
namespace {

// Changes ASCII letters only and ignores the locale; bytes of other characters pass through
// untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A "-" or "+" splits only where it is neither the first character of the
// part being read nor the last of the text, so "Ctrl-+" and "-" keep their key.
std::vector<std::string_view> split_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // For "Ctrl-+" the "-" at index 4 ends "Ctrl" and start becomes 5; the "+" at 5 is then
        // the first of its part and stays as the key.
        if ((c == '-' || c == '+') && i != start && i + 1 != text.size()) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool apply_modifier(Shortcut& s, std::string_view part) {
    const std::string word = lower(part);
    if (word == "ctrl" || word == "control") s.ctrl = true;
    else if (word == "shift") s.shift = true;
    else if (word == "alt" || word == "opt" || word == "option" || word == "meta") s.alt = true;
    else if (word == "cmd" || word == "command" || word == "super" || word == "platform") s.platform = true;
    else return false;
    return true;
}

}  // namespace

std::optional<Shortcut> Shortcut::parse(std::string_view text) {
    text = core::trim_whitespace(text);
    if (text.empty()) return std::nullopt;
    const auto parts = split_parts(text);
    Shortcut s;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (!apply_modifier(s, parts[i])) return std::nullopt;
    const std::string_view key = core::trim_whitespace(parts.back());
    if (key.empty()) return std::nullopt;
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'A' && c <= 'Z') {
            s.key = std::string(1, static_cast<char>(c - 'A' + 'a'));
            // A lone capital implies Shift: "K" becomes shift and "k". After a modifier the case
            // carries no meaning, so "Ctrl-K" equals "Ctrl-k".
            if (parts.size() == 1) s.shift = true;
        } else {
            s.key = std::string(key);
        }
        return s;
    }
    // Longer names are lowered before the alias checks, so "PgUp" and "PGUP" both end as "pageup".
    s.key = lower(key);
    if (s.key == "return") s.key = "enter";
    else if (s.key == "pgup") s.key = "pageup";
    else if (s.key == "pgdn") s.key = "pagedown";
    else if (s.key == "esc") s.key = "escape";
    else if (s.key == "del") s.key = "delete";
    return s;
}

std::string Shortcut::label() const {
    std::string out;
    if (ctrl) out += "\u2303";
    if (alt) out += "\u2325";
    if (shift) out += "\u21E7";
    if (platform) out += "\u2318";
    std::string k = key;
    if (k.size() == 1) {
        if (k[0] >= 'a' && k[0] <= 'z') k[0] = static_cast<char>(k[0] - 'a' + 'A');
    } else if (!k.empty() && k[0] >= 'a' && k[0] <= 'z') {
        k[0] = static_cast<char>(k[0] - 'a' + 'A');
    }
    return out + k;
}

bool Shortcut::matches(std::string_view pressed_key, bool c, bool sh, bool a, bool p) const {
    // The framework's rule: Shift+1 arrives as "!" with shift, and matches both "Shift-1" and "!".
    const gui::Keystroke binding{gui::Modifiers{ctrl, alt, shift, platform, false}, lower(key)};
    // gui::Modifiers takes alt before shift, while this method's parameters have shift first. They
    // are all bools, so a swapped pair would still compile.
    return binding.matches(gui::Keystroke{gui::Modifiers{c, a, sh, p, false}, lower(pressed_key)});
}

}  // namespace kelmo::app
