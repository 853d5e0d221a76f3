/*
 * Draws the snippets list and its two sheets, the editor and the picker of where to run, and turns
 * scripts into terminal input and list text. The list's handlers carry a snippet's id, not its
 * contents. Opening the editor copies the snippet into the workspace's form fields; the sheet's
 * body, its frame and the submit step then read those fields rather than the item. Saving goes
 * through a vault task, while running sends the snippet to a connected tab or hands its script to
 * a new connection.
 */
#include "app/ssh/snippets/snippets_page.h"

#include <algorithm>

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/editor/joined.h"
#include "app/kit/host_icon_name.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/pages/list_frame.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/widgets.h"
#include "core/blocking.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

auto rem_px(float px) { return rem(px / 16); }

// Linear search by id; null when the item is gone. The pointer leads into ws.items, so use it at
// once and do not keep it across a change to the items.
const vault::LocalItem* find_item(const SshWorkspace& ws, const vault::Uuid& id) {
    for (const auto& [item_id, item] : ws.items)
        if (item_id == id) return &item;
    return nullptr;
}

Div snippet_row(const vault::Uuid& id, const vault::Snippet& s, std::size_t index, float progress, bool connected,
                Context<SshWorkspace>& cx, const ui::KelmoTheme& theme) {
    const std::string key = id.text();
    Div title = div().flex_row().items_center().gap(rem_px(8)).min_w(px(0));
    title.child(div().text_size(rem_px(13)).font_weight(500).text_color(theme.text).child(s.label));
    // Three tags at most are shown; five tags give three chips and a "+2" chip.
    for (std::size_t i = 0; i < s.tags.size() && i < 3; ++i) title.child(ssh_chip(s.tags[i], theme));
    if (s.tags.size() > 3) title.child(ssh_chip("+" + std::to_string(s.tags.size() - 3), theme));
    Div second = div().flex_row().items_center().gap(rem_px(6)).min_w(px(0));
    second.child(div()
                     .min_w(px(0))
                     .overflow_hidden()
                     .whitespace_nowrap()
                     .text_ellipsis()
                     .font_family("Consolas")
                     .text_size(rem_px(11.5f))
                     .text_color(theme.text_faint)
                     .child(std::string(script_first_line(s.script))));
    if (const std::size_t lines = script_line_count(s.script); lines > 1)
        second.child(div()
                         .flex_shrink_0()
                         .text_size(rem_px(11.5f))
                         .text_color(theme.text_faint)
                         .child("+" + std::to_string(lines - 1) + " lines"));
    // The buttons lie inside a clickable row. Without stopping the click here, Run, Type or the
    // trash button would open the editor sheet as well.
    auto stop_then = [](auto f) {
        return [f](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
            w.stop_propagation();
            f(ws, w, c);
        };
    };
    Div row = ssh_row("sn-" + key, theme);
    std::optional<Div> type;
    // "Type" is offered only while the active terminal tab is connected.
    if (connected)
        type = ssh_button("sn-type-" + key, "Type", "terminal", SshButtonVariant::Secondary, true, theme)
                   .on_click(cx.listener(stop_then([id](SshWorkspace& ws, Window& w, Context<SshWorkspace>& c) {
                       ws.show_view(SshView::Terminal, c);
                       ws.send_snippet_to_terminal(id, w, c);
                   })));
    row.h(rem_px(52))
        .cursor_pointer()
        .on_click(cx.listener([id](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
            open_snippet_sheet(ws, id, w, c);
        }))
        .child(ui::icon("code", 15, theme.text_muted))
        .child(div().flex_1().min_w(px(0)).flex_col().gap(rem_px(2)).child(std::move(title)).child(std::move(second)));
    if (type) row.child(std::move(*type));
    row.child(ssh_button("sn-run-" + key, "Run", "player-play", SshButtonVariant::Primary, true, theme)
                   .on_click(cx.listener(stop_then([id](SshWorkspace& ws, Window& w, Context<SshWorkspace>& c) {
                       ws.open_sheet(OpenSheet{SshSheet::RunSnippet, id}, w, c);
                   }))))
        .child(ssh_icon_button("sn-del-" + key, "trash", theme)
                   .on_click(cx.listener(stop_then([id](SshWorkspace& ws, Window& w, Context<SshWorkspace>& c) {
                       ws.open_sheet(OpenSheet{SshSheet::DeleteItem, id}, w, c);
                   }))));
    return ui::row_entrance_animation(std::move(row), index, progress);
}

}  // namespace

// Turns a script into what is typed into a terminal, where Enter is a carriage return. CR LF pairs
// lose their CR first, so each line break ends up as one CR: "a\r\nb" becomes "a\rb\r". Without
// that step every pair would turn into two Enters.
std::string snippet_send_text(std::string_view script) {
    std::string lf;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
        lf.push_back(script[i]);
    }
    for (char& c : lf)
        if (c == '\n') c = '\r';
    // The closing CR enters the last line. A script that already ends in a line break gets no
    // second one, and an empty script becomes a single CR.
    if (lf.empty() || lf.back() != '\r') lf.push_back('\r');
    return lf;
}

