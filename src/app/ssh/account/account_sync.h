#pragma once
// Synchronisation of the SSH workspace with the vault service: by hand, and
// every 30 seconds from the sync tick; a success may refresh the account
// picture (by hand always, else at most every 300 seconds).
#include <chrono>

#include "app/ssh/account/account_state.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

inline constexpr std::chrono::seconds kSyncTickPeriod{30};
inline constexpr std::chrono::seconds kPictureRefreshPeriod{300};

// Starts one pass unless the vault is not unlocked, a pass runs, or an
// automatic pass finds a local-only account.
void sync_vault(SshWorkspace& ws, bool manual, gui::Context<SshWorkspace>& cx);
void on_sync_finished(SshWorkspace& ws, bool manual, Result<vault::SyncReport> outcome, gui::Context<SshWorkspace>& cx);
// Whether a successful pass refreshes the picture.
bool picture_refresh_due(bool manual, std::optional<std::chrono::steady_clock::time_point> last,
                         std::chrono::steady_clock::time_point now);

}  // namespace kelmo::app
