/*
 * Draws bytes [begin_, end_) of a long text while keeping selection and highlights in offsets of
 * the whole text. Layout looks up the global selection, merges its visible part into the
 * highlights, shifts the result to the drawn part and builds an inner Text from it. Prepaint and
 * paint use that inner Text, so layout has to run first in each frame. Paint then hands the
 * listeners the whole text together with the drawn part's start.
 */
#include "ui/selectable_slice.h"

#include <algorithm>

#include "core/siphash.h"
#include "gui/app.h"
#include "ui/selection_listener.h"

namespace kelmo::ui {

using namespace gui;

std::vector<SelectableHighlight> highlights_within(const std::vector<SelectableHighlight>& highlights,
                                                   std::size_t begin, std::size_t end) {
    // The binary search needs sorted highlights that do not overlap. For [0,4), [6,9), [12,15) and
    // the range [4,12) it skips the first, and the loop keeps only [6,9).
    auto first = std::partition_point(highlights.begin(), highlights.end(),
                                      [begin](const SelectableHighlight& h) { return h.end <= begin; });
    std::vector<SelectableHighlight> out;
    for (auto it = first; it != highlights.end() && it->start < end; ++it) out.push_back(*it);
    return out;
}

SelectableSlice::SelectableSlice(std::uint64_t element_id, SharedText text, std::size_t begin, std::size_t end,
                                 std::vector<SelectableHighlight> highlights, Hsla selection_colour)
    : element_id_(element_id),
      text_(text ? std::move(text) : shared_text({})),
      highlights_(std::move(highlights)),
      selection_colour_(selection_colour),
      id_(ElementId::integer(static_cast<std::int64_t>(element_id))) {
    // The end is settled first and caps the begin, so begin_ never passes end_ and the length
    // taken at layout cannot wrap. Begin 9 with end 5 gives an empty slice.
    end_ = clamp_floor(*text_, end);
    begin_ = std::min(clamp_floor(*text_, begin), end_);
}

LayoutId SelectableSlice::request_layout(Window& window, App& app) {
    range_.reset();
    if (auto* s = app.try_global<GlobalTextSelection>(); s && s->single_owner == element_id_) {
        // The selection's offsets refer to the text stored with it, so they are clamped against
        // that one. The resulting range may lie partly or wholly outside the drawn part.
        const std::string_view owned = *s->single_text;
        const std::size_t anchor = clamp_floor(owned, s->single_anchor), head = clamp_floor(owned, s->single_head);
        range_ = std::pair{std::min(anchor, head), std::max(anchor, head)};
    }
    std::vector<SelectableHighlight> merged;
    const std::vector<SelectableHighlight>* shown = &highlights_;
    if (range_) {
        // A selection outside the drawn part gives a start at or past the end, for which
        // merge_selection returns the highlights unchanged: [10,20) against a drawn [50,90)
        // becomes 50 and 20.
        merged = merge_selection(*text_, highlights_, std::max(range_->first, begin_),
                                 std::min(range_->second, end_), selection_colour_);
        shown = &merged;
    }
    // Into the drawn part's own offsets.
    std::vector<TextHighlight> runs;
    runs.reserve(shown->size());
    const Hsla inherited = window.text_style().color;
    for (const auto& h : *shown) {
        // With [50,90) drawn, a highlight [40,60) is cut to [50,60) and becomes the run [0,10);
        // one that ends at 50 is dropped.
        const std::size_t a = std::max(h.start, begin_), b = std::min(h.end, end_);
        if (a >= b) continue;
        TextHighlight t = to_text_highlight(h, inherited);
        t.start = a - begin_;
        t.end = b - begin_;
        runs.push_back(std::move(t));
    }
    inner_.emplace(text_->substr(begin_, end_ - begin_), std::move(runs));
    return inner_->request_layout(window, app);
}

void SelectableSlice::prepaint(Bounds bounds, Window& window, App& app) {
    inner_->prepaint(bounds, window, app);
    hitbox_ = window.insert_hitbox(bounds, false, CursorStyle::IBeam);
}

void SelectableSlice::paint(Bounds bounds, Window& window, App& app) {
    inner_->paint(bounds, window, app);
    auto hit = std::make_shared<SelectionHit>();
    hit->single = true;
    hit->element_id = element_id_;
    hit->text = text_;
    hit->layout = inner_->shaped();
    // The shaped layout counts bytes from the drawn part while hit->text is the whole text; base
    // is the distance between the two.
    hit->base = begin_;
    hit->bounds = bounds;
    hit->hitbox = hitbox_;
    listen_for_selection(std::move(hit), window);
}

SelectableSlice selectable_slice(std::string_view id, SharedText text, std::size_t begin, std::size_t end,
                                 std::vector<SelectableHighlight> highlights, Hsla selection_colour) {
    return SelectableSlice(core::hash64(id), std::move(text), begin, end, std::move(highlights), selection_colour);
}

}  // namespace kelmo::ui
