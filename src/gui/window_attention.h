#pragma once
// Drawing the owner's eye to a window the desktop may refuse to bring to the
// front (focus-stealing prevention): its taskbar entry is marked until the
// window is next activated.
#include "core/result.h"
#include "gui/app.h"

namespace kelmo::gui {

// Marks the window as wanting attention unless it is already active; nothing
// happens in headless mode. "window not found" when it is gone.
Status request_window_attention(App& app, WindowId id);

}  // namespace kelmo::gui
