/*
 * Builds the Enter and Escape bindings of the SSH sheets, leaving out one that can't be made so
 * that the other still works.
 */
#include "app/workspace/sheet_actions.h"

#include "gui/action.h"

namespace kelmo::app::ssh_sheet {

std::vector<gui::KeyBinding> sheet_key_bindings() {
    std::vector<gui::KeyBinding> bindings;
    if (auto b = gui::KeyBinding::make("enter", SheetConfirm{}, kKeyContext)) bindings.push_back(std::move(*b));
    if (auto b = gui::KeyBinding::make("escape", SheetCancel{}, kKeyContext)) bindings.push_back(std::move(*b));
    return bindings;
}

}  // namespace kelmo::app::ssh_sheet
