/*
 * Builds request paths and display names from a discovered type by joining strings, without
 * talking to the server. The empty group stands for the core API throughout, which has its own
 * path prefix and no group in its names. Object paths build on collection paths, and descriptions
 * on display names.
 */
#include "kube/agent_ops/type_paths.h"

#include "kube/field_readers.h"

namespace kelmo::kube {

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Without the unsigned cast, a byte above 0x7F could be negative and index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            // High half first: ':' is 0x3A, giving 3 and then 10, so "%3A".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string collection_path(const ApiResourceInfo& type, const std::optional<std::string>& ns) {
    std::string prefix = type.group.empty() ? "/api/" + type.version : "/apis/" + type.group + "/" + type.version;
    // A namespaced type without a namespace falls through to the path that spans all namespaces; a
    // namespace given for a cluster-scoped type is ignored.
    if (ns && type.namespaced) return prefix + "/namespaces/" + percent_encode(*ns) + "/" + type.plural;
    return prefix + "/" + type.plural;
}

std::string object_path(const ApiResourceInfo& type, const std::optional<std::string>& ns, std::string_view name) {
    return collection_path(type, ns) + "/" + percent_encode(name);
}

std::string api_version_of(const ApiResourceInfo& type) {
    return type.group.empty() ? type.version : type.group + "/" + type.version;
}

std::string type_display_name(const ApiResourceInfo& type) {
    std::string base = type.singular;
    // Without a singular name the kind is lowercased, ASCII letters only: "Deployment" in group
    // apps becomes "deployment.apps".
    if (base.empty()) {
        base = type.kind;
        for (auto& c : base)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return type.group.empty() ? base : base + "." + type.group;
}

std::string object_description(const ApiResourceInfo& type, std::string_view name) {
    return type_display_name(type) + " \"" + std::string(name) + "\"";
}

// "apps/v1" splits into group "apps" and version "v1"; a plain "v1" has an empty group and so
// matches core types.
std::optional<ApiResourceInfo> find_type_by_api_version(const std::vector<ApiResourceInfo>& types,
                                                        std::string_view api_version, std::string_view kind) {
    const auto slash = api_version.find('/');
    const std::string_view group = slash == std::string_view::npos ? std::string_view() : api_version.substr(0, slash);
    const std::string_view version = slash == std::string_view::npos ? api_version : api_version.substr(slash + 1);
    for (const auto& t : types) {
        if (t.group != group || t.kind != kind) continue;
        // The version isn't compared: the first type with this group and kind is returned,
        // carrying the version the caller asked for, so paths built from it use that version.
        ApiResourceInfo copy = t;
        copy.version = std::string(version);
        return copy;
    }
    return std::nullopt;
}

std::optional<std::string> metadata_str(const nlohmann::ordered_json& object, const char* member) {
    return metadata_text(object, member);
}

}  // namespace kelmo::kube
