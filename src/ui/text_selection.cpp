/*
 * Keeps one app-wide text selection, either inside a single text or across an indexed group of
 * texts, and turns it into UTF-8 for copying. The begin functions set anchor and head from a
 * click, the drag functions move the head, and the end functions only drop the dragging flag.
 * Starting one kind of selection drops the other. Offsets are bytes and are mostly stored as
 * given; they are clamped to character starts when the text is read out, so a text that changed in
 * between cannot be cut out of range.
 */
#include "ui/text_selection.h"

#include "gui/app.h"
#include "gui/clipboard.h"
#include "ui/word_char.h"

namespace kelmo::ui {

namespace {

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The code point starting at byte i and its length (a broken sequence reads
// as one byte, U+FFFD).
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    // Keeps the payload bits of the lead byte: for C3 A9, len is 2, C3 & 1F gives 3, and the loop
    // makes (3 << 6) | 29 = E9 (all hex).
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(b)) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

// Start of the character that ends just before byte i (i > 0).
std::size_t prev_start(std::string_view s, std::size_t i) {
    // Steps back over continuation bytes, four bytes at most, so a long run of stray ones cannot
    // drag the start far away.
    std::size_t j = i - 1;
    while (j > 0 && is_continuation(static_cast<unsigned char>(s[j])) && i - j < 4) --j;
    return j;
}

bool is_word_char(char32_t cp) {
    if (cp == U'_' || cp == U'-' || cp == U'.' || cp == U'/' || cp == U':') return true;
    return alphabetic_or_numeric(cp);
}

GlobalTextSelection* record(gui::App& app) { return app.try_global<GlobalTextSelection>(); }

GlobalTextSelection& require(gui::App& app) {
    ensure_text_selection(app);
    return *record(app);
}

// The stored single text and the focus target stay; without an owner, selected_text ignores that
// text.
void clear(GlobalTextSelection& s) {
    s.group.reset();
    s.single_owner.reset();
    s.single_anchor = 0;
    s.single_head = 0;
    s.single_dragging = false;
}

std::string_view view(const SharedText& t) { return t ? std::string_view(*t) : std::string_view(); }

}  // namespace

SharedText shared_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

std::size_t clamp_floor(std::string_view text, std::uint64_t offset) {
    // Compared in 64 bits before narrowing, so a huge offset becomes the text's end. The loop then
    // backs out of the middle of a character: offset 1 in a two-byte character gives 0.
    std::size_t p = offset > text.size() ? text.size() : static_cast<std::size_t>(offset);
    while (p > 0 && p < text.size() && is_continuation(static_cast<unsigned char>(text[p]))) --p;
    return p;
}

// Grows left and then right from the offset over word characters. An offset just after a word
// still picks it: in "foo bar", offset 3 is the space, yet the result is {0, 3}.
std::pair<std::size_t, std::size_t> word_range_at(std::string_view text, std::uint64_t offset) {
    if (text.empty()) return {0, 0};
    const std::size_t p = clamp_floor(text, offset);
    std::size_t start = p;
    while (start > 0) {
        std::size_t prev = prev_start(text, start);
        if (!is_word_char(decode_at(text, prev).first)) break;
        start = prev;
    }
    // Nothing lies to the right here, and the fallback below would read past the end. The range is
    // empty if the last character is not a word character.
    if (p == text.size()) return {start, text.size()};
    std::size_t end = p;
    while (end < text.size()) {
        auto [cp, len] = decode_at(text, end);
        if (!is_word_char(cp)) break;
        end += len;
    }
    // With no word on either side, the single character at the offset is taken, such as one space
    // in a run of them.
    if (start != end) return {start, end};
    return {p, p + decode_at(text, p).second};
}

std::pair<std::size_t, std::size_t> line_range_at(std::string_view text, std::uint64_t offset) {
    if (text.empty()) return {0, 0};
    const std::size_t p = clamp_floor(text, offset);
    // At 0, p - 1 would wrap to npos and search the whole text. Searching from p - 1 also keeps an
    // offset on a newline with the line it ends: "ab\ncd" at 2 gives {0, 2}.
    std::size_t nl_before = p == 0 ? std::string_view::npos : text.rfind('\n', p - 1);
    std::size_t start = nl_before == std::string_view::npos ? 0 : nl_before + 1;
    std::size_t end = text.find('\n', p);
    return {start, end == std::string_view::npos ? text.size() : end};
}

std::string group_selection_text(const GroupSelection& g) {
    if (g.anchor == g.head) return {};
    // Ordering the ends lets a backward drag give the same text as a forward one.
    const GroupPosition start = std::min(g.anchor, g.head);
    const GroupPosition end = std::max(g.anchor, g.head);
    std::string out;
    bool first = true;
    // Indexes with no stored text are skipped without a blank line, but a stored empty text adds
    // one: "abc", "", "def" from {0, 1} to {2, 2} gives "bc\n\nde".
    for (auto it = g.texts.lower_bound(start.index); it != g.texts.end() && it->first <= end.index; ++it) {
        std::string_view t = view(it->second);
        std::size_t from = it->first == start.index ? clamp_floor(t, start.offset) : 0;
        std::size_t to = it->first == end.index ? clamp_floor(t, end.offset) : t.size();
        if (!first) out += '\n';
        first = false;
        if (from < to) out.append(t.substr(from, to - from));
    }
    return out;
}

void ensure_text_selection(gui::App& app) {
    if (!app.has_global<GlobalTextSelection>()) app.set_global(GlobalTextSelection{});
}

void set_selection_focus_target(gui::App& app, gui::FocusHandle handle) {
    require(app).focus_target = std::move(handle);
}

std::optional<std::string> selected_text(gui::App& app) {
    GlobalTextSelection* s = record(app);
    if (!s) return std::nullopt;
    if (s->group) {
        std::string text = group_selection_text(*s->group);
        if (text.empty()) return std::nullopt;
        return text;
    }
    if (!s->single_owner) return std::nullopt;
    std::string_view t = view(s->single_text);
    std::size_t a = clamp_floor(t, s->single_anchor), h = clamp_floor(t, s->single_head);
    if (a == h) return std::nullopt;
    return std::string(t.substr(std::min(a, h), a > h ? a - h : h - a));
}

bool select_all_text(gui::App& app) {
    GlobalTextSelection* s = record(app);
    if (!s) return false;
    if (s->group) {
        auto& g = *s->group;
        if (g.texts.empty()) return false;
        // Covers only the texts stored in the group so far, from the lowest index to the end of
        // the highest.
        g.anchor = {g.texts.begin()->first, 0};
        g.head = {g.texts.rbegin()->first, view(g.texts.rbegin()->second).size()};
        g.dragging = false;
        return true;
    }
    if (!s->single_owner || view(s->single_text).empty()) return false;
    s->single_anchor = 0;
    s->single_head = view(s->single_text).size();
    s->single_dragging = false;
    return true;
}

void clear_text_selection(gui::App& app) { clear(require(app)); }

void clear_text_selection_if_present(gui::App& app) {
    if (GlobalTextSelection* s = record(app)) clear(*s);
}

bool copy_selected_text(gui::App& app) {
    auto text = selected_text(app);
    if (!text) return false;
    gui::write_clipboard_text(app, *text);
    return true;
}

void begin_single_selection(gui::App& app, std::uint64_t id, SharedText text, std::uint64_t offset,
                            int click_count, bool shift) {
    GlobalTextSelection& s = require(app);
    // Must be read before the owner is overwritten below, or every shift-click would seem to
    // continue the old selection.
    const bool continues = s.single_owner == id;
    s.group.reset();
    s.single_owner = id;
    s.single_text = std::move(text);
    if (click_count >= 2) {
        auto [a, h] = click_count >= 3 ? line_range_at(view(s.single_text), offset)
                                       : word_range_at(view(s.single_text), offset);
        s.single_anchor = a;
        s.single_head = h;
        s.single_dragging = false;
        return;
    }
    s.single_head = offset;
    s.single_dragging = true;
    // A shift-click in the same text keeps the anchor: with anchor 2, a shift-click at 9 selects 2
    // to 9. Otherwise anchor and head meet, which selects nothing until a drag.
    if (!(shift && continues)) s.single_anchor = offset;
}

void drag_single_selection(gui::App& app, std::uint64_t id, std::uint64_t offset) {
    GlobalTextSelection& s = require(app);
    if (s.single_owner == id) s.single_head = offset;
}

void end_single_drag(gui::App& app, std::uint64_t id) {
    GlobalTextSelection& s = require(app);
    if (s.single_owner == id) s.single_dragging = false;
}

void clear_single_selection_of(gui::App& app, std::uint64_t id) {
    GlobalTextSelection& s = require(app);
    if (s.single_owner == id) clear(s);
}

void begin_group_selection(gui::App& app, std::uint64_t group_id, std::uint64_t index, SharedText text,
                           std::uint64_t offset, int click_count, bool shift) {
    GlobalTextSelection& s = require(app);
    s.single_owner.reset();
    // Only a single shift-click in the same group extends; anything else starts a new group and
    // forgets the texts stored so far.
    const bool extend = shift && click_count == 1 && s.group && s.group->group_id == group_id;
    if (!extend) s.group = GroupSelection{group_id, {}, {}, {}, false};
    GroupSelection& g = *s.group;
    const std::size_t len = view(text).size();
    // Copies the pointer rather than moving it, since the double-click branch still reads text.
    g.texts[index] = text;
    if (click_count >= 3) {
        g.anchor = {index, 0};
        g.head = {index, len};
        g.dragging = false;
    } else if (click_count == 2) {
        auto [a, h] = word_range_at(view(text), offset);
        g.anchor = {index, a};
        g.head = {index, h};
        g.dragging = false;
    } else {
        g.head = {index, offset};
        g.dragging = true;
        if (!extend) g.anchor = {index, offset};
    }
}

bool drag_group_selection(gui::App& app, std::uint64_t index, std::uint64_t offset, SharedText text) {
    GlobalTextSelection& s = require(app);
    // An unchanged head returns false before the text is stored, so newer text for the same
    // position needs refresh_group_text.
    if (!s.group || s.group->head == GroupPosition{index, offset}) return false;
    s.group->texts[index] = std::move(text);
    s.group->head = {index, offset};
    return true;
}

void end_group_drag(gui::App& app) {
    GlobalTextSelection& s = require(app);
    if (s.group) s.group->dragging = false;
}

void refresh_group_text(gui::App& app, std::uint64_t index, SharedText text) {
    GlobalTextSelection& s = require(app);
    // Adds the text if the index is new, which also brings it within reach of select_all_text;
    // without a group it does nothing.
    if (s.group) s.group->texts[index] = std::move(text);
}

}  // namespace kelmo::ui
