#pragma once
// How a kubeconfig context looks: the provider its name and server reveal,
// the brand colours of the icon names, and the pictures users choose.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/app_settings.h"
#include "core/result.h"
#include "kube/context_list.h"

namespace kelmo::app {

struct ProviderGuess {
    std::string icon;
    std::optional<std::string> color;  // "#rrggbb"
    friend bool operator==(const ProviderGuess&, const ProviderGuess&) = default;
};

// The brand colour of one of the 24 brand icons; none for any other name.
std::optional<std::string> brand_color_for_icon(std::string_view icon);
// One of the 36 icon names a look may choose.
bool is_known_cluster_icon(std::string_view icon);
ProviderGuess detect_cluster_provider(const kube::ContextInfo& context);

// "~/.kube/config" when the path starts with $HOME; unchanged otherwise.
std::string home_relative_path(std::string_view path);

// "<context with other than A-Za-z0-9- as _>-<ms>.<ext>".
std::string cluster_picture_name(std::string_view context, std::string_view extension, std::int64_t unix_ms);
// Copies a chosen picture into `folder` ("cluster-icons" of the data folder);
// the copy's path, or the text to show.
Result<std::filesystem::path> save_cluster_picture(std::string_view context, const std::filesystem::path& chosen,
                                                   const std::filesystem::path& folder, std::int64_t unix_ms);
Result<std::filesystem::path> save_cluster_picture(std::string_view context, const std::filesystem::path& chosen);
struct PictureUpdate {
    std::filesystem::path saved;
    // The old picture to delete once the settings naming `saved` are written;
    // set only when it is a regular file directly in `folder`.
    std::optional<std::filesystem::path> replaced;
};
// Saves the picture and makes the copy the context's look image. The old
// file is left in place: deleting it before the settings are saved would
// leave the stored look pointing at nothing if the program stopped between.
Result<PictureUpdate> update_cluster_picture(std::map<std::string, ClusterLook>& looks, const std::string& context,
                                             const std::filesystem::path& chosen, const std::filesystem::path& folder,
                                             std::int64_t unix_ms);

}  // namespace kelmo::app
