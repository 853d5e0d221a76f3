#pragma once
// Enter and Escape of the SSH sheets, bound in key context "SshSheet".
#include <string_view>

namespace kelmo::gui {
class App;
}

namespace kelmo::app::ssh_sheet {

struct SheetConfirm {
    static constexpr std::string_view name = "ssh_sheet::SheetConfirm";
};
struct SheetCancel {
    static constexpr std::string_view name = "ssh_sheet::SheetCancel";
};

inline constexpr std::string_view kKeyContext = "SshSheet";

// Registers both actions and binds "enter" and "escape"; once per app.
void register_sheet_bindings(gui::App& app);

}  // namespace kelmo::app::ssh_sheet
