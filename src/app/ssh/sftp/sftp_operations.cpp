/*
 * Carries out the SFTP page's actions on the workspace's single browser, ws.sftp. Remote work
 * starts as a background task, and its result comes back to a finish function that looks at
 * ws.sftp afresh, because the browser may have been closed or replaced meanwhile. Listings carry
 * the tab's id and a generation number, which tie an answer to the request that asked for it. Row
 * presses, drags and releases share the browser's pressed, anchor, drag_selected and press_taken
 * fields, so their handlers must be changed together. Uploads and downloads go through one
 * transfer list kept by the workspace, not by the browser.
 */
#include "app/ssh/sftp/sftp_operations.h"

#include "app/ssh/sftp/sftp_extract.h"
#include "ssh/sftp/remote_command.h"

#include <algorithm>

#include "app/kit/app_file_prompter.h"
#include "app/ssh/sftp/sftp_paths.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/vault_task.h"
#include "app/ssh/viewer/file_viewer.h"
#include "gui/async_app.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "core/executor.h"
#include "gui/window.h"
#include "ui/input/kelmo_input.h"
#include "platform/file_prompt.h"
#include "ssh/sftp/sftp_on_session.h"
#include "ssh/sftp/sftp_transfer.h"

namespace kelmo::app {

namespace {

bool secondary(const gui::Modifiers& m) { return m.control; }

// The newest listing request of any browser of the workspace: a browser made later counts on from it, so a
// listing asked for by a closed browser never matches a request of the one that replaced it.
struct SftpListingSerial {
    std::uint64_t last = 0;
};

// The tab and generation are those captured when the request was made, not the browser's present
// ones. apply_sftp_listing compares them with the browser and hands back a text when there is a
// failure to show.
void finish_listing(SshWorkspace& ws, std::uint64_t tab, std::uint64_t generation, const std::string& target,
                    const Result<std::vector<ssh::SftpEntry>>& listed, SftpCx& cx) {
    if (!ws.sftp) return;
    if (auto toast = apply_sftp_listing(*ws.sftp, tab, generation, target, listed)) cx.emit(SshNotice::failure(*toast));
}

// A failed opening ends in the demo folder in a demo workspace and in an error report elsewhere. A
// successful one is followed by the first listing, but only if the browser accepts the session for
// this tab.
void finish_open_sftp(SshWorkspace& ws, std::uint64_t tab, Result<ssh::SftpOpened> opened, SftpCx& cx) {
    if (!opened) {
        const std::string text = opened.error().chain();
        if (ws.demo) {
            if (ws.sftp)
                demo_sftp_listing(*ws.sftp, tab, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        } else {
            report_sftp_error(ws, tab, text, cx);
        }
        return;
    }
    // The order matters: the session is applied first, and the path is read after that for the
    // listing which needs the session.
    if (ws.sftp && apply_sftp_opened(*ws.sftp, tab, opened->first, opened->second)) sftp_navigate(ws, ws.sftp->path, cx);
}

}  // namespace

void open_sftp(SshWorkspace& ws, std::uint64_t tab_id, SftpCx& cx) {
    TerminalTab* tab = ws.find_tab(tab_id);
    if (!tab) return;
    if (ws.sftp && ws.sftp->tab_id == tab_id && ws.sftp->session) return;
    // Replaces an earlier browser whole, with its selection, menu and session, so nothing of it
    // carries over to the new tab.
    ws.sftp.emplace(tab_id, tab->label);
    // The viewer tabs belong to the browser they were opened in, not to its terminal tab.
    ws.extras.reset<FileViewerState>();
    // No request of an earlier browser had this number or will have a later one.
    ws.sftp->generation = ++ws.extras.get<SftpListingSerial>().last;
    cx.notify();
    if (!tab->session) {
        // Also in the demo: only a failed open of a live session shows the demo folder.
        // The opening's own failure list leaves this browser empty and loading; the
        // error report's rule stops the loading and keeps the error. The report's rule
        // is kept: with no session nothing would ever end that loading.
        report_sftp_error(ws, tab_id, "the session isn't connected", cx);
        return;
    }
    // The task gets its own copy of the connection handle, and the callback keeps the tab's id
    // rather than the pointer, since the tab may be gone when the answer comes.
    auto connection = tab->session->handle.connection;
    spawn_background_task(
        ws, ssh::open_sftp_on_session(std::move(connection)),
        [tab_id](SshWorkspace& w, Result<ssh::SftpOpened> opened, SftpCx& c) {
            finish_open_sftp(w, tab_id, std::move(opened), c);
        },
        cx);
}

void report_sftp_error(SshWorkspace& ws, std::uint64_t tab_id, const std::string& message, SftpCx& cx) {
    // Every failure, a tab without a session included, ends the loading and shows
    // the error: this rule is kept over the opening's "stays empty and loading",
    // which would leave a browser waiting for a listing that never comes.
    if (ws.sftp && ws.sftp->tab_id == tab_id) {
        ws.sftp->loading = false;
        ws.sftp->error = message;
    }
    cx.emit(SshNotice::failure("SFTP failed: " + message));
    cx.notify();
}

// Both parameters are taken by value because the coroutine goes on using them after it has waited.
// For "/srv/a.txt" the path itself is listed first; when that fails, "/srv" is listed and searched
// for "a.txt".
core::Task<Result<SftpPathProbe>> probe_remote_path(std::shared_ptr<ssh::SftpSession> session, std::string path) {
    Result<std::vector<ssh::SftpEntry>> listed = co_await ssh::list_remote_dir(session, path);
    if (listed) co_return SftpPathProbe{};
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Result<std::vector<ssh::SftpEntry>> parent = co_await ssh::list_remote_dir(session, ssh::remote_parent_dir(path));
    if (parent)
        if (auto entry = same_remote_entry(std::move(*parent), name)) co_return SftpPathProbe{std::move(*entry)};
    // The first error is returned even when the parent could not be listed either, since it is
    // about the path the user typed.
    co_return listed.error();
}

void open_sftp_path_input(SshWorkspace& ws, gui::Window& window, SftpCx& cx) {
    if (!ws.sftp) return;
    ws.sftp->editing_path = true;
    // path_row closes the entry once it has had the focus and lost it. A true left from an earlier
    // edit could close this one before the focus arrives.
    ws.sftp->path_had_focus = false;
    ws.sftp->menu.reset();
    // A folder still being loaded is offered before the one on screen, as the path row shows it
    // too.
    ws.set_field_text(SshField::SftpPath, ws.sftp->pending_path.value_or(ws.sftp->path), cx);
    ws.input(SshField::SftpPath).read().focus_handle().focus(window);
    // Typing replaces the whole path.
    ws.input(SshField::SftpPath).update([](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.select_all(icx); });
    cx.notify();
}

void sftp_submit_path(SshWorkspace& ws, gui::Window& window, SftpCx& cx) {
    const std::string typed = ws.field_text(SshField::SftpPath);
    if (!ws.sftp) return;
    const std::string target = resolve_sftp_path(typed, ws.sftp->path, ws.sftp->home);
    ws.sftp->editing_path = false;
    window.blur();
    cx.notify();
    // Entering the folder already shown just closes the path entry, without a new listing.
    if (target == ws.sftp->path) return;
    // Without a session there is nothing to probe with, so the path goes straight to sftp_navigate
    // as a folder.
    if (!ws.sftp->session) {
        sftp_navigate(ws, target, cx);
        return;
    }
    spawn_background_task(
        ws, probe_remote_path(ws.sftp->session, target),
        [target](SshWorkspace& w, Result<SftpPathProbe> result, SftpCx& c) { finish_path_lookup(w, target, result, c); },
        cx);
}

// With the browser in "/home" and a file "/srv/a.txt" found, "/srv" is entered first and the name
// is left in reveal for its listing. When the file lies in the folder already shown, its row is
// selected at once.
void finish_path_lookup(SshWorkspace& ws, const std::string& path, const Result<SftpPathProbe>& result, SftpCx& cx) {
    if (!result) {
        cx.emit(SshNotice::failure("Can't open " + path + ": " + result.error().chain()));
        cx.notify();
        return;
    }
    if (!result->file) {
        sftp_navigate(ws, path, cx);
        return;
    }
    const ssh::SftpEntry& entry = *result->file;
    const std::string parent = ssh::remote_parent_dir(path);
    if (ws.sftp && parent != ws.sftp->path) {
        sftp_navigate(ws, parent, cx);
        // The folder's listing replaces the selection when it arrives: it selects the file then.
        if (ws.sftp) ws.sftp->reveal.emplace(parent, entry.name);
    }
    if (ws.sftp) {
        ws.sftp->selected = {entry.name};
        // In this folder it is listed already: bring its row into view.
        if (parent == ws.sftp->path) select_sftp_entry(*ws.sftp, entry.name);
    }
    // An archive isn't opened in the viewer. The notice points to the double-click, which
    // open_sftp_entry turns into an extraction.
    if (ssh::archive_kind(entry.name)) cx.emit(SshNotice::done(entry.name + " is an archive: double-click it to extract"));
    else open_remote_file(ws, path, entry, cx);
    cx.notify();
}

void sftp_navigate(SshWorkspace& ws, const std::string& path, SftpCx& cx) {
    if (!ws.sftp) return;
    SftpBrowser& b = *ws.sftp;
    // No number means there is no remote listing to start. The redraw is asked for before that is
    // tested, so what begin_sftp_listing changed in the browser is drawn either way.
    const std::optional<std::uint64_t> generation = begin_sftp_listing(b, path);
    cx.notify();
    if (!generation) return;
    // Keeps the workspace's count up with the browser's: if this listing got number 7, the next
    // browser made by open_sftp starts at 8. Taking the larger value keeps the count from going
    // back.
    ws.extras.get<SftpListingSerial>().last = std::max(ws.extras.get<SftpListingSerial>().last, *generation);
    const std::uint64_t tab = b.tab_id;
    spawn_background_task(
        ws, ssh::list_remote_dir(b.session, path),
        [tab, g = *generation, path](SshWorkspace& w, Result<std::vector<ssh::SftpEntry>> listed, SftpCx& c) {
            finish_listing(w, tab, g, path, listed, c);
        },
        cx);
}

// The folder flag is tested along with the name, so a folder called "old.zip" is entered and not
// handed to the extraction.
void open_sftp_entry(SshWorkspace& ws, const ssh::SftpEntry& entry, SftpCx& cx) {
    if (!ws.sftp) return;
    if (!entry.is_dir && ssh::archive_kind(entry.name)) {
        extract_sftp_archive(ws, entry, cx);
        return;
    }
    if (!entry.is_dir) {
        open_file_tab(ws, entry, cx);
        return;
    }
    const std::string base = ws.sftp->pending_path.value_or(ws.sftp->path);
    sftp_navigate(ws, ssh::join_remote_path(base, entry.name), cx);
}

// Replaces the selection with the rows from a to b, both included and in either order. Rows past
// the end are left out, as the listing may have shrunk: 5 and 2 in a listing of four entries
// select rows 2 and 3.
void select_sftp_range(SshWorkspace& ws, std::size_t a, std::size_t b) {
    if (!ws.sftp) return;
    SftpBrowser& br = *ws.sftp;
    br.selected.clear();
    for (std::size_t i = std::min(a, b); i <= std::max(a, b) && i < br.entries.size(); ++i)
        br.selected.insert(br.entries[i].name);
}

void sftp_row_pressed(SshWorkspace& ws, std::size_t i, const std::string& name, const gui::MouseDownEvent& e,
                      SftpCx& cx) {
    if (!ws.sftp) return;
    SftpBrowser& b = *ws.sftp;
    // The same press also reaches the list's body. This mark tells sftp_background_pressed that a
    // row took it, so the body doesn't clear the selection.
    b.press_taken = true;
    b.menu.reset();
    if (secondary(e.modifiers)) {
        // A control press toggles the row: erase gives 0 when the name wasn't selected, and then
        // it is added.
        if (!b.selected.erase(name)) b.selected.insert(name);
        b.anchor = i;
        b.pressed.reset();
    } else if (e.modifiers.shift) {
        // The anchor stays where it is, so further shift presses stretch or shrink the range from
        // the same row. With no anchor the range is this one row.
        select_sftp_range(ws, b.anchor.value_or(i), i);
        b.pressed.reset();
    } else {
        // A plain press only notes the row. The selection waits for the release or for a drag to
        // another row, since until then it isn't known which of the two this is.
        b.pressed = i;
        b.drag_selected = false;
    }
    cx.notify();
}

void sftp_row_released(SshWorkspace& ws, std::size_t i, const std::string& name, const gui::MouseUpEvent& e,
                       SftpCx& cx) {
    // With control or shift held, the press has already set the selection, and a release must not
    // reduce it to one row.
    if (!ws.sftp || secondary(e.modifiers) || e.modifiers.shift) return;
    SftpBrowser& b = *ws.sftp;
    // Both values are read before they are cleared, as the choice below depends on how the press
    // went.
    const bool had_press = b.pressed.has_value();
    const bool dragged = b.drag_selected;
    b.pressed.reset();
    b.drag_selected = false;
    // The drag has selected its range already; going on would replace it with the row under the
    // pointer.
    if (had_press && dragged) {
        cx.notify();
        return;
    }
    b.selected = {name};
    b.anchor = i;
    cx.notify();
}

void sftp_row_dragged(SshWorkspace& ws, std::size_t i, const gui::MouseMoveEvent& e, SftpCx& cx) {
    if (!ws.sftp || !ws.sftp->pressed) return;
    SftpBrowser& b = *ws.sftp;
    // The button was let go where no row saw it, so the press ends here and moving the pointer
    // over the list doesn't go on selecting.
    if (e.pressed_button != gui::MouseButton::Left) {
        b.pressed.reset();
        return;
    }
    // Small movements inside the pressed row are not a drag. Once another row has been reached,
    // coming back does count and shrinks the range to the pressed row.
    if (i == *b.pressed && !b.drag_selected) return;
    b.drag_selected = true;
    const std::size_t from = *b.pressed;
    select_sftp_range(ws, from, i);
    // A later shift press extends from the row where the drag began, not from where it ended.
    b.anchor = from;
    cx.notify();
}

void sftp_row_context_pressed(SshWorkspace& ws, std::size_t i, const std::string& name, gui::Point at, SftpCx& cx) {
    if (!ws.sftp) return;
    SftpBrowser& b = *ws.sftp;
    // A right press on a selected row keeps the whole selection, so the menu can act on several
    // entries. On another row it selects that one first.
    if (!b.selected.contains(name)) {
        b.selected = {name};
        b.anchor = i;
    }
    b.menu = std::pair<float, float>{at.x, at.y};
    cx.notify();
}

void sftp_background_pressed(SshWorkspace& ws, SftpCx& cx) {
    if (!ws.sftp) return;
    // Uses up the mark left by sftp_row_pressed. It must be cleared here, or the next press on the
    // empty background would be ignored.
    if (ws.sftp->press_taken) {
        ws.sftp->press_taken = false;
        return;
    }
    ws.sftp->selected.clear();
    ws.sftp->menu.reset();
    cx.notify();
}

// The workspace owns the list and the list's callbacks reach back to the workspace, so they hold
// it weakly; strong handles would keep the two alive through each other.
SftpTransferList& sftp_transfer_list(SshWorkspace& ws, SftpCx& cx) {
    if (!ws.sftp_transfers) {
        // The list calls back from inside workspace updates too: both run after the current one.
        auto self = cx.weak_entity();
        gui::App* app = &cx.app();
        auto redraw = [self, app] {
            app->defer([self](gui::App&) { (void)self.update([](SshWorkspace&, SftpCx& c) { c.notify(); }); });
        };
        auto relist = [self, app](const std::string& folder) {
            app->defer([self, folder](gui::App&) {
                (void)self.update([&](SshWorkspace& w, SftpCx& c) {
                    // The user may have moved to another folder while the upload ran. In that case
                    // nothing is listed again, and they aren't pulled back.
                    if (w.sftp && w.sftp->path == folder) sftp_navigate(w, folder, c);
                });
            });
        };
        // The pump holds the workspace weakly and applies the newest report inside its update.
        auto pump = [self, app](std::uint64_t id, core::Receiver<TransferReport> reports) {
            spawn_progress_pump(self, app->foreground_executor(), std::move(reports),
                                [id](SshWorkspace& w, TransferReport report, SftpCx&) {
                                    if (w.sftp_transfers) w.sftp_transfers->apply_progress(id, report.first, report.second);
                                });
        };
        // A transfer's ending lands inside one update of the workspace, and not at all once it is gone.
        auto update = [self](std::function<void()> change) {
            (void)self.update([&](SshWorkspace&, SftpCx& c) {
                change();
                c.notify();
            });
        };
        ws.sftp_transfers = std::make_shared<SftpTransferList>(cx.app().foreground_executor(), redraw, relist,
                                                               std::move(pump), std::move(update));
    }
    return *ws.sftp_transfers;
}

void upload_sftp_paths(SshWorkspace& ws, std::vector<std::filesystem::path> paths, SftpCx& cx) {
    if (!ws.sftp || paths.empty()) return;
    if (!ws.sftp->session) {
        cx.emit(SshNotice::failure("Upload failed: SFTP isn't connected"));
        return;
    }
    const std::string name = transfer_title(upload_file_names(paths));
    // The transfer keeps its own copies of the session and folder, so navigating away or closing
    // the browser doesn't change where the files go.
    auto session = ws.sftp->session;
    const std::string folder = ws.sftp->path;
    sftp_transfer_list(ws, cx).start(name, true, folder, {},
                                     [session, paths, folder](ssh::ProgressSender progress) {
                                         return ssh::upload_local_paths(session, paths, folder, std::move(progress));
                                     });
}

void download_selected_sftp_entries(SshWorkspace& ws, SftpCx& cx) {
    if (!ws.sftp) return;
    std::vector<ssh::SftpEntry> chosen;
    // The entries are copied because the pointers lead into the browser's listing, which a new
    // listing may replace.
    for (const ssh::SftpEntry* e : selected_entries(*ws.sftp)) chosen.push_back(*e);
    if (chosen.empty()) return;
    if (!ws.sftp->session) {
        cx.emit(SshNotice::failure("Download failed: SFTP isn't connected"));
        return;
    }
    const std::filesystem::path downloads = downloads_folder();
    std::vector<ssh::TransferJob> jobs;
    std::vector<std::filesystem::path> targets;
    // Each job gives one remote source with its local path, and targets takes the local paths in
    // the same order. A chosen folder stays marked as one through is_dir.
    for (const DownloadJob& j : download_jobs_for_entries(chosen, ws.sftp->path, downloads)) {
        jobs.push_back(ssh::TransferJob{j.remote, j.local, j.is_dir});
        targets.push_back(j.local);
    }
    const std::string name = chosen.size() == 1 ? chosen.front().name : std::to_string(chosen.size()) + " items";
    auto session = ws.sftp->session;
    // One vector is shared between the running download and the transfer list, so the list can see
    // the paths the download puts in it.
    auto created = std::make_shared<std::vector<std::filesystem::path>>();
    sftp_transfer_list(ws, cx).start(
        name, false, {}, targets,
        [session, jobs, created](ssh::ProgressSender progress) {
            return ssh::download_remote_dir(session, jobs, std::move(progress), created);
        },
        created);
}

void download_sftp_file(SshWorkspace& ws, const std::string& remote_path, const std::string& name, SftpCx& cx) {
    // A viewer may ask for this while no browser is open, so both the browser and its session are
    // tested.
    if (!ws.sftp || !ws.sftp->session) {
        cx.emit(SshNotice::failure("Download failed: SFTP isn't connected"));
        return;
    }
    const std::filesystem::path downloads = downloads_folder();
    const std::filesystem::path target = local_download_path(name, downloads);
    std::vector<ssh::TransferJob> jobs{ssh::TransferJob{remote_path, target, false}};
    auto session = ws.sftp->session;
    auto created = std::make_shared<std::vector<std::filesystem::path>>();
    sftp_transfer_list(ws, cx).start(
        name, false, {}, {target},
        [session, jobs, created](ssh::ProgressSender p) {
            return ssh::download_remote_dir(session, jobs, std::move(p), created);
        },
        created);
}

namespace {

// The desktop's dialogs (the portal's and zenity's) pick files or folders, never both at once, so folders have a
// dialog of their own.
void prompt_upload(bool folders, SftpCx& cx) {
    auto self = cx.weak_entity();
    gui::App* app = &cx.app();
    platform::OpenFileRequest request;
    request.title = folders ? "Upload folder" : "Upload";
    request.accept_label = "Upload";
    request.multiple = true;
    request.directories = folders;
    // The answer comes on the UI thread, perhaps at once: it is applied after this update.
    app_file_prompter(cx.app()).open_files(std::move(request), [self, app](platform::OpenFileResult result) {
        // The outer value is missing when the prompt failed, the inner one when nothing was
        // chosen. Neither starts an upload.
        if (!result || !*result) return;
        app->defer([self, paths = std::move(**result)](gui::App&) mutable {
            (void)self.update([&](SshWorkspace& ws, SftpCx& c) { upload_sftp_paths(ws, std::move(paths), c); });
        });
    });
}

}  // namespace

void prompt_sftp_upload(SshWorkspace&, gui::Window&, SftpCx& cx) { prompt_upload(false, cx); }

void prompt_sftp_upload_folders(SshWorkspace&, gui::Window&, SftpCx& cx) { prompt_upload(true, cx); }

void cancel_sftp_transfer(SshWorkspace& ws, std::uint64_t id, SftpCx& cx) {
    if (ws.sftp_transfers) ws.sftp_transfers->cancel(id);
    cx.notify();
}

void copy_selected_sftp_paths(SshWorkspace& ws, SftpCx& cx) {
    if (!ws.sftp) return;
    auto [text, toast] = copied_paths(*ws.sftp);
    gui::write_clipboard_text(cx.app(), text);
    cx.emit(SshNotice::done(toast));
}

}  // namespace kelmo::app
