/*
 * Lists the stored host keys from `ws.items` and imports more of them from a known_hosts file. An
 * import goes through four steps that hand over by way of the workspace: a background read, the
 * sheet state put in `ws.known_hosts_import`, the ticking of rows, and a vault task that saves the
 * ticked entries. The sheet's body, its primary button and the submit step read that one state, so
 * it has to be set before the sheet opens. The page itself keeps nothing between renders: it
 * filters the items and measures the host column afresh.
 */
#include "app/ssh/known_hosts/known_hosts_page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/pages/list_frame.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/ssh_choice_row.h"
#include "app/kit/widgets/widgets.h"
#include "core/ascii.h"
#include "app/ssh/vault_task.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ssh/import/known_hosts_import.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Sizes are written in pixels at 16 px per rem, so 240 becomes 15 rem and follows the window's rem
// size.
auto rem_px(float px) { return rem(px / 16); }

// A fingerprint in the free width of its row, shortened in its middle and
// never below what shows a little of both of its ends ("SHA…9f2Q").
Div fingerprint_text(const std::string& fingerprint, float size, Hsla color) {
    // From 160 px it shares a narrow row with the host column, giving way alike.
    return div()
        .flex_grow()
        .flex_shrink(1)
        .flex_basis(rem_px(160))
        .min_w(rem_px(56))
        .overflow_hidden()
        .whitespace_nowrap()
        .text_ellipsis()
        .font_family("Consolas")
        .text_size(rem_px(size))
        .text_color(color)
        .child(ui::identifier(fingerprint));
}

// The host column: as wide as the widest host shown, at most 240 px.
float host_column_width(const std::vector<const vault::KnownHost*>& shown, gui::TextSystem& ts) {
    // Measured at size 13 and weight 500, the same as the host text in `known_host_row`; if one
    // changes without the other, the column no longer fits its text.
    float widest = 0;
    for (const auto* k : shown) {
        TextRun run;
        run.len = k->host.size();
        run.font = Font{"Suisse Intl", 500, false};
        widest = std::max(widest, ts.measure_width(k->host, 13, std::span<const TextRun>(&run, 1)));
    }
    // Rounded up with one pixel to spare, so that a host which just fits isn't cut: 101.3 gives
    // 103, while 250.2 gives 252 and is held at 240. With no hosts the width is 1.
    return std::min(std::ceil(widest) + 1, 240.f);
}

// Lays out one stored key: icon, host, key type, fingerprint, date and delete button. `host_width`
// is the same for the whole list, which lines the columns up from row to row.
Div known_host_row(const vault::Uuid& id, const vault::KnownHost& k, std::size_t index, float progress,
                   float host_width, Context<SshWorkspace>& cx, const ui::KelmoTheme& theme) {
    Div row = ssh_row("kh-" + id.text(), theme);
    // A column narrower than 64 px has its own width as its minimum: 40 stays 40, while 180 may
    // shrink to 64.
    row.child(ui::icon("fingerprint", 15, theme.text_muted))
        // The hosts' column is as wide as they need (at most 240 px) and shortens them before the fingerprint
        // would lose its ends.
        .child(div()
                   .w(rem_px(host_width))
                   .flex_shrink(1)
                   .min_w(rem_px(std::min(host_width, 64.f)))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .text_size(rem_px(13))
                   .font_weight(500)
                   .text_color(theme.text)
                   .child(ui::identifier(k.host)))
        .child(ssh_mono_value(k.key_type, theme))
        .child(fingerprint_text(k.fingerprint, 11.5f, theme.text_faint));
    // The date is optional; the entries built in `start_known_hosts_read` have none.
    if (k.added_at)
        row.child(div().flex_shrink_0().text_size(rem_px(11.5f)).text_color(theme.text_faint).child(format_host_date(*k.added_at)));
    row.child(ssh_icon_button("kh-del-" + id.text(), "trash", theme)
                  .on_click(cx.listener([id](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
                      // Only opens the DeleteItem sheet for this id. The id is captured by value,
                      // so the handler doesn't hold on to the item the row was drawn from.
                      ws.open_sheet(OpenSheet{SshSheet::DeleteItem, id}, w, c);
                  })));
    return ui::row_entrance_animation(std::move(row), index, progress);
}

}  // namespace

