#pragma once
// Workspace actions handled outside any one view.
#include <string_view>

namespace kelmo::app {

struct QuitAction {
    static constexpr std::string_view name = "kelmo_workspace::Quit";
};

}  // namespace kelmo::app
