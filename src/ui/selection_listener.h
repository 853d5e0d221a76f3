#pragma once
// The mouse handling every kind of selectable text shares: what one frame's
// listener needs to know about the text it drew, and the listener itself
// (press, drag and release driving the GlobalTextSelection).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gui/geometry.h"
#include "gui/identifier_elision.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ui/selectable_text.h"
#include "ui/text_selection.h"

namespace kelmo::ui {

struct SelectionHit {
    bool single = true;  // else a group member
    std::uint64_t element_id = 0, group_id = 0, index = 0;
    SharedText text;             // the whole text offsets refer to
    gui::ShapedTextPtr layout;   // what was drawn: text[base, base + drawn length)
    std::size_t base = 0;
    // An identifier drawn with its middle elided: where, in text offsets.
    std::optional<gui::MiddleCut> cut;
    gui::Bounds bounds;
    gui::HitboxId hitbox{};
    // Group members: the hit areas of every member of the group this frame.
    std::shared_ptr<std::vector<gui::HitboxId>> group_hitboxes;

    // The whole-text offset under a point.
    std::uint64_t offset_at(gui::Point p) const;
};

// A view highlight as the text element takes it; `fade` applies to the
// highlight's colour, else to the inherited one.
gui::TextHighlight to_text_highlight(const SelectableHighlight& h, gui::Hsla inherited);

// Registers this frame's mouse listener for the drawn text.
void listen_for_selection(std::shared_ptr<const SelectionHit> hit, gui::Window& window);

}  // namespace kelmo::ui
