#pragma once
// The SFTP transfer cards float over the window's lower right corner. The
// file list and the file viewer keep their lower part clear of them, so no
// file row and no last line of a file ever lies under a card: each records
// its box every frame (ui::place_recorder) and, where last frame's cards
// overlap it, leaves their height free at its bottom. The terminal's corner
// button (Reconnect, Live) rises above them the same way.
#include <string_view>

namespace kelmo::gui {
class Window;
}

namespace kelmo::app {

// The key the transfer stack records itself under.
inline constexpr std::string_view kTransferCardsPlace = "kelmo-sftp-cards-place";

// Px to leave free at the bottom of the area recorded under `area_key` so
// that last frame's cards cover none of it; 0 without cards.
float room_under_cards(gui::Window& window, std::string_view area_key);

}  // namespace kelmo::app
