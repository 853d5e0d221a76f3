/*
 * Builds the name and delete sheets and carries out what the user confirms in them. Opening a
 * sheet stores its input in the workspace: the name in a text field, the entries to delete in
 * `extras`. sftp_sheet_content reads that state to describe the sheet, and submit_sftp_sheet reads
 * it again to start the change. The change runs as a background task and ends in
 * finish_sftp_change, which reports an error and lists the folder anew.
 */
#include "app/ssh/sftp/sftp_sheets.h"

#include <memory>

#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/sftp/sftp_browser.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/vault_task.h"
#include "app/kit/widgets/widgets.h"
#include "core/executor.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ssh/sftp/sftp_entry.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using Cx = Context<SshWorkspace>;

namespace {

// "/srv/a.txt" gives "a.txt"; text without a slash comes back whole.
std::string last_segment(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The change runs on the runtime; the window's executor only waits for it and reports back while the
// workspace lives.
void run_sftp_change(SshWorkspace& ws, std::string label, core::Task<Status> change, Cx& cx) {
    // The label travels with the callback because it is needed only when the change has ended, to
    // word a failure.
    spawn_background_task(
        ws, std::move(change),
        [label = std::move(label)](SshWorkspace& w, Status done, Cx& c) { finish_sftp_change(w, label, done, c); }, cx);
}

void not_connected(const std::string& label, Cx& cx) { cx.emit(SshNotice::failure(label + " failed: SFTP isn't connected")); }

SheetSpec name_sheet(SshWorkspace& ws, bool rename, Window& window, const ui::KelmoTheme& theme) {
    const std::string name = ws.field_text(SshField::ItemName);
    const std::optional<std::string> check = validate_file_name(name);
    std::optional<std::string> shown;
    // An untouched empty field shows no complaint; the message appears once something is typed or
    // a confirmation was tried. The primary button follows `check` itself, so it is disabled from
    // the start while the name is invalid.
    if (ws.confirm_attempted || !core::trim_whitespace(name).empty()) shown = check;
    Div body = text_input_field(ws.input(SshField::ItemName), rename ? "pencil" : "folder", std::move(shown),
                                ws.field_is_focused(SshField::ItemName, window), theme);
    return SheetSpec(rename ? "Rename" : "New folder")
        .with_body(AnyElement(std::move(body)))
        .with_primary(rename ? "Rename" : "Create", rename ? SshButtonVariant::Primary : SshButtonVariant::Positive,
                      !check)
        .with_width(380);
}

// Creates a folder or renames an entry, depending on whether the sheet carries a target path.
void submit_name(SshWorkspace& ws, Window& window, Cx& cx) {
    const std::string name(core::trim_whitespace(ws.field_text(SshField::ItemName)));
    // validate_file_name returns the complaint, so a value here means the name is refused. The
    // sheet then stays open and is only drawn again.
    if (validate_file_name(name) || !ws.sftp) {
        cx.notify();
        return;
    }
    // The source path belongs to the open sheet and must be copied before close_sheet.
    const std::optional<std::string> source = ws.sheet->target;
    const std::string folder = ws.sftp->path;
    ws.close_sheet(window, cx);
    // Both cases aim at the folder being browsed, so a rename keeps the entry there: "a.txt" in
    // "/srv" renamed to "b.txt" goes to "/srv/b.txt".
    const std::string target = ssh::join_remote_path(folder, name);
    SftpBrowser& b = *ws.sftp;
    if (!source) {
        if (!b.session) return not_connected("New folder", cx);
        run_sftp_change(ws, "New folder", ssh::create_remote_dir(b.session, target), cx);
        return;
    }
    // The entry stays selected under its new name once the folder is listed again.
    b.selected = {name};
    if (!b.session) return not_connected("Rename", cx);
    run_sftp_change(ws, "Rename", ssh::rename_remote_path(b.session, *source, target), cx);
}

// Deletes what was stored when the sheet opened, not the present selection, so the entries match
// the ones the sheet named.
void submit_delete(SshWorkspace& ws, Window& window, Cx& cx) {
    const SftpDeletePayload* payload = ws.extras.find<SftpDeletePayload>();
    if (!ws.sftp || !ws.sftp->session) {
        not_connected("Delete", cx);
    } else {
        run_sftp_change(ws, "Delete",
                        ssh::delete_remote_paths(ws.sftp->session, payload ? payload->entries : std::vector<ssh::DeleteItem>{}),
                        cx);
    }
    // Closes in both cases; without a session the notice is the only outcome. The payload pointer
    // is read before this.
    ws.close_sheet(window, cx);
}

}  // namespace

void open_sftp_name_sheet(SshWorkspace& ws, std::optional<std::string> path, Window& window, Cx& cx) {
    // Must come before open_sheet, which takes `path` over by move.
    ws.set_field_text(SshField::ItemName, path ? last_segment(*path) : std::string(), cx);
    ws.open_sheet(OpenSheet{SshSheet::SftpName, std::nullopt, std::move(path)}, window, cx);
    // Focus goes to the field once its sheet is open, so that typing can start at once.
    ws.input(SshField::ItemName).read().focus_handle().focus(window);
}

void open_sftp_delete_sheet(SshWorkspace& ws, Window& window, Cx& cx) {
    if (!ws.sftp) return;
    std::vector<ssh::DeleteItem> items = delete_items(*ws.sftp);
    // With nothing selected there is nothing to confirm, and no sheet opens.
    if (items.empty()) return;
    // Stored before the sheet opens, since its title and text are made from these entries.
    ws.extras.get<SftpDeletePayload>().entries = std::move(items);
    ws.open_sheet(OpenSheet{SshSheet::SftpDelete}, window, cx);
}

// Returns nullopt for the kinds of sheet that aren't handled here. For the name sheet, a target
// path alone decides between the rename and the new folder wording.
std::optional<SheetSpec> sftp_sheet_content(SshWorkspace& ws, const OpenSheet& open, Window& window, Cx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    if (open.kind == SshSheet::SftpName) return name_sheet(ws, open.target.has_value(), window, theme);
    if (open.kind != SshSheet::SftpDelete) return std::nullopt;
    const SftpDeletePayload* payload = ws.extras.find<SftpDeletePayload>();
    auto [title, text] = delete_sheet_texts(payload ? payload->entries : std::vector<ssh::DeleteItem>{});
    return SheetSpec(std::move(title))
        .with_subtitle(std::move(text))
        .with_primary("Delete", SshButtonVariant::Danger, true)
        .with_width(400);
}

// Tells the caller whether the confirmation was consumed, not whether it succeeded: a refused name
// also returns true. The kind is tested before the submit functions run, as they may close the
// sheet.
bool submit_sftp_sheet(SshWorkspace& ws, Window& window, Cx& cx) {
    if (!ws.sheet) return false;
    if (ws.sheet->kind == SshSheet::SftpName) {
        submit_name(ws, window, cx);
        return true;
    }
    if (ws.sheet->kind != SshSheet::SftpDelete) return false;
    submit_delete(ws, window, cx);
    return true;
}

void finish_sftp_change(SshWorkspace& ws, const std::string& label, const Status& result, Cx& cx) {
    if (!result) cx.emit(SshNotice::failure(label + " failed: " + result.error().chain()));
    // Uses the path open now, which may differ from the one where the change began if the user
    // moved on. The browser may also be gone by then, hence the test.
    if (ws.sftp) sftp_navigate(ws, ws.sftp->path, cx);
    cx.notify();
}

}  // namespace kelmo::app
