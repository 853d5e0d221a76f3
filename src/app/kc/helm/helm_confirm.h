#pragma once
// The Helm forms of the workspace confirmation and what the card says for
// them. Each form keeps the context it was raised in: confirming acts there.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kube/helm_revision.h"

namespace kelmo::app {

struct HelmRollbackConfirm {
    std::string ns;  // "default" when the row has none
    std::string release;
    std::optional<std::string> hooks;
    std::int64_t revision = 0;
    std::int64_t next_revision = 0;
    std::string context;
    bool demo = false;
};

struct HelmUninstallConfirm {
    std::string ns;
    std::string release;
    std::optional<std::string> hooks;
    std::string context;
    bool demo = false;
};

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
