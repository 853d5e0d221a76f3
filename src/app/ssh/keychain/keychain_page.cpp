// The "Keychain" page: keys and identities of the chosen vault, with copy,
// generate, import and delete.
#include <chrono>

#include "app/ssh/keychain/key_rows.h"
#include "app/ssh/pages/list_frame.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/widgets.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Must stay shorter than the redraw delay in copy_with_feedback.
constexpr auto kCopiedFor = std::chrono::milliseconds(1500);

// The rows are taken by value so that each element can be moved into the column.
Div keychain_section(std::string caption, std::vector<AnyElement> rows, const ui::KelmoTheme& theme) {
    Div col = div().flex_col().gap(rem(0.25f)).child(div().p_x(rem(1)).p_t(rem(0.5f)).child(ssh_caption(std::move(caption), theme)));
    for (auto& r : rows) col.child(std::move(r));
    return col;
}

}  // namespace

// The workspace remembers a single copy, so copying a second key ends the first one's feedback at
// once. The limit itself is excluded: 1499 ms after the copy this is true, at 1500 ms it is false.
bool SshWorkspace::copied_recently(const std::string& key, App& app) const {
    if (!copied || copied->first != key) return false;
    const auto elapsed = app.now() - copied->second;
    return elapsed < kCopiedFor;
}

void SshWorkspace::copy_with_feedback(const std::string& key, const std::string& text, Context<SshWorkspace>& cx) {
    gui::write_clipboard_text(cx.app(), text);
    copied = std::make_pair(key, cx.app().now());
    // Nothing else redraws the page when the feedback runs out, so a redraw is booked for 100 ms
    // after the 1500 ms limit, when copied_recently is sure to be false. At an earlier time the
    // button could be drawn as "Copied" once more and stay that way. Every copy books its own
    // redraw; one left from an earlier copy only draws the page once too often. The weak handle
    // covers a workspace that is gone by then.
    cx.app().post_after(std::chrono::milliseconds(1600), [weak = cx.weak_entity()](App&) {
        (void)weak.update([](SshWorkspace&, Context<SshWorkspace>& c) { c.notify(); });
    });
    cx.notify();
}

