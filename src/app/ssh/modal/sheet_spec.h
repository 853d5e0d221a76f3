/*
 * Carries plain values, filled in one chained expression: a temporary made from the title passes
 * through the with_ steps, each changing it and handing it on. What no step sets keeps its
 * default, so a bare title gives a sheet with a footer but no body and no primary button.
 */
#pragma once
// What the sheet frame draws for one sheet: title, subtitle, body, buttons, width.
#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/widgets/ssh_button.h"
#include "gui/element.h"

namespace kelmo::app {

enum class PrimaryState : std::uint8_t { Disabled = 0, Enabled, Absent };

struct SheetSpec {
    std::string primary_label;
    SshButtonVariant primary_variant = SshButtonVariant::Positive;
    PrimaryState primary_state = PrimaryState::Absent;
    std::optional<gui::AnyElement> body;
    std::optional<std::string> subtitle;
    std::string title;  // empty: no header
    std::string cancel_label = "Cancel";
    float width = 440;  // px
    bool busy = false;
    bool footer = true;

    explicit SheetSpec(std::string t) : title(std::move(t)) {}
    // The && qualifier restricts the steps to temporaries or moved values. The result refers to
    // that same object, so move the finished chain into a variable before the full expression
    // ends.
    SheetSpec&& with_body(gui::AnyElement b) && {
        body = std::move(b);
        return std::move(*this);
    }
    SheetSpec&& with_subtitle(std::string s) && {
        subtitle = std::move(s);
        return std::move(*this);
    }
    // Yields Enabled or Disabled, never Absent, which stays the sign that this step was not used.
    SheetSpec&& with_primary(std::string label, SshButtonVariant variant, bool enabled) && {
        primary_label = std::move(label);
        primary_variant = variant;
        primary_state = enabled ? PrimaryState::Enabled : PrimaryState::Disabled;
        return std::move(*this);
    }
    SheetSpec&& with_width(float w) && {
        width = w;
        return std::move(*this);
    }
    SheetSpec&& without_footer() && {
        footer = false;
        return std::move(*this);
    }
};

}  // namespace kelmo::app
