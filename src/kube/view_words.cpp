/*
 * Turns a typed command into a view kind through one static table of words. The text is split at
 * white space, its first word is normalised and looked up, and a second word becomes the namespace
 * or, after a context word, the context name. A command that fits neither form comes back whole as
 * unresolved. The YAML file name test at the end works on paths alone and shares nothing with the
 * lookup.
 */
#include "kube/view_words.h"

#include <array>
#include <cstdint>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"
#include "core/whitespace.h"

namespace kelmo::kube {
namespace {

using Words = std::vector<std::string_view>;

// Indexed by kind byte 0..35. No word stands under two kinds.
const std::array<Words, kLastViewKind + 1>& word_table() {
    // Built once on first use, so the spans that view_kind_words hands out keep pointing at live
    // words. The empty entries hold their places: the kind byte is the index, and removing one
    // would shift the kinds after it.
    static const std::array<Words, kLastViewKind + 1> table = {{
        {"overview", "pulses", "pulse", "pu"},
        {"nodes", "node", "no"},
        {"namespaces", "namespace", "ns"},
        {"events", "event", "ev"},
        {"pods", "pod", "po"},
        {"deployments", "deployment", "deploy", "dp"},
        {"daemonsets", "daemonset", "ds"},
        {"statefulsets", "statefulset", "sts"},
        {"replicasets", "replicaset", "rs"},
        {"jobs", "job"},
        {"cronjobs", "cronjob", "cj"},
        {"services", "service", "svc"},
        {"ingresses", "ingress", "ing"},
        {"endpoints", "endpoint", "ep"},
        {"networkpolicies", "networkpolicy", "netpol", "np"},
        {"configmaps", "configmap", "cm"},
        {"secrets", "secret", "sec"},
        {"horizontalpodautoscalers", "horizontalpodautoscaler", "hpa"},
        {"persistentvolumeclaims", "persistentvolumeclaim", "pvc"},
        {"persistentvolumes", "persistentvolume", "pv"},
        {"storageclasses", "storageclass", "sc"},
        {"serviceaccounts", "serviceaccount", "sa"},
        {"roles", "role", "ro"},
        {"clusterroles", "clusterrole", "cr"},
        {"rolebindings", "rolebinding", "rb"},
        {"clusterrolebindings", "clusterrolebinding", "crb"},
        {"helm", "helmreleases", "releases", "hr"},
        {"customresourcedefinitions", "customresourcedefinition", "crds", "crd"},
        {"applications", "application", "apps", "app", "argo"},
        {"portforwards", "portforward", "pf"},
        {"apiresources", "api-resources", "aliases"},
        {},
        {"xray", "x"},
        {"popeye", "pop", "checks"},
        {"rbac", "permissions", "policy"},
        {},
    }};
    return table;
}

// The result points into the caller's text, which must outlive it.
std::string_view drop_leading_colons(std::string_view s) {
    while (!s.empty() && s.front() == ':') s.remove_prefix(1);
    return s;
}

// Length in bytes of the white space code point at the start of s, 0 when there is none.
std::size_t leading_space(std::string_view s) {
    // Needs a non-empty s; split_words calls it only while i is inside the text.
    const auto lead = static_cast<unsigned char>(s[0]);
    // The lead byte gives the length, so 0xE3 of U+3000 gives 3. Continuation bytes and four-byte
    // leads give 0, as no Unicode white space needs more than three bytes.
    const std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (len == 0 || len > s.size()) return 0;
    return core::trim_whitespace_start(s.substr(0, len)).empty() ? len : 0;
}

// The words of a text split at Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        if (std::size_t n = leading_space(text.substr(i))) {
            if (i > start) words.push_back(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    if (i > start) words.push_back(text.substr(start, i - start));
    return words;
}

std::string_view last_component(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    // The bound includes the size, so "a/b.yaml/" gets a last pass with an empty piece, which is
    // dropped, and "b.yaml" stays the answer.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view piece = path.substr(start, slash - start);
        if (!piece.empty() && piece != ".") last = piece;
        start = slash + 1;
    }
    return last;
}

}  // namespace

std::span<const std::string_view> view_kind_words(ResourceKind kind) {
    const auto b = kind_byte(kind);
    if (b > kLastViewKind) return {};
    return word_table()[b];
}

std::string normalize_view_word(std::string_view text) {
    // The slash is cut last: " :apps/v1/Deployments" becomes "apps/v1/deployments" and then
    // "deployments".
    std::string word = core::ascii_lower(drop_leading_colons(core::trim_whitespace(text)));
    if (auto slash = word.rfind('/'); slash != std::string::npos) word.erase(0, slash + 1);
    return word;
}

bool view_kind_has_word(ResourceKind kind, std::string_view word) {
    for (std::string_view w : view_kind_words(kind))
        if (w == word) return true;
    return false;
}

// Words of later kinds, such as "pf" or "xray", give nullopt although the table holds them. An
// empty word matches no entry.
std::optional<ResourceKind> view_kind_for_word(std::string_view text) {
    const std::string word = normalize_view_word(text);
    for (std::uint8_t b = 1; b <= 27; ++b)
        if (view_kind_has_word(static_cast<ResourceKind>(b), word)) return static_cast<ResourceKind>(b);
    if (view_kind_has_word(ResourceKind::Overview, word)) return ResourceKind::Overview;
    if (view_kind_has_word(ResourceKind::ArgoApps, word)) return ResourceKind::ArgoApps;
    return std::nullopt;
}

HotkeyCommand parse_hotkey_command(std::string_view text) {
    const auto words = split_words(text);
    if (words.empty()) return HotkeyCommand::unresolved(std::string(text));
    // Colons are dropped from the first word only, so ": pods" leaves it empty and ends
    // unresolved.
    const std::string_view first = drop_leading_colons(words[0]);
    const std::string lower = core::ascii_lower(first);
    // Only the comparison uses the lowered copy; the context name is passed on as typed.
    if (!first.empty() && (lower == "context" || lower == "contexts" || lower == "ctx")) {
        if (words.size() < 2) return HotkeyCommand::unresolved(std::string(text));
        return HotkeyCommand::context(std::string(words[1]));
    }
    const auto kind = view_kind_for_word(first);
    if (!kind) return HotkeyCommand::unresolved(std::string(text));
    HotkeyNamespace ns;
    // With no second word the mode stays Keep. "svc 0" means all namespaces, while "svc ALL" names
    // one, since case counts here. Words after the second are ignored.
    if (words.size() >= 2) {
        const std::string_view second = words[1];
        if (second == "0" || second == "-A" || second == "all") ns.mode = HotkeyNamespace::Mode::All;
        else ns = {HotkeyNamespace::Mode::Named, std::string(second)};
    }
    return HotkeyCommand::view(*kind, std::move(ns));
}

bool is_yaml_file_name(std::string_view path) {
    const std::string_view name = last_component(path);
    if (name.empty() || name == "..") return false;
    const auto dot = name.rfind('.');
    // A dot at the front marks a hidden file, not an extension, so ".yaml" alone is refused.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (!core::valid_utf8(ext)) return false;
    return ext == "yml" || ext == "yaml";
}

}  // namespace kelmo::kube
