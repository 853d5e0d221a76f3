// The host editor panel beside the current page: it slides in while a draft
// is open on the hosts page and out (drawing the closed draft) after it closes.
#include <chrono>
#include <cmath>

#include "app/ssh/editor/editor_panel.h"
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/motion.h"

namespace kelmo::app {

using namespace gui;

AnyElement SshWorkspace::render_with_editor_panel(AnyElement page, Window& window, Context<SshWorkspace>& cx) {
    constexpr float kPanel = kHostEditorPanelWidth, kSpacer = kHostEditorSpacer;
    const float target = host_draft && view == SshView::Hosts ? 1.0f : 0.0f;
    const float t = ui::tween_value(window, ElementId("ssh-editor-slide"), target, target,
                                    ui::ease_out_slide(std::chrono::milliseconds(190)));
    if (target == 0 && t <= 0.005f) closed_editor_draft.reset();
    Div row = div().size_full().flex_row().child(div().flex_1().min_w(px(0)).h_full().child(std::move(page)));
    const HostDraft* shown = host_draft ? &*host_draft : closed_editor_draft ? &*closed_editor_draft : nullptr;
    if (shown && t > 0.005f) {
        row.child(div().flex_shrink_0().w(rem(kSpacer * t / 16)));
        row.child(div()
                      .id("ssh-editor-column")
                      .h_full()
                      .flex_shrink_0()
                      .overflow_hidden()
                      .w(rem(kPanel * t / 16))
                      .opacity(std::pow(t, 0.75f))
                      .child(div().w(rem(kPanel / 16)).h_full().child(render_host_editor(*shown, window, cx))));
    }
    return row;
}

}  // namespace kelmo::app
