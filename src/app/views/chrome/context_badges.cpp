// The context picker's picture: the current context's icon, or the mesh's
// overlapping badges.
#include "app/views/overview/mesh_labels.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "ui/theme.h"

namespace kelmo::app {

gui::AnyElement Workspace::render_context_badges(gui::Window&, WorkspaceCx& cx, float size, gui::Hsla outline) {
    return render_mesh_badges(*this, ui::KelmoTheme::global(cx), size, outline);
}

}  // namespace kelmo::app
