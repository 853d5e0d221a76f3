#pragma once
// The host list's grid layout: one section per group (an optional header
// line over a wrapping row of cards) and the 226 × 78 px card of one host.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/terminal/terminal_tab.h"
#include "gui/color.h"
#include "gui/div.h"
#include "gui/entity.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class SshWorkspace;

struct HostSection {
    enum class Header : std::uint32_t { Plain = 0, Colored = 1, None = 2 };
    std::string label;
    Header header = Header::Plain;
    gui::Hsla color;
    std::vector<HostListEntry> hosts;
};

// The grid's sections cut from the grouped rows: a header starts a section;
// hosts before any header get one without a header line.
std::vector<HostSection> host_sections(const std::vector<HostListRow>& rows);

struct HostGridFrame {
    std::optional<vault::Uuid> selected;
    std::map<vault::Uuid, TabStatus> status;  // hosts with a terminal tab
    float entrance = 1;                       // the page's reorder progress
};
// Each host's connection state: connected when any of its tabs is, else its last tab's.
std::map<vault::Uuid, TabStatus> host_tab_status(const std::vector<TerminalTab>& tabs);
// The stagger of card `n` (counted from 1 across sections) at progress `u`.
float host_card_visibility(std::size_t n, float u);

// `counter` runs across the sections of a frame.
gui::Div host_card(const HostListEntry& e, const HostGridFrame& frame, std::size_t& counter,
                   const gui::WeakEntity<SshWorkspace>& weak, const ui::KelmoTheme& theme);
gui::Div host_section(const HostSection& section, const HostGridFrame& frame, std::size_t& counter,
                      const gui::WeakEntity<SshWorkspace>& weak, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
