/*
 * Draws a one-line text field and turns keys, mouse and input-method calls into edits on its
 * EditModel. Render copies the model's state into a LineSnapshot for an InputTextElement, which
 * shapes the line, slides it to keep the caret in view and paints it. Paint leaves layout, bounds
 * and display map in the shared InputPaintState, and the mouse and input-method queries read them
 * from there, so they answer for the last painted frame. Edits end in flush, which emits the
 * queued InputChanged events and asks for a redraw; composition updates ask for the redraw alone.
 */
#include "ui/input/kelmo_input.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gui/clipboard.h"
#include "ui/input/input_actions.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::ui::input {

namespace {

using Cx = KelmoInput::Cx;

const gui::Hsla console_caret{0.41939f, 0.65106f, 0.53922f, 1.0f};  // #3dd68c

// What one frame of the line needs, taken from the field while it renders.
struct LineSnapshot {
    // Shared with the model: an edit swaps in a new string there, so this frame's text stays as it
    // was.
    std::shared_ptr<const std::string> content;
    std::shared_ptr<const std::string> placeholder;
    ByteRange selection;
    std::size_t cursor = 0;
    std::optional<ByteRange> marked;
    bool masked = false;
    bool multi_line = false;
    bool focused = false;
    gui::FocusHandle focus;
    gui::Hsla text_color, placeholder_color, caret_color;
};

// The one line of a field: shaped in prepaint, painted with its selection
// or cursor, and leaves its geometry in the field's paint state.
class InputTextElement final : public gui::Element {
public:
    InputTextElement(LineSnapshot line, std::shared_ptr<InputPaintState> state, gui::WeakEntity<KelmoInput> input)
        : line_(std::move(line)), state_(std::move(state)), input_(std::move(input)) {}

    // Reads the text style in effect here, as set by the surrounding box, and keeps font and sizes
    // for prepaint. The line takes the full width and exactly one line height.
    gui::LayoutId request_layout(gui::Window& window, gui::App&) override {
        const gui::TextStyle& style = window.text_style();
        font_ = gui::Font{style.font_family, style.font_weight, style.italic};
        font_px_ = style.font_size_px(window.rem_size());
        line_height_px_ = style.line_height_px(window.rem_size());
        gui::Style s;
        s.size = {gui::relative(1), gui::px(line_height_px_)};
        s.flex_shrink = 0;
        return window.layout_engine().request_layout(s, {});
    }

