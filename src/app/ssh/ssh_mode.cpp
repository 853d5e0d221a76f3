// The workspace's switch between its Kubernetes and SSH sides.
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

void Workspace::set_ssh_mode(WorkspaceCx& cx, bool on) {
    if (on) {
        if (kube_only) {
            explain_ssh_off(cx);
            return;
        }
        if (ssh_mode) return;
        ssh_mode = true;
        if (!settings.last_ssh) {
            settings.last_ssh = true;
            settings.save();
        }
    } else {
        if (!ssh_mode) return;
        ssh_mode = false;
        if (settings.last_ssh) {
            settings.last_ssh = false;
            settings.save();
        }
    }
    open_popover = OpenPopover::None;
    if (gui::Window* window = cx.app().window(window_id)) {
        if (!on) {
            focus_handle.focus(*window);
        } else {
            // The SSH side takes the keys: its active terminal when the terminal page shows.
            ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
                if (s.view == SshView::Terminal) s.focus_active_terminal(*window, sc);
                else s.focus_handle.focus(*window);
            });
        }
    }
    cx.notify();
}

void Workspace::explain_ssh_off(WorkspaceCx& cx) {
    show_toast(cx,
               kube_only_fixed ? "SSH is off: this Kelmo is Kubernetes-only"
                               : "SSH is off: Kubernetes-only is on in Settings",
               std::nullopt, "kube-only", ToastKind::Failure);
}

}  // namespace kelmo::app
