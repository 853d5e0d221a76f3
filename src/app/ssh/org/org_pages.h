#pragma once
// The organisation pages of the SSH workspace: one card with the switcher,
// the loading and no-organisation states, and the members page.
#include "app/ssh/org/org_loading.h"
#include "gui/element.h"

namespace kelmo::app {

gui::AnyElement render_org_settings(SshWorkspace& ws, gui::Window& window, SshCx& cx);
gui::AnyElement render_org_switcher(SshWorkspace& ws, gui::Window& window, SshCx& cx);
gui::AnyElement render_org_members(SshWorkspace& ws, gui::Window& window, SshCx& cx, float t);
gui::AnyElement render_org_policies(SshWorkspace& ws, gui::Window& window, SshCx& cx, float t);
gui::AnyElement render_org_vaults(SshWorkspace& ws, gui::Window& window, SshCx& cx, float t);
gui::AnyElement render_org_authority(SshWorkspace& ws, gui::Window& window, SshCx& cx);
gui::AnyElement render_org_audit(SshWorkspace& ws, gui::Window& window, SshCx& cx, float t);

}  // namespace kelmo::app
