// The host editor's life: opening a stored or new host, the inputs' events,
// the commit with its checks and the save on the blocking pool.
#include <algorithm>
#include <utility>

#include "app/ssh/account/account_forms.h"
#include "app/ssh/editor/form_validators.h"
#include "app/ssh/hosts/items_generation.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/vault_task.h"
#include "core/blocking.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

using namespace gui;

// Declared ahead of its definition because start_host_write, in the unnamed namespace below,
// already calls it.
Result<vault::Uuid> save_edited_host_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                              std::optional<vault::Uuid> host_id, vault::Host host);

namespace {

// Counted from the latest keystroke, because each change outdates the timers before it.
constexpr auto kAutosaveDelay = std::chrono::milliseconds(450);
// Passing time alone triggers no redraw, so finish_host_save asks for one this long after a
// successful save.
constexpr auto kSavedMarkRedraw = std::chrono::milliseconds(1600);

// Slot 0 is kHostFormFirstField, slot 2 is two fields on. The editor's fields must therefore stay
// consecutive in SshField and in the order of HostFormTexts.
SshField editor_field(std::size_t slot) { return static_cast<SshField>(kHostFormFirstField + slot); }

// The range is half open: with a first field of 5 and three texts, 5, 6 and 7 belong to the editor
// and 8 does not.
bool is_editor_field(SshField f) {
    const auto n = static_cast<std::size_t>(f);
    return n >= kHostFormFirstField && n < kHostFormFirstField + std::tuple_size_v<HostFormTexts>;
}

// The first write of a never-saved host: while it runs, later commits of that draft wait for its id, so the
// host is stored once and the edits go to that one item.
struct NewHostWrite {
    // The number of the draft being written, by which commits and finish_host_save recognise their
    // own write.
    std::uint64_t serial = 0;
    bool running = false;
    vault::Uuid vault_id;
    std::optional<vault::Host> later;  // the draft as committed while the write ran
};

// Everything the job needs is captured by value, since the draft may change or close before it
// runs. The serial travels along so that finish_host_save can tell which draft the outcome belongs
// to.
void start_host_write(SshWorkspace& ws, const vault::Uuid& vault_id, std::uint64_t serial,
                      std::optional<vault::Uuid> host_id, vault::Host host, Context<SshWorkspace>& cx) {
    spawn_vault_task(
        ws,
        [vault_id, host_id, host = std::move(host)](vault::Vault& v) {
            return save_edited_host_blocking(v, vault_id, host_id, host);
        },
        [serial](SshWorkspace& w, Result<vault::Uuid> saved, Context<SshWorkspace>& c) { w.finish_host_save(serial, saved, c); },
        cx);
}

// Each opening of the editor gets its own number.
struct HostDraftSerial {
    // Incremented before use, so the first draft gets 1. No draft has 0, which is what an idle
    // NewHostWrite holds.
    std::uint64_t last = 0;
};

// Null when the id is missing or names another item type. The pointer leads into `items`, so it
// must not be kept across a change to that list.
const vault::Host* stored_host(const VaultItems& items, const vault::Uuid& id) {
    for (const auto& [item_id, item] : items)
        if (item_id == id) return std::get_if<vault::Host>(&item.item);
    return nullptr;
}

}  // namespace

// Without a host_id the vault stores a new item; the returned id is the one later writes have to
// use. Blocks, so it is run through spawn_vault_task.
Result<vault::Uuid> save_edited_host_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                              std::optional<vault::Uuid> host_id, vault::Host host) {
    return vault.save_item_blocking(host_id, vault_id, std::move(host));
}

Result<vault::Uuid> save_host_group_blocking(vault::Vault& vault, const vault::Uuid& vault_id, std::string name) {
    vault::HostGroup group;
    group.name = std::move(name);
    return vault.save_item_blocking(std::nullopt, vault_id, std::move(group));
}

