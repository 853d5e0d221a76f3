#pragma once
// Raising, confirming and finishing a Helm rollback or uninstall: done by
// ourselves on the cluster, by helm when the chart has hooks for it, and on
// the held history alone in the demo cluster.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/kc/helm/helm_confirm.h"
#include "app/workspace/workspace.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "kube/helm_ops/release_rollback.h"

namespace kelmo::app {

// An outcome, or the failure text with its causes.
using HelmActionResult = std::variant<kube::ReleaseActionOutcome, std::string>;

// Raise the workspace confirmation card (app/dock/dock_confirm.h) for a Helm
// form: the card's text comes from the held history each frame, confirming
// starts the action (below).
void raise_dock_confirm(Workspace& ws, WorkspaceCx& cx, HelmRollbackConfirm c);
void raise_dock_confirm(Workspace& ws, WorkspaceCx& cx, HelmUninstallConfirm c);

// Both refuse with "Read-only mode" in a read-only context.
void ask_helm_rollback(Workspace& ws, WorkspaceCx& cx, const kube::ResourceRow& row, std::int64_t revision);
void ask_helm_uninstall(Workspace& ws, WorkspaceCx& cx, const kube::ResourceRow& row);
// KELMO_KC_CONFIRM=rollback: raised for any row from the held history, without
// hooks; nothing in a read-only context.
void raise_rollback_override(Workspace& ws, WorkspaceCx& cx, const kube::ResourceRow& row);

// The confirm button of a Helm form: read-only is tested again for the
// form's own context, then the action starts there (busy until it ends).
void confirm_helm_rollback(Workspace& ws, WorkspaceCx& cx, const HelmRollbackConfirm& c);
void confirm_helm_uninstall(Workspace& ws, WorkspaceCx& cx, const HelmUninstallConfirm& c);
// Finishes the action when its result comes; a channel closed without one
// finishes it as "Helm action ended without a result". Holds no strong handle.
void await_helm_action(WorkspaceCx& cx, core::OneshotReceiver<HelmActionResult> rx);
// Closes the confirmation, toasts the result, reloads history and snapshot;
// a selected release stays selected through the reload (below).
void finish_helm_action(Workspace& ws, WorkspaceCx& cx, HelmActionResult result);
// Each frame, before the inspector is drawn: once the release's row is
// replaced by the reload, selects the new row of the same release, so the
// inspector (or the popout) shows its reloaded history. A release the reload
// no longer lists stays gone.
void keep_helm_release_selected(Workspace& ws, WorkspaceCx& cx);

// The demo cluster's rollback on the held history: a new newest revision,
// "deployed", "Rollback to {n}"; earlier "deployed" ones superseded. False
// (nothing changed) when the target is not held.
bool rollback_held_history(std::vector<kube::HelmRevision>& history, const std::string& release, std::int64_t target,
                           const std::string& now);

// Our own action, handed to helm when it answers that hooks need running.
core::Task<HelmActionResult> helm_rollback_task(std::string context, std::string ns, std::string release,
                                                std::int64_t revision);
core::Task<HelmActionResult> helm_uninstall_task(std::string context, std::string ns, std::string release);

}  // namespace kelmo::app