    // Works in a fixed order: the shown text, the offsets mapped onto it, the runs, the shaping,
    // the scroll, then the quads, as each step needs the one before.
    void prepaint(gui::Bounds bounds, gui::Window& window, gui::App& app) override {
        const std::string& content = *line_.content;
        std::string_view shown = content;
        // Declared outside the `if` because `shown` may point into display.text until the end of
        // the method.
        DisplayText display;
        if (line_.masked || (line_.multi_line && content.find('\n') != std::string::npos)) {
            display = line_.masked ? masked_display(content) : line_break_display(content);
            map_ = std::move(display.map);
            shown = display.text;
        }
        // Selection, cursor and mark are content offsets, while the layout counts bytes of the
        // shown text: in masked "aé" the cursor at content 1 sits at display 3.
        const auto to_display = [&](std::size_t offset) {
            return map_ ? map_offset(*map_, offset, MapFrom::Content) : offset;
        };
        const ByteRange sel{to_display(line_.selection.start), to_display(line_.selection.end)};
        const std::size_t cursor = to_display(line_.cursor);

        gui::TextRun base;
        base.font = font_;
        base.color = line_.text_color;
        std::vector<gui::TextRun> runs;
        // The shown text is empty just when the content is, so selection and cursor are 0 and the
        // caret stands before the placeholder.
        if (shown.empty()) {
            shown = *line_.placeholder;
            base.color = line_.placeholder_color;
            base.len = shown.size();
            runs.push_back(base);
        } else if (line_.marked) {
            const ByteRange m{to_display(line_.marked->start), to_display(line_.marked->end)};
            // Before, inside and after the composition; the three add up to the whole text. A mark
            // of {0, 4} in six bytes gives 0, 4, 2, and the empty first run is dropped.
            const std::size_t lens[] = {m.start, m.end - m.start, shown.size() - m.end};
            for (int i = 0; i < 3; ++i) {
                if (lens[i] == 0) continue;
                gui::TextRun r = base;
                r.len = lens[i];
                r.underline = i == 1;
                runs.push_back(r);
            }
        } else {
            base.len = shown.size();
            runs.push_back(base);
        }
        gui::TextLayoutParams params;
        params.font_px = font_px_;
        params.line_height_px = line_height_px_;
        params.white_space = gui::WhiteSpace::NoWrap;
        layout_ = app.text_system().layout(shown, runs, params);

        // Keep the caret in the field: the line slides as little as it must. A line that always
        // showed its start hid what is typed past the edge, so an image's tag or a path was
        // sent unseen, a typo in it too: a fault mended, so the line slides.
        const float view = bounds.size.width, line = layout_->size().width;
        // Starts from the last frame's scroll, so the line stays put while the caret moves within
        // the view.
        float scroll = state_->scroll;
        if (line <= view) {
            scroll = 0;
        } else {
            const float caret = layout_->x_for_index(cursor);
            // With a view of 100, a line of 250 and no scroll, a caret at 180 lies past 98, so
            // scroll becomes 180 - 100 + 2 = 82.
            if (caret - scroll > view - 2) scroll = caret - view + 2;
            if (caret - scroll < 0) scroll = caret;
            // The extra 2 leaves room for the 1.5 wide caret after the last character. The clamp
            // also pulls the line back after a deletion has shortened it.
            scroll = std::clamp(scroll, 0.f, line - view + 2);
        }
        state_->scroll = scroll;
        const float left = bounds.origin.x - scroll, top = bounds.origin.y, h = bounds.size.height;
        // Either the caret or the selection is made, not both, and paint draws whichever is there.
        if (sel.empty()) {
            cursor_ = gui::make_quad(gui::Bounds{{left + layout_->x_for_index(cursor), top}, {1.5f, h}},
                                     gui::Fill(line_.caret_color));
        } else {
            const float x0 = layout_->x_for_index(sel.start), x1 = layout_->x_for_index(sel.end);
            selection_ = gui::make_quad(gui::Bounds{{left + x0, top}, {x1 - x0, h}},
                                        gui::Fill(alpha_times(line_.caret_color, 0.28f)));
        }
        if (gui::FrameNode* node = window.current_node()) {
            // Records the text as shown, so a masked field leaves bullets here and not its
            // content.
            node->text = std::string(shown);
            node->text_color = base.color;
        }
    }

    void paint(gui::Bounds bounds, gui::Window& window, gui::App&) override {
        // Only the focused field takes typed and composed text.
        if (line_.focused) window.handle_input(line_.focus, gui::element_input_handler(input_, bounds));
        // A scrolled line reaches beyond the field on either side; the mask clips it and must be
        // popped again before paint returns.
        window.push_content_mask(bounds);
        // The selection goes under the text and the caret over it.
        if (selection_) window.scene().add_quad(*selection_);
        window.scene().add_text(layout_, {bounds.origin.x - state_->scroll, bounds.origin.y});
        if (line_.focused && cursor_) window.scene().add_quad(*cursor_);
        window.pop_content_mask();
        // Map and layout must come from the same frame, since the map's display offsets index the
        // layout's text. No map means that the shown text is the content itself.
        state_->display_map = std::move(map_);
        state_->layout = layout_;
        state_->bounds = bounds;
        // A drag ends wherever the button comes up, also outside the field.
        window.on_mouse_event([input = input_](const gui::MouseEvent& e, gui::DispatchPhase phase, gui::Window&,
                                               gui::App&) {
            const auto* up = std::get_if<gui::MouseUpEvent>(&e);
            // A listener may be called in more than one phase; acting in Capture alone handles the
            // release once, ahead of the bubble handlers.
            if (phase != gui::DispatchPhase::Capture || up == nullptr || up->button != gui::MouseButton::Left) return;
            input.update([](KelmoInput& v, Cx& cx) {
                // Each painted field adds such a listener, so those without a drag of their own
                // ignore the release.
                if (v.is_selecting()) v.on_mouse_up(cx);
            });
        });
    }

