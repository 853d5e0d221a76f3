#pragma once
// Key events as elements receive them, and their translation from Qt.
#include <optional>
#include <string>

#include "gui/keystroke.h"

class QKeyEvent;

namespace kelmo::gui {

struct KeyDownEvent {
    Keystroke keystroke;
    // What the key types ("K" for shift-k), empty for keys that type nothing
    // or while ctrl / alt / win are held.
    std::string text;
    bool is_held = false;  // auto-repeat
};

struct KeyUpEvent {
    Keystroke keystroke;
};

// The keystroke of a Qt key code with modifiers; nullopt for keys we have
// no name for. Modifier keys alone come out as "control", "alt", "shift",
// "platform" and "function" (a shortcut recorder ignores them). AltGr
// (Qt's group switch) is not ctrl+alt: those two are dropped with it.
std::optional<Keystroke> keystroke_from_qt(int key, int modifiers, const std::string& text);
std::optional<KeyDownEvent> key_down_from_qt(const QKeyEvent& e);
std::optional<KeyUpEvent> key_up_from_qt(const QKeyEvent& e);

// What a press of `keystroke` types, as the harness simulates it: its
// character (upper case with shift) when no ctrl, alt or win is held,
// " " for "space", else nothing.
std::string typed_text(const Keystroke& keystroke);

}  // namespace kelmo::gui
