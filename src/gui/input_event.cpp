/*
 * Turns Qt key events into keystrokes and typed text. Key-down and key-up both go through
 * keystroke_from_qt, which names the key and maps the modifier bits, so a press and its release
 * get the same key name; a key without a name yields no event. typed_text derives text from a
 * keystroke alone, with no Qt event at hand.
 */
#include "gui/input_event.h"

#include <QtGui/QKeyEvent>
#include <cctype>

namespace kelmo::gui {

namespace {

std::optional<std::string> qt_key_name(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return "enter";
        case Qt::Key_Escape: return "escape";
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return "tab";
        case Qt::Key_Backspace: return "backspace";
        case Qt::Key_Delete: return "delete";
        case Qt::Key_Insert: return "insert";
        case Qt::Key_Space: return "space";
        case Qt::Key_Up: return "up";
        case Qt::Key_Down: return "down";
        case Qt::Key_Left: return "left";
        case Qt::Key_Right: return "right";
        case Qt::Key_PageUp: return "pageup";
        case Qt::Key_PageDown: return "pagedown";
        case Qt::Key_Home: return "home";
        case Qt::Key_End: return "end";
        case Qt::Key_Menu: return "menu";
        case Qt::Key_Control: return "control";
        case Qt::Key_Alt:
        case Qt::Key_AltGr: return "alt";
        case Qt::Key_Shift: return "shift";
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R: return "platform";
        default: break;
    }
    // Qt numbers the function keys consecutively: Key_F5 is Key_F1 + 4, which gives "f5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
    // Printable keys: Qt's code is the upper-case Latin-1 / Unicode point.
    if (key > 0x20 && key < 0x7F) {
        return std::string(1, static_cast<char>(std::tolower(key)));
    }
    // The name is UTF-8 here: 0xC4 becomes "ä". Qt's special keys start at 0x01000000, above this
    // range, so those not listed in the switch end in nullopt.
    if (key >= 0xA0 && key <= 0x10FFFF) {
        char32_t cp = static_cast<char32_t>(key);
        return QString::fromUcs4(&cp, 1).toLower().toStdString();
    }
    return std::nullopt;
}

// Looks at the first byte only. Control characters, such as the "\r" of the enter key, don't count
// as text, while the lead byte of a multi-byte UTF-8 character is above 0x7F and passes.
bool types_text(const std::string& text) {
    if (text.empty()) return false;
    auto c = static_cast<unsigned char>(text[0]);
    return c >= 0x20 && c != 0x7F;
}

}  // namespace

std::optional<Keystroke> keystroke_from_qt(int key, int modifiers, const std::string& text) {
    (void)text;
    auto name = qt_key_name(key);
    if (!name) return std::nullopt;
    Keystroke k;
    k.key = std::move(*name);
    k.modifiers.control = (modifiers & Qt::ControlModifier) != 0;
    k.modifiers.alt = (modifiers & Qt::AltModifier) != 0;
    // Qt reports shift-tab as Key_Backtab, which is also named "tab"; setting shift keeps it apart
    // from a plain tab.
    k.modifiers.shift = (modifiers & Qt::ShiftModifier) != 0 || key == Qt::Key_Backtab;
    k.modifiers.platform = (modifiers & Qt::MetaModifier) != 0;
    // With control or alt left set, key_down_from_qt would treat an AltGr character as a command
    // and leave its text empty.
    if (modifiers & Qt::GroupSwitchModifier) {
        k.modifiers.control = false;
        k.modifiers.alt = false;
    }
    return k;
}

std::optional<KeyDownEvent> key_down_from_qt(const QKeyEvent& e) {
    std::string text = e.text().toStdString();
    auto k = keystroke_from_qt(e.key(), static_cast<int>(e.modifiers()), text);
    if (!k) return std::nullopt;
    KeyDownEvent out{std::move(*k), {}, e.isAutoRepeat()};
    bool command = out.keystroke.modifiers.control || out.keystroke.modifiers.alt || out.keystroke.modifiers.platform;
    if (!command && types_text(text)) out.text = std::move(text);
    return out;
}

std::optional<KeyUpEvent> key_up_from_qt(const QKeyEvent& e) {
    auto k = keystroke_from_qt(e.key(), static_cast<int>(e.modifiers()), e.text().toStdString());
    if (!k) return std::nullopt;
    return KeyUpEvent{std::move(*k)};
}

Point position_of(const MouseEvent& e) {
    return std::visit([](const auto& ev) { return ev.position; }, e);
}

std::string typed_text(const Keystroke& keystroke) {
    const Modifiers& m = keystroke.modifiers;
    if (m.control || m.alt || m.platform) return {};
    if (keystroke.key == "space") return " ";
    if (is_named_key(keystroke.key)) return {};
    QString s = QString::fromStdString(keystroke.key);
    // Shift only changes case, as no keyboard layout is consulted: "k" gives "K", but "1" stays
    // "1".
    return (m.shift ? s.toUpper() : s).toStdString();
}

}  // namespace kelmo::gui
