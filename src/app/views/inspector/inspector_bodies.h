#pragma once
// The text bodies of the inspector: Describe, Events and Instances.
#include "app/workspace/inspector_state.h"
#include "gui/div.h"
#include "gui/element.h"
#include "kube/resource_row.h"
#include "ui/theme.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

gui::AnyElement render_describe_tab(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                    gui::Context<Workspace>& cx);
gui::AnyElement render_events_tab(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                  gui::Context<Workspace>& cx);
gui::AnyElement render_instances_tab(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                     gui::Context<Workspace>& cx);

gui::Div event_card(const kube::ResourceRow& event, std::size_t index, const ui::KelmoTheme& theme,
                    const kube::ResourceRow& selected);
gui::Div crd_instance_card(const CrdInstance& instance, std::size_t index, const ui::KelmoTheme& theme);
gui::Div instance_skeleton_card(std::size_t index, const ui::KelmoTheme& theme, gui::Hsla bar, gui::Hsla line);
// 120 + 60 × the width table's entry i mod 9.
float instance_skeleton_header_width(std::size_t index);

}  // namespace kelmo::app
