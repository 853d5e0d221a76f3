/*
 * Reads the text form of a permissions focus: the word before the first colon picks the kind, and
 * the rest becomes the name, with a namespace split off for service accounts and roles. Both role
 * kinds also switch on the roles listing.
 */
#include "app/workspace/kb_state.h"

namespace kelmo::app {
namespace {

// "ns/name" split at the first "/", or a bare name.
PermissionsFocus namespaced(PermissionsFocus::Kind kind, std::string_view rest) {
    PermissionsFocus f{kind, std::nullopt, std::string(rest)};
    // "a/b/c" gives namespace "a" and name "b/c".
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        f.ns = std::string(rest.substr(0, slash));
        f.name = std::string(rest.substr(slash + 1));
    }
    return f;
}

}  // namespace

PermissionsFocusChoice parse_permissions_focus(std::string_view value) {
    using Kind = PermissionsFocus::Kind;
    // Without a colon the whole value is the kind, which is how "you" matches; "sa" alone gives an
    // empty name. An unknown kind leaves the focus empty.
    const auto colon = value.find(':');
    const std::string_view kind = value.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
    PermissionsFocusChoice c;
    if (kind == "sa") c.focus = namespaced(Kind::ServiceAccount, rest);
    else if (kind == "you") c.focus = PermissionsFocus{Kind::You, std::nullopt, {}};
    else if (kind == "user") c.focus = PermissionsFocus{Kind::User, std::nullopt, std::string(rest)};
    else if (kind == "group") c.focus = PermissionsFocus{Kind::Group, std::nullopt, std::string(rest)};
    else if (kind == "role") {
        c.focus = namespaced(Kind::Role, rest);
        c.roles_listing = true;
    } else if (kind == "clusterrole") {
        c.focus = PermissionsFocus{Kind::ClusterRole, std::nullopt, std::string(rest)};
        c.roles_listing = true;
    }
    return c;
}

}  // namespace kelmo::app