AnyElement SshWorkspace::render_keychain(Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // This input is also the one drawn in the header's search field below, so what is typed there
    // narrows both lists.
    const std::string search = input(SshField::HostFilter).read().content();
    const auto keys = collect_key_rows(items, vault_filter, search);
    const auto identities = collect_identity_rows(items, vault_filter, search);
    // Counts keys and identities in the chosen vault without regard to the search. The header
    // shows this total, and it tells an empty keychain from a search without hits: with 3 keys, 2
    // identities and a search that matches none, the count is 5 and the page says "Nothing
    // matches".
    std::size_t count = 0;
    for (const auto& [id, item] : items)
        if ((std::holds_alternative<vault::SshKey>(item.item) || std::holds_alternative<vault::Identity>(item.item)) &&
            (!vault_filter || item.vault_id == *vault_filter))
            ++count;
    // One progress value serves all rows; the position given to each row is what sets them apart.
    const float progress = ui::entrance_progress(window, ElementId("ssh-kc-settle"), list_generation,
                                                 ui::ease_out_slide(std::chrono::milliseconds(260)));

    // Makes a click handler that opens a sheet of the given kind with no item attached, so the
    // identity sheet starts empty instead of editing something.
    auto open = [](SshSheet kind) {
        return [kind](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
            ws.open_sheet(OpenSheet{kind}, w, c);
        };
    };
    std::vector<AnyElement> actions;
    actions.emplace_back(ssh_search_field(input(SshField::HostFilter), 200, theme));
    actions.emplace_back(ssh_button("kc-ident", "New identity", "user-plus", SshButtonVariant::Secondary, true, theme)
                             .on_click(cx.listener(open(SshSheet::Identity))));
    actions.emplace_back(ssh_button("kc-import", "Import", "download", SshButtonVariant::Secondary, true, theme)
                             .on_click(cx.listener(open(SshSheet::ImportKey))));
    actions.emplace_back(ssh_button("kc-gen", "Generate key", "plus", SshButtonVariant::Positive, true, theme)
                             .on_click(cx.listener(open(SshSheet::GenerateKey))));

    AnyElement body = AnyElement(div());
    // The order of these cases matters. While the first sync is pending, an empty list may still
    // fill up, so placeholders are shown before the page claims there are no keys. The search
    // message comes last of the three, as it is only right when there is something to search.
    if (count == 0 && first_sync_pending(*this)) {
        body = list_skeleton(window, cx);
    } else if (count == 0) {
        body = AnyElement(ssh_empty_state(
            "key", "No keys yet", std::string("Generate one, or import an existing private key."),
            AnyElement(ssh_button("kc-empty-gen", "Generate key", "plus", SshButtonVariant::Positive, true, theme)
                           .on_click(cx.listener(open(SshSheet::GenerateKey)))),
            theme));
    } else if (keys.empty() && identities.empty()) {
        body = AnyElement(ssh_empty_state("search", "Nothing matches", std::nullopt, std::nullopt, theme));
    } else {
        // Runs on across both sections, so identities follow the keys in the entrance: with 3 keys
        // at positions 0 to 2, the first identity gets 3.
        std::size_t position = 0;
        Div scroll = div().id("kc-scroll").flex_1().min_h(px(0)).overflow_y_scroll().flex_col().gap(rem(0.5f)).p_b(rem(0.5f));
        if (!keys.empty()) {
            std::vector<AnyElement> rows;
            for (const KeyRow& k : keys) {
                // The item's id makes the element ids of the row and its buttons unique and keeps
                // them the same when the search changes which rows are shown.
                const std::string id = k.id.text();
                // The "pub-" key must match the one the copy button passes to copy_with_feedback
                // below, or the button would never change to "Copied".
                const bool copied_now = copied_recently("pub-" + id, cx.app());
                Div row = ssh_row("kc-key-" + id, theme);
                row.child(ui::icon("key", 15, theme.text_muted))
                    .child(ssh_title_subtitle(k.label, short_fingerprint(k.fingerprint), theme))
                    .child(ssh_mono_value(std::string(key_algorithm_display(k.algorithm)), theme));
                if (k.has_certificate) row.child(ssh_badge("CERT", theme.fill, theme.text_muted, "certificate"));
                if (k.has_passphrase) row.child(ui::icon("lock", 12, theme.text_faint));
                // The handler holds its own copy of the public key, because the row models live
                // only as long as this render.
                row.child(ssh_button("kc-copy-" + id, copied_now ? "Copied" : "Copy", copied_now ? "check" : "copy",
                                     copied_now ? SshButtonVariant::Positive : SshButtonVariant::Secondary, true, theme)
                              .on_click(cx.listener([key = "pub-" + id, text = k.public_key](
                                                        SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                                        Context<SshWorkspace>& c) { ws.copy_with_feedback(key, text, c); })))
                    .child(ssh_icon_button("kc-del-" + id, "trash", theme)
                               .on_click(cx.listener([item = k.id](SshWorkspace& ws, const ClickEvent&, Window& w, App&,
                                                                   Context<SshWorkspace>& c) {
                                   w.stop_propagation();
                                   // Nothing is deleted here: the click opens the DeleteItem sheet
                                   // for this id.
                                   ws.open_sheet(OpenSheet{SshSheet::DeleteItem, item}, w, c);
                               })));
                rows.emplace_back(ui::row_entrance_animation(std::move(row), position++, progress));
            }
            scroll.child(keychain_section("Keys", std::move(rows), theme));
        }
        if (!identities.empty()) {
            std::vector<AnyElement> rows;
            for (const IdentityRow& i : identities) {
                const std::string id = i.id.text();
                Div row = ssh_row("kc-id-" + id, theme);
                row.cursor_pointer()
                    .on_click(cx.listener([item = i.id](SshWorkspace& ws, const ClickEvent&, Window& w, App&,
                                                        Context<SshWorkspace>& c) {
                        // Passing the item's id makes the sheet edit this identity; the "New
                        // identity" button opens the same kind without one.
                        ws.open_sheet(OpenSheet{SshSheet::Identity, item}, w, c);
                    }))
                    .child(ui::icon("user", 15, theme.text_muted))
                    .child(ssh_title_subtitle(i.label, i.username, theme));
                if (i.key) {
                    // An identity stores only the id of its key, so the name is looked up at each
                    // render. When no label is found the pill is left out and the row still shows.
                    if (auto name = item_label(*i.key)) {
                        row.child(div()
                                      .flex_row()
                                      .items_center()
                                      .gap(rem(0.25f))
                                      .p_x(rem(0.5f))
                                      .p_y(rem(0.125f))
                                      .rounded(ui::pill_radius())
                                      .bg(theme.fill)
                                      .text_size(rem(0.6875f))
                                      .text_color(theme.text_muted)
                                      .child(ui::icon("key", 12, theme.text_faint))
                                      .child(*name));
                    }
                }
                // Shows only that a password is set, not its text.
                if (i.password) row.child(ui::icon("lock", 12, theme.text_faint));
                // The row itself opens the identity; its delete must not also do that.
                row.child(ssh_icon_button("kc-id-del-" + id, "trash", theme)
                              .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                              .on_click(cx.listener([item = i.id](SshWorkspace& ws, const ClickEvent&, Window& w, App&,
                                                                  Context<SshWorkspace>& c) {
                                  w.stop_propagation();
                                  ws.open_sheet(OpenSheet{SshSheet::DeleteItem, item}, w, c);
                              })));
                rows.emplace_back(ui::row_entrance_animation(std::move(row), position++, progress));
            }
            scroll.child(keychain_section("Identities", std::move(rows), theme));
        }
        body = AnyElement(std::move(scroll));
    }
    // The card is built last because the header takes over the actions and the card takes over the
    // body chosen above.
    return ssh_card(AnyElement(ssh_section_header("Keychain", std::to_string(count), std::move(actions), theme)),
                    std::move(body), theme)
        .id("ssh-keychain");
}

}  // namespace kelmo::app
