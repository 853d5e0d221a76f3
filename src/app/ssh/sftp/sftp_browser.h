#pragma once
// The SFTP browser's state record and the work on it that needs no view:
// starting and applying listings by generation, the demo folder, the name
// check of the name sheet, the delete items and copied paths of a selection.
// Only the UI thread touches a browser.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/result.h"
#include "gui/scroll_handle.h"
#include "ssh/sftp/sftp_entry.h"
#include "ssh/sftp/sftp_file_ops.h"

namespace kelmo::ssh {
class SftpSession;
}

namespace kelmo::app {

struct SftpBrowser {
    SftpBrowser(std::uint64_t tab, std::string title) : tab_id(tab), label(std::move(title)) {}

    std::uint64_t tab_id = 0;
    std::string label;
    std::shared_ptr<ssh::SftpSession> session;
    std::string home;
    std::string path;
    std::vector<ssh::SftpEntry> entries;
    bool loading = true;
    std::optional<std::string> error;
    std::optional<std::string> pending_path;
    std::uint64_t generation = 0;
    std::uint64_t settle_count = 0;
    // Counts each replacement of `entries`: a relist of the same folder with as many
    // entries lands in the same buffer, and only this tells the drawn copy it is stale.
    std::uint64_t listing_version = 0;
    bool demo = false;
    std::unordered_set<std::string> selected;
    // A file asked for by its path in another folder: selected when that folder's listing arrives.
    std::optional<std::pair<std::string, std::string>> reveal;  // folder, name
    std::optional<std::size_t> anchor;
    std::optional<std::size_t> pressed;
    bool drag_selected = false;
    bool press_taken = false;
    std::optional<std::pair<float, float>> menu;
    gui::ScrollHandle list_scroll;  // the listing's offset: another folder opens at its top
    bool editing_path = false;
    bool path_had_focus = false;
    std::size_t active_file_tab = 0;
    std::uint64_t next_file_tab_id = 0;
    bool pane_closing = false;
    float pane_width = 560.0f;
    std::optional<std::pair<float, float>> split_drag;
};

// Navigation with a session: the generation the listing's result must match.
// Without one, a demo browser enters an empty folder and nothing is listed.
std::optional<std::uint64_t> begin_sftp_listing(SftpBrowser& browser, const std::string& target);

// Applies a listing result when it is still the browser's newest; the toast to show, if any.
std::optional<std::string> apply_sftp_listing(SftpBrowser& browser, std::uint64_t tab_id, std::uint64_t generation,
                                              const std::string& target,
                                              const Result<std::vector<ssh::SftpEntry>>& result);

// Selects the listed entry of that name alone, anchors a range there and
// scrolls it into view; nothing when the listing has no such entry.
void select_sftp_entry(SftpBrowser& browser, std::string_view name);

// Applies a successful open: the session and the home folder; false when the browser is another tab's.
bool apply_sftp_opened(SftpBrowser& browser, std::uint64_t tab_id, std::shared_ptr<ssh::SftpSession> session,
                       std::string home);

ssh::SftpEntry demo_sftp_entry(std::chrono::sys_seconds now, std::string name, bool is_dir, std::uint64_t size,
                               std::int64_t age_minutes, std::string permissions);
// The nine entries of "/home/deploy".
void demo_sftp_listing(SftpBrowser& browser, std::uint64_t tab_id, std::chrono::sys_seconds now);

// "Enter a name." or "Names can't contain / or be . or .."; nothing when the trimmed name is usable.
std::optional<std::string> validate_file_name(std::string_view name);

// The selected entries in listing order.
std::vector<const ssh::SftpEntry*> selected_entries(const SftpBrowser& browser);
// A link is removed as a link, also when it points to a folder.
std::vector<ssh::DeleteItem> delete_items(const SftpBrowser& browser);
// The full paths joined by line feeds, and the toast "Copied path" / "Copied {n} paths".
std::pair<std::string, std::string> copied_paths(const SftpBrowser& browser);
// "Delete {name}?" / "Delete {n} items?" and the body text of the delete sheet.
std::pair<std::string, std::string> delete_sheet_texts(const std::vector<ssh::DeleteItem>& items);

}  // namespace kelmo::app
