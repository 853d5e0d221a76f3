/*
 * Makes the text field's commands known to the app and binds their default keys in the field's own
 * key context. The bindings go to the keymap in two batches, sixteen for editing and focus, then
 * four for selecting all and the clipboard.
 */
#include "ui/input/input_actions.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "gui/dispatch.h"

namespace kelmo::ui::input {

namespace {

// The comma fold calls add once per type, in the order listed.
template <class... A>
void add_actions(gui::ActionRegistry& registry) {
    (registry.add<A>(), ...);
}

}  // namespace

void register_input_actions(gui::App& app) {
    add_actions<Backspace, Delete, Left, Right, SelectLeft, SelectRight, SelectAll, Home, End, Paste, Cut, Copy,
                Submit, ClearInput, InsertNewline, FocusNext, FocusPrev>(gui::action_registry(app));
}

void register_input_key_bindings(gui::App& app) {
    // Start-up calls register_input_actions itself as well, so the registry gets the same types
    // more than once and must accept repeats.
    register_input_actions(app);
    const std::pair<std::string_view, gui::AnyAction> editing[] = {
        {"backspace", Backspace{}}, {"delete", Delete{}},     {"left", Left{}},
        {"right", Right{}},         {"shift-left", SelectLeft{}}, {"shift-right", SelectRight{}},
        {"shift-insert", Paste{}},  {"home", Home{}},         {"end", End{}},
        {"cmd-left", Home{}},       {"cmd-right", End{}},     {"enter", Submit{}},
        {"shift-enter", InsertNewline{}}, {"escape", ClearInput{}},
        {"tab", FocusNext{}},       {"shift-tab", FocusPrev{}},
    };
    std::vector<gui::KeyBinding> first;
    for (const auto& [keys, action] : editing) {
        // Constant texts: they always parse.
        if (auto b = gui::KeyBinding::make(keys, action, input_key_context)) first.push_back(std::move(*b));
    }
    gui::keymap(app).add(std::move(first));

    // Parsed once and shared by the four bindings below, which are put together by hand from a
    // parsed keystroke; a context that does not parse stops the program.
    const auto predicate = gui::KeyContextPredicate::parse(input_key_context);
    if (!predicate) std::abort();
    const std::pair<std::string_view, gui::AnyAction> clipboard[] = {
        {"secondary-a", SelectAll{}},
        {"secondary-v", Paste{}},
        {"secondary-c", Copy{}},
        {"secondary-x", Cut{}},
    };
    std::vector<gui::KeyBinding> second;
    for (const auto& [keys, action] : clipboard) {
        // Keys that do not parse are left out, and the others are still bound.
        if (auto k = gui::Keystroke::parse(keys))
            second.push_back(gui::KeyBinding{*k, action, predicate, std::string(input_key_context)});
    }
    gui::keymap(app).add(std::move(second));
}

}  // namespace kelmo::ui::input
