#pragma once
// Text input: what the focused element answers and does for the platform's
// input method (typed characters, dead keys, composition). An element
// registers a handler at paint time with window.handle_input(focus, h);
// only the handler of the focused handle receives anything.
//
// Units: every range and offset here counts UTF-16 code units from the
// start of the element's text, as Qt does. The element converts to its own
// positions (UTF-8 byte offsets) at this boundary; utf16_to_utf8_offset and
// utf8_to_utf16_offset below do that. Positions are window pixels.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/context.h"
#include "gui/geometry.h"

namespace kelmo::gui {

class App;
class Window;

// UTF-16 code units; start <= end.
struct Utf16Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool empty() const { return start == end; }
    std::size_t length() const { return end - start; }
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// A selection for the platform: the range plus whether the cursor sits at
// its start (selected leftwards).
struct Utf16Selection {
    Utf16Range range;
    bool reversed = false;
    std::size_t cursor() const { return reversed ? range.start : range.end; }
    std::size_t anchor() const { return reversed ? range.end : range.start; }
    friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
};

struct InputHints {
    // A password: the input method is told nothing of the text (no
    // surrounding text, no text for ranges) and is asked not to learn it.
    bool hidden_text = false;
    bool no_prediction = false;
    bool multi_line = false;
};

class InputHandler {
public:
    virtual ~InputHandler() = default;

    // The selection (an empty range is the cursor); none when there is no
    // text to select in.
    virtual std::optional<Utf16Selection> selected_text_range(Window& window, App& app) = 0;
    // The composition (preedit) range, when text is being composed.
    virtual std::optional<Utf16Range> marked_text_range(Window& window, App& app) = 0;
    // The text of `range` (clamped to the text), and in `adjusted` the range
    // it really covers. Never called for hidden text.
    virtual std::optional<std::string> text_for_range(Utf16Range range, Utf16Range& adjusted, Window& window,
                                                      App& app) = 0;
    // Commits `text` over `range`; without one over the marked range, else
    // the selection. Clears the marked range.
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& window,
                                       App& app) = 0;
    // Sets the composition: `text` replaces `range` (as above) and becomes
    // the marked range (none when empty); `selected`, counted from the start
    // of `text`, becomes the selection, else the cursor goes after it.
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                std::optional<Utf16Range> selected, Window& window, App& app) = 0;
    // Ends the composition, keeping the composed text.
    virtual void unmark_text(Window& window, App& app) = 0;
    // Where the text of `range` is drawn; none before the first layout.
    virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Window& window, App& app) = 0;
    // The offset of the character under `point`, if any.
    virtual std::optional<std::size_t> character_index_for_point(Point point, Window& window, App& app) = 0;

    virtual InputHints hints(Window&, App&) { return {}; }
};

// An InputHandler over a view: the calls go to V's methods of the same
// names (with Context<V>& in place of App&, and bounds_for_range given the
// element's bounds too), inside an update of the entity. Once the view is
// gone every question is answered with none. Needs gui/context.h.
//
//   std::optional<Utf16Selection> selected_text_range(Window&, Context<V>&);
//   std::optional<Utf16Range> marked_text_range(Window&, Context<V>&);
//   std::optional<std::string> text_for_range(Utf16Range, Utf16Range&, Window&, Context<V>&);
//   void replace_text_in_range(std::optional<Utf16Range>, std::string_view, Window&, Context<V>&);
//   void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view,
//                                       std::optional<Utf16Range>, Window&, Context<V>&);
//   void unmark_text(Window&, Context<V>&);
//   std::optional<Bounds> bounds_for_range(Utf16Range, Bounds element, Window&, Context<V>&);
//   std::optional<std::size_t> character_index_for_point(Point, Window&, Context<V>&);
//   InputHints input_hints() const;
template <class V>
class ElementInputHandler final : public InputHandler {
public:
    ElementInputHandler(WeakEntity<V> view, Bounds element) : view_(std::move(view)), element_(element) {}

    std::optional<Utf16Selection> selected_text_range(Window& w, App&) override {
        return flat(view_.update([&](V& v, Context<V>& cx) { return v.selected_text_range(w, cx); }));
    }
    std::optional<Utf16Range> marked_text_range(Window& w, App&) override {
        return flat(view_.update([&](V& v, Context<V>& cx) { return v.marked_text_range(w, cx); }));
    }
    std::optional<std::string> text_for_range(Utf16Range range, Utf16Range& adjusted, Window& w, App&) override {
        return flat(view_.update([&](V& v, Context<V>& cx) { return v.text_for_range(range, adjusted, w, cx); }));
    }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& w, App&) override {
        view_.update([&](V& v, Context<V>& cx) { v.replace_text_in_range(range, text, w, cx); });
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected, Window& w, App&) override {
        view_.update([&](V& v, Context<V>& cx) { v.replace_and_mark_text_in_range(range, text, selected, w, cx); });
    }
    void unmark_text(Window& w, App&) override {
        view_.update([&](V& v, Context<V>& cx) { v.unmark_text(w, cx); });
    }
    std::optional<Bounds> bounds_for_range(Utf16Range range, Window& w, App&) override {
        return flat(view_.update([&](V& v, Context<V>& cx) { return v.bounds_for_range(range, element_, w, cx); }));
    }
    std::optional<std::size_t> character_index_for_point(Point p, Window& w, App&) override {
        return flat(view_.update([&](V& v, Context<V>& cx) { return v.character_index_for_point(p, w, cx); }));
    }
    InputHints hints(Window&, App&) override {
        auto e = view_.upgrade();
        return e ? e->read().input_hints() : InputHints{};
    }

private:
    template <class T>
    static std::optional<T> flat(std::optional<std::optional<T>> v) {
        return v ? *v : std::nullopt;
    }
    WeakEntity<V> view_;
    Bounds element_;
};

template <class V>
std::shared_ptr<InputHandler> element_input_handler(const WeakEntity<V>& view, Bounds element) {
    return std::make_shared<ElementInputHandler<V>>(view, element);
}
template <class V>
std::shared_ptr<InputHandler> element_input_handler(const Entity<V>& view, Bounds element) {
    return std::make_shared<ElementInputHandler<V>>(view.downgrade(), element);
}

// Offsets of one text in the two encodings. Both clamp to the text's
// length; an offset inside a character moves back to its start.
std::size_t utf16_to_utf8_offset(std::string_view text, std::size_t utf16);
std::size_t utf8_to_utf16_offset(std::string_view text, std::size_t utf8);
std::size_t utf16_length(std::string_view text);

}  // namespace kelmo::gui
