#pragma once
// The view a window shows instead of the whole workspace (KELMO_POPOUT, or a
// popout window opened later), and the inspector tab bytes it names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kube/resource_kind.h"

namespace kelmo::app {

// Inspector tabs: 0 overview, 1 YAML, 2 logs, 3 exec, 4 instances, 5 events, 6 release, 7 describe.
using InspectorTab = std::uint8_t;
// "yaml" 1, "logs" 2, "exec" 3, "instances" 4, "events" 5, "release" 6, "describe" 7; else 0.
InspectorTab inspector_tab_from_name(std::string_view name);

struct PopoutTarget {
    kube::ResourceKind view = kube::ResourceKind::Overview;
    InspectorTab tab = 0;
    std::string context;              // never empty
    std::optional<std::string> ns;
    std::string name;                 // never empty
    std::string extra;                // carried unchanged

    friend bool operator==(const PopoutTarget&, const PopoutTarget&) = default;
};

// "v1|view|tab|context|namespace|name[|extra]", trimmed at both ends; a
// namespace of "" or "-" is none. None when the version, the view name or a
// field up to the name is wrong or missing, or the context or name is empty.
std::optional<PopoutTarget> parse_popout_target(std::string_view text);

// "name · Label", the title of a popout window.
std::string popout_title(const PopoutTarget& target);

}  // namespace kelmo::app
