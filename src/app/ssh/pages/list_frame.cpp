/*
 * Builds the page shell that searchable lists share. A caller hands over a ListFrame whose rows
 * are already filtered, and render_list_frame sets its title, count, search field and button above
 * one of four bodies: placeholders, empty state, no-match state or the rows. The search field
 * edits the HostFilter input, the same text list_query reads, so filtering and display follow one
 * field of the workspace.
 */
#include "app/ssh/pages/list_frame.h"

#include <chrono>

#include "app/ssh/account/account_state.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/widgets.h"
#include "core/ascii.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/motion.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

std::string list_count_label(std::size_t matching, std::size_t total) {
    // With 12 entries and all of them matching this gives "12"; with 3 matching it gives "3 / 12".
    if (matching == total) return std::to_string(total);
    return std::to_string(matching) + " / " + std::to_string(total);
}

std::string list_query(const SshWorkspace& ws) {
    return core::ascii_lower(core::trim_whitespace(ws.field_text(SshField::HostFilter)));
}

float list_settle(const SshWorkspace& ws, const char* id, Window& window) {
    return ui::entrance_progress(window, ElementId(id), ws.list_generation,
                                 ui::ease_out_slide(std::chrono::milliseconds(260)));
}

bool first_sync_pending(const SshWorkspace& ws) {
    // With no account state there is nothing to wait for, so the answer is false and an empty list
    // shows its empty state at once.
    const AccountState* a = find_account_state(ws);
    return a && a->syncing && !a->synced_once;
}

AnyElement list_skeleton(Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    ui::SkeletonRowShape shape;
    shape.mark_size = 15;
    shape.pill_widths = {64, 26};
    shape.row_height = 44;
    return AnyElement(
        ui::skeleton_card(10, shape, ui::skeleton_color(theme)).id("ssh-list-skeleton").opacity(ui::skeleton_pulse(window, cx.app())));
}

AnyElement render_list_frame(SshWorkspace& ws, ListFrame f, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // Moves the click handler out of the description, so each ListFrameButton can be built once
    // only; `f` is taken by value, which keeps this from the caller.
    auto button = [&](ListFrameButton& b) {
        Div d = ssh_button(b.id, b.label, b.icon, b.tone, true, theme);
        if (b.on_click) d.on_click(std::move(b.on_click));
        return d;
    };
    std::vector<AnyElement> actions;
    actions.emplace_back(ssh_search_field(ws.input(SshField::HostFilter), 220, theme));
    actions.emplace_back(button(f.button));
    AnyElement body = AnyElement(div());
    // `total` counts entries before filtering and is tested before `rows`: an empty list also has
    // no rows, and in the other order it would claim that a search found nothing.
    if (f.total == 0 && first_sync_pending(ws)) {
        body = list_skeleton(window, cx);
    } else if (f.total == 0) {
        body = AnyElement(ssh_empty_state(f.empty_icon, f.empty_title, f.empty_text, AnyElement(button(f.empty_button)),
                                          theme));
    } else if (f.rows.empty()) {
        body = AnyElement(ssh_empty_state("search", f.no_match_title, std::nullopt, std::nullopt, theme));
    } else {
        // min_h(0) lets the box become shorter than its rows, so they scroll inside it instead of
        // stretching the panel.
        Div scroll = div().id(f.list_id).flex_1().min_h(px(0)).overflow_y_scroll().flex_col().gap(rem(0.25f)).p_b(rem(0.5f));
        for (auto& r : f.rows) scroll.child(std::move(r));
        body = AnyElement(std::move(scroll));
    }
    return ui::panel_surface(theme)
        .id(f.id)
        .size_full()
        .flex_col()
        .p(rem(0.875f))
        .gap(rem(0.625f))
        .child(ssh_section_header(f.title, f.count, std::move(actions), theme))
        .child(div().flex_1().min_h(px(0)).rounded(rem(11.0f / 16)).bg(theme.surface_raised).flex_col().p(rem(0.375f)).child(std::move(body)));
}

}  // namespace kelmo::app
