// The editor's one key handler: a fixed table read from the key event.
#include "app/kit/code_editor/code_editor.h"
#include "app/kit/code_editor/line_layout.h"
#include "gui/clipboard.h"

namespace kelmo::app::code_editor {

namespace {

// Covers the C0 range, DEL and the C1 range, so tab, CR and LF count as control characters too.
bool is_control_char(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

// Runs the command for a key and reports how it ended. In the returns below, the comma operator
// runs the command first and then yields the outcome.
KeyOutcome CodeEditor::handle_key(const gui::KeyDownEvent& e, gui::App& app) {
    const gui::Modifiers mods = e.keystroke.modifiers;
    const std::string& key = e.keystroke.key;
    const bool shift = mods.shift;
    // Signed, so that page up can pass the negated value.
    const long page = static_cast<long>(page_size());
    constexpr KeyOutcome move{KeyEnding::Move, std::nullopt};
    constexpr KeyOutcome edit{KeyEnding::Edit, std::nullopt};

    if (mods.control) {  // the command modifier on this platform
        if (key == "/") return toggle_comment(), edit;
        if (key == "[") return indent_lines(true), edit;
        if (key == "]") return indent_lines(false), edit;
        if (key == "a") return select_all(), move;
        // Copying reports Move so that the key counts as handled without a Changed event. Cut,
        // paste, undo and redo do the same when they had nothing to do.
        if (key == "c") return copy(app), move;
        if (key == "x") return cut(app) ? edit : move;
        if (key == "v") return paste(app) ? edit : move;
        if (key == "z") return (shift ? redo() : undo()) ? edit : move;
        if (key == "s" || key == "enter") return KeyOutcome{KeyEnding::Move, CodeEditorEvent::Submit};
        if (key == "up") return move_text_start(shift), move;
        if (key == "home") return move_to(0, 0, shift), move;
        if (key == "down" || key == "end") return move_text_end(shift), move;
        if (key == "left") return move_horizontal(-1, true, shift), move;
        if (key == "right") return move_horizontal(1, true, shift), move;
        if (key == "backspace") return word_backspace(), edit;
        // Control chords outside the table end here and can't reach the text insertion below.
        return {};
    }

    if (key == "up") return move_vertical(-1, shift), move;
    if (key == "down") return move_vertical(1, shift), move;
    if (key == "left") return move_horizontal(-1, mods.alt, shift), move;
    if (key == "right") return move_horizontal(1, mods.alt, shift), move;
    if (key == "home") return move_home(shift), move;
    if (key == "end") return move_line_end(shift), move;
    if (key == "pageup") return move_vertical(-page, shift), move;
    if (key == "pagedown") return move_vertical(page, shift), move;
    if (key == "backspace") return (mods.alt ? word_backspace() : backspace()), edit;
    if (key == "delete") return delete_forward(), edit;
    if (key == "enter") return new_line(), edit;
    if (key == "tab") return tab(shift), edit;
    // The first press drops the selection; with no anchor left, the next one sends Cancel.
    if (key == "escape") {
        if (anchor) {
            anchor.reset();
            return move;
        }
        return KeyOutcome{KeyEnding::Move, CodeEditorEvent::Cancel};
    }

    std::string text;
    // The event's own text comes first; the key name is a fallback for a space that arrives
    // without text.
    if (!e.text.empty()) {
        text = e.text;
    } else if (key == "space" && !mods.alt && !mods.control && !mods.platform) {
        text.push_back(' ');
    } else {
        return {};
    }
    // One control character rejects the whole text. The walk goes by character because C1 codes
    // take two bytes in UTF-8: U+0085 is C2 85, and neither byte alone tells.
    for (std::size_t i = 0; i < text.size(); i = next_char_end(text, i))
        if (is_control_char(code_point_at(text, i))) return {};
    if (mods.function || (mods.control && !mods.alt)) return {};
    insert_text(text);
    return edit;
}

// An ignored key returns before stop_propagation, so other handlers can still get it. For an edit,
// the revision is raised and the marked line dropped before Changed is sent, so listeners see the
// new state.
void CodeEditor::on_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<CodeEditor>& cx) {
    gui::App& app = cx;
    const KeyOutcome out = handle_key(e, app);
    if (out.ending == KeyEnding::Ignored) return;
    window.stop_propagation();
    if (out.ending == KeyEnding::Edit) {
        ++revision;
        marked_line.reset();
        cx.emit(CodeEditorEvent::Changed);
    }
    if (out.event) cx.emit(*out.event);
    // The next render reads this flag and scrolls the cursor into view.
    autoscroll = true;
    cx.notify();
}

}  // namespace kelmo::app::code_editor
