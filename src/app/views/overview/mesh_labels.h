#pragma once
// How the mesh names itself: the labels of its contexts, the figures the
// overview header shows, and the overlapping context icons.
#include <cstddef>
#include <string>
#include <vector>

#include "app/views/overview/overview_figures.h"
#include "gui/element.h"

namespace kelmo::app {

class Workspace;

// The display labels of the indices that name a context, in index order.
std::vector<std::string> mesh_context_labels(const Workspace& ws, const std::vector<std::size_t>& indices);
// Selected contexts, those loaded without an error, and whether any failed.
MeshFigures mesh_figures(const Workspace& ws);
// A context's icon from its look and its detected provider; a stale index
// gives an empty square.
gui::AnyElement render_context_icon(const Workspace& ws, std::size_t index, float size, const ui::KelmoTheme& theme);
// The current context's icon with the mesh off; else up to three ringed,
// overlapping icons and a "+n" counter from four contexts on.
gui::AnyElement render_mesh_badges(const Workspace& ws, const ui::KelmoTheme& theme, float size, gui::Hsla ring);

}  // namespace kelmo::app
