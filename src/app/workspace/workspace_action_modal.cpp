// Row actions and the action dialog's life: the acting context, the delete
// guard, the dialog openers, opening, closing and handing a submit over.
#include <algorithm>
#include <set>

#include "app/workspace/dialog_contents.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

using kube::ResourceKind;

namespace {

// A context of the mesh shown now, else none.
std::optional<std::size_t> mesh_member(const Workspace& ws, std::optional<std::size_t> cluster) {
    if (ws.mesh_contexts.size() < 2 || !cluster || *cluster >= ws.contexts.size()) return std::nullopt;
    if (std::find(ws.mesh_contexts.begin(), ws.mesh_contexts.end(), *cluster) == ws.mesh_contexts.end())
        return std::nullopt;
    return cluster;
}

void set_input_text(const ActionDialogState::Input& input, std::string_view text) {
    input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(text, icx); });
}

}  // namespace

std::string Workspace::acting_context_name() const {
    if (auto i = mesh_member(*this, action_cluster)) return contexts[*i].name;
    return current_context_name();
}

bool Workspace::acting_context_is_demo() const { return context_is_demo(acting_context_name()); }

bool Workspace::context_is_demo(const std::string& name) const {
    for (const auto& c : contexts)
        if (c.name == name) return c.demo;
    return true;  // no context at all: the demo cluster answers
}

const kube::ContextInfo* Workspace::row_context(const std::string& key) const {
    if (auto i = mesh_member(*this, row_cluster(key))) return &contexts[*i];
    return context_index < contexts.size() ? &contexts[context_index] : nullptr;
}

std::string Workspace::row_context_name(const std::string& key) const {
    const auto* c = row_context(key);
    return c ? c->name : std::string("no-context");
}

bool Workspace::row_context_is_demo(const std::string& key) const {
    const auto* c = row_context(key);
    return !c || c->demo;  // no context at all: the demo cluster answers
}

std::set<std::optional<std::size_t>> Workspace::ticked_clusters() const {
    std::set<std::optional<std::size_t>> clusters;
    if (mesh_contexts.size() < 2) return clusters;
    for (const auto& key : checked_rows) clusters.insert(row_cluster(key));
    if (selected_key) clusters.insert(row_cluster(*selected_key));
    return clusters;
}

std::string Workspace::ticked_context_name() const {
    const auto clusters = ticked_clusters();
    if (clusters.size() != 1) return acting_context_name();
    if (auto i = mesh_member(*this, *clusters.begin())) return contexts[*i].name;
    return current_context_name();
}

bool Workspace::check_single_cluster(WorkspaceCx& cx) {
    if (mesh_contexts.size() < 2) return true;
    const auto clusters = ticked_clusters();
    if (clusters.size() > 1) {
        show_error_toast(cx, "Select rows from one cluster");
        return false;
    }
    if (clusters.size() == 1) action_cluster = *clusters.begin();
    return true;
}

std::optional<std::size_t> Workspace::row_cluster(const std::string& key) const {
    if (!mesh.row_origins) return std::nullopt;
    auto it = mesh.row_origins->find(key);
    if (it == mesh.row_origins->end()) return std::nullopt;
    return it->second;
}

void Workspace::set_action_cluster_from_row(const std::string& key) {
    if (mesh_contexts.size() < 2) return;
    action_cluster = row_cluster(key);
}

void Workspace::confirm_delete(gui::Window& window, WorkspaceCx& cx, std::vector<ActionTarget> targets, bool ticked) {
    if (targets.empty()) return;
    // Ticked rows name their cluster however few of them are shown: a lone
    // target must not go to the cluster of the row last clicked.
    if ((ticked || targets.size() >= 2) && !check_single_cluster(cx)) return;
    if (is_read_only(cx, acting_context_name())) {
        show_error_toast(cx, "Read-only");
        return;
    }
    open_action_modal(window, cx, dialog::Delete{false, dialog::Cascade::Background, std::move(targets)});
}

void Workspace::confirm_row_delete(gui::Window& window, WorkspaceCx& cx, const kube::ResourceRow& row) {
    // The dialog addresses the acting context: this row's, whatever menu was opened last.
    set_action_cluster_from_row(row.id);
    confirm_delete(window, cx, {ActionTarget{row.kind, row.name, row.ns}});
}

void Workspace::run_row_action(gui::Window& window, WorkspaceCx& cx, ActionKind action, const std::string& key) {
    open_popover = OpenPopover::None;
    const auto* row = find_row(snapshot.rows(view), key);
    // The inspector's row of a tool page is of another kind than the page.
    if (!row && selected_key == key) row = selected_resource();
    if (!row) {
        cx.notify();
        return;
    }
    if (mesh_contexts.size() >= 2) set_action_cluster_from_row(key);
    if (action != ActionKind::PortForward && is_read_only(cx, acting_context_name())) {
        show_error_toast(cx, "Read-only");
        return;
    }
    const kube::ResourceRow copy = *row;  // the engine may change the snapshot
    const std::string ns = copy.ns.value_or("default");
    auto& engine = *action_dialogs.engine;
    switch (action) {
        case ActionKind::PortForward: open_port_forward_modal(window, cx, copy, std::nullopt); break;
        case ActionKind::Attach: engine.run_operation(*this, window, cx, RowOperation::Attach, copy); break;
        case ActionKind::EditYaml: engine.run_operation(*this, window, cx, RowOperation::EditYaml, copy); break;
        case ActionKind::SetImage: open_set_image_modal(window, cx, copy, std::nullopt); break;
        case ActionKind::TriggerJob: open_action_modal(window, cx, dialog::TriggerJob{ns, copy.name}); break;
        case ActionKind::Suspend: open_action_modal(window, cx, dialog::Suspend{ns, copy.name}); break;
        case ActionKind::Resume: engine.run_operation(*this, window, cx, RowOperation::Resume, copy); break;
        case ActionKind::Cordon: open_action_modal(window, cx, dialog::Cordon{copy.name}); break;
        case ActionKind::Uncordon: engine.run_operation(*this, window, cx, RowOperation::Uncordon, copy); break;
        case ActionKind::Drain: {
            // The same node's drain still running: its progress again.
            const auto& p = action_dialogs.drain_progress;
            if (p && p->node == copy.name && !p->stopped()) open_action_modal(window, cx, dialog::Draining{});
            else open_action_modal(window, cx, dialog::Drain{DrainOptions{}, copy.name});
            break;
        }
        case ActionKind::NodeShell:
            if (contexts.empty() || acting_context_is_demo()) {
                show_error_toast(cx, "Node shells aren't available on the demo cluster");
                return;
            }
            open_action_modal(window, cx, dialog::DebugNode{copy.id, copy.name});
            break;
    }
    cx.notify();
}