    std::string_view kind() const override { return "input-text"; }
    const std::optional<gui::ElementId>& element_id() const override { return id_; }

private:
    std::optional<gui::ElementId> id_ = gui::ElementId("kelmo-input-line");
    LineSnapshot line_;
    std::shared_ptr<InputPaintState> state_;
    gui::WeakEntity<KelmoInput> input_;
    gui::Font font_;
    float font_px_ = 13;
    float line_height_px_ = 18;
    std::optional<DisplayMap> map_;
    gui::ShapedTextPtr layout_;
    std::optional<gui::Quad> cursor_, selection_;
};

// Ties an action type to a KelmoInput method that needs no argument from it. The div is taken by
// value and handed back, which is why render assigns the result to `box` each time.
template <class A>
gui::Div on(gui::Div d, Cx& cx, void (KelmoInput::*handler)(Cx&)) {
    return std::move(d).on_action<A>(
        cx.listener([handler](KelmoInput& v, const A&, gui::Window&, gui::App&, Cx& cx) { (v.*handler)(cx); }));
}

}  // namespace

KelmoInput::KelmoInput(std::string placeholder, gui::Window& window, Cx& cx)
    : placeholder_(std::make_shared<const std::string>(std::move(placeholder))) {
    // Focus decides the border, the caret and whether input is taken, so gaining or losing it
    // needs a new frame. The weak handle keeps these callbacks from holding the field alive.
    auto redraw = [weak = cx.weak_entity()](gui::Window&, gui::App&) {
        weak.update([](KelmoInput&, Cx& cx) { cx.notify(); });
    };
    focus_in_ = window.on_focus_in(focus_, redraw);
    focus_out_ = window.on_focus_out(focus_, redraw);
}

// Emits one InputChanged per queued replacement, in order. After a plain cursor move the queue is
// empty and just the redraw remains.
void KelmoInput::flush(Cx& cx) {
    for (auto& text : model_.take_changes()) cx.emit(InputChanged{std::move(text)});
    cx.notify();
}

// Emits no InputChanged, so an owner may set the text while handling that event without setting
// off another.
void KelmoInput::set_text(std::string_view text, Cx& cx) {
    model_.set_text(text);
    cx.notify();
}

void KelmoInput::set_placeholder(std::string text, Cx& cx) {
    // A new string instead of a change in place, because a frame's snapshot may share the old one.
    placeholder_ = std::make_shared<const std::string>(std::move(text));
    cx.notify();
}

void KelmoInput::move_to(std::size_t offset, Cx& cx) {
    model_.move_to(offset);
    cx.notify();
}

void KelmoInput::select_to(std::size_t offset, Cx& cx) {
    model_.select_to(offset);
    cx.notify();
}

// Backspace at the start of the text removes nothing, yet still emits InputChanged with the same
// content.
void KelmoInput::backspace(Cx& cx) {
    model_.backspace();
    flush(cx);
}
void KelmoInput::delete_forward(Cx& cx) {
    model_.delete_forward();
    flush(cx);
}
void KelmoInput::left(Cx& cx) {
    model_.left();
    flush(cx);
}
void KelmoInput::right(Cx& cx) {
    model_.right();
    flush(cx);
}
void KelmoInput::select_left(Cx& cx) {
    model_.select_left();
    flush(cx);
}
void KelmoInput::select_right(Cx& cx) {
    model_.select_right();
    flush(cx);
}
void KelmoInput::select_all(Cx& cx) {
    model_.select_all();
    flush(cx);
}
void KelmoInput::home(Cx& cx) {
    model_.home();
    flush(cx);
}
void KelmoInput::end(Cx& cx) {
    model_.end();
    flush(cx);
}

