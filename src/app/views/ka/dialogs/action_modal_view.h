#pragma once
// What one action dialog shows inside the modal card: title, subtitle, body
// and buttons, built anew every frame from the workspace.
#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/widgets/ssh_button.h"
#include "app/workspace/action_modal.h"
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

struct ActionModalContent {
    enum class Primary : std::uint8_t { Disabled = 0, Enabled = 1, None = 2 };
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<gui::AnyElement> body;
    std::string primary_label;
    SshButtonVariant primary_variant = SshButtonVariant::Primary;
    Primary primary = Primary::None;
    std::string cancel_label = "Cancel";
    float width = 420;
    bool busy = false;
    bool footer = true;
};

// The open (or closing) dialog's content; changes nothing.
ActionModalContent render_action_modal(Workspace& ws, const ActionModal& modal, gui::Window& window,
                                       gui::Context<Workspace>& cx);

// The delete dialog's title and subtitle for its targets.
std::string delete_dialog_title(const dialog::Delete& d);
std::string delete_dialog_subtitle(const dialog::Delete& d, const std::vector<kube::ResourceRow>& pods);

}  // namespace kelmo::app
