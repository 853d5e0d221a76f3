#pragma once
// What the SSH workspace does once when it first sees the vault unlocked after
// it was not: the idle time starts afresh, the unlock form forgets its state,
// the organisations load, the auto-start tunnels start and, for an account on a
// server, a sync runs. Every reload made with a task context goes through
// `reload_and_follow`, so the mark tracks each lock and unlock it sees (this
// window's form, the idle lock, another window on the same vault via the watcher).
namespace kelmo::gui {
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;

void follow_vault_unlock(SshWorkspace& ws, gui::Context<SshWorkspace>& cx);

// Reloads from the vault, then follows an unlock that reload revealed.
void reload_and_follow(SshWorkspace& ws, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
