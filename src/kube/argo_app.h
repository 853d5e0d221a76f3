/*
 * Declares the summary of an Argo CD application with its status enums and the functions that fill
 * it from JSON or turn it into a row. The order of the enum values is part of the contract, since
 * the words are looked up by value.
 */
#pragma once
// Reading Argo CD Application objects: the summary every Argo view starts
// from, the table row of kind 28 and the card tone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

enum class ArgoSyncStatus : std::uint8_t { Synced, OutOfSync, Unknown };
// Unknown has to stay last: the reader tries the values before it and keeps Unknown when none
// fits.
enum class ArgoHealthStatus : std::uint8_t { Healthy, Progressing, Degraded, Suspended, Missing, Unknown };
enum class ArgoSourceKind : std::uint8_t { Helm, Kustomize, Directory };
enum class AppTone : std::uint8_t { Healthy, Progressing, OutOfSync, Degraded, Missing, Other };

std::string_view sync_word(ArgoSyncStatus s);
std::string_view health_word(ArgoHealthStatus h);

struct ArgoAppSummary {
    std::string id;
    std::string name;
    std::string ns;
    std::string project;
    std::string repo;
    std::string source_path;
    std::string target_revision;
    std::string revision;
    std::string dest_namespace;
    std::string dest_cluster;
    std::vector<std::string> child_apps;
    std::vector<std::string> child_appsets;
    // Empty when no operation is recorded or the last one succeeded, unless a new one is
    // requested.
    std::optional<std::string> operation_phase;
    std::optional<std::string> last_activity;
    std::optional<std::string> appset_owner;
    // Left empty by summarize_argo_app; build_argo_app_tree fills it in once all applications are
    // known.
    std::optional<std::string> parent;
    // The application's own claim, which may name itself or an application outside the set.
    std::optional<std::string> tracked_parent;
    std::optional<std::string> message;
    std::size_t resource_count = 0;
    bool automated = false;
    ArgoSyncStatus sync = ArgoSyncStatus::Unknown;
    ArgoSourceKind source_kind = ArgoSourceKind::Directory;
    ArgoHealthStatus health = ArgoHealthStatus::Unknown;

    AppTone tone() const;
};

ArgoAppSummary summarize_argo_app(const nlohmann::ordered_json& app);
ResourceRow argo_app_row(nlohmann::ordered_json app);
std::vector<std::string> argo_child_names(const nlohmann::ordered_json& resources, std::string_view kind);
std::string short_repo_name(std::string_view repo_url);
std::string short_revision(const nlohmann::ordered_json& app);

}  // namespace kelmo::kube
