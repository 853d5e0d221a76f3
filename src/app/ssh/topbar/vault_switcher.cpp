// The top bar's vault scope pill in SSH mode and its menu of vaults.
#include <chrono>

#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/menu_item.h"
#include "ui/motion.h"
#include "ui/theme.h"
#include "ui/vault_picker.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Converts a size given in pixels at a root font of 16 into rem, so it scales with the root size:
// 30 becomes 1.875 rem.
auto rem_px(float px) { return rem(px / 16); }

}  // namespace

// An empty value means all vaults. The menu closes in either case, but the serial moves only on a
// real change, so choosing the current scope again does not count as a reorganisation.
void SshWorkspace::set_vault_filter(std::optional<vault::Uuid> next, Context<SshWorkspace>& cx) {
    dropdown.reset();
    if (next != vault_filter) {
        vault_filter = next;
        ++host_reorg_serial;
    }
    cx.notify();
}

AnyElement SshWorkspace::render_vault_switcher(Window& window, Context<SshWorkspace>& cx) {
    // While the vault is not unlocked there is nothing to scope, and an empty element takes the
    // pill's place.
    if (!std::holds_alternative<vault::StatusUnlocked>(vault_status)) return AnyElement(div());
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // The same value decides whether the menu is open, is toggled by the pill's click and is
    // handed to the menu, so the three cannot disagree.
    const SshDropdown which(SshDropdownKind::VaultPicker);
    const bool open = dropdown == which;
    // Moves between 0 and 1 over 140 ms when the menu opens or closes. The chevron's rotation is
    // this times 180, so halfway it stands at 90 degrees and fully open it points up.
    const float t = ui::tween_value(window, ElementId("ssh-vault-chev"), open ? 1.0f : 0.0f, open ? 1.0f : 0.0f,
                                    ui::ease_out_quick(std::chrono::milliseconds(140)));
    // The label is cut with an ellipsis at its maximum width, so a long owner name cannot push the
    // top bar apart.
    const std::string label = vault_filter ? vault_owner_label(*vault_filter) : std::string("All vaults");
    Div pill = div()
                   .id("ssh-vault-pill")
                   .flex_row()
                   .items_center()
                   .gap(rem_px(7))
                   .h(rem_px(30))
                   .p_x(rem_px(11))
                   .rounded(px(999))
                   .cursor_pointer()
                   .bg(open ? theme.fill_strong : theme.fill)
                   .hover([h = theme.fill_strong](Style& s) { s.background = h; })
                   .on_click(cx.listener([which](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                                 Context<SshWorkspace>& c) { ws.toggle_dropdown(which, c); }))
                   .child(ui::icon("shield-lock", 12.5f, theme.text_faint))
                   .child(div()
                              .max_w(rem_px(200))
                              .overflow_hidden()
                              .whitespace_nowrap()
                              .text_ellipsis()
                              .text_size(rem_px(12.5f))
                              .font_weight(500)
                              .text_color(theme.text)
                              .child(label))
                   .child(ui::icon("chevron-down", 12, theme.text_faint).rotate(t * 180));
    Div root = div().relative_pos().child(std::move(pill));
    // The rows, the total and their click handlers are built only while the menu is open; a closed
    // one costs just the pill.
    if (open) {
        // Without a vault handle the list is empty, which leaves the single "All vaults" row with
        // 0 items.
        const auto vaults = vault ? vault->vaults() : std::vector<vault::VaultInfo>{};
        // Summed over all vaults whatever the filter is: vaults of 12 and 5 items show "17 items".
        std::uint64_t total = 0;
        for (const auto& v : vaults) total += v.item_count;
        std::vector<AnyElement> rows;
        ui::MenuItem all;
        all.id = "vault-all";
        all.label = "All vaults";
        all.icon = "layers";
        all.trailing = ui::MenuTrailing::detail(std::to_string(total) + " items");
        // Marked when no filter is set; the rows below are marked by comparing their own id with
        // the filter.
        all.check_mark = !vault_filter;
        rows.emplace_back(ui::menu_item(std::move(all), theme)
                              .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                                       Context<SshWorkspace>& c) { ws.set_vault_filter(std::nullopt, c); })));
        // Each handler captures the vault's id by value, since the list is local and gone by the
        // time of a click. The id is also part of the row's element id, which keeps rows apart
        // even when two vaults have the same label.
        for (const auto& v : vaults)
            rows.emplace_back(ui::menu_item_with_icon("vault-" + v.id.text(), v.owner.personal() ? "user" : "building",
                                                      vault_owner_label(v.id), std::to_string(v.item_count) + " items",
                                                      std::nullopt, vault_filter == v.id, theme)
                                  .on_click(cx.listener([id = v.id](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                                                    Context<SshWorkspace>& c) { ws.set_vault_filter(id, c); })));
        root.child(ssh_dropdown_menu(dropdown_open_count, which, 320, 34, std::move(rows), window, cx));
    }
    return root;
}

}  // namespace kelmo::app
