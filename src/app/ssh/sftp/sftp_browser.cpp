/*
 * Holds the state changes of one SFTP browser, free of any drawing. A navigation starts in
 * begin_sftp_listing, which hands out a generation number; the result comes back to
 * apply_sftp_listing with that number and is dropped if a newer navigation has begun. Functions
 * that take a tab id leave the browser alone when it belongs to another tab. Selection is kept by
 * entry name, and the delete, copy and sheet-text helpers derive their output from it in listing
 * order.
 */
#include "app/ssh/sftp/sftp_browser.h"

#include <utility>

#include "core/whitespace.h"

namespace kelmo::app {

// With a session, the old path and entries stay in place until the result arrives; only the
// markers for loading change. If the generation goes from 4 to 5 and then to 6, the answer
// carrying 5 is ignored. An empty return tells the caller there is no listing to request.
std::optional<std::uint64_t> begin_sftp_listing(SftpBrowser& b, const std::string& target) {
    b.menu.reset();
    // For the same reason a caller that wants a file revealed has to set `reveal` after this call,
    // not before.
    b.reveal.reset();  // a newer navigation wins over a file still to be shown
    if (b.session) {
        if (target != b.path) b.pending_path = target;
        ++b.generation;
        b.loading = true;
        b.error.reset();
        return b.generation;
    }
    if (b.demo) {
        b.path = target;
        b.entries.clear();
        ++b.listing_version;
        b.selected.clear();
        ++b.settle_count;
    }
    return std::nullopt;
}

std::optional<std::string> apply_sftp_listing(SftpBrowser& b, std::uint64_t tab_id, std::uint64_t generation,
                                              const std::string& target,
                                              const Result<std::vector<ssh::SftpEntry>>& result) {
    // Checked before anything is touched, so a late answer cannot clear the loading state or the
    // reveal of the navigation that replaced it.
    if (b.tab_id != tab_id || b.generation != generation) return std::nullopt;
    // Taken out whatever the outcome, so a failed listing does not leave a reveal behind.
    const auto reveal = std::exchange(b.reveal, std::nullopt);
    b.loading = false;
    b.pending_path.reset();
    if (!result) {
        const std::string text = result.error().chain();
        // The error fills the browser only when it has nothing to list. Otherwise the previous
        // folder stays usable, with its path unchanged, and the returned toast is the only notice.
        if (b.entries.empty()) b.error = text;
        return "Opening " + target + " failed: " + text;
    }
    if (target != b.path) {
        b.selected.clear();
        b.anchor.reset();
        b.list_scroll.scroll_to_top();
        ++b.settle_count;
    } else {
        // On a relist of the same folder the selection survives by name: with a and b selected and
        // only b and c returned, b stays selected.
        std::unordered_set<std::string> kept;
        for (const auto& e : *result)
            if (b.selected.contains(e.name)) kept.insert(e.name);
        b.selected = std::move(kept);
    }
    // Must be computed before `path` is overwritten, after which the two would always be equal.
    const bool entered = target != b.path;
    b.path = target;
    b.entries = *result;
    ++b.listing_version;
    // Comes after the entries are replaced, because the selection searches them and stores an
    // index into them.
    if (entered && reveal && reveal->first == target) select_sftp_entry(b, reveal->second);
    return std::nullopt;
}

void select_sftp_entry(SftpBrowser& b, std::string_view name) {
    for (std::size_t i = 0; i < b.entries.size(); ++i)
        if (b.entries[i].name == name) {
            b.selected = {b.entries[i].name};
            b.anchor = i;
            b.list_scroll.scroll_to_item(i);
            return;
        }
}

bool apply_sftp_opened(SftpBrowser& b, std::uint64_t tab_id, std::shared_ptr<ssh::SftpSession> session,
                       std::string home) {
    if (b.tab_id != tab_id) return false;
    b.session = std::move(session);
    // Copied first and moved second; the other way round `home` would receive a moved-from string.
    b.home = home;
    b.path = std::move(home);
    return true;
}

ssh::SftpEntry demo_sftp_entry(std::chrono::sys_seconds now, std::string name, bool is_dir, std::uint64_t size,
                               std::int64_t age_minutes, std::string permissions) {
    ssh::SftpEntry e;
    e.name = std::move(name);
    e.permissions = std::move(permissions);
    e.size = size;
    // The age counts back from `now`: 57600 minutes is 40 days earlier.
    e.modified = now - std::chrono::minutes(age_minutes);
    e.is_dir = is_dir;
    return e;
}

void demo_sftp_listing(SftpBrowser& b, std::uint64_t tab_id, std::chrono::sys_seconds now) {
    if (b.tab_id != tab_id) return;
    struct Row {
        const char* name;
        bool dir;
        std::uint64_t size;
        std::int64_t age;
        const char* perms;
    };
    static const Row rows[] = {
        {"app", true, 0, 12, "drwxr-xr-x"},
        {"backups", true, 0, 1560, "drwxr-x---"},
        {"logs", true, 0, 3, "drwxr-xr-x"},
        {".ssh", true, 0, 57600, "drwx------"},
        {"docker-compose.yml", false, 2184, 300, "-rw-r--r--"},
        {"deploy.sh", false, 4912, 1800, "-rwxr-xr-x"},
        {"release-2026.12.03.tar.gz", false, 48302112, 1200, "-rw-r--r--"},
        {"nginx.conf", false, 3301, 4320, "-rw-r--r--"},
        {".env", false, 611, 12960, "-rw-------"},
    };
    b.entries.clear();
    // The sizes are the listing's own: the viewer's built-in texts are shorter than the files they stand for.
    for (const auto& r : rows) b.entries.push_back(demo_sftp_entry(now, r.name, r.dir, r.size, r.age, r.perms));
    ++b.listing_version;
    b.path = "/home/deploy";
    // This flag lets begin_sftp_listing change folders without a session.
    b.demo = true;
    b.loading = false;
    ++b.settle_count;
}

std::optional<std::string> validate_file_name(std::string_view name) {
    // Trimming serves the check only: " .. " is refused like "..", but the caller's text stays
    // untrimmed. Names such as ".env" pass.
    const std::string_view t = core::trim_whitespace(name);
    if (t.empty()) return "Enter a name.";
    if (t.find('/') != std::string_view::npos || t == "." || t == "..") return "Names can't contain / or be . or ..";
    return std::nullopt;
}

// Walks the entries rather than the selected set, which has no order. The pointers lead into
// `entries` and are valid only until the next listing replaces it.
std::vector<const ssh::SftpEntry*> selected_entries(const SftpBrowser& b) {
    std::vector<const ssh::SftpEntry*> out;
    for (const auto& e : b.entries)
        if (b.selected.contains(e.name)) out.push_back(&e);
    return out;
}

std::vector<ssh::DeleteItem> delete_items(const SftpBrowser& b) {
    std::vector<ssh::DeleteItem> out;
    // As a link is marked as no folder here, delete_sheet_texts describes a single link with the
    // file wording.
    for (const auto* e : selected_entries(b))
        out.push_back(ssh::DeleteItem{ssh::join_remote_path(b.path, e->name), e->is_dir && !e->is_symlink});
    return out;
}

std::pair<std::string, std::string> copied_paths(const SftpBrowser& b) {
    std::string text;
    const auto sel = selected_entries(b);
    for (size_t i = 0; i < sel.size(); ++i) {
        // The line feed goes before every path but the first, so a single path is copied without a
        // trailing one.
        if (i) text += '\n';
        text += ssh::join_remote_path(b.path, sel[i]->name);
    }
    return {text, sel.size() == 1 ? std::string("Copied path") : "Copied " + std::to_string(sel.size()) + " paths"};
}

std::pair<std::string, std::string> delete_sheet_texts(const std::vector<ssh::DeleteItem>& items) {
    if (items.size() == 1) {
        const auto& p = items.front().path;
        const size_t slash = p.rfind('/');
        // The title shows only the last part of the path, "logs" for "/home/deploy/logs"; a path
        // without a slash is shown whole.
        const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        return {"Delete " + name + "?", items.front().is_dir ? "The folder and everything in it is removed from the server."
                                                            : "The file is removed from the server."};
    }
    return {"Delete " + std::to_string(items.size()) + " items?",
            "They're removed from the server, folders with everything in them."};
}

}  // namespace kelmo::app
