#pragma once
// The small pieces the inspector's bodies repeat: section titles, metadata
// rows, data entry cards, label chips, condition pills, the tab button and
// the usage meter row. Each is built every frame from its inputs.
#include <string>
#include <string_view>

#include "app/workspace/inspector_state.h"
#include "gui/div.h"
#include "kube/resource_row.h"
#include "ui/theme.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;
using WorkspaceCx = gui::Context<Workspace>;

// A length of `px` pixels at 16 px to the rem.
gui::DefiniteLength ipx(float px);
// The selection colour of the inspector's texts: the accent at 28 % of its alpha.
gui::Hsla inspector_selection(const ui::KelmoTheme& theme);

// Twenty bullets, shown for a masked Secret value.
inline constexpr std::string_view kMaskedValue =
    "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
    "\u2022";

// The rounded strip of buttons above a text tab (YAML, Describe), buttons at its end.
gui::Div inspector_text_toolbar(const ui::KelmoTheme& theme);
gui::Div inspector_section_title(std::string title, const ui::KelmoTheme& theme);
gui::Div metadata_row(const std::string& label, std::string value, const ui::KelmoTheme& theme);
gui::Div data_entry_card(const std::pair<std::string, std::string>& entry, std::size_t index,
                         const kube::ResourceRow& row, bool revealed, const ui::KelmoTheme& theme, WorkspaceCx& cx);
gui::Div label_chip(const std::pair<std::string, std::string>& label, std::size_t index, const kube::ResourceRow& row,
                    const ui::KelmoTheme& theme);

// Pressure, …Error and …Warning types count "True" as unhealthy.
bool condition_type_inverted(std::string_view type);
gui::Hsla condition_dot(const kube::ConditionInfo& condition, const ui::KelmoTheme& theme);
gui::Div condition_pill(const kube::ConditionInfo& condition, const ui::KelmoTheme& theme);

gui::Div inspector_tab_button(const InspectorTabSpec& spec, InspectorTab current, const ui::KelmoTheme& theme,
                              WorkspaceCx& cx);

// "0m", "250m", "2.00 cores".
std::string cpu_usage_text(float cores);
// "0 MiB", "512.0 MiB", "3.25 GiB".
std::string size_usage_text(float gib);
// 0, or the share of the bar within 3 %..100 %.
float meter_fill_fraction(float percent);

struct MeterColors {
    gui::Hsla value, label, track, high;
};
gui::Div usage_meter_row(const MeterColors& colors, std::string label, std::string value, float percent,
                         gui::Hsla normal);

// A small bordered text button (colours 12 and 5).
gui::Div outline_button(gui::ElementId id, std::string label, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
