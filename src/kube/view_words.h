#pragma once
// The words by which imported k9s hotkeys and plugins name the views, the
// reading of a hotkey's command, and the plugin folder's YAML test.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kube/resource_kind.h"

namespace kelmo::kube {

struct HotkeyNamespace {
    enum class Mode { Keep, All, Named };
    Mode mode = Mode::Keep;
    std::string name;  // for Named, as typed
    friend bool operator==(const HotkeyNamespace&, const HotkeyNamespace&) = default;
};

struct HotkeyCommand {
    enum class Mode { View, Context, Unresolved };
    Mode mode = Mode::Unresolved;
    ResourceKind kind = ResourceKind::Overview;  // for View
    HotkeyNamespace ns;                          // for View
    std::string text;                            // the context name, or the whole unresolved command

    static HotkeyCommand view(ResourceKind kind, HotkeyNamespace ns) { return {Mode::View, kind, std::move(ns), {}}; }
    static HotkeyCommand context(std::string name) { return {Mode::Context, ResourceKind::Overview, {}, std::move(name)}; }
    static HotkeyCommand unresolved(std::string text) { return {Mode::Unresolved, ResourceKind::Overview, {}, std::move(text)}; }
    friend bool operator==(const HotkeyCommand&, const HotkeyCommand&) = default;
};

// The lower-case words of a view kind, in table order; none for kinds without words.
std::span<const std::string_view> view_kind_words(ResourceKind kind);
// Trimmed, leading colons dropped, A-Z lowered, only the part after the last "/".
std::string normalize_view_word(std::string_view text);
// The word (already normalised) is one of the kind's words.
bool view_kind_has_word(ResourceKind kind, std::string_view word);
// The view of kinds 0 to 28 that a typed word names.
std::optional<ResourceKind> view_kind_for_word(std::string_view text);
// "pods", ":dp kube-system", "svc -A", "ctx prod-eu"; anything else comes back unresolved.
HotkeyCommand parse_hotkey_command(std::string_view text);
// The last path component ends in ".yml" or ".yaml" (case counts).
bool is_yaml_file_name(std::string_view path);

}  // namespace kelmo::kube
