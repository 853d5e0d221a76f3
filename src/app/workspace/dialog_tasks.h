#pragma once
// The background work of the delete and set-image dialogs, and the
// foreground handlers that report their outcomes. The tasks copy what they
// need and touch no view.
#include <optional>
#include <string>
#include <vector>

#include "app/workspace/action_modal.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// One target's DELETE; an empty name is refused (never the collection).
core::Task<Status> delete_target(std::string context, ActionTarget target, bool force, dialog::Cascade cascade,
                                 bool demo);
// Every target at once; one outcome per target, in their order.
core::Task<std::vector<Status>> bulk_delete_task(std::string context, std::vector<ActionTarget> targets, bool force,
                                                 dialog::Cascade cascade, bool demo);

struct SetImageRequest {
    SetImageRequest(kube::ResourceKind kind, std::string ns, std::string name, std::string container, bool init,
                    std::string image)
        : kind(kind), ns(std::move(ns)), name(std::move(name)), container(std::move(container)), init(init),
          image(std::move(image)) {}
    kube::ResourceKind kind;
    std::string ns, name, container;
    bool init = false;
    std::string image;  // as typed
};
core::Task<Status> set_image_task(std::string context, SetImageRequest request, bool demo);

// The toast title of a finished delete.
std::string delete_outcome_title(const std::vector<ActionTarget>& targets, const std::vector<Status>& outcomes, bool kill);

// Reports a delete's outcome. `selected_name` is the name of the row the
// inspector showed when the delete started: a single delete of that name
// clears the selection and ends its exec session.
void finish_delete(Workspace& ws, gui::Context<Workspace>& cx, const std::vector<ActionTarget>& targets,
                   const std::optional<std::string>& selected_name, const std::vector<Status>& outcomes);
// Ends a set-image request. Its failure is the error line of the dialog that
// asked, while that dialog is still the open one (`generation`); its success
// closes the open dialog, whichever it is by then, shows its toast and
// reloads the snapshot.
void finish_set_image(Workspace& ws, gui::Context<Workspace>& cx, std::uint64_t generation, const std::string& name,
                      const std::string& image, const Status& outcome);

}  // namespace kelmo::app
