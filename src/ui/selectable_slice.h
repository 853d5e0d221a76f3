#pragma once
// A long read-only selectable text of which only a part is laid out and
// drawn, the lines scrolled into view: offsets, the selection (press, drag,
// double- and triple-click, shift-click) and what it copies cover the whole
// text. It shares the single selection of selectable_text: the same id text
// names the same selection.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/element.h"
#include "gui/text.h"
#include "ui/selectable_text.h"
#include "ui/text_selection.h"

namespace kelmo::ui {

class SelectableSlice final : public gui::Element {
public:
    // `highlights` are in whole-text offsets, in order; those outside
    // [begin, end) may be left out.
    SelectableSlice(std::uint64_t element_id, SharedText text, std::size_t begin, std::size_t end,
                    std::vector<SelectableHighlight> highlights, gui::Hsla selection_colour);

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string_view kind() const override { return "text"; }

    // The drawn bytes of the text.
    std::pair<std::size_t, std::size_t> shown() const { return {begin_, end_}; }
    // The selected whole-text byte range found at layout, if any.
    const std::optional<std::pair<std::size_t, std::size_t>>& selected_range() const { return range_; }

private:
    std::uint64_t element_id_;
    SharedText text_;
    std::size_t begin_, end_;
    std::vector<SelectableHighlight> highlights_;
    gui::Hsla selection_colour_;
    std::optional<gui::ElementId> id_;
    // Per frame.
    std::optional<std::pair<std::size_t, std::size_t>> range_;
    std::optional<gui::Text> inner_;
    gui::HitboxId hitbox_{};
};

// The highlights that touch [begin, end) of a text's sorted highlights.
std::vector<SelectableHighlight> highlights_within(const std::vector<SelectableHighlight>& highlights,
                                                   std::size_t begin, std::size_t end);

SelectableSlice selectable_slice(std::string_view id, SharedText text, std::size_t begin, std::size_t end,
                                 std::vector<SelectableHighlight> highlights, gui::Hsla selection_colour);

}  // namespace kelmo::ui