void Workspace::open_set_image_modal(gui::Window& window, WorkspaceCx& cx, const kube::ResourceRow& row,
                                     std::optional<std::string> container) {
    set_action_cluster_from_row(row.id);  // the inspector's container card opens it too
    auto containers = container_images(row.kind, row.object);
    if (containers.empty()) {
        show_error_toast(cx, "No containers to update");
        return;
    }
    std::uint64_t chosen = 0;
    if (container) {
        auto it = std::find_if(containers.begin(), containers.end(), [&](const auto& c) { return c.name == *container; });
        if (it != containers.end()) chosen = static_cast<std::uint64_t>(it - containers.begin());
    }
    open_action_modal(window, cx,
                      dialog::SetImage{row.kind, chosen, row.ns.value_or("default"), row.name, std::move(containers)});
}

void Workspace::open_port_forward_modal(gui::Window& window, WorkspaceCx& cx, const kube::ResourceRow& row,
                                        std::optional<std::string> container) {
    set_action_cluster_from_row(row.id);
    auto ports = declared_ports(row.kind, row.object);
    // The containers view's Forward button names its container, not a port:
    // the dialog lists that container's ports.
    if (container) std::erase_if(ports, [&](const DeclaredPort& p) { return p.container != container; });
    open_action_modal(window, cx, dialog::PortForward{row.kind, 0, row.ns.value_or("default"), row.name, std::move(ports)});
}

void Workspace::open_action_modal(gui::Window& window, WorkspaceCx& cx, ActionDialog dialog) {
    auto& d = action_dialogs;
    open_popover = OpenPopover::None;  // the dialog is drawn with every popover closed
    const ActionDialogState::Input* focus = nullptr;
    if (auto* forward = std::get_if<dialog::PortForward>(&dialog)) {
        set_input_text(d.local_port_input, "");
        set_input_text(d.remote_port_input, "");
        // Without declared ports the remote port is the first thing to type.
        focus = forward->ports.empty() ? &d.remote_port_input : &d.local_port_input;
    } else if (auto* image = std::get_if<dialog::SetImage>(&dialog)) {
        const bool chosen = image->container_index < image->containers.size();
        set_input_text(d.image_input, chosen ? image->containers[image->container_index].image : "");
        focus = &d.image_input;
    } else if (std::holds_alternative<dialog::Drain>(dialog)) {
        // Both fields start empty (their defaults show); the first takes the keys.
        set_input_text(d.drain_grace_input, "");
        set_input_text(d.drain_timeout_input, "");
        focus = &d.drain_grace_input;
    } else if (std::holds_alternative<dialog::Benchmark>(dialog)) {
        // The typed figures stay: the openers decide what the dialog starts with.
        focus = &d.bench_requests_input;
    }
    d.action_modal = ActionModal{std::move(dialog), acting_context_name(), acting_context_is_demo()};
    ++d.action_modal_generation;
    d.dialog_error.reset();
    d.dialog_busy = false;
    d.attempted = false;
    if (focus) focus->read().focus_handle().focus(window);
    else focus_handle.focus(window);
    cx.notify();
}

void Workspace::open_benchmark_dialog(gui::Window& window, WorkspaceCx& cx, std::uint64_t forward_id) {
    open_action_modal(window, cx, dialog::Benchmark{forward_id});
    auto& d = action_dialogs;
    const ForwardBenchmarkState* last = nullptr;
    for (const auto& f : *d.port_forwards)
        if (f.id == forward_id && f.benchmark) last = &*f.benchmark;
    set_input_text(d.bench_requests_input, last ? std::to_string(last->requests) : "");
    set_input_text(d.bench_concurrency_input, last ? std::to_string(last->concurrency) : "");
    set_input_text(d.bench_path_input, last ? last->path : "");
}

void Workspace::close_action_modal(gui::Window& window, WorkspaceCx& cx) {
    auto& d = action_dialogs;
    // With no dialog open the focus still goes back to the workspace.
    if (d.action_modal) {
        d.closing_action_modal = std::move(d.action_modal);
        d.action_modal.reset();
        ++d.action_modal_generation;
    }
    d.dialog_busy = false;
    focus_handle.focus(window);
    cx.notify();
}

void Workspace::submit_action_modal(gui::Window& window, WorkspaceCx& cx) {
    auto& d = action_dialogs;
    if (!d.action_modal || d.dialog_busy) return;
    d.attempted = true;
    auto engine = d.engine;  // keeps the engine alive through the call
    engine->submit_action_modal(*this, window, cx);
    cx.notify();
}

}  // namespace kelmo::app