std::filesystem::path known_hosts_path() {
    // `getenv` gives null for an unset variable, and a path can't be built from a null pointer.
    // With the empty text instead, the result is the relative path .ssh/known_hosts.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".ssh/known_hosts";
}

AnyElement render_known_hosts_page(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const std::string query = list_query(ws);
    const float progress = list_settle(ws, "ssh-kh-settle", window);
    ListFrame f;
    // These point into `ws.items` and are good only while it stays unchanged, so they are used
    // within this call and not kept in a handler.
    std::vector<std::pair<const vault::Uuid*, const vault::KnownHost*>> shown;
    for (const auto& [id, item] : ws.items) {
        const auto* k = std::get_if<vault::KnownHost>(&item.item);
        // Items of other kinds and of other vaults drop out before the total is counted, and the
        // query is applied after it. With 5 keys in the chosen vault and 2 matching, the label
        // gets 2 of 5.
        if (!k || (ws.vault_filter && item.vault_id != *ws.vault_filter)) continue;
        ++f.total;
        if (known_host_matches_query(query, *k)) shown.emplace_back(&id, k);
    }
    // The rows need a common width, so the shown hosts are gathered and measured before the first
    // row is built.
    std::vector<const vault::KnownHost*> hosts;
    for (const auto& [id, k] : shown) hosts.push_back(k);
    const float host_width = host_column_width(hosts, cx.app().text_system());
    for (const auto& [id, k] : shown)
        f.rows.emplace_back(known_host_row(*id, *k, f.rows.size(), progress, host_width, cx, theme));
    f.id = "ssh-known-hosts";
    f.title = "Known hosts";
    f.count = list_count_label(f.rows.size(), f.total);
    f.list_id = "kh-scroll";
    f.no_match_title = "No keys match";
    f.empty_icon = "fingerprint";
    f.empty_title = "No trusted keys yet";
    f.empty_text = "Keys you trust when connecting appear here.";
    // One listener serves both the page's button and the empty list's button. The path is worked
    // out at the click, not at the render.
    auto import = cx.listener([](SshWorkspace& s, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
        start_known_hosts_import(s, known_hosts_path(), w, c);
    });
    f.button = {"kh-import", "Import", "download", SshButtonVariant::Secondary, import};
    f.empty_button = {"kh-empty", "Import known_hosts", "download", SshButtonVariant::Secondary, import};
    return render_list_frame(ws, std::move(f), window, cx);
}

void start_known_hosts_import(SshWorkspace& ws, std::filesystem::path path, Window& window, Context<SshWorkspace>& cx) {
    // The path is captured by value because the reader runs later, after this function has
    // returned.
    start_known_hosts_read(ws, [path] { return ssh::import_known_hosts(path); }, window, cx);
}

void start_known_hosts_read(SshWorkspace& ws, std::function<Result<ssh::KnownHostsRead>()> read, Window& window,
                            Context<SshWorkspace>& cx) {
    // The window may be closed while the file is being read, so its id is kept and looked up again
    // afterwards; if it is gone, the result is dropped.
    const WindowId window_id = window.id();
    spawn_background_task(
        ws, runtime_task(std::move(read)),
        [window_id](SshWorkspace& s, Result<ssh::KnownHostsRead> got, Context<SshWorkspace>& c) {
            Window* w = c.app().window(window_id);
            if (!w) return;
            // A failed read opens the sheet too, with the error in place of a list and no skipped
            // lines counted.
            if (!got) return open_known_hosts_import(s, got.error(), 0, *w, c);
            std::vector<vault::KnownHost> entries;
            for (auto& e : got->hosts) entries.push_back({e.host, e.key_type, e.public_key, e.fingerprint, std::nullopt});
            open_known_hosts_import(s, std::move(entries), got->skipped_lines, *w, c);
        },
        cx);
}


