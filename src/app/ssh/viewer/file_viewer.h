#pragma once
// The remote file viewer beside the SFTP browser: one tab per remote path,
// text in a code editor that saves back to the server, pictures decoded
// only when their pixels fit a fixed budget, and notices for binary, too
// large and unreadable files. The tabs live in the workspace's extras and
// belong to the browser of one terminal tab.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ssh/terminal/terminal_tab.h"
#include "app/ssh/viewer/line_ends.h"
#include "app/kit/code_editor/code_editor.h"
#include "core/result.h"
#include "core/task.h"
#include "gui/element.h"
#include "gui/entity.h"
#include "gui/scroll_handle.h"
#include "gui/subscription.h"
#include "ssh/sftp/remote_file.h"
#include "ssh/sftp/sftp_entry.h"

#include "ui/theme.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;
struct OpenSheet;
struct SheetSpec;

// A decoded picture may take at most this many bytes (4 per pixel).
inline constexpr std::uint64_t kPicturePixelBudget = 64ull << 20;

struct FileTabContent {
    enum class Kind : std::uint8_t { Loading = 0, Editor, Image, Binary, TooLarge, Error };
    Kind kind = Kind::Loading;
    std::optional<gui::Entity<code_editor::CodeEditor>> editor;
    bool saving = false;
    bool crlf = false;
    // The file as read, when it has CR LF: a save gives every line its own end back.
    std::shared_ptr<const LineEnds> line_ends;
    std::uint64_t saved_revision = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> image;
    std::string message;  // Error
};

struct FileTab {
    std::uint64_t id = 0;
    std::string path, name;
    std::uint64_t size = 0;
    FileTabContent content;
    std::optional<gui::Subscription> editor_subscription;
    bool dirty() const;
};

// Where a tab was drawn in the last frame: a closed tab fades out from there.
struct FileTabSlot {
    std::uint64_t id = 0;
    float x = 0;
    float width = 0;  // before the grow-in
};

struct FileViewerState {
    std::uint64_t browser_tab = 0;  // the terminal tab whose browser the tabs belong to
    std::vector<FileTab> tabs;
    std::size_t active = 0;
    std::vector<ClosingTab> closing;
    std::vector<FileTabSlot> slots;  // rewritten by every render
    gui::ScrollHandle strip_scroll;
    std::uint64_t revealed = 0;  // the active tab last scrolled into view
};

// The theme with the console's colours in its text, surface and fill roles: the viewer's pane in both modes.
ui::KelmoTheme on_console(ui::KelmoTheme theme);
// A tab's 20 px file tile; `dot` marks unsaved changes over its corner.
gui::Div file_icon_tile(std::string_view name, std::string_view path, std::optional<gui::Hsla> dot,
                        const ui::KelmoTheme& theme);
// Where the strip must scroll so that [x, x + w) is in a viewport `view` wide at `offset`; `offset` when it is.
float reveal_offset(float x, float w, float offset, float view);

// The tabs' widths in the strip, from their names' drawn widths: each as wide as its name asks (120 to 240
// px). When they do not fit `pane_width` the strip is tight: the tabs but the active one drop their close
// button and share what the active one's whole name leaves, the widest giving way first, to no less than
// kTightFileTabWidth each, nor below their name's shortest form (`shortest_widths`: what parts it from the
// others); the active one gives back room down to the widest other when that makes them fit, else the strip
// scrolls. The active one is never narrower than another.
inline constexpr float kTightFileTabWidth = 76;
struct FileTabWidths {
    std::vector<float> widths;
    bool tight = false;  // only the active tab shows its close button
};
FileTabWidths file_tab_widths(std::span<const float> name_widths, float pane_width, bool save_shown,
                              std::size_t active = 0, std::span<const float> shortest_widths = {});

// The tabs of the open browser; none for another browser's or without one.
FileViewerState* file_viewer(SshWorkspace& ws);
const FileViewerState* find_file_viewer(const SshWorkspace& ws);

// What a read turns into for this name: a picture, text, or a notice.
FileTabContent classify_file(std::string_view name, const Result<ssh::FileRead>& read, std::uint64_t limit);
// Width and height from the picture's header; none when it does not read as one.
std::optional<std::pair<int, int>> picture_size(const std::vector<std::uint8_t>& bytes);

// YAML colouring (and with it tabs turned into two spaces) for .yaml and .yml files that hold no tab.
bool viewer_yaml_mode(std::string_view name, std::string_view text);
// The editor of a viewer tab: in YAML mode tabs become two spaces; otherwise the text loads as it is.
gui::Entity<code_editor::CodeEditor> new_viewer_editor(bool yaml_mode, std::string_view text, gui::App& app);

// Opens the entry of the folder shown (its path is the folder and the name).
void open_file_tab(SshWorkspace& ws, const ssh::SftpEntry& entry, gui::Context<SshWorkspace>& cx);
// Activates the tab of this path, or adds one and starts its read.
void open_remote_file(SshWorkspace& ws, const std::string& path, const ssh::SftpEntry& entry,
                      gui::Context<SshWorkspace>& cx);
void apply_file_read(SshWorkspace& ws, std::uint64_t id, Result<ssh::FileRead> read, gui::Context<SshWorkspace>& cx);
// The last tab is not removed: the pane closes and the page drops it once it has slid shut.
void close_file_tab(SshWorkspace& ws, std::uint64_t id, gui::Context<SshWorkspace>& cx);
void drop_file_tabs(SshWorkspace& ws);
void save_file_tab(SshWorkspace& ws, std::uint64_t id, gui::Context<SshWorkspace>& cx);
// A save's outcome: the tab (when still open) leaves its saving state; a failure is told even for a closed tab;
// a file in the folder the browser showed at the save's start is listed again.
void finish_file_save(SshWorkspace& ws, const std::string& path, const std::string& folder, std::uint64_t id,
                      std::uint64_t revision, const Status& done, gui::Context<SshWorkspace>& cx);
// A dirty tab asks first ("Close {}?", "Discard"); a clean one closes at once.
void request_close_file_tab(SshWorkspace& ws, std::uint64_t id, gui::Window& window, gui::Context<SshWorkspace>& cx);
// The keys of the SFTP page: close the active tab, or move to the next or previous one (wrapping); false without tabs.
bool close_active_file_tab(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
bool cycle_file_tab(SshWorkspace& ws, int step, gui::Context<SshWorkspace>& cx);
// A tab's left-button press: makes the tab at `index` the active one.
void activate_file_tab(SshWorkspace& ws, std::size_t index, gui::Context<SshWorkspace>& cx);
// Drops the fading tabs whose ids are listed, keeping the others in order.
void prune_closing_tabs(std::vector<ClosingTab>& closing, const std::vector<std::uint64_t>& ids);
// The close confirmation's content and its Discard.
std::optional<SheetSpec> close_file_sheet_content(SshWorkspace& ws, const OpenSheet& open);
bool submit_close_file_sheet(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
// The strip, the path line and the active tab's body; empty without tabs.
gui::AnyElement render_file_viewer(SshWorkspace& ws, float width, gui::Window& window, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
