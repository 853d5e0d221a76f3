#pragma once
// The SSH mode's left pane: three collapsible groups of page links with a
// sliding pill behind the current page, and the search rule of the SSH lists.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ssh/ssh_workspace.h"

namespace kelmo::app {

struct SidebarGroup {
    std::string_view title;
    std::vector<SshView> views;
};
const std::array<SidebarGroup, 3>& sidebar_groups();
// A page's row: its link name ("Keys", "Certificates" where the page titles are longer) and its icon.
std::string_view sidebar_label(SshView view);
std::string_view sidebar_icon(SshView view);

struct SidebarGroupState {
    std::string_view title;
    std::vector<SshView> views;
    std::size_t index = 0;
    float chevron = 0, body = 0;
    bool expanded = false, has_selection = false;
    float pill_y = 0, pill_opacity = 0;
};

struct SectionCount {
    std::string text;
    bool attention = false;
};

// Every word of the trimmed, ASCII-lowered query occurs in the ASCII-lowered text.
bool sidebar_match(std::string_view query, std::string_view text);

}  // namespace kelmo::app