// Replaces the state of an earlier import, ticks the entries that aren't stored yet and opens the
// sheet.
void open_known_hosts_import(SshWorkspace& ws, Result<std::vector<vault::KnownHost>> read, std::size_t skipped_lines,
                             Window& window, Context<SshWorkspace>& cx) {
    KnownHostsImport state;
    state.skipped_lines = skipped_lines;
    if (!read) {
        // `entries` and `selected` stay empty here, which leaves the primary button disabled.
        state.error = read.error().chain();
    } else {
        state.entries = std::move(*read);
        // A stored pair matches when host and fingerprint are the same text.
        for (std::size_t i = 0; i < state.entries.size(); ++i) {
            // Looks through the items of all vaults, whatever the page's filter. If host a is
            // stored with fingerprint X and the file lists a with X and then a with Y, only index
            // 1 is ticked: a changed key counts as new.
            bool known = false;
            for (const auto& [id, item] : ws.items)
                if (const auto* k = std::get_if<vault::KnownHost>(&item.item))
                    known = known || (k->host == state.entries[i].host && k->fingerprint == state.entries[i].fingerprint);
            if (!known) state.selected.insert(i);
        }
    }
    // Set before the sheet opens, since without it the body draws an empty box and the button
    // counts 0 keys.
    ws.known_hosts_import = std::move(state);
    ws.open_sheet(OpenSheet{SshSheet::ImportKnownHosts}, window, cx);
}

std::string skipped_lines_text(std::size_t lines) {
    return std::to_string(lines) + (lines == 1 ? " line" : " lines") + " skipped (hashed, marker or unreadable)";
}

// The toast's own text is "Imported {n} keys". With it alone an import whose hashed, marker or broken
// lines were dropped reads as the whole file taken in, so the dropped lines are counted beside it.
std::string imported_keys_text(std::size_t keys, std::size_t skipped_lines) {
    // 3 keys and 1 skipped line give "Imported 3 keys (1 line skipped)"; with no skipped lines the
    // bracket is left out.
    std::string text = keys == 1 ? "Imported 1 key" : "Imported " + std::to_string(keys) + " keys";
    if (skipped_lines > 0)
        text += " (" + std::to_string(skipped_lines) + (skipped_lines == 1 ? " line" : " lines") + " skipped)";
    return text;
}

