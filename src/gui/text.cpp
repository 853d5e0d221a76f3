/*
 * Lays out, shortens and paints one styled text. request_layout turns the inherited style into
 * runs and parameters and gives the layout engine a callback that measures with them. prepaint
 * shapes the text again at its final width and, in middle mode, replaces what does not fit with an
 * ellipsis; paint submits that result. The later passes read members set by the earlier ones, so
 * the order is fixed.
 */
#include "gui/text.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "gui/app.h"
#include "gui/scene.h"
#include "gui/window.h"

namespace kelmo::gui {

LayoutId Text::request_layout(Window& window, App& app) {
    const TextStyle& style = window.text_style();
    float rem = window.rem_size();
    text_system_ = &app.text_system();
    TextRun base;
    base.len = text_.size();
    base.font = Font{style.font_family, style.font_weight, style.italic};
    base.color = style.color;
    if (!style.background.is_transparent()) base.background = style.background;
    base.underline = style.underline;
    base.strikethrough = style.strikethrough;
    if (highlights_.empty())
        runs_.assign(1, base);
    else
        runs_ = runs_with_highlights(text_.size(), base, highlights_);
    params_ = TextLayoutParams{};
    params_.font_px = style.font_size_px(rem);
    params_.line_height_px = style.line_height_px(rem);
    params_.white_space = style.white_space;
    params_.overflow = style.text_overflow;
    params_.align = style.text_align;
    params_.line_clamp = style.line_clamp;

    // Text that ends in an ellipsis may shrink below its natural width (as a
    // flex item it would otherwise keep its min-content width): the cut
    // happens at the width the layout gives it.
    Style leaf;
    if (params_.overflow == TextOverflow::Ellipsis || middle_) leaf.min_size.width = px(0);
    // `this` outlives the layout pass: elements live until the frame ends.
    return window.layout_engine().request_measured_layout(
        leaf, [this](std::optional<float> known_width, std::optional<float> known_height, Size available) {
            TextLayoutParams p = params_;
            // A known width wins. Otherwise only wrapping text in finite space is bound to that
            // space; the rest is measured at its natural width.
            if (known_width)
                p.width = *known_width;
            else if (p.white_space == WhiteSpace::Normal && std::isfinite(available.width))
                p.width = std::max(0.f, available.width);
            else
                p.width = std::nullopt;
            ShapedTextPtr shaped = text_system_->layout(text_, runs_, p);
            Size size = shaped->size();
            return LayoutMeasure{{known_width.value_or(size.width), known_height.value_or(size.height)},
                                 shaped->first_baseline()};
        });
}

namespace {

// The runs of bytes [begin, end) of a text styled by `runs`.
void append_runs(std::vector<TextRun>& out, std::span<const TextRun> runs, std::size_t begin, std::size_t end) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < runs.size() && at < end; ++i) {
        // The last run reaches to `end` whatever its own length. For runs of 4 and 6 bytes, the
        // range 2 to 7 gives runs of 2 and 3.
        const std::size_t run_end = i + 1 == runs.size() ? end : at + runs[i].len;
        const std::size_t a = std::max(at, begin), b = std::min(run_end, end);
        if (b > a) {
            out.push_back(runs[i]);
            out.back().len = b - a;
        }
        at = run_end;
    }
}

// A byte on a boundary belongs to the later run: with runs of 4 and 6, byte 4 is in the second.
// Bytes past the end get the last run, so `runs` must not be empty.
const TextRun& run_at(std::span<const TextRun> runs, std::size_t byte) {
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        at += runs[i].len;
        if (byte < at) return runs[i];
    }
    return runs.back();
}

}  // namespace

void Text::prepaint(Bounds bounds, Window& window, App&) {
    TextLayoutParams p = params_;
    p.width = bounds.size.width;
    std::optional<std::string> shown;
    cut_.reset();
    if (middle_ && p.white_space == WhiteSpace::NoWrap && !runs_.empty()) {
        // Clip keeps the layout from adding its own ellipsis, so the cut is worked out from the
        // uncut line.
        p.overflow = TextOverflow::Clip;
        shaped_ = text_system_->layout(text_, runs_, p);
        const TextRun& base = runs_.front();
        TextRun mark = base;
        // The ellipsis U+2026 takes three bytes in UTF-8, and run lengths count bytes.
        mark.len = 3;
        const float ellipsis =
            text_system_->layout("\u2026", std::span<const TextRun>(&mark, 1), p)->size().width;
        if (auto cut = identifier_cut(*shaped_, bounds.size.width, ellipsis, keep_from_, keep_to_)) {
            shown = elided_text(text_, *cut);
            std::vector<TextRun> runs;
            // A start above 0 means that leading text is hidden too, which needs an ellipsis of
            // its own in front.
            if (cut->start > 0) {
                mark = run_at(runs_, cut->start);
                mark.len = 3;
                runs.push_back(mark);
            }
            append_runs(runs, runs_, cut->start, cut->head);
            // The mark takes the style of the byte before it, or of the first tail byte when no
            // head is kept. The min keeps that index inside the text when the tail is empty.
            mark = run_at(runs_, cut->head > 0 ? cut->head - 1 : std::min(cut->tail, text_.size() - 1));
            mark.len = 3;
            runs.push_back(mark);
            append_runs(runs, runs_, cut->tail, text_.size());
            shaped_ = text_system_->layout(*shown, runs, p);
            cut_ = *cut;
            window.add_tooltip(bounds, text_);
        }
    } else {
        shaped_ = text_system_->layout(text_, runs_, p);
    }
    if (FrameNode* node = window.current_node()) {
        node->text = text_;
        node->shown = shown ? *shown : text_;
        node->truncated = shown.has_value() || shaped_->truncated();
        if (!runs_.empty()) node->text_color = runs_.front().color;
    }
}

void Text::paint(Bounds bounds, Window& window, App&) {
    if (shaped_) window.scene().add_text(shaped_, bounds.origin);
}

}  // namespace kelmo::gui
