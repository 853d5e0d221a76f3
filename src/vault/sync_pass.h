#pragma once
// One synchronisation with the vault service: merge the account state, push
// unsent changes (a second attempt only after a stale key generation), pull
// the changes of other devices and members. A refused change lets the
// service's version win, but the local edit is not dropped with it: it is
// kept as a new item labelled "... (local copy)", which the next pass sends;
// a copy refused in its turn stays on this device, unsent.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "vault/vault.h"

namespace kelmo::vault {

struct SyncReport {
    std::uint32_t pulled = 0;
    std::uint32_t pushed = 0;
    std::uint32_t conflicts = 0;
    std::uint32_t local_copies = 0;
    Timestamp at{};
};

inline constexpr std::string_view kLocalCopySuffix = " (local copy)";

struct SyncLimits {
    // Requests still waiting for their answer then are abandoned.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Takes the sync lock for the pass.
Result<SyncReport> sync_blocking(const Vault& vault, SyncLimits limits = {});
// The pass itself; the caller holds the sync lock.
Result<SyncReport> sync_once_blocking(const Vault& vault, SyncLimits limits = {});
// Merges GET /sync/state; true when the local state changed.
Result<bool> apply_sync_state_blocking(const Vault& vault, SyncLimits limits = {});
// One pass whose failure is only logged; wakes the change watchers.
void refresh_in_background_blocking(const Vault& vault);

// "Kept N local copies after sync conflicts", when any were kept.
std::optional<std::string> local_copies_notice(const SyncReport& report);

// Blocks until the vault's sync lock is held.
core::AsyncMutex::Guard lock_sync_blocking(const Vault& vault);

}  // namespace kelmo::vault
