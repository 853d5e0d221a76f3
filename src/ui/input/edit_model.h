#pragma once
// The text and selection of a text field and every edit on them, apart from
// the framework. Offsets are UTF-8 byte offsets on character boundaries;
// UTF-16 code units appear only in the calls the platform's input method
// makes. Edits that replace text queue the new content for the field's
// InputChanged event.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/input_handler.h"

namespace kelmo::ui::input {

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool empty() const { return start == end; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Counted in UTF-16 code units from the start of the content.
using gui::Utf16Range;
using gui::Utf16Selection;

// Byte offsets where the extended grapheme clusters of `text` start (0 first
// for non-empty text; the text's length is not included).
std::vector<std::size_t> grapheme_starts(std::string_view text);

// Length in bytes of the UTF-8 character whose lead byte is `lead`.
std::size_t utf8_char_len(unsigned char lead);

class EditModel {
public:
    // --- the text -------------------------------------------------------------
    const std::string& content() const { return *content_; }
    // Shared with the paint without a copy.
    const std::shared_ptr<const std::string>& shared_content() const { return content_; }
    // The cursor goes to the end; any composition is dropped. No event.
    void set_text(std::string_view text);

    ByteRange selected_range() const { return selected_; }
    bool selection_reversed() const { return reversed_; }
    const std::optional<ByteRange>& marked_range() const { return marked_; }
    std::string selected_text() const;

    bool multi_line = false;
    bool masked = false;

    // --- cursor and selection ----------------------------------------------------
    std::size_t cursor_offset() const { return reversed_ ? selected_.start : selected_.end; }
    void move_to(std::size_t offset);
    void select_to(std::size_t offset);
    std::size_t previous_boundary(std::size_t offset) const;
    std::size_t next_boundary(std::size_t offset) const;

    // --- UTF-16 at the platform boundary --------------------------------------------
    std::size_t offset_from_utf16(std::size_t units) const;
    ByteRange range_from_utf16(Utf16Range range) const;
    std::size_t offset_to_utf16(std::size_t offset) const;

    // The one path by which text enters the content: replaces the given
    // range, else the marked text, else the selection.
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text);
    // Composition text: replaces like replace_text_in_range and marks what
    // it inserted (empty text cancels the composition). `selection` counts
    // from the start of `text`. No event.
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selection);
    void unmark_text() { marked_ = std::nullopt; }
    Utf16Selection selected_text_range() const;
    std::optional<Utf16Range> marked_text_range() const;
    // The content in `range`; `actual` gets the range really used.
    std::string text_for_range(Utf16Range range, Utf16Range* actual) const;

    // --- the editing actions ------------------------------------------------------------
    void backspace();
    void delete_forward();
    void left();
    void right();
    void select_left();
    void select_right();
    void select_all();
    void home();
    void end();
    // Clipboard text with its line breaks fitted to the field.
    void paste(std::string_view clipboard_text);
    // The text for the clipboard, when there is something to cut.
    std::optional<std::string> cut();
    // Whether Submit emits (not while text is being composed).
    bool can_submit() const { return !marked_; }
    void insert_newline();

    // Contents after each replacement since the last call, in order.
    std::vector<std::string> take_changes() { return std::exchange(changes_, {}); }

private:
    ByteRange range_to_replace(std::optional<Utf16Range> range) const;
    std::size_t clamp(std::size_t offset) const;
    void splice(ByteRange range, std::string_view text);

    std::shared_ptr<const std::string> content_ = std::make_shared<const std::string>();
    ByteRange selected_;
    bool reversed_ = false;
    std::optional<ByteRange> marked_;
    std::vector<std::string> changes_;
};

}  // namespace kelmo::ui::input