void KelmoInput::paste(Cx& cx) {
    const auto text = gui::read_clipboard_text(cx);
    // Without text on the clipboard the field stays as it is, selection included, and no event
    // goes out.
    if (!text) return;
    model_.paste(*text);
    flush(cx);
}

void KelmoInput::cut(Cx& cx) {
    // The model has already removed the text when it returns it; with nothing returned, the
    // clipboard keeps what it had.
    if (auto text = model_.cut()) {
        gui::write_clipboard_text(cx, *text);
        flush(cx);
    }
}

void KelmoInput::copy(Cx& cx) {
    // Masked text never reaches the clipboard.
    if (model_.masked) return;
    if (!model_.selected_range().empty()) {
        gui::write_clipboard_text(cx, model_.selected_text());
    } else if (auto text = ui::selected_text(cx)) {
        // Nothing selected here: what the user selected in the window's text.
        gui::write_clipboard_text(cx, *text);
    }
}

void KelmoInput::submit(Cx& cx) {
    // While text is being composed, Submit does nothing, so unfinished text is not sent.
    if (model_.can_submit()) cx.emit(InputSubmitted{model_.content()});
}

// Leaves the content alone and passes the request on; the owner decides whether to clear.
void KelmoInput::clear_input(Cx& cx) { cx.emit(InputClearRequested{}); }

void KelmoInput::insert_newline(Cx& cx) {
    // Ignored by the model unless the field is multi-line, in which case flush finds no change to
    // emit.
    model_.insert_newline();
    flush(cx);
}

std::optional<std::string> KelmoInput::text_for_range(Utf16Range range, Utf16Range& actual, gui::Window&,
                                                      Cx&) const {
    // The input method gets no text from a masked field, as with copy and cut.
    if (model_.masked) return std::nullopt;
    return model_.text_for_range(range, &actual);
}

void KelmoInput::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, gui::Window&,
                                       Cx& cx) {
    model_.replace_text_in_range(range, text);
    flush(cx);
}

void KelmoInput::replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                std::optional<Utf16Range> selection, gui::Window&, Cx& cx) {
    model_.replace_and_mark_text_in_range(range, text, selection);
    // Just a redraw: the model queues no change for composed text, so there is nothing to flush.
    cx.notify();
}

gui::InputHints KelmoInput::input_hints() const {
    gui::InputHints hints;
    hints.hidden_text = model_.masked;
    hints.no_prediction = model_.masked;
    hints.multi_line = model_.multi_line;
    return hints;
}

void KelmoInput::insert_clipboard_item(const std::optional<std::string>& text, gui::Window& window, Cx& cx) {
    // Replaces the marked text, else the selection, and emits InputChanged like typed text.
    if (text) replace_text_in_range(std::nullopt, *text, window, cx);
}

float KelmoInput::x_for_display(std::size_t display_offset) const {
    // Before the first paint there is no layout, and the answer is 0.
    return paint_->layout ? paint_->layout->x_for_index(display_offset) : 0.0f;
}

// Tells where a piece of text stands in the window. The range goes from UTF-16 units to content
// bytes, then to display bytes, then to x; with the element at 10, the text at 180 and a scroll of
// 82, the result starts at 108.
std::optional<gui::Bounds> KelmoInput::bounds_for_range(Utf16Range range, gui::Bounds element, gui::Window&,
                                                        Cx&) const {
    if (!paint_->layout) return std::nullopt;
    ByteRange r = model_.range_from_utf16(range);
    if (paint_->display_map) {
        r = {map_offset(*paint_->display_map, r.start, MapFrom::Content),
             map_offset(*paint_->display_map, r.end, MapFrom::Content)};
    }
    const float x0 = x_for_display(r.start), x1 = x_for_display(r.end);
    return gui::Bounds{{element.origin.x + x0 - paint_->scroll, element.origin.y}, {x1 - x0, element.size.height}};
}