AnyElement render_known_hosts_import_body(SshWorkspace& ws, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // Drawing can be asked for with no import held; an empty element stands in then.
    if (!ws.known_hosts_import) return AnyElement(div());
    const KnownHostsImport& imp = *ws.known_hosts_import;
    if (imp.error) return AnyElement(ssh_error_text(*imp.error));
    // The lines that gave no entry are counted under the list: otherwise a file of 7 lines listed as 4 rows
    // would look wholly read.
    std::optional<Div> skipped;
    if (imp.skipped_lines > 0)
        skipped = div()
                      .id("import-kh-skipped")
                      .text_size(rem_px(11.5f))
                      .text_color(theme.text_faint)
                      .child(skipped_lines_text(imp.skipped_lines));
    // Reached when the file was read but gave no entries. The skipped count still goes below the
    // message, so a file of hashed lines alone doesn't look like an empty one.
    if (imp.entries.empty()) {
        Div none = div().flex_col().gap(rem_px(6)).child(
            div().text_size(rem_px(12.5f)).text_color(theme.text_muted).child("No readable entries. Hashed entries are skipped."));
        if (skipped) none.child(std::move(*skipped));
        return AnyElement(std::move(none));
    }
    Div list = div().id("import-kh-list").max_h(rem_px(360)).overflow_y_scroll().flex_col().gap(rem_px(2));
    for (std::size_t i = 0; i < imp.entries.size(); ++i) {
        const auto& e = imp.entries[i];
        // One line, as the known-hosts import row is laid out: the host, then its fingerprint taking
        // the rest (cut with an ellipsis), then the key type as a chip, so long fingerprints never wrap.
        Div detail = div()
                         .flex_1()
                         .min_w(px(0))
                         .flex_row()
                         .items_center()
                         .gap(rem_px(10))
                         .child(fingerprint_text(e.fingerprint, 11, theme.text_faint))
                         .child(ssh_mono_value(e.key_type, theme));
        // The row's id and its tick both go by the index in `entries`, so that list must keep its
        // order while the sheet is open.
        list.child(ssh_choice_row(ElementId("import-kh", static_cast<std::int64_t>(i)), imp.selected.count(i) > 0, e.host,
                                  AnyElement(std::move(detail)), theme)
                       .on_click(cx.listener([i](SshWorkspace& s, const ClickEvent&, Window&, App&, Context<SshWorkspace>& c) {
                           // The click looks up the sheet and the import again, as either may have
                           // changed since the row was drawn.
                           if (!s.sheet || s.sheet->kind != SshSheet::ImportKnownHosts || !s.known_hosts_import) return;
                           auto& sel = s.known_hosts_import->selected;
                           // `erase` returns how many it removed, which makes this a toggle: with
                           // 0 and 2 ticked, a click on 2 leaves 0, and a click on 1 finds nothing
                           // to erase and adds it.
                           if (!sel.erase(i)) sel.insert(i);
                           c.notify();
                       })));
    }
    if (!skipped) return AnyElement(std::move(list));
    return AnyElement(div().flex_col().gap(rem_px(8)).child(std::move(list)).child(std::move(*skipped)));
}

void known_hosts_import_primary(const SshWorkspace& ws, SheetSpec& spec) {
    // A missing import counts as nothing ticked: the label reads "Import 0 keys" and the button is
    // disabled.
    const std::size_t n = ws.known_hosts_import ? ws.known_hosts_import->selected.size() : 0;
    spec.primary_label = n == 1 ? "Import 1 key" : "Import " + std::to_string(n) + " keys";
    spec.primary_state = n > 0 ? PrimaryState::Enabled : PrimaryState::Disabled;
}

Status save_known_host_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                const std::vector<vault::KnownHost>& entries) {
    // Saves one entry at a time and stops at the first failure, returning its error. Entries saved
    // before it are not undone here.
    for (const auto& e : entries)
        if (auto saved = vault.save_item_blocking(std::nullopt, vault_id, e); !saved) return saved.error();
    return {};
}

bool submit_known_hosts_import(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    if (!ws.known_hosts_import) return true;
    // An open vault with no vault to save into keeps the sheet, without a word (the config import's sheet
    // says it); no open vault closes it, and the task says so.
    const auto target = ws.target_vault();
    if (ws.vault && !target) return true;
    // The chosen entries and the skipped count are copied out before the sheet closes, so the task
    // doesn't depend on the import state afterwards.
    std::vector<vault::KnownHost> chosen = keep_chosen_entries(ws.known_hosts_import->entries, ws.known_hosts_import->selected);
    const std::size_t skipped = ws.known_hosts_import->skipped_lines;
    ws.close_sheet(window, cx);
    const std::string done = imported_keys_text(chosen.size(), skipped);
    // The success text is made up front from the number of chosen entries. The empty Uuid stands
    // in only when no vault is open, since an open vault without a target has already returned
    // above.
    ws.run_vault_task("Importing known hosts", done,
                      [target = target.value_or(vault::Uuid{}), chosen](vault::Vault& v) { return save_known_host_blocking(v, target, chosen); },
                      cx);
    return true;
}

}  // namespace kelmo::app
