/*
 * Keeps the settings in an app global, so loading runs once and later calls share one pointer.
 */
#include "app/settings/shared_settings.h"

#include "gui/app.h"

namespace kelmo::app {

std::shared_ptr<AppSettings> shared_settings(gui::App& app) {
    if (!app.has_global<SharedSettings>())
        app.set_global(SharedSettings{std::make_shared<AppSettings>(AppSettings::load())});
    return app.global<SharedSettings>().value;
}

}  // namespace kelmo::app