// Unlike index_for_mouse_position it answers just for a point on a glyph, with nothing outside the
// bounds or past the line's end, and counts in UTF-16 units.
std::optional<std::size_t> KelmoInput::character_index_for_point(gui::Point point, gui::Window&, Cx&) const {
    const auto& b = paint_->bounds;
    if (!b || point.x < b->origin.x || point.x >= b->origin.x + b->size.width || point.y < b->origin.y ||
        point.y >= b->origin.y + b->size.height)
        return std::nullopt;
    const auto& layout = paint_->layout;
    if (!layout) return std::nullopt;
    // Adding the scroll turns the distance from the field's left edge into one from the line's
    // start.
    const float x = point.x - b->origin.x + paint_->scroll;
    if (x >= layout->size().width) return std::nullopt;
    // The glyph under x: the last one starting at or before it.
    const std::string& shown = layout->text();
    std::size_t display = 0;
    for (std::size_t i = shown.size(); i-- > 0;) {
        // Skips continuation bytes, so the result is the first byte of a character.
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) == 0x80) continue;
        if (layout->x_for_index(i) <= x) {
            display = i;
            break;
        }
    }
    const std::size_t offset = paint_->display_map ? map_offset(*paint_->display_map, display, MapFrom::Display) : display;
    // When the placeholder is showing, its offsets mean nothing in the empty content; the count
    // stops at the content's end and gives 0.
    return model_.offset_to_utf16(offset);
}

std::size_t KelmoInput::index_for_mouse_position(gui::Point position) const {
    // For empty content the layout holds the placeholder, whose offsets must not reach the model.
    if (model_.content().empty() || !paint_->bounds || !paint_->layout) return 0;
    const gui::Bounds& b = *paint_->bounds;
    // A drag above the field reaches to the start of the text and one below it to the end.
    if (position.y < b.origin.y) return 0;
    if (position.y > b.origin.y + b.size.height) return model_.content().size();
    const std::size_t display = paint_->layout->index_for_x(position.x - b.origin.x + paint_->scroll);
    return paint_->display_map ? map_offset(*paint_->display_map, display, MapFrom::Display) : display;
}

void KelmoInput::on_mouse_down(const gui::MouseDownEvent& e, gui::Window& window, Cx& cx) {
    focus_.focus(window);
    is_selecting_ = true;
    const std::size_t offset = index_for_mouse_position(e.position);
    // Shift keeps the anchor and moves the cursor's end; a plain press drops the selection and
    // sets the anchor for the drag that may follow.
    if (e.modifiers.shift)
        model_.select_to(offset);
    else
        model_.move_to(offset);
    cx.notify();
}

void KelmoInput::on_mouse_move(const gui::MouseMoveEvent& e, Cx& cx) {
    // Moves without a press that began in this field leave the selection alone.
    if (!is_selecting_) return;
    model_.select_to(index_for_mouse_position(e.position));
    cx.notify();
}

// Ends the drag and keeps the selection; nothing drawn depends on the flag, so no redraw is asked
// for.
void KelmoInput::on_mouse_up(Cx&) { is_selecting_ = false; }

