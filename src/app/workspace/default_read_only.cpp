#include "app/workspace/default_read_only.h"

#include "app/workspace/workspace.h"
#include "gui/app.h"
#include "gui/context.h"

namespace kelmo::app {

void use_default_read_only(Workspace& ws, gui::Context<Workspace>& cx) {
    const std::string c = ws.current_context_name();
    gui::App& app = cx;
    app.update_global<ReadOnlySwitches>([&](ReadOnlySwitches& s, gui::App&) {
        // An entry equal to the default is not kept: this removes it.
        s.prefs.set_context(c, s.prefs.default_on);
        s.prefs.save();
    });
    const bool now = ws.is_read_only(app, c);
    if (now) {
        ws.drop_changes_for_read_only();
        // Closed at once, without the exit animation.
        if (ws.action_dialogs.action_modal) {
            ws.action_dialogs.action_modal.reset();
            ws.action_dialogs.closing_action_modal.reset();
            ++ws.action_dialogs.action_modal_generation;
            ws.action_dialogs.dialog_busy = false;
        }
    }
    ws.show_toast(cx, c + (now ? " is read-only" : " can be changed"));
}

}  // namespace kelmo::app
