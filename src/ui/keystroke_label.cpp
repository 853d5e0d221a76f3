/*
 * Turns a key binding into the text shown to the user: the parsed modifiers come first in a fixed
 * order, then the key's display name, joined by plus signs.
 */
#include "ui/keystroke_label.h"

#include <QString>

#include "gui/keystroke.h"

namespace kelmo::ui {

namespace {

std::string key_name(const std::string& key) {
    if (key == "escape") return "Esc";
    if (key == "pageup") return "PgUp";
    if (key == "pagedown") return "PgDn";
    // Has to come before the code below, which reads the first character.
    if (key.empty()) return {};
    if (key.size() == 1) {
        const char c = key[0];
        return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // The first character by the full Unicode mapping (it may become several).
    const QString text = QString::fromStdString(key);
    // A character outside the 16-bit range takes two QString units, and upper-casing half of a
    // pair would leave it unchanged.
    const int first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return (text.left(first).toUpper() + text.mid(first)).toStdString();
}

}  // namespace

std::string keystroke_label(std::string_view keystroke) {
    auto parsed = gui::Keystroke::parse(keystroke);
    if (!parsed) return std::string(keystroke);
    std::string out;
    auto add = [&out](const std::string& part) {
        if (!out.empty()) out += '+';
        out += part;
    };
    const auto& m = parsed->modifiers;
    // Either modifier gives the same single "Ctrl", even when both are held.
    if (m.control || m.platform) add("Ctrl");
    if (m.alt) add("Alt");
    if (m.shift) add("Shift");
    add(key_name(parsed->key));
    return out;
}

}  // namespace kelmo::ui
