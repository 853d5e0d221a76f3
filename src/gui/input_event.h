#pragma once
// Key events as elements receive them, and their translation from Qt.
#include <optional>
#include <string>
#include <variant>

#include "gui/geometry.h"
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

enum class MouseButton { Left, Right, Middle };

// Positions are in window coordinates (logical px).
struct MouseDownEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;  // 2 for a double click, from the platform's timing
};

struct MouseUpEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
};

struct MouseMoveEvent {
    Point position;
    std::optional<MouseButton> pressed_button;  // held while moving (drags)
    Modifiers modifiers;
};

struct ScrollWheelEvent {
    Point position;
    // Positive y scrolls towards the top (Qt's sign). Lines are turned into
    // pixels by the receiver (line_height).
    Point delta;
    bool precise = true;  // pixels; false: lines
    Modifiers modifiers;
    Point pixel_delta(float line_height) const { return precise ? delta : delta * line_height; }
};

// Down then up on the same element; keyboard activation counts 1.
struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
    int click_count() const { return down.click_count; }
};

using MouseEvent = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, ScrollWheelEvent>;
Point position_of(const MouseEvent& e);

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
