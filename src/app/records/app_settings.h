#pragma once
// The user settings: the "settings" object of app-prefs.json.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelmo::app {

enum class ThemePref : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class LaunchMode : std::uint8_t { Last = 0, Kubernetes = 1, Ssh = 2 };
enum class StartView : std::uint8_t { Overview = 0, Pods = 1, Deployments = 2, Nodes = 3, Services = 4, Events = 5 };

std::string_view theme_pref_name(ThemePref v);
std::string_view launch_mode_name(LaunchMode v);
std::string_view start_view_name(StartView v);

// How one kubeconfig context is shown; a look with nothing set is never kept.
struct ClusterLook {
    std::optional<std::string> name;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::optional<std::string> image;  // path of a picture in the data folder's "cluster-icons"

    bool empty() const { return !name && !icon && !color && !image; }
    friend bool operator==(const ClusterLook&, const ClusterLook&) = default;
};

struct AppSettings {
    ThemePref theme = ThemePref::System;
    std::string tint = "graphite";
    float zoom = 1.0f;
    bool reduce_motion = false;
    bool sidebar_at_launch = true;
    LaunchMode launch_mode = LaunchMode::Last;
    bool last_ssh = false;
    bool kube_only = false;
    bool auto_update = true;
    StartView start_view = StartView::Overview;
    std::uint32_t refresh_secs = 8;
    std::uint64_t page_size = 100;
    bool hide_managed_fields = true;
    std::uint32_t log_tail = 500;
    bool log_timestamps = true;
    bool log_wrap = false;
    std::optional<std::string> shell;
    std::map<std::string, std::string> keybindings;
    std::vector<std::string> kubeconfigs;
    std::map<std::string, ClusterLook> cluster_looks;
    std::vector<std::string> mesh_contexts;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;

    // The settings of app-prefs.json; the defaults when KELMO_SNAPSHOT is set
    // (the file is not touched then) or when the file holds none.
    static AppSettings load();
    // Writes the record as "settings"; nothing when KELMO_SNAPSHOT is set.
    void save() const;

    // Every member in table order. A zoom that is not finite is written
    // clamped (NaN as 1.0), never as null: null would not load back, and the
    // whole record would be lost with it.
    nlohmann::ordered_json to_json() const;
    // Decodes member by member: a member that is missing or cannot be decoded
    // keeps its default, and a bad entry of a list or map is dropped; `faults`
    // collects one line per problem. Not all-or-nothing: one bad value (a hand
    // edit, a name from another version) would otherwise reset every setting,
    // and the next save would overwrite the user's shortcuts, looks and
    // kubeconfig list with the defaults. The same holds inside a list or map:
    // one bad entry drops only itself, not the other entries beside it, which
    // the next save would otherwise erase. An object or an array of at most 21
    // values in table order is accepted; anything else gives the defaults.
    static AppSettings from_json(const nlohmann::ordered_json& value, std::vector<std::string>* faults = nullptr);
};

}  // namespace kelmo::app
