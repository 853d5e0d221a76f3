#pragma once
// The host editor's choosing controls: the item dropdown fields, the three
// tile strips of the host's look, and the card and switch row of the form.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/host_icon_name.h"
#include "app/ssh/modal/dropdown_kind.h"
#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class SshWorkspace;
struct HostDraft;

extern const std::array<std::string_view, 8> kHostColorChoices;
// The plain icons of the editor, in its order.
extern const std::array<std::string_view, 14> kHostIconChoices;

gui::AnyElement host_editor_dropdown(SshWorkspace& ws, SshDropdownKind kind, std::string_view icon, std::string value,
                                     bool empty, std::vector<gui::AnyElement> rows, gui::Window& window,
                                     gui::Context<SshWorkspace>& cx);
// The menu rows of one picker; `set` writes the choice into the open draft.
std::vector<gui::AnyElement> host_picker_rows(SshWorkspace& ws, SshDropdownKind kind,
                                              const std::optional<vault::Uuid>& current,
                                              const std::optional<vault::Uuid>& leave_out,
                                              std::function<void(HostDraft&, std::optional<vault::Uuid>)> set,
                                              gui::Context<SshWorkspace>& cx);

// What a tile shows and sets: the draft's icon and colour after a click.
struct HostLookChange {
    std::optional<std::optional<std::string>> icon, color;
};
struct HostLookColors {
    gui::Hsla primary, secondary;
    std::optional<gui::Hsla> draft_color;
};
gui::Div host_preset_tile(const HostMark& preset, const std::optional<std::string>& icon,
                          const std::optional<std::string>& color, const HostLookColors& colors);
gui::Div host_icon_tile(std::string_view name, bool automatic, const std::optional<std::string>& icon,
                        const HostLookColors& colors);
gui::Div host_color_swatch(std::string_view color, const std::optional<std::string>& current);

gui::Div editor_card(gui::Hsla background, std::vector<gui::AnyElement> children);
gui::Div editor_toggle_row(std::string label, gui::ElementId switch_id, bool on, gui::Window& window,
                           const ui::KelmoTheme& theme);

}  // namespace kelmo::app
