/*
 * Turns a row's context into a list of named values and puts them into command texts.
 * plugin_variables builds that list afresh for each call; the single lookup and the expansion both
 * search it from the front, with the wanted name in ASCII capitals, the form that column titles
 * are given too. A separate part writes a small kubeconfig naming one context and returns a path
 * list with that file ahead of the user's. Nothing is kept in memory between calls; only the
 * written files remain.
 */
#include "app/plugins/plugin_vars.h"

#include "core/shell_word.h"
#include <cstdio>

#include "core/fnv.h"
#include "core/utf8.h"
#include "core/whitespace.h"
#include "kube/client_cache.h"
#include "kube/kubeconfig.h"
#include "platform/file_io.h"
#include "platform/private_temp.h"

namespace kelmo::app {
namespace {

using kube::ResourceKind;

// Changes only a to z, whatever the locale, so the bytes of a longer UTF-8 character are never
// touched.
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The hyphen belongs to the set because column variables contain it; expand_plugin_vars gives back
// what this takes in too much.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Decodes one UTF-8 code point at `i` (advancing it); an invalid byte is taken alone.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xC2 >> 5 is 6, so two bytes.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A cut-off or malformed sequence falls back to one byte, so `i` moves on every call and the
    // caller's loop ends.
    if (i + len > s.size() || !core::valid_utf8(s.substr(i, len))) len = 1;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // Each following byte adds six bits: C2 A0 starts as 2, then (2 << 6) | 0x20 gives 0xA0, the
    // no-break space.
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

std::string json_string_literal(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

}  // namespace

// The views point at string literals, so the result stays valid for the whole run.
ResourceIdentity resource_identity(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Nodes: return {"nodes", "", "v1"};
        case ResourceKind::Namespaces: return {"namespaces", "", "v1"};
        case ResourceKind::Events: return {"events", "", "v1"};
        case ResourceKind::Pods: return {"pods", "", "v1"};
        case ResourceKind::Deployments: return {"deployments", "apps", "v1"};
        case ResourceKind::DaemonSets: return {"daemonsets", "apps", "v1"};
        case ResourceKind::StatefulSets: return {"statefulsets", "apps", "v1"};
        case ResourceKind::ReplicaSets: return {"replicasets", "apps", "v1"};
        case ResourceKind::Jobs: return {"jobs", "batch", "v1"};
        case ResourceKind::CronJobs: return {"cronjobs", "batch", "v1"};
        case ResourceKind::Services: return {"services", "", "v1"};
        case ResourceKind::Ingresses: return {"ingresses", "networking.k8s.io", "v1"};
        case ResourceKind::Endpoints: return {"endpoints", "", "v1"};
        case ResourceKind::NetworkPolicies: return {"networkpolicies", "networking.k8s.io", "v1"};
        case ResourceKind::ConfigMaps: return {"configmaps", "", "v1"};
        case ResourceKind::Secrets: return {"secrets", "", "v1"};
        case ResourceKind::Hpas: return {"horizontalpodautoscalers", "autoscaling", "v2"};
        case ResourceKind::Pvcs: return {"persistentvolumeclaims", "", "v1"};
        case ResourceKind::Pvs: return {"persistentvolumes", "", "v1"};
        case ResourceKind::StorageClasses: return {"storageclasses", "storage.k8s.io", "v1"};
        case ResourceKind::ServiceAccounts: return {"serviceaccounts", "", "v1"};
        case ResourceKind::Roles: return {"roles", "rbac.authorization.k8s.io", "v1"};
        case ResourceKind::ClusterRoles: return {"clusterroles", "rbac.authorization.k8s.io", "v1"};
        case ResourceKind::RoleBindings: return {"rolebindings", "rbac.authorization.k8s.io", "v1"};
        case ResourceKind::ClusterRoleBindings: return {"clusterrolebindings", "rbac.authorization.k8s.io", "v1"};
        case ResourceKind::HelmReleases: return {"helm", "", "v1"};
        case ResourceKind::Crds: return {"customresourcedefinitions", "apiextensions.k8s.io", "v1"};
        case ResourceKind::ArgoApps: return {"applications", "argoproj.io", "v1alpha1"};
        default: return {"", "", ""};
    }
}

std::vector<PluginVar> plugin_variables(const PluginContext& c) {
    std::string groups;
    // "dev" and "ops" give "dev,ops"; no groups give an empty value, and the variable still
    // exists.
    for (std::size_t i = 0; i < c.groups.size(); ++i) groups += (i ? "," : "") + c.groups[i];
    std::vector<PluginVar> v{{"NAMESPACE", c.namespace_},
                             {"NAME", c.name},
                             {"CONTAINER", c.container},
                             {"POD", c.pod},
                             {"CONTEXT", c.context},
                             {"CLUSTER", c.cluster},
                             {"USER", c.user},
                             {"GROUPS", groups},
                             {"KUBECONFIG", c.kubeconfig},
                             {"FILTER", c.filter},
                             {"RESOURCE_GROUP", c.resource_group},
                             {"RESOURCE_VERSION", c.resource_version},
                             {"RESOURCE_NAME", c.resource_name}};
    // Titles that lead to the same name are all listed, and a lookup takes the first.
    for (const auto& [title, value] : c.columns) v.push_back({"COL-" + plugin_column_name(title), value});
    return v;
}

// An unknown name gives nullopt, while a known one without a value gives an empty string.
std::optional<std::string> plugin_variable(const PluginContext& c, std::string_view name) {
    const std::string wanted = upper_ascii(name);
    for (auto& v : plugin_variables(c))
        if (v.name == wanted) return std::move(v.value);
    return std::nullopt;
}

// One pass from left to right. Values go straight to `out` and are not scanned, so a "$" inside a
// value stays text.
std::string expand_plugin_vars(std::string_view text, const PluginContext& c) {
    const auto vars = plugin_variables(c);
    auto lookup = [&](std::string_view name) -> const std::string* {
        const std::string wanted = upper_ascii(name);
        for (const auto& v : vars)
            if (v.name == wanted) return &v.value;
        return nullptr;
    };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A "$" at the very end stands for itself; the test also keeps text[i + 1] in range.
        if (text[i] != '$' || i + 1 == text.size()) {
            out += text[i++];
            continue;
        }
        const char next = text[i + 1];
        // Both signs are used up here, so "$$NAME" comes out as the text "$NAME".
        if (next == '$') {
            out += '$';
            i += 2;
            continue;
        }
        // Braces allow names beyond the bare character set: ${COL-MIN-/-MAX} is found, while
        // without braces the name would stop at the slash.
        if (next == '{') {
            const auto close = text.find('}', i + 2);
            if (close != std::string_view::npos)
                if (const auto* v = lookup(text.substr(i + 2, close - i - 2))) {
                    out += *v;
                    i = close + 1;
                    continue;
                }
            // With no closing brace or an unknown name only the "$" is copied; the scan goes on
            // right after it, so a variable further inside is still replaced.
            out += '$';
            ++i;
            continue;
        }
        if (name_char(next)) {
            std::size_t end = i + 1;
            while (end < text.size() && name_char(text[end])) ++end;
            std::string_view run = text.substr(i + 1, end - i - 1);
            const std::string* found = lookup(run);
            // The longest name wins, then one hyphen part at a time is dropped: "$NAME-old" tries
            // NAME-OLD, then NAME. Nothing is cut elsewhere, so "$NAMES" does not match NAME.
            while (!found) {
                const auto dash = run.rfind('-');
                if (dash == std::string_view::npos) break;
                run = run.substr(0, dash);
                found = lookup(run);
            }
            if (found) {
                out += *found;
                // Steps over the "$" and the matched part only; for "$NAME-old" the "-old" is then
                // copied as ordinary text.
                i += 1 + run.size();
            } else {
                // An unknown name stays in the text as written, with its "$".
                out.append(text.substr(i, end - i));
                i = end;
            }
            continue;
        }
        out += '$';
        ++i;
    }
    return out;
}

