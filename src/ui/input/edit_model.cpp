/*
 * Keeps a text field's content, selection and composition mark in step while keys, the pointer and
 * the input method edit them. The content is an immutable string that splice swaps for a new one,
 * after which the two replace methods set selection and mark to match. Deleting, pasting, cutting
 * and line breaks run through replace_text_in_range, which queues the result for take_changes.
 * Cursor moves end in move_to or select_to, which clamp to a character start.
 */
#include "ui/input/edit_model.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "core/utf8.h"

namespace kelmo::ui::input {

namespace {

// Outside text may carry broken UTF-8; every offset walk here assumes it is
// well formed, so broken sequences become U+FFFD on the way in.
std::string well_formed(std::string_view text) {
    if (core::valid_utf8(text)) return std::string(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// A character of four UTF-8 bytes lies above U+FFFF and takes a surrogate pair in UTF-16.
std::size_t utf16_len(std::size_t utf8_len) { return utf8_len == 4 ? 2 : 1; }

// Byte offset in `text` after `units` UTF-16 code units (a unit inside a
// surrogate pair counts the whole character).
std::size_t bytes_for_units(std::string_view text, std::size_t units) {
    // For "a", U+1F600, "b" and 2 units, the walk stops after the second character, at byte 5,
    // with 3 units counted.
    std::size_t bytes = 0, counted = 0;
    while (bytes < text.size() && counted < units) {
        const std::size_t n = std::min(utf8_char_len(static_cast<unsigned char>(text[bytes])), text.size() - bytes);
        bytes += n;
        counted += utf16_len(n);
    }
    return bytes;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

// A continuation byte counts as 1, so a walk moves on whatever byte it meets.
std::size_t utf8_char_len(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// "e", U+0301, "x" gives 0 and 3: the boundaries fall at units 0, 2 and 3, and the last is the
// end, which the loop leaves out.
std::vector<std::size_t> grapheme_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    if (text.empty()) return starts;
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    // Walk the characters once, turning UTF-16 boundary positions into bytes.
    std::size_t bytes = 0;
    qsizetype units = 0;
    for (qsizetype pos = 0; pos >= 0 && pos < s.size(); pos = finder.toNextBoundary()) {
        while (units < pos && bytes < text.size()) {
            const std::size_t n = utf8_char_len(static_cast<unsigned char>(text[bytes]));
            bytes += n;
            units += static_cast<qsizetype>(utf16_len(n));
        }
        starts.push_back(bytes);
    }
    return starts;
}

void EditModel::set_text(std::string_view text) {
    content_ = std::make_shared<const std::string>(well_formed(text));
    // reversed_ may keep its old value here: while start equals end, cursor_offset gives the same
    // place either way.
    selected_ = {content_->size(), content_->size()};
    marked_ = std::nullopt;
}

std::string EditModel::selected_text() const {
    return content_->substr(selected_.start, selected_.end - selected_.start);
}

// Steps back from inside a character to its lead byte: offset 1 in "é" becomes 0. The end of the
// content stays a valid offset.
std::size_t EditModel::clamp(std::size_t offset) const {
    const std::string& c = *content_;
    offset = std::min(offset, c.size());
    while (offset > 0 && offset < c.size() && (static_cast<unsigned char>(c[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

void EditModel::move_to(std::size_t offset) {
    offset = clamp(offset);
    selected_ = {offset, offset};
}

// Moves the cursor's end and leaves the other as the anchor. When the cursor crosses the anchor
// the ends swap, keeping start <= end: from {2, 5}, not reversed, select_to(1) gives {1, 2},
// reversed, with the cursor at 1.
void EditModel::select_to(std::size_t offset) {
    offset = clamp(offset);
    if (reversed_)
        selected_.start = offset;
    else
        selected_.end = offset;
    if (selected_.end < selected_.start) {
        std::swap(selected_.start, selected_.end);
        reversed_ = !reversed_;
    }
}

// Finds the last cluster start strictly before `offset`; from inside a cluster that is the
// cluster's own start. The clusters are worked out anew over the whole content.
std::size_t EditModel::previous_boundary(std::size_t offset) const {
    const auto starts = grapheme_starts(*content_);
    auto it = std::lower_bound(starts.begin(), starts.end(), offset);
    return it == starts.begin() ? 0 : *std::prev(it);
}

std::size_t EditModel::next_boundary(std::size_t offset) const {
    const auto starts = grapheme_starts(*content_);
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return it == starts.end() ? content_->size() : *it;
}

std::size_t EditModel::offset_from_utf16(std::size_t units) const { return bytes_for_units(*content_, units); }

ByteRange EditModel::range_from_utf16(Utf16Range range) const {
    if (range.end < range.start) std::swap(range.start, range.end);
    return {offset_from_utf16(range.start), offset_from_utf16(range.end)};
}

std::size_t EditModel::offset_to_utf16(std::size_t offset) const {
    const std::string& c = *content_;
    std::size_t bytes = 0, units = 0;
    while (bytes < c.size() && bytes < offset) {
        const std::size_t n = utf8_char_len(static_cast<unsigned char>(c[bytes]));
        bytes += n;
        units += utf16_len(n);
    }
    return units;
}

// With no range given, a composition update lands on the marked text, so it overwrites the
// previous update instead of adding to it.
ByteRange EditModel::range_to_replace(std::optional<Utf16Range> range) const {
    if (range) return range_from_utf16(*range);
    if (marked_) return *marked_;
    return selected_;
}

// Builds a new string rather than editing in place, because a frame may still hold the old one
// through shared_content. Selection and mark are left as they were, so the caller must set both
// afterwards. `range` must be ordered and inside the content.
void EditModel::splice(ByteRange range, std::string_view text) {
    const std::string& c = *content_;
    std::string next;
    next.reserve(c.size() - (range.end - range.start) + text.size());
    next.append(c, 0, range.start);
    next.append(text);
    next.append(c, range.end, std::string::npos);
    content_ = std::make_shared<const std::string>(std::move(next));
}

void EditModel::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) {
    const std::string inserted = well_formed(text);
    const ByteRange r = range_to_replace(range);
    splice(r, inserted);
    const std::size_t cursor = r.start + inserted.size();
    selected_ = {cursor, cursor};
    marked_ = std::nullopt;
    // Sent even when nothing changed: owners see every edit attempt.
    changes_.push_back(*content_);
}

// Queues nothing in changes_: owners hear of composed text with the next replace_text_in_range.
void EditModel::replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                               std::optional<Utf16Range> selection) {
    const std::string inserted = well_formed(text);
    const ByteRange r = range_to_replace(range);
    splice(r, inserted);
    if (inserted.empty())
        marked_ = std::nullopt;
    else
        marked_ = ByteRange{r.start, r.start + inserted.size()};
    if (selection) {
        // `selection` is relative to the inserted text: with r.start 4, "かな" inserted and a
        // selection starting at unit 1, `a` is 4 + 3 = 7.
        std::size_t a = r.start + bytes_for_units(inserted, selection->start);
        std::size_t b = r.start + bytes_for_units(inserted, selection->end);
        if (b < a) std::swap(a, b);
        selected_ = {a, b};
    } else {
        selected_ = {r.start + inserted.size(), r.start + inserted.size()};
    }
}

Utf16Selection EditModel::selected_text_range() const {
    return {{offset_to_utf16(selected_.start), offset_to_utf16(selected_.end)}, reversed_};
}

std::optional<Utf16Range> EditModel::marked_text_range() const {
    if (!marked_) return std::nullopt;
    return Utf16Range{offset_to_utf16(marked_->start), offset_to_utf16(marked_->end)};
}

std::string EditModel::text_for_range(Utf16Range range, Utf16Range* actual) const {
    const ByteRange r = range_from_utf16(range);
    // Reports the range after rounding to whole characters: units {1, 2} of "a" and U+1F600 read
    // bytes 1 to 5, so `actual` is {1, 3}.
    if (actual != nullptr) *actual = {offset_to_utf16(r.start), offset_to_utf16(r.end)};
    return content_->substr(r.start, r.end - r.start);
}

// An empty selection is first stretched over the cluster before the cursor, then removed like any
// other selection.
void EditModel::backspace() {
    if (selected_.empty()) select_to(previous_boundary(cursor_offset()));
    replace_text_in_range(std::nullopt, "");
}

void EditModel::delete_forward() {
    if (selected_.empty()) select_to(next_boundary(cursor_offset()));
    replace_text_in_range(std::nullopt, "");
}

// With a selection, the first press collapses it to its start and steps no further; right does the
// same towards its end.
void EditModel::left() {
    if (selected_.empty())
        move_to(previous_boundary(cursor_offset()));
    else
        move_to(selected_.start);
}

void EditModel::right() {
    if (selected_.empty())
        move_to(next_boundary(cursor_offset()));
    else
        move_to(selected_.end);
}

void EditModel::select_left() { select_to(previous_boundary(cursor_offset())); }
void EditModel::select_right() { select_to(next_boundary(cursor_offset())); }

void EditModel::select_all() {
    // Collapsing at 0 first puts the anchor there, so select_to leaves the cursor at the end
    // whatever reversed_ held before.
    move_to(0);
    select_to(content_->size());
}

void EditModel::home() { move_to(0); }
void EditModel::end() { move_to(content_->size()); }

void EditModel::paste(std::string_view clipboard_text) {
    std::string text(clipboard_text);
    if (multi_line) {
        text = replace_all(std::move(text), "\r\n", "\n");
    } else {
        // "\r\n" has to go first so that it becomes one space; replacing "\n" first would leave
        // the "\r" behind.
        text = replace_all(std::move(text), "\r\n", " ");
        text = replace_all(std::move(text), "\n", " ");
    }
    replace_text_in_range(std::nullopt, text);
}

std::optional<std::string> EditModel::cut() {
    // Masked text is neither handed out nor removed, so a refused cut changes nothing.
    if (masked || selected_.empty()) return std::nullopt;
    std::string text = selected_text();
    replace_text_in_range(std::nullopt, "");
    return text;
}

void EditModel::insert_newline() {
    if (multi_line) replace_text_in_range(std::nullopt, "\n");
}

}  // namespace kelmo::ui::input
