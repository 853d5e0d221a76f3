#pragma once
// The program's one settings value. Every window reads and changes the same
// record, so a save from one window never writes back another window's stale
// copy of a value changed elsewhere.
#include <memory>

#include "app/records/app_settings.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::app {

struct SharedSettings {
    std::shared_ptr<AppSettings> value;
};

// The app's settings, loaded from app-prefs.json the first time they are asked for.
std::shared_ptr<AppSettings> shared_settings(gui::App& app);

}  // namespace kelmo::app
