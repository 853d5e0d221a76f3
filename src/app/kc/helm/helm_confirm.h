#pragma once
// What the workspace confirmation card says for the Helm forms
// (app/records/helm_confirm_forms.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/helm_confirm_forms.h"
#include "kube/helm_revision.h"

namespace kelmo::app {

struct HelmConfirmText {
    std::string title;
    std::string detail;
    std::string label;  // "Roll back" / "Uninstall"
    bool runnable = false;  // no hooks, or helm is there to run them
};

// Recomputed every frame from the held history (newest first), which may
// have been reloaded since the confirmation was raised.
HelmConfirmText helm_confirm_text(const HelmRollbackConfirm& c, const std::vector<kube::HelmRevision>& history,
                                  bool helm_found);
HelmConfirmText helm_confirm_text(const HelmUninstallConfirm& c, const std::vector<kube::HelmRevision>& history,
                                  bool helm_found);

std::optional<std::string> rollback_hooks(const nlohmann::ordered_json& record);
std::optional<std::string> delete_hooks(const nlohmann::ordered_json& record);

}  // namespace kelmo::app
