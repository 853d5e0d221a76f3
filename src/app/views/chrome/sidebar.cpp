/*
 * Turns the workspace's fold state and current view into one frame of the Kubernetes sidebar.
 * Drawing runs in two steps: sidebar_section_states samples the tweens of each section into plain
 * numbers, then render_sidebar hands those states, together with one shared set of colours, to
 * sidebar_section_view and stacks the results in a scrolling column. The tweens are keyed by
 * section index in the window, so the same index has to mean the same section from frame to frame.
 */
#include "gui/text.h"
#include "app/views/chrome/sidebar.h"

#include <chrono>

#include "app/kit/chrome_style.h"
#include "app/kit/sidebar_sections.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/motion.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

namespace {

constexpr auto kQuick = ui::ease_out_quick(milliseconds(140));
constexpr auto kSlide = ui::ease_out_slide(milliseconds(190));

}  // namespace

std::vector<SidebarSectionState> sidebar_section_states(const Workspace& ws, Window& window) {
    std::vector<SidebarSectionState> out;
    out.reserve(kSidebarSectionCount);
    for (std::uint8_t f = 0; f < kSidebarSectionCount; ++f) {
        SidebarSectionState s;
        s.section = f;
        // A collapsed section samples its chevron only; body stays 0 and pill stays empty, which
        // the drawing code never reads because it stops at expanded == false.
        if (ws.collapsed_sections.contains(f)) {
            s.chevron = ui::tween_value(window, ElementId("grp-chev", f), 0, 0, kQuick);
        } else {
            s.expanded = true;
            s.chevron = ui::tween_value(window, ElementId("grp-chev", f), 1, 1, kQuick);
            s.body = ui::tween_value(window, ElementId("grp-body", f), 0, 1, kQuick);
            // The position is a row index within the section, so index 3 puts the pill at 3 *
            // kSidebarPitch. Rows are drawn 28 high with a 1.5 gap, so the pill sits exactly
            // behind its row only while the pitch equals their sum, 29.5.
            if (auto k = sidebar_position(f, ws.view)) {
                const float y = static_cast<float>(*k) * kSidebarPitch;
                SidebarPill pill;
                pill.offset = ui::tween_value(window, ElementId("sb-pill-y", f), y, y, kSlide);
                pill.opacity = ui::tween_value(window, ElementId("sb-pill-op", f), 0, 1, kQuick);
                s.pill = pill;
            }
        }
        out.push_back(s);
    }
    return out;
}

AnyElement Workspace::render_sidebar(Window& window, WorkspaceCx& cx) {
    gui::App& app = cx;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(app);
    SidebarDrawing d;
    d.raised = theme.color(kRaised);
    d.text = theme.color(kText);
    d.muted = theme.color(kMuted);
    d.hover = theme.color(kHoverFill);
    d.warning = theme.color(kWarning);
    d.skeleton = ui::alpha_times(theme.color(kText), theme.dark ? 0.09f : 0.075f);
    // The pulse is drawn only by count placeholders; asking for it redraws the
    // window many times a second, so a refresh whose counts are all known
    // (every kind carried over) does not ask.
    bool placeholders = false;
    // sidebar_count_loading is false anyway when neither flag is set; testing the flags first just
    // spares an idle frame the walk over every kind.
    if (loading || refresh_in_flight)
        for (const auto& section : sidebar_sections())
            for (auto kind : section.kinds) placeholders = placeholders || sidebar_count_loading(*this, kind);
    d.pulse = placeholders ? ui::skeleton_pulse(window, app) : 1.0f;
    auto scroll = div()
                      .id("sidebar-scroll")
                      .flex_1()
                      .min_h(px(0))
                      .overflow_y_scroll()
                      .p_x(zpx(8))
                      .p_y(zpx(10))
                      .flex_col()
                      .gap(zpx(10));
    for (const auto& state : sidebar_section_states(*this, window))
        scroll.child(sidebar_section_view(state, *this, window, cx, d));
    return ui::panel_surface(theme).id("kube-sidebar").w_full().h_full().flex_shrink_0().flex_col().child(
        std::move(scroll));
}

}  // namespace kelmo::app