// Adds three subscriptions per input, so a second call would handle each event twice. The inputs
// must exist already, at the index of their SshField value.
void SshWorkspace::subscribe_inputs(Window& window, Context<SshWorkspace>& cx) {
    using namespace ui::input;
    // The handlers keep the id and look the window up at each event; an event that arrives after
    // the window has closed is dropped.
    const WindowId window_id = window.id();
    for (std::size_t i = 0; i < kSshFieldCount; ++i) {
        const auto field = static_cast<SshField>(i);
        input_subscriptions.push_back(cx.subscribe<InputChanged>(
            inputs[i], [window_id, field](SshWorkspace& ws, auto&, const InputChanged& e, Context<SshWorkspace>& c) {
                if (Window* win = c.app().window(window_id)) ws.field_changed(field, e.text, *win, c);
            }));
        input_subscriptions.push_back(cx.subscribe<InputSubmitted>(
            inputs[i], [window_id, field](SshWorkspace& ws, auto&, const InputSubmitted&, Context<SshWorkspace>& c) {
                if (Window* win = c.app().window(window_id)) ws.submit_current(field, *win, c);
            }));
        input_subscriptions.push_back(cx.subscribe<InputClearRequested>(
            inputs[i], [window_id, field](SshWorkspace& ws, auto&, const InputClearRequested&, Context<SshWorkspace>& c) {
                if (Window* win = c.app().window(window_id)) ws.dismiss_current(field, *win, c);
            }));
    }
}

void SshWorkspace::set_field_text(SshField field, std::string_view text, Context<SshWorkspace>& cx) {
    (void)cx;
    inputs[static_cast<std::size_t>(field)].update(
        [&](ui::input::KelmoInput& in, Context<ui::input::KelmoInput>& icx) { in.set_text(text, icx); });
}

void SshWorkspace::fill_host_form(const vault::Host& host, Context<SshWorkspace>& cx) {
    const HostFormTexts texts = host_form_texts(host);
    for (std::size_t i = 0; i < texts.size(); ++i) set_field_text(editor_field(i), texts[i], cx);
    // An autosave timer still waiting from the previous form now holds an outdated number and
    // can't commit the newly filled one.
    ++edit_generation;
}

HostFormTexts SshWorkspace::host_form_inputs() const {
    HostFormTexts texts;
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = field_text(editor_field(i));
    return texts;
}

// Runs the check that save_host_editor makes, with slots translated to fields so that each message
// can be shown at its input.
std::vector<std::pair<SshField, std::string>> SshWorkspace::validate_host_editor() const {
    std::vector<std::pair<SshField, std::string>> out;
    for (auto& [slot, message] : validate_host_form(host_form_inputs()))
        out.emplace_back(editor_field(slot), std::move(message));
    return out;
}

// Commits the form as it stands. Callers use it freely before switching or closing, as it returns
// quietly without a draft, with invalid texts or with nothing to store.
void SshWorkspace::save_host_editor(Context<SshWorkspace>& cx) {
    if (!host_draft) return;
    // This commit covers the pending edits, so timers still waiting for them are outdated.
    ++edit_generation;
    const HostFormTexts texts = host_form_inputs();
    if (!validate_host_form(texts).empty()) return;
    // Starts from the draft's host and lays the texts over it, so choices that have no text input,
    // such as the group, are kept.
    vault::Host built = host_from_form(host_draft->host, texts);
    NewHostWrite& first = extras.get<NewHostWrite>();
    if (host_draft->host_id) {
        // Opening a host and leaving it unedited writes nothing.
        if (const vault::Host* stored = stored_host(items, *host_draft->host_id); stored && *stored == built) return;
    } else if (built.address.empty()) {
        // A new host isn't stored before it has an address, so opening and closing a blank form
        // leaves no item behind.
        return;
    } else if (first.running && first.serial == host_draft->serial) {
        if (host_draft->host == built) return;
        host_draft->host = built;
        // Replaces what an earlier commit left here: of two text edits committed during the write,
        // the second is the one stored afterwards.
        first.later = std::move(built);
        return;
    }
    host_draft->host = built;
    save_status = HostSaving{};
    const vault::Uuid vault_id = host_draft->vault_id;
    const std::uint64_t serial = host_draft->serial;
    if (!vault) {
        // Takes the same way as a failed write, so the status set to saving above turns into a
        // failure and the notice appears.
        finish_host_save(serial, make_error("the vault isn't open"), cx);
        return;
    }
    // Has to be set before the write starts, so that further commits wait and finish_host_save
    // finds the entry. A draft that has an id needs none.
    if (!host_draft->host_id) first = NewHostWrite{serial, true, vault_id, std::nullopt};
    start_host_write(*this, vault_id, serial, host_draft->host_id, std::move(built), cx);
}

