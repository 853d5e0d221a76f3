#pragma once
// A k9s shortCut text ("Shift-K", "Ctrl-D") as a key binding: parsed, tested
// against a key press and written as a menu label.
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::app {

struct Shortcut {
    std::string key;  // the framework's key name: "enter", "pageup", "k", "1"
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool platform = false;

    // None for a blank text or an unknown modifier.
    static std::optional<Shortcut> parse(std::string_view text);
    // Modifier glyphs (control, option, shift, command) and the key.
    std::string label() const;
    bool matches(std::string_view pressed_key, bool ctrl, bool shift, bool alt, bool platform) const;

    bool operator==(const Shortcut&) const = default;
};

}  // namespace kelmo::app
