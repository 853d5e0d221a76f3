#pragma once
// The one text selection of the program over all read-only selectable text
// (an app global). A single selection lies inside one text; a group
// selection runs across the members of a named group in index order (log
// lines). SelectableText starts and changes it from the mouse and draws its
// highlight from it. UI thread only.
//
// Offsets are UTF-8 byte offsets, stored as given; every reader clamps an
// offset to its text and moves it back to the start of its character.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui/focus.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::ui {

// Immutable text shared by the element, the record and the listeners.
using SharedText = std::shared_ptr<const std::string>;
SharedText shared_text(std::string text);

// Where a group selection starts or ends: member index, then byte offset.
struct GroupPosition {
    std::uint64_t index = 0;
    std::uint64_t offset = 0;
    friend auto operator<=>(const GroupPosition&, const GroupPosition&) = default;
};

struct GroupSelection {
    std::uint64_t group_id = 0;
    GroupPosition anchor, head;
    // The text of every member the selection has seen, by index.
    std::map<std::uint64_t, SharedText> texts;
    bool dragging = false;
};

struct GlobalTextSelection {
    static constexpr std::string_view type_name = "kelmo_ui::selectable::GlobalTextSelection";

    std::optional<std::uint64_t> single_owner;  // element id of the owning text
    SharedText single_text = shared_text({});    // the owner's text at the press
    std::uint64_t single_anchor = 0;
    std::uint64_t single_head = 0;
    bool single_dragging = false;
    std::optional<gui::FocusHandle> focus_target;  // what a press in selectable text focuses
    std::optional<GroupSelection> group;
};

// Clamps `offset` to the text and floors it to a character boundary.
std::size_t clamp_floor(std::string_view text, std::uint64_t offset);

// Double-click range: the word (letters, digits and "_-./:") at the offset,
// else the one character there.
std::pair<std::size_t, std::size_t> word_range_at(std::string_view text, std::uint64_t offset);
// Triple-click range: the line holding the offset, without its newline.
std::pair<std::size_t, std::size_t> line_range_at(std::string_view text, std::uint64_t offset);

// The selected part of a group selection: members between start and end
// joined by "\n" (empty when anchor equals head).
std::string group_selection_text(const GroupSelection& group);

void ensure_text_selection(gui::App& app);
void set_selection_focus_target(gui::App& app, gui::FocusHandle handle);

std::optional<std::string> selected_text(gui::App& app);
// True when it changed the selection.
bool select_all_text(gui::App& app);
// Keeps the focus target and the single text.
void clear_text_selection(gui::App& app);
// As clear_text_selection, but nothing happens without the record (the
// terminal view calls this on every press).
void clear_text_selection_if_present(gui::App& app);
// Puts the selected text on the app's clipboard; false when nothing is
// selected (the clipboard is then left alone).
bool copy_selected_text(gui::App& app);

// Mouse-driven changes; offsets are already clamped and floored.
void begin_single_selection(gui::App& app, std::uint64_t id, SharedText text, std::uint64_t offset,
                            int click_count, bool shift);
void drag_single_selection(gui::App& app, std::uint64_t id, std::uint64_t offset);
void end_single_drag(gui::App& app, std::uint64_t id);
void clear_single_selection_of(gui::App& app, std::uint64_t id);
void begin_group_selection(gui::App& app, std::uint64_t group_id, std::uint64_t index, SharedText text,
                           std::uint64_t offset, int click_count, bool shift);
// True when the head moved.
bool drag_group_selection(gui::App& app, std::uint64_t index, std::uint64_t offset, SharedText text);
void end_group_drag(gui::App& app);
void refresh_group_text(gui::App& app, std::uint64_t index, SharedText text);

}  // namespace kelmo::ui