// Takes the outcome of each host write, including those whose draft has since been closed or
// replaced.
void SshWorkspace::finish_host_save(std::uint64_t serial, const Result<vault::Uuid>& result,
                                    Context<SshWorkspace>& cx) {
    NewHostWrite& first = extras.get<NewHostWrite>();
    std::optional<NewHostWrite> ended;
    // The entry is emptied before anything else: after a failure the next commit can try a first
    // write again, and the commit further down isn't mistaken for one made during the write.
    if (first.running && first.serial == serial) ended = std::exchange(first, NewHostWrite{});
    // Only the draft this save was made for takes its outcome: another host opened meanwhile is not it. With the
    // editor closed, the status is that of the column sliding out.
    const bool ours = host_draft && host_draft->serial == serial;
    const bool status_ours = ours || !host_draft;
    if (!result) {
        const std::string text = result.error().chain();
        if (status_ours) save_status = HostSaveFailed{text};
        cx.emit(SshNotice::failure("Save failed: " + text));
        cx.notify();
        return;
    }
    // The draft gets its id from its first write. This must come before the commit below, which
    // would otherwise store the host a second time.
    if (ours && !host_draft->host_id) {
        host_draft->host_id = *result;
        selected_host = *result;
    }
    if (status_ours) save_status = HostSaved{cx.app().now()};
    // No change watcher yet: the list takes the saved host from a reload.
    reload_from_vault();
    cx.app().post_after(kSavedMarkRedraw, [weak = cx.weak_entity()](App&) {
        (void)weak.update([](SshWorkspace&, Context<SshWorkspace>& c) { c.notify(); });
    });
    // What was committed while the first write ran goes to the item it made, also when the editor has moved on.
    if (ended && ended->later) {
        // With the draft still open, the commit reads the current inputs, which may be newer than
        // `later`. Otherwise the kept copy is written under the new id.
        if (ours) save_host_editor(cx);
        else if (vault) start_host_write(*this, ended->vault_id, serial, *result, std::move(*ended->later), cx);
    }
    cx.notify();
}

// After a failure the draft keeps the group it had.
void SshWorkspace::finish_new_group(const Result<vault::Uuid>& result, Context<SshWorkspace>& cx) {
    if (!result) {
        cx.emit(SshNotice::failure("New group failed: " + result.error().chain()));
        cx.notify();
        return;
    }
    reload_from_vault();
    // An editor closed meanwhile keeps what it had; the group stays stored.
    if (host_draft) {
        // Set ahead of the commit, which builds the host from the draft.
        host_draft->host.group = *result;
        dropdown.reset();
        save_host_editor(cx);
    }
    cx.notify();
}

void SshWorkspace::select_host(const vault::Uuid& id, Context<SshWorkspace>& cx) {
    // Selecting the same host again must not refill the form, which would discard text not yet
    // committed.
    if (selected_host == id) {
        cx.notify();
        return;
    }
    // Must run before the inputs are refilled, as the commit reads the previous host's text from
    // them.
    save_host_editor(cx);
    selected_host = id;
    const vault::Host* host = stored_host(items, id);
    if (!host) {
        cx.notify();
        return;
    }
    vault::Uuid vault_id;
    for (const auto& [item_id, item] : items)
        if (item_id == id) vault_id = item.vault_id;
    const vault::Host copy = *host;
    // Until the new draft is assigned below, the inputs hold this host's text while host_draft is
    // still the previous one. A commit in between would write this text to the previous host.
    fill_host_form(copy, cx);
    // A fresh draft has no submitted mark; no editor-wide touched flag is kept (see render_editor_field).
    host_draft = HostDraft{copy, vault_id, id, ++extras.get<HostDraftSerial>().last};
    save_status = HostSaveIdle{};
    cx.notify();
}

