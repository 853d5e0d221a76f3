/*
 * Chooses the type word for a row and builds its kubectl line from it. Built-in kinds use their
 * view id; Dynamic rows prefer the listed type and fall back to their own object's fields.
 */
#include "app/views/ka/kubectl_type.h"

#include <optional>
#include <string_view>

#include "app/workspace/action_target.h"
#include "app/workspace/workspace.h"
#include "core/ascii.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

std::string kubectl_type_word(const kube::ResourceRow& row, const kube::ApiResourceEntry* listed_type) {
    if (row.kind != kube::ResourceKind::Dynamic) return std::string(kube::view_id(row.kind));
    if (listed_type) return kube::resource_name(*listed_type);
    auto field = [&](const char* key) {
        const auto it = row.object->is_object() ? row.object->find(key) : row.object->end();
        return it != row.object->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // For kind "Widget" with apiVersion "example.com/v1" the word is "widget.example.com"; a core
    // apiVersion such as "v1" has no slash and leaves the kind alone. Without a kind the view id
    // is used.
    const std::string kind = core::ascii_lower(field("kind"));
    const std::string api_version = field("apiVersion");
    const auto slash = api_version.find('/');
    if (kind.empty()) return std::string(kube::view_id(row.kind));
    return slash == std::string::npos ? kind : kind + "." + api_version.substr(0, slash);
}

std::string row_kubectl_command(const Workspace& ws, const kube::ResourceRow& row) {
    const std::string row_context = ws.row_context_name(row.id);
    // A view into row_context, which must therefore outlive the call below.
    std::optional<std::string_view> other_context;
    if (row_context != ws.current_context_name()) other_context = row_context;
    const kube::ApiResourceEntry* listed = ws.kb.dynamic_resource ? &*ws.kb.dynamic_resource : nullptr;
    return kubectl_get_command(kubectl_type_word(row, listed), row, other_context);
}

}  // namespace kelmo::app
