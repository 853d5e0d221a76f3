#pragma once
// The Kubernetes sidebar: per-frame section states (chevrons, bodies, the
// pill behind the current view) and the section blocks drawn from them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.h"
#include "gui/div.h"
#include "kube/resource_kind.h"

namespace kelmo::gui {
class Window;
class App;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

struct SidebarPill {
    float offset = 0;  // px from the body's top
    float opacity = 0;
};

struct SidebarSectionState {
    float chevron = 0;
    float body = 0;
    bool expanded = false;
    std::uint8_t section = 0;
    std::optional<SidebarPill> pill;
};

// The eight states in section order; samples the sections' tweens.
std::vector<SidebarSectionState> sidebar_section_states(const Workspace& ws, gui::Window& window);

struct SidebarDrawing {
    gui::Hsla raised, text, muted, hover, warning;
    gui::Hsla skeleton;  // the placeholders' colour
    float pulse = 1;  // the placeholders' opacity while loading
};

// One section: its header and, while expanded, its rows over the pill.
gui::Div sidebar_section_view(const SidebarSectionState& state, Workspace& ws, gui::Window& window,
                              gui::Context<Workspace>& cx, const SidebarDrawing& d);

// What a navigation row counts; none where the row shows no count.
std::optional<std::uint64_t> sidebar_count(const Workspace& ws, kube::ResourceKind kind);
// The pulsing placeholder instead of the count, while the kind's list has not arrived.
bool sidebar_count_loading(const Workspace& ws, kube::ResourceKind kind);

}  // namespace kelmo::app
