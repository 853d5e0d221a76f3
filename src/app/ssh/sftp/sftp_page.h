#pragma once
// The SFTP page: the chooser of sessions and hosts, or the browser with its
// header, breadcrumbs, listing area, file rows and bulk bar; and the floating
// transfers pane.
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class SshWorkspace;
struct SftpTransfer;

// Every row is this high, so the list treats them as one uniform height.
inline constexpr float kSftpRowHeight = 34;

// "—" for a folder, else the byte size text.
std::string sftp_size_text(std::uint64_t size, bool is_dir);
// A pill of the bulk bar: tinted by `tone`, or the solid red of a destructive one.
gui::Div sftp_bulk_button(gui::Hsla tone, gui::ElementId id, std::string_view icon, std::string label, bool danger);
gui::Div sftp_crumb(gui::ElementId id, std::string label, std::string path, bool is_last, const ui::KelmoTheme& theme,
                    gui::Context<SshWorkspace>& cx);
// Which crumbs a row `room` px wide shows (label widths from the root on; room 0: no limit): the folders
// after the root fold into "…" (crumbs [1, from), or [0, from) without the root) before the root goes, then
// "…", and the open folder, the path's end, gives way last, in its middle.
struct SftpCrumbFold {
    bool root = true;
    std::size_t from = 1;
    bool more = true;  // "…" stands for the folded crumbs (when there are any)
    friend bool operator==(const SftpCrumbFold&, const SftpCrumbFold&) = default;
};
SftpCrumbFold sftp_crumb_fold(const std::vector<float>& label_widths, float room);
// The crumbs of a displayed path: (label, target) from the root on.
std::vector<std::pair<std::string, std::string>> sftp_crumb_targets(std::string_view path);

// What the browser asks of the main content, px at zoom 1: with a file open, the viewer beside a list
// whose rows keep the name's floor, the date and the size (sftp_list_min_rem); 0 without one.
float sftp_page_min_width(const SshWorkspace& ws, float viewport_width);
gui::AnyElement render_sftp_page(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
std::vector<gui::AnyElement> sftp_list_rows(SshWorkspace& ws, std::size_t begin, std::size_t end, gui::Window& window,
                                            gui::Context<SshWorkspace>& cx);
// The cards of the last four transfers, bottom right; nothing without transfers.
gui::AnyElement render_sftp_transfers(SshWorkspace& ws, float bottom_offset, gui::Window& window,
                                      gui::Context<SshWorkspace>& cx);
// "Preparing…", "{done} of {total} · {speed}/s", "Saved to Downloads", "Uploaded to {folder}" or the error.
std::string sftp_transfer_line(const SftpTransfer& t, std::chrono::steady_clock::time_point now);

}  // namespace kelmo::app
