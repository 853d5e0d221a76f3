#include "app/settings/kubeconfig_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "agent/lossy_utf8.h"
#include "app/kc/helm/helm_state.h"
#include "app/kit/app_file_prompter.h"
#include "app/mesh/mesh_rekey.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "kube/kubeconfig.h"
#include "platform/file_prompt.h"

namespace kelmo::app {

namespace fs = std::filesystem;

namespace {

bool same_path(const std::string& a, const std::string& b) { return kube::paths_equal_unix(a, b); }

std::vector<std::string> as_texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

}  // namespace

std::vector<fs::path> kubeconfig_sources(const std::vector<std::string>& user_list) {
    return {user_list.begin(), user_list.end()};
}

std::vector<KubeconfigFile> collect_kubeconfig_contexts(const std::vector<std::string>& discovery,
                                                        const std::vector<std::string>& user_list) {
    std::vector<KubeconfigFile> out;
    for (const auto& p : discovery) {
        std::error_code ec;
        // Through links: a link to nothing names no file to list.
        const bool exists = fs::exists(fs::status(p, ec));
        const bool added = std::any_of(user_list.begin(), user_list.end(), [&](const auto& u) { return same_path(u, p); });
        if (!exists && !added) continue;
        KubeconfigFile row{p, false, 0};
        if (auto read = kube::read_kubeconfig(p)) {
            row.readable = true;
            row.context_count = read->contexts.size();
        }
        out.push_back(std::move(row));
    }
    return out;
}

void refresh_kubeconfig_files(Workspace& ws) {
    ws.kubeconfig_files = collect_kubeconfig_contexts(kube::kubeconfig_paths(), ws.settings.kubeconfigs);
}

void reload_kubeconfigs(Workspace& ws, WorkspaceCx& cx) {
    kube::set_extra_kubeconfigs(as_texts(kubeconfig_sources(ws.settings.kubeconfigs)));
    refresh_kubeconfig_files(ws);
    const bool had_current = ws.context_index < ws.contexts.size();
    const std::string current = had_current ? ws.contexts[ws.context_index].name : std::string();
    const std::vector<kube::ContextInfo> old = std::move(ws.contexts);
    ws.contexts = ws.deps.list_contexts ? ws.deps.list_contexts() : std::vector<kube::ContextInfo>{};
    auto index_of = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < ws.contexts.size(); ++i)
            if (ws.contexts[i].name == name) return i;
        return std::nullopt;
    };
    if (ws.mesh_contexts.size() >= 2) {
        // A mesh load still running files its results under the old positions,
        // which may name other contexts now: it must not land.
        ++ws.snapshot_generation;
        ws.landing_task = {};
        ws.loading = false;
        ws.refresh_in_flight = false;
        // The row and action targets follow their contexts by name too.
        auto follow = [&](std::optional<std::size_t>& at) {
            if (!at) return;
            const auto now = remap_context_indices({*at}, old, ws.contexts);
            at = now.empty() ? std::nullopt : std::optional<std::size_t>(now.front());
        };
        follow(ws.action_cluster);
        follow(ws.selected_cluster);
        // The mesh keeps its contexts that are still there, and their snapshots, by name.
        std::vector<std::size_t> kept = remap_context_indices(ws.mesh_contexts, old, ws.contexts);
        MeshState mesh;
        remap_context_snapshots(std::move(ws.mesh.snapshots), old, ws.contexts, mesh.snapshots);
        for (auto& [old_index, error] : ws.mesh.errors)
            if (auto now = remap_context_indices({old_index}, old, ws.contexts); !now.empty())
                mesh.errors[now.front()] = std::move(error);
        if (kept.size() >= 2) {
            ws.mesh_contexts = std::move(kept);
            ws.mesh = std::move(mesh);
            ws.context_index = ws.mesh_contexts.front();
            ws.merge_mesh_snapshots();
            // A context whose first load was cut off above has nothing to show yet.
            const bool unanswered = std::any_of(ws.mesh_contexts.begin(), ws.mesh_contexts.end(), [&](std::size_t i) {
                return !ws.mesh.snapshots.contains(i) && !ws.mesh.errors.contains(i);
            });
            if (unanswered) ws.load_snapshot(cx);
            cx.notify();
            return;
        }
        ws.mesh_contexts.clear();
        ws.mesh = MeshState{};
        if (kept.size() == 1) {
            // The survivor becomes current without a fetch, even when the lost
            // context was the current one; the merged rows of the lost context go now.
            const std::size_t survivor = kept.front();
            ws.context_index = survivor;
            ws.selected_cluster.reset();
            ws.action_cluster.reset();
            auto own = mesh.snapshots.find(survivor);
            ws.snapshot = own != mesh.snapshots.end() ? *own->second : kube::ClusterSnapshot{};
            show_kept_demo_revisions(ws);
            auto error = mesh.errors.find(survivor);
            ws.snapshot_error = error != mesh.errors.end() ? std::optional<std::string>(error->second) : std::nullopt;
            ++ws.snapshot_counter;
            // Still loading when its load was cut off above: load it on its own.
            if (own == mesh.snapshots.end() && error == mesh.errors.end()) ws.load_snapshot(cx);
            cx.notify();
            return;
        }
    }
    if (had_current) {
        if (auto now = index_of(current)) {
            ws.context_index = *now;
            cx.notify();
            return;
        }
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < ws.contexts.size(); ++i)
        if (ws.contexts[i].current) {
            next = i;
            break;
        }
    ws.context_index = ws.contexts.size();  // none, so that selecting reloads
    ws.select_context(cx, next);
    cx.notify();
}

