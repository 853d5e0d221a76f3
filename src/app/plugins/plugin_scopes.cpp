/*
 * Tests a plugin's scopes against a view's kind and filters the plugin list with that test.
 */
#include "app/plugins/plugin_scopes.h"

#include <algorithm>
#include <vector>

#include "kube/view_words.h"

namespace kelmo::app {

// A plugin without scopes applies to no view, as there is nothing to match.
bool plugin_applies_to(const Plugin& plugin, kube::ResourceKind kind) {
    return std::any_of(plugin.scopes.begin(), plugin.scopes.end(), [&](const std::string& scope) {
        const std::string word = kube::normalize_view_word(scope);
        return word == "all" || kube::view_kind_has_word(kind, word);
    });
}

// The pointers reach into `plugins`, which must outlive the result unchanged.
std::vector<const Plugin*> plugins_for_view(const std::vector<Plugin>& plugins, kube::ResourceKind kind, bool read_only) {
    std::vector<const Plugin*> out;
    for (const auto& p : plugins)
        if (plugin_applies_to(p, kind) && !(p.dangerous && read_only)) out.push_back(&p);
    return out;
}

}  // namespace kelmo::app
