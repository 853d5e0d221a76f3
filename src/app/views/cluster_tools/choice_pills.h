#pragma once
// The rounded bar of choice pills in the headers of the X-ray, checks and
// permissions pages: one pill per option, the current one raised.
#include <cstdint>
#include <span>

#include "app/workspace/workspace.h"
#include "gui/div.h"
#include "ui/theme.h"

namespace kelmo::app {

struct ChoicePill {
    std::uint8_t value;
    const char* label;
};

// What a click on a pill does with the pill's value.
using ChoicePick = void (*)(Workspace&, WorkspaceCx&, std::uint8_t);

// Pill i has the id `id_name` numbered with i (the position, not the value);
// every pill, the current one too, hands its value to `pick`.
gui::Div choice_pills(const char* id_name, std::span<const ChoicePill> options, std::uint8_t current,
                      WorkspaceCx& cx, ChoicePick pick, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
