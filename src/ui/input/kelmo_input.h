#pragma once
// The one text field of the program: a view over an EditModel that draws a
// single line (bullets when masked, "↵" for line breaks), answers the
// kelmo_input actions, the mouse and the platform's text input, and tells
// its owner about edits through InputChanged, InputSubmitted and
// InputClearRequested.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/gui.h"
#include "ui/input/display_map.h"
#include "ui/input/edit_model.h"

namespace kelmo::ui::input {

struct InputChanged {
    std::string text;  // the whole new content
};
struct InputSubmitted {
    std::string text;
};
struct InputClearRequested {};

// What the last paint left for the mouse and the input method.
struct InputPaintState {
    gui::ShapedTextPtr layout;
    std::optional<gui::Bounds> bounds;
    std::optional<DisplayMap> display_map;
    // A line wider than the field slides left by this much so the caret stays in
    // sight (at the end after set_text: an image's tag, not its registry).
    float scroll = 0;
};

class KelmoInput {
public:
    using Cx = gui::Context<KelmoInput>;
    static constexpr std::string_view type_name = "kelmo_ui::input::KelmoInput";

    KelmoInput(std::string placeholder, gui::Window& window, Cx& cx);

    // Creation flags, set by the creator right after creation.
    bool bare = false;       // no box of its own, 1.25 rem tall
    // A stop of the window's Tab order (Window::focus_next): Tab and Shift+Tab
    // move on from it; without one they pass on to the views around it.
    std::optional<int> tab_stop;
    bool console = false;    // console colours
    bool monospace = false;  // monospaced font
    void set_masked(bool on) { model_.masked = on; }
    void set_multi_line(bool on) { model_.multi_line = on; }
    bool masked() const { return model_.masked; }
    bool multi_line() const { return model_.multi_line; }

    // --- owner -----------------------------------------------------------------
    const std::string& content() const { return model_.content(); }
    const std::string& placeholder() const { return *placeholder_; }
    const gui::FocusHandle& focus_handle() const { return focus_; }
    void set_text(std::string_view text, Cx& cx);
    void set_placeholder(std::string text, Cx& cx);

    const EditModel& model() const { return model_; }
    void move_to(std::size_t offset, Cx& cx);
    void select_to(std::size_t offset, Cx& cx);

    // --- actions ---------------------------------------------------------------
    void backspace(Cx& cx);
    void delete_forward(Cx& cx);
    void left(Cx& cx);
    void right(Cx& cx);
    void select_left(Cx& cx);
    void select_right(Cx& cx);
    void select_all(Cx& cx);
    void home(Cx& cx);
    void end(Cx& cx);
    void paste(Cx& cx);
    void cut(Cx& cx);
    void copy(Cx& cx);
    void submit(Cx& cx);
    void clear_input(Cx& cx);
    void insert_newline(Cx& cx);

    // --- platform text input (UTF-16 code units; see gui/input_handler.h) --------
    // Each paint of the focused field registers it as the window's handler.
    // A masked field gives the input method no text and asks it not to learn.
    std::optional<Utf16Selection> selected_text_range(gui::Window&, Cx&) const {
        return model_.selected_text_range();
    }
    std::optional<Utf16Range> marked_text_range(gui::Window&, Cx&) const { return model_.marked_text_range(); }
    std::optional<std::string> text_for_range(Utf16Range range, Utf16Range& actual, gui::Window&, Cx&) const;
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, gui::Window&, Cx& cx);
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selection, gui::Window&, Cx& cx);
    void unmark_text(gui::Window&, Cx&) { model_.unmark_text(); }
    std::optional<gui::Bounds> bounds_for_range(Utf16Range range, gui::Bounds element, gui::Window&, Cx&) const;
    std::optional<std::size_t> character_index_for_point(gui::Point point, gui::Window&, Cx&) const;
    gui::InputHints input_hints() const;
    // A clipboard item handed over by the platform: its text as it is.
    void insert_clipboard_item(const std::optional<std::string>& text, gui::Window& window, Cx& cx);

    // --- pointer ---------------------------------------------------------------
    std::size_t index_for_mouse_position(gui::Point position) const;
    void on_mouse_down(const gui::MouseDownEvent& e, gui::Window& window, Cx& cx);
    void on_mouse_move(const gui::MouseMoveEvent& e, Cx& cx);
    void on_mouse_up(Cx& cx);
    bool is_selecting() const { return is_selecting_; }

    // --- drawing ---------------------------------------------------------------
    gui::AnyElement render(gui::Window& window, Cx& cx);
    const InputPaintState& last_paint() const { return *paint_; }
    gui::Hsla text_color, placeholder_color, caret_color;

private:
    // Emits InputChanged for every replacement the model made, then redraws.
    void flush(Cx& cx);
    float x_for_display(std::size_t display_offset) const;

    EditModel model_;
    std::shared_ptr<const std::string> placeholder_;
    gui::FocusHandle focus_ = gui::FocusHandle::create();
    gui::Subscription focus_in_, focus_out_;
    std::shared_ptr<InputPaintState> paint_ = std::make_shared<InputPaintState>();
    bool is_selecting_ = false;
};

}  // namespace kelmo::ui::input
