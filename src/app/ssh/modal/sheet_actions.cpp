#include "app/ssh/modal/sheet_actions.h"

#include "gui/action.h"
#include "gui/app.h"
#include "gui/dispatch.h"
#include "gui/keymap.h"

namespace kelmo::app::ssh_sheet {

namespace {
struct SheetBindingsRegistered {};
}  // namespace

void register_sheet_bindings(gui::App& app) {
    if (app.has_global<SheetBindingsRegistered>()) return;
    app.set_global(SheetBindingsRegistered{});
    gui::action_registry(app).add<SheetConfirm>();
    gui::action_registry(app).add<SheetCancel>();
    std::vector<gui::KeyBinding> bindings;
    if (auto b = gui::KeyBinding::make("enter", SheetConfirm{}, kKeyContext)) bindings.push_back(std::move(*b));
    if (auto b = gui::KeyBinding::make("escape", SheetCancel{}, kKeyContext)) bindings.push_back(std::move(*b));
    gui::keymap(app).add(std::move(bindings));
}

}  // namespace kelmo::app::ssh_sheet
