// The hosts page: the list, and beside it the editor column that slides in
// while a draft is open and out (drawing the closed draft) after it closes.
#include <chrono>

#include "app/ssh/ssh_workspace.h"
#include "app/ssh/widgets/widgets.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

AnyElement SshWorkspace::render_hosts_with_editor(Window& window, Context<SshWorkspace>& cx) {
    constexpr float kColumn = 420, kGap = 10;
    const bool open = host_draft.has_value();
    const float t = ui::tween_value(window, ElementId("ssh-editor-slide"), 0, open ? 1.0f : 0.0f,
                                    ui::ease_out_slide(std::chrono::milliseconds(200)));
    Div page = div().size_full().flex_row();
    page.child(div().flex_1().min_w(px(0)).h_full().child(render_hosts(window, cx)));
    const HostDraft* shown = open ? &*host_draft : closed_editor_draft ? &*closed_editor_draft : nullptr;
    if (shown && t > 0.001f) {
        page.child(div()
                       .id("ssh-editor-column")
                       .h_full()
                       .flex_shrink_0()
                       .overflow_hidden()
                       .w(rem((kColumn + kGap) * t / 16))
                       .child(div()
                                  .w(rem(kColumn / 16))
                                  .h_full()
                                  .m_l(rem(kGap / 16))
                                  .opacity(t)
                                  .child(render_host_editor(*shown, window, cx))));
    }
    if (!open && t <= 0.001f) closed_editor_draft.reset();
    return page;
}

}  // namespace kelmo::app
