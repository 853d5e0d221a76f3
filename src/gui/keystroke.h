#pragma once
// One key press as bindings write it ("ctrl-shift-k", "ctrl-`", "ctrl--",
// "escape") and as key events arrive. Modifier names: "ctrl", "alt",
// "shift", "fn", "win"; "cmd" is the platform key (as "win") and
// "secondary" the shortcut modifier (ctrl on this platform).
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::gui {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;  // the Windows / super key ("win")
    bool function = false;  // "fn"
    bool any() const { return control || alt || shift || platform || function; }
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Keystroke {
    Modifiers modifiers;
    // Lower-case key name: "k", "-", "`", "}", "enter", "f5", "pageup".
    std::string key;

    // Unparsable text (unknown modifier or key, nothing after a modifier)
    // gives nullopt; callers ignore such bindings.
    static std::optional<Keystroke> parse(std::string_view text);

    // Canonical text, modifiers in the order fn, ctrl, alt, win, shift.
    std::string text() const;
    // "Ctrl+Shift+K", "Ctrl+`", "Esc", "Page Up".
    std::string label() const;

    // Whether a key event `pressed` triggers this binding keystroke. A
    // shifted symbol arrives as the symbol with shift held ("}" + shift on
    // ctrl-shift-]), so "ctrl-}" and "ctrl-shift-]" both match it.
    bool matches(const Keystroke& pressed) const;

    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// Named keys that key events and bindings use besides single characters.
bool is_named_key(std::string_view key);

}  // namespace kelmo::gui
