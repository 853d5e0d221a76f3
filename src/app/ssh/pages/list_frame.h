#pragma once
// The frame of the SSH list pages (snippets, known hosts, tunnels): header with
// title, count, search and main button, then the rows, the "no match" state
// or the empty state.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/widgets/ssh_button.h"
#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;

struct ListFrameButton {
    std::string id, label, icon;
    SshButtonVariant tone = SshButtonVariant::Positive;
    std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)> on_click;
};

struct ListFrame {
    std::string id, title, count, list_id, no_match_title;
    std::string empty_icon, empty_title, empty_text;
    ListFrameButton button, empty_button;
    std::size_t total = 0;
    std::vector<gui::AnyElement> rows;
};

// "{matching}" or "{matching} / {total}".
std::string list_count_label(std::size_t matching, std::size_t total);
// The search text, trimmed and ASCII-lowered.
std::string list_query(const SshWorkspace& ws);
// The rows' settle progress under `id`, replayed when the list generation changes.
float list_settle(const SshWorkspace& ws, const char* id, gui::Window& window);
// True while the program's first synchronisation runs and none has ended without error yet: an empty
// list then shows placeholders rather than its empty state.
bool first_sync_pending(const SshWorkspace& ws);
// Ten placeholder rows, pulsing.
gui::AnyElement list_skeleton(gui::Window& window, gui::Context<SshWorkspace>& cx);
gui::AnyElement render_list_frame(SshWorkspace& ws, ListFrame frame, gui::Window& window, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
