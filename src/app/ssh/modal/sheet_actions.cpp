/*
 * Pairs the sheet keys with their actions and installs both in an app at most once.
 */
#include "app/ssh/modal/sheet_actions.h"

#include "gui/action.h"
#include "gui/app.h"
#include "gui/dispatch.h"

namespace kelmo::app::ssh_sheet {

std::vector<gui::KeyBinding> sheet_key_bindings() {
    std::vector<gui::KeyBinding> bindings;
    // A binding that make does not return is left out, and the other is still added.
    if (auto b = gui::KeyBinding::make("enter", SheetConfirm{}, kKeyContext)) bindings.push_back(std::move(*b));
    if (auto b = gui::KeyBinding::make("escape", SheetCancel{}, kKeyContext)) bindings.push_back(std::move(*b));
    return bindings;
}

void register_sheet_bindings(gui::App& app) {
    // One existing SheetConfirm binding is taken to mean that the whole set is present.
    if (!gui::keymap(app).bindings_for(SheetConfirm::name).empty()) return;
    gui::action_registry(app).add<SheetConfirm>();
    gui::action_registry(app).add<SheetCancel>();
    gui::keymap(app).add(sheet_key_bindings());
}

}  // namespace kelmo::app::ssh_sheet