void import_kubeconfigs(Workspace& ws, WorkspaceCx& cx, const std::vector<fs::path>& paths) {
    const std::size_t before = ws.contexts.size();
    const auto in_use = kube::kubeconfig_paths();
    std::vector<std::string> added;
    for (const auto& p : paths) {
        // A name that is not UTF-8 is shown with replacement characters, never raw.
        const std::string name = agent::lossy_utf8(p.filename().native());
        auto read = kube::read_kubeconfig(p.string());
        if (!read) {
            ws.show_error_toast(cx, fmt::format("{} isn't a kubeconfig", name));
            continue;
        }
        if (read->contexts.empty()) {
            ws.show_error_toast(cx, fmt::format("{} has no contexts", name));
            continue;
        }
        const bool used = std::any_of(in_use.begin(), in_use.end(), [&](const auto& u) { return same_path(u, p.string()); }) ||
                          std::any_of(added.begin(), added.end(), [&](const auto& a) { return same_path(a, p.string()); });
        // The same new file chosen twice is added once.
        if (!used) added.push_back(p.string());
    }
    if (added.empty()) return;
    ws.settings.kubeconfigs.insert(ws.settings.kubeconfigs.end(), added.begin(), added.end());
    ws.settings_state.open_settings_dropdown.reset();
    ws.settings.save();
    cx.notify();
    reload_kubeconfigs(ws, cx);
    const std::size_t grown = ws.contexts.size() > before ? ws.contexts.size() - before : 0;
    ws.show_toast(cx, fmt::format("Added {} context{}", grown, grown == 1 ? "" : "s"));
}

void remove_kubeconfig(Workspace& ws, WorkspaceCx& cx, const std::string& path) {
    std::erase(ws.settings.kubeconfigs, path);
    ws.settings_state.open_settings_dropdown.reset();
    ws.settings.save();
    cx.notify();
    reload_kubeconfigs(ws, cx);
}

void choose_kubeconfigs(Workspace&, WorkspaceCx& cx) {
    platform::OpenFileRequest request;
    request.title = "Add kubeconfig";
    request.accept_label = "Add";
    request.multiple = true;
    gui::App& app = cx.app();
    // The answer may come at once (inside this update) or later: it is
    // applied in an update of its own either way.
    app_file_prompter(app).open_files(
        std::move(request), [app = &app, weak = cx.weak_entity()](platform::OpenFileResult chosen) {
            if (!chosen || !*chosen) return;
            app->post([weak, paths = std::move(**chosen)](gui::App&) {
                weak.update([&](Workspace& w, WorkspaceCx& c) { import_kubeconfigs(w, c, paths); });
            });
        });
}

}  // namespace kelmo::app
