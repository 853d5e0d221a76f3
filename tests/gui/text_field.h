/*
 * Stores text, selection and composition as byte offsets and converts them whenever the input
 * handler asks or edits. Each paint registers the handler again for the field's focus handle, so
 * input arrives only after the focused field has been drawn. Both edit methods choose the bytes to
 * replace through the same helper, then move the caret and request a redraw. Committing ends the
 * composition and counts as a change, while composing does neither unless its text is empty, which
 * clears the mark.
 */
#pragma once
// A one-line test field with a text input handler: UTF-8 byte offsets
// inside, UTF-16 at the handler's boundary, every character 10 px wide.
#include <optional>
#include <string>
#include <utility>

#include "gui/gui.h"
#include "gui/input_handler.h"

namespace kelmo::gui::test {

constexpr float kGlyph = 10;  // every character is 10 px wide

struct Field {
    FocusHandle focus = FocusHandle::create();
    std::string content;
    // Keep sel_start <= sel_end: the edit methods subtract them as unsigned values. Direction
    // belongs in reversed, not in the order of the two.
    std::size_t sel_start = 0, sel_end = 0;  // bytes
    bool reversed = false;
    std::optional<std::pair<std::size_t, std::size_t>> marked;  // bytes
    bool masked = false;
    int changes = 0;  // commits, as the owner would see them

    // Offsets are measured against the current content, so convert before editing it. In "hi你好吗"
    // bytes 2 to 11 become units 2 to 5.
    Utf16Range to16(std::size_t a, std::size_t b) const {
        return {utf8_to_utf16_offset(content, a), utf8_to_utf16_offset(content, b)};
    }
    std::pair<std::size_t, std::size_t> to8(Utf16Range r) const {
        return {utf16_to_utf8_offset(content, r.start), utf16_to_utf8_offset(content, r.end)};
    }
    // An explicit range wins, then the composition, then the selection. This order lets a commit
    // without a range replace the composed text instead of being inserted beside it.
    std::pair<std::size_t, std::size_t> target(std::optional<Utf16Range> r) const {
        if (r) return to8(*r);
        if (marked) return *marked;
        return {sel_start, sel_end};
    }

    std::optional<Utf16Selection> selected_text_range(Window&, Context<Field>&) {
        return Utf16Selection{to16(sel_start, sel_end), reversed};
    }
    std::optional<Utf16Range> marked_text_range(Window&, Context<Field>&) {
        if (!marked) return std::nullopt;
        return to16(marked->first, marked->second);
    }
    // Converting to bytes moves an offset inside a surrogate pair back to the character's start
    // and clamps one past the end. Converting back tells the caller which range the returned text
    // really covers.
    std::optional<std::string> text_for_range(Utf16Range r, Utf16Range& adjusted, Window&, Context<Field>&) {
        auto [a, b] = to8(r);
        adjusted = to16(a, b);
        return content.substr(a, b - a);
    }
    void replace_text_in_range(std::optional<Utf16Range> r, std::string_view text, Window&, Context<Field>& cx) {
        auto [a, b] = target(r);
        content.replace(a, b - a, text);
        sel_start = sel_end = a + text.size();
        marked.reset();
        ++changes;
        cx.notify();
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view text,
                                        std::optional<Utf16Range> selected, Window&, Context<Field>& cx) {
        auto [a, b] = target(r);
        content.replace(a, b - a, text);
        // Empty text must leave no mark: an empty but present range would still report a
        // composition and take precedence over the selection in target().
        if (text.empty())
            marked.reset();
        else
            marked = std::pair{a, a + text.size()};
        // The selection is relative to the new text, so it is converted against text and then
        // shifted by a. Composing "你好吗" at byte 2 with the caret at unit 2 gives 2 + 6 = 8.
        if (selected) {
            sel_start = a + utf16_to_utf8_offset(text, selected->start);
            sel_end = a + utf16_to_utf8_offset(text, selected->end);
        } else {
            sel_start = sel_end = a + text.size();
        }
        cx.notify();
    }
    // Ends the composition but keeps its text in content, without counting a change.
    void unmark_text(Window&, Context<Field>&) { marked.reset(); }
    std::optional<Bounds> bounds_for_range(Utf16Range r, Bounds element, Window&, Context<Field>&) {
        return Bounds{{element.left() + kGlyph * static_cast<float>(r.start), element.top()},
                      {kGlyph * static_cast<float>(r.length()), element.size.height}};
    }
    std::optional<std::size_t> character_index_for_point(Point p, Window&, Context<Field>&) {
        return static_cast<std::size_t>(p.x / kGlyph);
    }
    InputHints input_hints() const { return {.hidden_text = masked, .no_prediction = masked}; }

    // When masked, one star is drawn per byte, so "é" shows as two. The canvas is laid over the
    // whole field so that the bounds given to the handler are the field's own.
    AnyElement render(Window&, Context<Field>& cx) {
        auto self = cx.entity();
        return div()
            .id("page")
            .size_full()
            .child(div()
                       .id("field")
                       .track_focus(focus)
                       .w(px(300))
                       .h(px(20))
                       .child(text(masked ? std::string(content.size(), '*') : content))
                       .child(canvas([](Bounds, Window&, App&) {},
                                     [self, focus = focus](Bounds b, Window& w, App&) {
                                         w.handle_input(focus, element_input_handler(self, b));
                                     })
                                  .absolute()
                                  .size_full()));
    }
};

}  // namespace kelmo::gui::test
