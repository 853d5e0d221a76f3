#pragma once
// Read-only text the user selects with the mouse: press and drag,
// double-click for a word, triple-click for a line (a group member: its whole
// text), shift-click to extend. The element keeps no selection of its own: it
// drives the one GlobalTextSelection and draws the selected part from it
// with a background colour. Views build a new element every frame; a single
// element finds its selection again by its id text, so keep that stable.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.h"
#include "gui/element.h"
#include "gui/element_id.h"
#include "gui/input_event.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/text_selection.h"

namespace kelmo::ui {

// Optional parts over the inherited text style; `fade` takes that share of
// the colour's alpha away.
struct SelectableStyle {
    std::optional<gui::Hsla> color{}, background{};
    std::optional<int> weight{};
    std::optional<bool> italic{}, underline{}, strikethrough{};
    std::optional<float> fade{};
    friend bool operator==(const SelectableStyle&, const SelectableStyle&) = default;
};

// A half-open byte range with its style.
struct SelectableHighlight {
    std::size_t start = 0, end = 0;
    SelectableStyle style{};
    friend bool operator==(const SelectableHighlight&, const SelectableHighlight&) = default;
};

// The view's highlights (in text order, not overlapping) with the selected
// range [s, e) laid in: selected parts keep their own style and gain the
// selection background.
std::vector<SelectableHighlight> merge_selection(std::string_view text,
                                                 const std::vector<SelectableHighlight>& highlights,
                                                 std::uint64_t s, std::uint64_t e, gui::Hsla selection_colour);

class SelectableText final : public gui::Element {
public:
    enum class Kind { Single, GroupMember };

    SelectableText(Kind kind, std::uint64_t element_id, std::uint64_t group_id, std::uint64_t index, SharedText text,
                   std::vector<SelectableHighlight> highlights, gui::Hsla selection_colour);

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string_view kind() const override { return "text"; }

    // An identifier: shortened in its middle when it does not fit (gui::Text::elide_middle).
    SelectableText& elide_middle(std::size_t keep_from = gui::kNoKeptEnd) & {
        middle_ = true;
        keep_from_ = keep_from;
        return *this;
    }
    SelectableText&& elide_middle(std::size_t keep_from = gui::kNoKeptEnd) && {
        return std::move(elide_middle(keep_from));
    }

    std::uint64_t selection_id() const { return element_id_; }
    // The selected byte range found at layout, if any.
    const std::optional<std::pair<std::size_t, std::size_t>>& selected_range() const { return range_; }

private:
    struct Frame;  // what the listeners capture

    std::optional<std::pair<std::size_t, std::size_t>> find_range(gui::App& app) const;

    Kind kind_;
    std::uint64_t element_id_, group_id_, index_;
    SharedText text_;
    std::vector<SelectableHighlight> highlights_;
    gui::Hsla selection_colour_;
    std::optional<gui::ElementId> id_;
    bool middle_ = false;
    std::size_t keep_from_ = gui::kNoKeptEnd;
    // Per frame.
    std::optional<std::pair<std::size_t, std::size_t>> range_;
    std::optional<gui::Text> inner_;
    gui::HitboxId hitbox_{};
    // Group members: the hit areas of every member of the group this frame.
    std::shared_ptr<std::vector<gui::HitboxId>> group_hitboxes_;
};

SelectableText selectable_text(std::string id, std::string text, gui::Hsla selection_colour);
SelectableText selectable_text_highlighted(std::string id, std::string text,
                                           std::vector<SelectableHighlight> highlights, gui::Hsla selection_colour);
SelectableText selectable_group_text(std::string_view group, std::uint64_t index, std::string text,
                                     std::vector<SelectableHighlight> highlights, gui::Hsla selection_colour);

}  // namespace kelmo::ui
