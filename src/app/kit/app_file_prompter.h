#pragma once
// The file dialogs of the whole app (settings pages, the logs panel's save):
// one prompter per app; tests put a fake one in.
#include <memory>

namespace kelmo::platform {
class FilePrompter;
}
namespace kelmo::gui {
class App;
}

namespace kelmo::app {

struct AppFilePrompter {
    std::shared_ptr<platform::FilePrompter> prompter;
};

// The app's prompter; the desktop one unless a test set another.
platform::FilePrompter& app_file_prompter(gui::App& app);

}  // namespace kelmo::app
