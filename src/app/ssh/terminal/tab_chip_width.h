#pragma once
// The widths of the chips in the strip, and the latency text a chip shows
// after its label. A chip is as wide as its label asks (terminal_tab_width),
// the active one as wide as the widest; when the chips do not fit the strip
// they give way alike, the widest first, down to a floor (then a tighter one), and the active one
// is never narrower than another. Widths
// depend on the labels and the strip's room only, so slots, the strip and the
// drag are known before layout. The round-trip label takes no width of its
// own: it shows only while the title beside it reads whole.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ssh/terminal/terminal_tab.h"

namespace kelmo::app {

// The narrowest a chip gets while the strip has room for that: the host tile, a few letters, the close button.
inline constexpr float kMinTabWidth = 84;
// With more chips than fit at that floor they narrow on to the tile and two or three letters (the active one
// keeps its close button besides) before the strip scrolls, so every chip and the new-tab button stay in view.
inline constexpr float kTightTabWidth = 56;

// The strip's width for the chips (px at zoom 1) as last drawn, kept in the
// workspace's extras; 0 before the strip was drawn (no limit).
struct TabStripRoom {
    float width = 0;
    // The Snippets and SFTP buttons show their icons only: the chips did not fit beside their labels, which
    // took `labels` px.
    bool icons_only = false;
    float labels = 0;
};

float terminal_tab_width(const TerminalTab& tab);
// Every tab's chip width in strip order, fitted into `room` (0: no limit).
std::vector<float> terminal_tab_widths(const std::vector<TerminalTab>& tabs, std::optional<std::uint64_t> active,
                                       float room);
// Whether a chip of `width` holds its title (`title_px` drawn) whole beside a
// round-trip label `latency_px` wide; else the label gives way.
bool latency_fits(float width, float title_px, float latency_px);
// Left edges with a 2 px gap.
std::vector<float> tab_lefts(const std::vector<float>& widths);
// "23 ms".
std::string tab_latency_text(std::chrono::nanoseconds latency);

}  // namespace kelmo::app
