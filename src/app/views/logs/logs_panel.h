#pragma once
// The logs panel: the body of the inspector's Logs tab. A toolbar (container
// picker, search, range, wrap, timestamps, previous, follow, more), the
// search row, the pod legend, and one body: the error, a skeleton, the line
// list or an empty state, with the "Latest" pill over it.
#include <string>
#include <utility>

#include "gui/div.h"
#include "gui/element.h"
#include "kube/logs/log_event.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;
class LogView;
enum class LogTail : std::uint8_t;
enum class LogSince : std::uint8_t;

gui::AnyElement render_logs_panel(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                  gui::Context<Workspace>& cx);

// "15m · 500", "15m", "500 lines", "All lines".
std::string log_range_label(LogSince since, LogTail tail);
// "1 match", "1,204 matches".
std::string match_count_text(std::uint64_t count);
// The pod and container tag columns, in px.
std::pair<float, float> log_column_widths(const LogView& view);
// The export text of one line: time (RFC 3339, milliseconds, Z), pod, "[container]", text.
std::string log_line_text(const LogView& view, const kube::LogLine& line, bool with_time);

}  // namespace kelmo::app
