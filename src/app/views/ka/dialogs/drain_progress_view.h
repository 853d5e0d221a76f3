#pragma once
// The Draining dialog: the followed drain's title, subtitle, bar and one
// row per pod, read from the window's drain progress every frame.
#include "app/views/ka/dialogs/action_modal_view.h"
#include "ui/theme.h"

namespace kelmo::app {

void draining_dialog(ActionModalContent& c, Workspace& ws, gui::Window& window, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
