#pragma once
// What the SSH workspace does once when it first sees the vault unlocked after
// it was not: the idle time starts afresh, the unlock form forgets its state,
// the organisations load, the auto-start tunnels start and, for an account on a
// server, a sync runs. Every frame and every idle tick look, so an unlock made
// anywhere (this window's form, another window on the same vault) is followed.
namespace kelmo::gui {
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;

void follow_vault_unlock(SshWorkspace& ws, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
