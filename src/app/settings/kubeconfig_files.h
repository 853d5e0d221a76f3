#pragma once
// The Clusters page's kubeconfig files: the list it shows, adding files from
// the file dialog, removing added ones, and rediscovering the contexts after
// a change while keeping the current context and the mesh by name.
#include <filesystem>
#include <string>
#include <vector>

#include "app/records/kubeconfig_file.h"

namespace kelmo::gui {
class App;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// One path per entry of the user's list, in order.
std::vector<std::filesystem::path> kubeconfig_sources(const std::vector<std::string>& user_list);
// A row per discovery path: kept when the file exists or the user added it.
std::vector<KubeconfigFile> collect_kubeconfig_contexts(const std::vector<std::string>& discovery,
                                                        const std::vector<std::string>& user_list);
// Rebuilds the page's list from the files discovery reads now.
void refresh_kubeconfig_files(Workspace& ws);

void reload_kubeconfigs(Workspace& ws, gui::Context<Workspace>& cx);
void import_kubeconfigs(Workspace& ws, gui::Context<Workspace>& cx, const std::vector<std::filesystem::path>& paths);
void remove_kubeconfig(Workspace& ws, gui::Context<Workspace>& cx, const std::string& path);
void choose_kubeconfigs(Workspace& ws, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