void SshWorkspace::new_host(Window& window, Context<SshWorkspace>& cx) {
    const auto vaults = vault ? vault->vaults() : std::vector<vault::VaultInfo>{};
    if (vaults.empty()) {
        cx.emit(SshNotice::failure("New host failed: no vault to save into"));
        return;
    }
    // The vault filter wins, then the first personal vault, then the first vault. With a shared
    // vault listed before a personal one and no filter, the personal one is taken.
    vault::Uuid chosen = vaults.front().id;
    if (vault_filter) {
        chosen = *vault_filter;
    } else if (auto it = std::find_if(vaults.begin(), vaults.end(), [](const auto& v) { return v.owner.personal(); });
               it != vaults.end()) {
        chosen = it->id;
    }
    // Saves the previous draft while its text is still in the inputs.
    save_host_editor(cx);
    if (view != SshView::Hosts) {
        view = SshView::Hosts;
        set_field_text(SshField::HostFilter, "", cx);
        dropdown.reset();
        host_menu.reset();
    }
    const vault::Host host = empty_host(prefs.default_keepalive_secs);
    fill_host_form(host, cx);
    // Its blank fields stay quiet: a fresh draft has no submitted mark, and no editor-wide touched flag is kept.
    host_draft = HostDraft{host, chosen, std::nullopt, ++extras.get<HostDraftSerial>().last};
    // A new host has no id to select yet; finish_host_save selects it after the first write.
    selected_host.reset();
    save_status = HostSaveIdle{};
    inputs[static_cast<std::size_t>(SshField::HostLabel)].read().focus_handle().focus(window);
    cx.notify();
}

// The commit comes first because it needs the draft. A write it starts may end after the closing,
// and finish_host_save allows for that.
void SshWorkspace::close_host_editor(Context<SshWorkspace>& cx) {
    save_host_editor(cx);
    // Kept for the column that is still sliding out. Moving from an optional leaves it engaged,
    // hence the reset that follows.
    if (host_draft) closed_editor_draft = std::move(host_draft);
    host_draft.reset();
    selected_host.reset();
    dropdown.reset();
    cx.notify();
}

// Account fields are offered the change first; what they take goes no further.
void SshWorkspace::field_changed(SshField field, const std::string& text, Window& window, Context<SshWorkspace>& cx) {
    if (account_field_changed(*this, field, text, window, cx)) return;
    if (is_editor_field(field)) {
        if (!host_draft) return;
        // Nothing marks the editor as typed into, as the shared form-field rule has it: a new host's field
        // shows its message by its own text or the submitted mark, so typing in one field wakes no other.
        const std::uint64_t generation = ++edit_generation;
        // Each keystroke starts its own timer and the last one counts: keys at 0, 200 and 400 ms
        // give timers at 450, 650 and 850 ms, and the one at 850 commits. A commit in between
        // outdates that one too.
        cx.app().post_after(kAutosaveDelay, [weak = cx.weak_entity(), generation](App&) {
            (void)weak.update([&](SshWorkspace& ws, Context<SshWorkspace>& c) {
                if (ws.edit_generation == generation) ws.save_host_editor(c);
            });
        });
        cx.notify();
        return;
    }
    if (field == SshField::HostFilter) ++list_generation;
    // Typing puts the picker's highlight back on the first match (the field-change rule), so a
    // narrowed search never leaves it past the last row; the picker's own clamp to the last
    // row holds for a list that shrinks under it otherwise (hosts a sync removed).
    if (field == SshField::ConnectFilter) connect_selection = 0;
    cx.notify();
}

void SshWorkspace::submit_current(SshField field, Window& window, Context<SshWorkspace>& cx) {
    if (is_editor_field(field)) {
        // Marked even when the commit then refuses the texts, so that blank required fields show
        // their messages.
        if (host_draft) host_draft->submitted = true;
        save_host_editor(cx);
        cx.notify();
        return;
    }
    if (account_field_submitted(*this, field, cx)) return;
    switch (field) {
        case SshField::HostFilter: confirm_host_list(window, cx); return;
        case SshField::ConnectFilter: connect_selected(window, cx); return;
        case SshField::Answer1:
        case SshField::Answer2:
        case SshField::Answer3:
        case SshField::Answer4: answer_auth_prompt(true, window, cx); return;
        case SshField::SftpPath: sftp_submit_path(*this, window, cx); return;
        default:
            // Fields without a case of their own, such as ItemName, submit the open sheet. Without
            // a sheet nothing happens.
            if (sheet) submit_sheet(window, cx);
            return;
    }
}

