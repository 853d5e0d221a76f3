/*
 * Decides when a window bound to one object has lost it, and draws the card that takes the
 * object's place. render_popout_gone first asks popout_gone, then collects the namespaces that
 * hold the name and passes that list to both the title and the body, so the two always tell the
 * same story. The list is empty unless the name is ambiguous, and its size alone chooses between
 * the "deleted" and the "more than one" wording.
 */
#include "app/views/chrome/popout_gone.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "app/kit/chrome_style.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using ui::KelmoTheme;

// A window started on a target (KELMO_POPOUT) is the main window yet shows only that object: its card is
// the same, where an empty or stale inspector would stand. A window without a target never has one.
bool popout_gone(const Workspace& ws) {
    // popout_resolved keeps the card away while the object has not been looked for yet, when
    // having no selected row means nothing.
    return ws.popout_target && ws.popout_resolved && !ws.selected_resource();
}

std::string popout_gone_title(const PopoutTarget& target, const std::vector<std::string>& held_in) {
    // A list of one counts like an empty one; only two or more namespaces make the name ambiguous.
    if (held_in.size() > 1) return fmt::format("{} is in more than one namespace", target.name);
    return fmt::format("{} no longer exists", target.name);
}

// Words the three cases: several namespaces, a target with a namespace, and one without. The
// ambiguous case must be tested first, because such a target has no namespace and would otherwise
// be reported as deleted.
std::string popout_gone_body(const PopoutTarget& target, const std::vector<std::string>& held_in) {
    const auto title = kube::view_title(target.view);
    if (held_in.size() > 1)
        return fmt::format("{} \u00b7 {} has {} in {}; name the namespace to open one.", title, target.context,
                           target.name, fmt::join(held_in, ", "));
    // The namespace is optional, so it is read only after this test; a target without one gets the
    // shorter sentence below.
    if (target.ns) return fmt::format("{} \u00b7 {} \u00b7 {} was deleted or moved.", title, *target.ns, target.context);
    return fmt::format("{} \u00b7 {} was deleted or moved.", title, target.context);
}

std::vector<std::string> popout_namespaces_held(const Workspace& ws) {
    std::vector<std::string> held;
    // A target that names its namespace cannot be ambiguous, so the rows are not searched.
    if (!ws.popout_target || ws.popout_target->ns) return held;
    // Only rows of the target's own view are compared, by exact name; a row without a namespace is
    // skipped, as there would be nothing to list.
    for (const auto& row : ws.snapshot.rows(ws.popout_target->view))
        if (row.name == ws.popout_target->name && row.ns) held.push_back(*row.ns);
    // std::unique drops only neighbouring duplicates, so the sort has to come first; it also gives
    // the body text a stable order. Rows in "b", "a" and "b" end as "a", "b".
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    // A single namespace is no ambiguity, so the result is either empty or holds at least two
    // names.
    if (held.size() < 2) held.clear();
    return held;
}

AnyElement render_popout_gone(Workspace& ws, Window&, Context<Workspace>& cx) {
    // Returns an empty element while the object is present or still being looked for. Past this
    // line the target is known to be set, which the dereference below relies on.
    if (!popout_gone(ws)) return AnyElement();
    const KelmoTheme theme = KelmoTheme::global(cx);
    const PopoutTarget& target = *ws.popout_target;
    const auto held_in = popout_namespaces_held(ws);
    // radius_sm is in rem and zpx divides by 16 again, so the margin equals the small radius: 0.5
    // gives 8 px, or 0.5 rem.
    const float gap = 16.0f * theme.radius_sm;
    auto close = div()
                     .id("popout-gone-close")
                     .m_t(zpx(6))
                     .h(zpx(30))
                     .p_x(zpx(14))
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .rounded(zpx(999))
                     .bg(theme.color(kSoftFill))
                     .hover([hover = theme.color(kStrongFill)](Style& s) { s.background = hover; })
                     .cursor(CursorStyle::PointingHand)
                     .font_family(kChromeFont)
                     .font_weight(500)
                     .text_size(zpx(12.5f))
                     .text_color(theme.color(kText))
                     .child("Close window")
                     // Only windows that show one object draw this screen; a start-up one that closes is the
                     // last window, and the program quits as for any last window.
                     .on_click(cx.listener([](Workspace&, const ClickEvent&, Window& win, App&, Context<Workspace>&) {
                         // Removes the window that received the click; the workspace's target and
                         // selection are left as they are.
                         win.remove();
                     }));
    // The card fills the outer element, which alone sets the margins.
    auto card = div()
                    .size_full()
                    .rounded(zpx(14))
                    .bg(theme.color(kRaised))
                    .border(1)
                    .border_color(theme.color(8))
                    .flex_col()
                    .items_center()
                    .justify_center()
                    .gap(zpx(10))
                    .p(zpx(24))
                    .font_family(kChromeFont)
                    .child(ui::icon("alert-triangle", 22, theme.color(kMuted)))
                    .child(div()
                               .id("popout-gone-title")
                               .font_weight(500)
                               .text_size(zpx(15))
                               .text_color(theme.color(kText))
                               .child(popout_gone_title(target, held_in)))
                    .child(div()
                               .id("popout-gone-body")
                               .text_center()
                               .text_size(zpx(12.5f))
                               .text_color(theme.color(kMuted))
                               .child(popout_gone_body(target, held_in)))
                    .child(std::move(close));
    // There is no gap at the top, only at the sides and the bottom. Occluding keeps the mouse from
    // reaching whatever is drawn beneath the card.
    return div()
        .id("popout-gone")
        .absolute()
        .top(px(0))
        .right(zpx(gap))
        .bottom(zpx(gap))
        .left(zpx(gap))
        .occlude()
        .child(std::move(card));
}

}  // namespace kelmo::app