gui::AnyElement KelmoInput::render(gui::Window& window, Cx& cx) {
    const KelmoTheme& theme = KelmoTheme::global(cx);
    // The three colors are set anew on each render, so a change of theme or of `console` shows in
    // the next frame.
    text_color = console ? theme.console_text : theme.text;
    placeholder_color = console ? theme.console_text_muted : theme.text_faint;
    caret_color = console ? console_caret : theme.accent;
    const bool focused = focus_.is_focused(window);
    const gui::Hsla box_bg = console ? theme.console_surface : theme.surface_raised;
    const gui::Hsla border = focused ? (console ? alpha_times(theme.console_text, 0.35f) : theme.border_strong)
                                     : (console ? theme.console_fill : theme.border);

    // The values are matched to LineSnapshot's fields by position. The three bools and the three
    // colors would compile in the wrong order too, so a new field must be added at the same place
    // in both.
    LineSnapshot line{model_.shared_content(), placeholder_,      model_.selected_range(), model_.cursor_offset(),
                      model_.marked_range(),   model_.masked,     model_.multi_line,       focused,
                      focus_,                  text_color,        placeholder_color,       caret_color};

    auto box = gui::div()
                   .id("kelmo-input")
                   .flex_row()
                   .items_center()
                   .w_full()
                   .min_w(gui::px(0))
                   .h(gui::rem(bare ? 1.25f : 2.0f));
    // A bare field goes without padding, border and background and is 1.25rem high instead of
    // 2rem, for use inside a box of the owner's.
    if (!bare) {
        std::move(box).p_x(gui::rem(0.75f)).rounded(gui::rem(62.4375f)).border(1).border_color(border).bg(box_bg);
    }
    // The key context and the tracked focus belong together: the default keys are bound to this
    // context, and the handlers below receive the actions.
    std::move(box)
        .overflow_hidden()
        .font_family(monospace ? "Consolas" : "Suisse Intl")
        .text_size(gui::rem(monospace ? 0.78125f : 0.8125f))
        .line_height(gui::rem(1.125f))
        .key_context(std::string(input_key_context))
        .track_focus(focus_)
        .cursor_text();
    box = on<Backspace>(std::move(box), cx, &KelmoInput::backspace);
    box = on<Delete>(std::move(box), cx, &KelmoInput::delete_forward);
    box = on<Left>(std::move(box), cx, &KelmoInput::left);
    box = on<Right>(std::move(box), cx, &KelmoInput::right);
    box = on<SelectLeft>(std::move(box), cx, &KelmoInput::select_left);
    box = on<SelectRight>(std::move(box), cx, &KelmoInput::select_right);
    box = on<SelectAll>(std::move(box), cx, &KelmoInput::select_all);
    box = on<Home>(std::move(box), cx, &KelmoInput::home);
    box = on<End>(std::move(box), cx, &KelmoInput::end);
    box = on<Paste>(std::move(box), cx, &KelmoInput::paste);
    box = on<Cut>(std::move(box), cx, &KelmoInput::cut);
    box = on<Copy>(std::move(box), cx, &KelmoInput::copy);
    box = on<Submit>(std::move(box), cx, &KelmoInput::submit);
    box = on<ClearInput>(std::move(box), cx, &KelmoInput::clear_input);
    box = on<InsertNewline>(std::move(box), cx, &KelmoInput::insert_newline);
    // Without a tab stop the field handles neither focus action and leaves them to others.
    if (tab_stop) {
        std::move(box).tab_index(*tab_stop);
        std::move(box).on_action<FocusNext>(
            cx.listener([](KelmoInput&, const FocusNext&, gui::Window& w, gui::App&, Cx&) { w.focus_next(); }));
        std::move(box).on_action<FocusPrev>(
            cx.listener([](KelmoInput&, const FocusPrev&, gui::Window& w, gui::App&, Cx&) { w.focus_prev(); }));
    }
    // These handlers cover the field itself; a release elsewhere is caught by the window listener
    // added in paint.
    return std::move(box)
        .on_mouse_down(gui::MouseButton::Left,
                       cx.listener([](KelmoInput& v, const gui::MouseDownEvent& e, gui::Window& w, gui::App&, Cx& cx) {
                           v.on_mouse_down(e, w, cx);
                       }))
        .on_mouse_up(gui::MouseButton::Left,
                     cx.listener([](KelmoInput& v, const gui::MouseUpEvent&, gui::Window&, gui::App&, Cx& cx) {
                         v.on_mouse_up(cx);
                     }))
        .on_mouse_move(cx.listener([](KelmoInput& v, const gui::MouseMoveEvent& e, gui::Window&, gui::App&, Cx& cx) {
            v.on_mouse_move(e, cx);
        }))
        .child(InputTextElement(std::move(line), paint_, cx.weak_entity()));
}

}  // namespace kelmo::ui::input
