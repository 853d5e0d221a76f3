#pragma once
// The SSH pages' pill button: one fill per variant, dimmed when disabled.
// The caller attaches the click to the returned element.
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

enum class SshButtonVariant : std::uint8_t { Primary = 0, Positive, Danger, Secondary, Warning };

// An empty `icon` draws none.
gui::Div ssh_button(gui::ElementId id, std::string label, std::string_view icon, SshButtonVariant variant,
                    bool enabled, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
