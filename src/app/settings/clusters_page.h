#pragma once
// The Clusters page's contexts: one row per kubeconfig context with its look
// editor (name, presets, icons, colours, picture), and the kubeconfig files.
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/records/settings_row.h"
#include "kube/context_list.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Every context but the demo's, with its index in the full list.
std::vector<std::pair<std::size_t, kube::ContextInfo>> clusters_page_contexts(
    const std::vector<kube::ContextInfo>& contexts);

// Appends the "Contexts" and "Kubeconfigs" rows.
void render_settings_clusters(Workspace& ws, std::vector<SettingsRow>& rows, gui::Window& window,
                              gui::Context<Workspace>& cx);

void open_cluster_look_editor(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx,
                              const std::string& context);
// "Edit": closes the open editor (also one closed under 250 ms ago by the
// press that led to this click), else opens it.
void toggle_cluster_look_editor(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx,
                                const std::string& context);
// Removes the look and its picture; the editor stays open with an empty name.
void reset_cluster_look(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx, const std::string& context);
void remove_cluster_picture(Workspace& ws, gui::Context<Workspace>& cx, const std::string& context);
// Copies the chosen picture in and makes it the look's; errors as toasts.
void set_cluster_picture(Workspace& ws, gui::Context<Workspace>& cx, const std::string& context,
                         const std::filesystem::path& chosen);
void choose_cluster_picture(Workspace& ws, gui::Context<Workspace>& cx, const std::string& context);
// Deletes a stored picture: only a plain file directly inside the data
// folder's "cluster-icons", never through a link.
void delete_cluster_picture_file(const std::string& path);

}  // namespace kelmo::app
