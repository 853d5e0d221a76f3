/*
 * Turns two boxes recorded last frame, the card stack's and an area's, into the height that area
 * must keep free.
 */
#include "app/ssh/sftp/transfer_cards_room.h"

#include <algorithm>
#include <cmath>

#include "ui/place_recorder.h"

namespace kelmo::app {

float room_under_cards(gui::Window& window, std::string_view area_key) {
    const auto cards = ui::last_place(window, kTransferCardsPlace);
    const auto area = ui::last_place(window, area_key);
    if (!cards || !area || cards->size.height <= 0) return 0;
    // Boxes that merely touch at an edge do not overlap.
    if (cards->right() <= area->left() || cards->left() >= area->right()) return 0;
    // 6 px of air above the top card.
    return std::max(0.f, std::ceil(area->bottom() - cards->top() + 6));
}

}  // namespace kelmo::app