void SshWorkspace::dismiss_current(SshField field, Window& window, Context<SshWorkspace>& cx) {
    if (field == SshField::HostFilter) {
        // Checked before clearing: the first dismissal empties the filter, and the next one, on an
        // empty filter, gives the focus back to the workspace.
        if (field_text(field).empty()) focus_handle.focus(window);
        set_field_text(field, "", cx);
        cx.notify();
        return;
    }
    // Relies on Answer1 to Answer4 being consecutive in SshField.
    if (field >= SshField::Answer1 && field <= SshField::Answer4) {
        answer_auth_prompt(false, window, cx);
        return;
    }
    if (field == SshField::SftpPath) {
        focus_handle.focus(window);
        cx.notify();
        return;
    }
    (void)dismiss_topmost(window, cx);
    cx.notify();
}

// Closes one layer per call, in the order of the checks, and returns false when nothing was open.
// With a dropdown open in the editor, the first call closes the dropdown and the second commits
// and closes the editor.
bool SshWorkspace::dismiss_topmost(Window& window, Context<SshWorkspace>& cx) {
    cx.notify();
    if (dropdown) {
        dropdown.reset();
        return true;
    }
    if (host_menu) {
        host_menu.reset();
        return true;
    }
    if (sftp && sftp->menu) {
        sftp->menu.reset();
        return true;
    }
    if (sheet) {
        close_sheet(window, cx);
        return true;
    }
    if (host_draft) {
        close_host_editor(cx);
        return true;
    }
    return false;
}

void SshWorkspace::confirm_host_list(Window& window, Context<SshWorkspace>& cx) {
    if (view != SshView::Hosts) return;
    if (selected_host) {
        connect_host(*selected_host, window, cx);
        return;
    }
    // Without a selection the first host in list order is connected, passing over rows that aren't
    // hosts. An empty list does nothing.
    for (const auto& r : grouped_hosts())
        if (const auto* e = std::get_if<HostListEntry>(&r)) {
            connect_host(e->id, window, cx);
            return;
        }
}

std::optional<std::string> SshWorkspace::host_display_name(const vault::Uuid& id) const {
    const auto at = item_position(*this, id);
    // Nullopt means that the id isn't in the list; a known item without a label gives an empty
    // string.
    if (!at) return std::nullopt;
    const vault::LocalItem& item = items[*at].second;
    // A label of nothing but spaces counts as empty, and the address is shown.
    if (const auto* h = std::get_if<vault::Host>(&item.item))
        return core::trim_whitespace(h->label).empty() ? h->address : h->label;
    if (const auto* g = std::get_if<vault::HostGroup>(&item.item)) return g->name;
    return item_label(id).value_or("");
}

std::string SshWorkspace::vault_owner_label(const vault::Uuid& vault_id) const {
    if (!vault) return "Vault";
    const auto vaults = vault->vaults();
    auto it = std::find_if(vaults.begin(), vaults.end(), [&](const auto& v) { return v.id == vault_id; });
    if (it == vaults.end()) return "Vault";
    if (it->owner.personal()) return "Personal";
    // The orgs are copied out because they are used after the state access has ended. A locked
    // vault gives an empty list, which leads to the plain vault name below.
    const auto orgs = vault->with_state([](const vault::VaultState& st) {
        return st.unlocked ? st.unlocked->body.orgs : std::vector<vault::Org>{};
    });
    // Dereferences the owner's org, so an owner that isn't personal must have one.
    auto org = std::find_if(orgs.begin(), orgs.end(), [&](const auto& o) { return o.id == *it->owner.org; });
    // An org "Team" with a vault "Servers" gives both names joined by a dot; if both are called
    // "Team", the name appears once.
    if (org == orgs.end() || org->name == it->name) return it->name;
    return org->name + " \u00b7 " + it->name;
}

}  // namespace kelmo::app
