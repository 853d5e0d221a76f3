#pragma once
// The SSH workspace's standing tasks: the vault watcher reloads on every vault
// change, the vault file's watcher takes in what another copy of Kelmo wrote,
// the sync tick synchronises every 30 s and the idle tick locks the vault
// after the auto-lock time. They live
// in the workspace's task set and end with it.
#include <chrono>
#include <cstdint>

namespace kelmo::gui {
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;

inline constexpr std::chrono::seconds kIdleTick{10};
inline constexpr std::chrono::seconds kVaultFilePoll{2};

// Whether the idle check locks now: a setting other than 0 (minutes), an
// unlocked vault outside demo mode, and whole idle seconds reaching it.
bool idle_lock_due(std::uint32_t auto_lock_mins, bool unlocked, bool demo, std::chrono::nanoseconds idle);

// The idle check of one tick: lock, reload, "Locked after inactivity".
void run_idle_check(SshWorkspace& ws, std::chrono::nanoseconds idle, gui::Context<SshWorkspace>& cx);

// Now minus the last activity on the foreground clock, zero when that lies ahead.
std::chrono::nanoseconds idle_time(const SshWorkspace& ws, std::chrono::nanoseconds now);

// Starts the vault watchers (with a vault handle), the sync tick and the idle tick, in that order, once.
void start_standing_tasks(SshWorkspace& ws, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
