/*
 * Keeps one file prompter as an app global, created on first request; one set earlier is returned
 * and never replaced.
 */
#include "app/kit/app_file_prompter.h"

#include "gui/app.h"
#include "platform/file_prompt.h"

namespace kelmo::app {

platform::FilePrompter& app_file_prompter(gui::App& app) {
    if (!app.has_global<AppFilePrompter>())
        app.set_global(AppFilePrompter{std::shared_ptr<platform::FilePrompter>(platform::desktop_file_prompter())});
    return *app.global<AppFilePrompter>().prompter;
}

}  // namespace kelmo::app
