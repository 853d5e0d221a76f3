#pragma once
// The Release tab: Values, Manifest and Notes of the newest stored revision
// and the History of every stored revision.
#include <string>
#include <string_view>
#include <vector>

#include "app/kc/helm/helm_state.h"
#include "app/workspace/workspace.h"
#include "gui/div.h"

namespace kelmo::app {

// The first `max` lines; a line feed ends a line (a carriage return before it
// is dropped) and a final line feed starts none.
std::vector<std::string> take_lines(std::string_view text, std::size_t max);
// The text a section shows of the newest record (none for History).
std::string helm_section_text(const nlohmann::ordered_json& record, HelmSection section, bool all_values);

gui::AnyElement render_helm_release(Workspace& ws, const kube::ResourceRow& row, gui::Window& window, WorkspaceCx& cx);

}  // namespace kelmo::app