std::string_view script_first_line(std::string_view script) {
    std::string_view line = script.substr(0, script.find('\n'));
    // A CR is cut only where a line feed was found after it. In a script with no line feed, find
    // gives npos, the whole text is the line and a closing CR stays.
    if (line.size() < script.size() && line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Counts line feeds plus an unfinished last line: "a\nb" has 1 + 1 = 2, "a\nb\n" also has 2, and
// an empty script has 0.
std::size_t script_line_count(std::string_view script) {
    const auto feeds = static_cast<std::size_t>(std::count(script.begin(), script.end(), '\n'));
    const auto last = script.rfind('\n');
    const bool tail = last == std::string_view::npos ? !script.empty() : last + 1 < script.size();
    return feeds + (tail ? 1 : 0);
}

// Blocking, so submit_snippet_sheet runs it inside a vault task and not in the submit itself. An
// unset id stands for a snippet that has not been saved before.
Result<vault::Uuid> save_snippet_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                          std::optional<vault::Uuid> id, vault::Snippet snippet) {
    return vault.save_item_blocking(id, vault_id, std::move(snippet));
}

AnyElement render_snippets_page(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const std::string query = list_query(ws);
    const float progress = list_settle(ws, "ssh-sn-settle", window);
    ListFrame f;
    const TerminalTab* active = ws.active_tab ? ws.find_tab(*ws.active_tab) : nullptr;
    const bool connected = active && active->status.kind == TabStatus::Kind::Connected;
    for (const auto& [id, item] : ws.items) {
        const auto* s = std::get_if<vault::Snippet>(&item.item);
        if (!s || (ws.vault_filter && item.vault_id != *ws.vault_filter)) continue;
        // Counted before the search is applied, so the label can set matches against all snippets
        // of the chosen vault, and a search without matches can be told from an empty page.
        ++f.total;
        // rows.size() is the index among the rows shown, so the numbering has no gaps where a
        // snippet was filtered out.
        if (snippet_matches_query(query, *s))
            f.rows.emplace_back(snippet_row(id, *s, f.rows.size(), progress, connected, cx, theme));
    }
    f.id = "ssh-snippets";
    f.title = "Snippets";
    f.count = list_count_label(f.rows.size(), f.total);
    f.list_id = "sn-scroll";
    f.no_match_title = "No snippets match";
    f.empty_icon = "code";
    f.empty_title = "No snippets yet";
    f.empty_text = "Save commands you type often.";
    auto open_new = cx.listener([](SshWorkspace& s, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
        open_snippet_sheet(s, std::nullopt, w, c);
    });
    f.button = {"sn-new", "New snippet", "plus", SshButtonVariant::Positive, open_new};
    f.empty_button = {"sn-empty", "New snippet", "plus", SshButtonVariant::Positive, open_new};
    return render_list_frame(ws, std::move(f), window, cx);
}

// Starts from a default snippet, so a new one, or an id no longer found, blanks the fields and
// leaves nothing from the last sheet.
void open_snippet_sheet(SshWorkspace& ws, std::optional<vault::Uuid> id, Window& window, Context<SshWorkspace>& cx) {
    vault::Snippet s;
    if (id)
        if (const auto* item = find_item(ws, *id))
            if (const auto* found = std::get_if<vault::Snippet>(&item->item)) s = *found;
    ws.set_field_text(SshField::SnippetName, s.label, cx);
    ws.set_field_text(SshField::SnippetCommand, s.script, cx);
    ws.set_field_text(SshField::SnippetTags, joined(s.tags), cx);
    ws.open_sheet(OpenSheet{SshSheet::Snippet, id}, window, cx);
    ws.input(SshField::SnippetName).read().focus_handle().focus(window);
}

AnyElement render_snippet_sheet_body(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // Errors stay hidden until a confirm was attempted, so a fresh form does not open with
    // complaints. White space alone counts as empty, by the same test as in the frame and in the
    // submit step.
    std::optional<std::string> label_error, script_error;
    if (ws.confirm_attempted && core::trim_whitespace(ws.field_text(SshField::SnippetName)).empty())
        label_error = "Enter a label.";
    if (ws.confirm_attempted && core::trim_whitespace(ws.field_text(SshField::SnippetCommand)).empty())
        script_error = "Enter a command.";
    auto field = [&](const char* label, SshField f, std::string_view icon, std::optional<std::string> error) {
        return AnyElement(ssh_form_field(
            label, AnyElement(text_input_field(ws.input(f), icon, std::move(error), ws.field_is_focused(f, window), theme)),
            theme));
    };
    return AnyElement(div()
                          .flex_col()
                          .gap(rem(0.75f))
                          .child(field("Label", SshField::SnippetName, "", label_error))
                          .child(field("Script", SshField::SnippetCommand, "", script_error))
                          .child(field("Tags", SshField::SnippetTags, "tag", std::nullopt)));
}

void snippet_sheet_frame(const SshWorkspace& ws, const OpenSheet& open, SheetSpec& spec) {
    if (open.kind == SshSheet::Snippet) {
        const bool ready = !core::trim_whitespace(ws.field_text(SshField::SnippetName)).empty() &&
                           !core::trim_whitespace(ws.field_text(SshField::SnippetCommand)).empty();
        spec.primary_state = ready ? PrimaryState::Enabled : PrimaryState::Disabled;
    } else if (open.kind == SshSheet::RunSnippet) {
        spec.title = "Run " + (open.item ? ws.host_display_name(*open.item).value_or("") : std::string());
        // No main button: each row of the body is itself the action.
        spec.primary_state = PrimaryState::Absent;
    }
}

bool submit_snippet_sheet(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    vault::Snippet s;
    s.label = std::string(core::trim_whitespace(ws.field_text(SshField::SnippetName)));
    // The script is stored as typed, unlike the trimmed label, since its leading and trailing
    // white space may matter.
    s.script = ws.field_text(SshField::SnippetCommand);
    s.tags = split_list_field(ws.field_text(SshField::SnippetTags));
    if (s.label.empty() || core::trim_whitespace(s.script).empty()) return true;
    // Copied before close_sheet, while the sheet it is read from is still there. A sheet must be
    // open on entry.
    const std::optional<vault::Uuid> id = ws.sheet->item;
    std::optional<vault::Uuid> target;
    // An edited snippet stays in the vault that holds it; a new one, or one whose item has
    // vanished, goes to target_vault().
    if (id)
        if (const auto* item = find_item(ws, *id)) target = item->vault_id;
    if (!target) target = ws.target_vault();
    // No vault to save into keeps the sheet; no open vault closes it and says so.
    if (ws.vault && !target) return true;
    ws.close_sheet(window, cx);
    // The task owns copies of id, target and snippet, since the fields and the sheet may change
    // before it runs. The default Uuid is reached only with no vault open, because the check above
    // returns otherwise.
    ws.run_vault_task("Saving the snippet", std::nullopt,
                      [target = target.value_or(vault::Uuid{}), id, s](vault::Vault& v) -> Status {
                          auto saved = save_snippet_blocking(v, target, id, s);
                          if (!saved) return saved.error();
                          return {};
                      },
                      cx);
    return true;
}

// Lists the places a snippet can run: connected tabs first, then a new session per host. Hosts are
// taken from all vaults, whatever vault_filter says.
AnyElement render_run_snippet_body(SshWorkspace& ws, const OpenSheet& open, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const std::optional<vault::Uuid> snippet = open.item;
    Div list = div().id("run-snippet-list").flex_col().gap(rem(0.125f)).max_h(rem(22.5f)).overflow_y_scroll();
    bool any = false;
    // Only connected tabs can take the snippet, and "Add a host first." stands only for an empty list: as the
    // sheet itself is described, where the snippet rows' own description says "open tabs" and "no hosts".
    for (const auto& tab : ws.terminal_tabs) {
        if (tab.status.kind != TabStatus::Kind::Connected) continue;
        any = true;
        list.child(ssh_option_row("run-tab-" + std::to_string(tab.id), "terminal", hsla(0.3948f, 0.7622f, 0.3627f, 1),
                                  tab.label, std::string("Open session"), false, theme)
                       .on_click(cx.listener([tab_id = tab.id, snippet](SshWorkspace& s, const ClickEvent&, Window& w, App&,
                                                                       Context<SshWorkspace>& c) {
                           // The tab becomes active before the page is shown, so the terminal
                           // opens on it, and the snippet is sent last.
                           s.close_sheet(w, c);
                           s.active_tab = tab_id;
                           s.show_view(SshView::Terminal, c);
                           if (snippet) s.send_snippet_to_terminal(*snippet, w, c);
                       })));
    }
    for (const auto& [id, item] : ws.items) {
        const auto* h = std::get_if<vault::Host>(&item.item);
        if (!h) continue;
        any = true;
        // A label of white space only would leave the row without a name, so the address stands
        // in.
        const std::string title = core::trim_whitespace(h->label).empty() ? h->address : h->label;
        list.child(ssh_option_row("run-host-" + id.text(), host_icon_name(h->icon, h->os), parse_hex_color(h->color), title,
                                  std::string("New session"), false, theme)
                       .on_click(cx.listener([id, snippet](SshWorkspace& s, const ClickEvent&, Window& w, App&,
                                                          Context<SshWorkspace>& c) {
                           s.close_sheet(w, c);
                           // Looked up at the click, not when the row was drawn, so a snippet
                           // edited in between runs in its present form. The sheet closes either
                           // way.
                           const vault::LocalItem* item = snippet ? find_item(s, *snippet) : nullptr;
                           const auto* script = item ? std::get_if<vault::Snippet>(&item->item) : nullptr;
                           // A snippet deleted meanwhile runs nowhere.
                           if (!script) return;
                           (void)s.connect_host(id, true, script->script, w, c);
                       })));
    }
    if (!any)
        return AnyElement(div().p(rem(0.5f)).text_size(rem(0.78125f)).text_color(theme.text_muted).child("Add a host first."));
    return AnyElement(std::move(list));
}

}  // namespace kelmo::app