std::string plugin_column_name(std::string_view title) {
    std::string out;
    std::size_t i = 0;
    while (i < title.size()) {
        const std::size_t start = i;
        const std::uint32_t cp = next_code_point(title, i);
        // Each whitespace character gives its own hyphen, so two spaces become "--"; letters
        // outside ASCII are copied unchanged, as the lookup does not capitalise them either.
        if (core::is_unicode_whitespace(cp)) out += '-';
        else if (cp >= 'a' && cp <= 'z') out += static_cast<char>(cp - 'a' + 'A');
        else out.append(title.substr(start, i - start));
    }
    return out;
}

std::string plugin_kubeconfig_name(std::string_view context) {
    std::string sanitised;
    bool changed = false;
    for (char ch : context) {
        // The underscore is not kept, so a name holding one counts as changed and gets a hash.
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
        sanitised += keep ? ch : '_';
        changed = changed || !keep;
    }
    if (!changed) return "context-" + sanitised + ".yaml";
    // Names that sanitise alike ("a.b", "a/b") would share one file, and a
    // shell or plugin still running for the one would then act on the other's
    // cluster; a changed name gets its own. An unchanged name holds no "_" and
    // so never meets a changed one.
    char hash[9];
    // The low 32 bits print as exactly eight digits, which with the terminator fill the nine
    // bytes.
    std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(core::fnv1a64(context) & 0xffffffffu));
    return "context-" + sanitised + "-" + hash + ".yaml";
}

// Only works out the path; plugin_kubeconfig creates the folder.
Result<std::filesystem::path> plugin_kubeconfig_dir() {
    auto base = platform::private_temp_dir();
    if (!base) return base.error();
    return *base / "kelmo-plugins";
}

Result<std::string> plugin_kubeconfig(const std::string& context, const std::filesystem::path& folder) {
    const std::string user_list = kube::primary_kubeconfig_path();
    if (auto ok = platform::ensure_private_dir(folder); !ok) return ok.error();
    const auto file = folder / plugin_kubeconfig_name(context);
    // A JSON string is also a valid YAML one, so quotes, colons or line breaks in a context name
    // cannot alter the file's structure.
    const std::string text = "apiVersion: v1\nkind: Config\ncurrent-context: " + json_string_literal(context) + "\n";
    if (auto ok = platform::write_file_atomic(file, text); !ok) return ok.error();
    // A path holding ":" cannot stand in the list; then the file goes alone.
    const std::string own = file.string();
    if (own.find(':') != std::string::npos) return own;
    // Our file must come first: when kubeconfig files are merged, the first one to set
    // current-context decides it. Clusters and users come from the files after it.
    const auto list = kube::append_kubeconfig_entries({own}, user_list);
    return kube::join_path_list_unix(list).value_or(own);
}

// Each argument goes through shell_word on its own, and the joining spaces are added afterwards.
std::string shell_join_command(std::string_view program, const std::vector<std::string>& args) {
    std::string out = core::shell_word(program);
    for (const auto& a : args) out += " " + core::shell_word(a);
    return out;
}

}  // namespace kelmo::app
