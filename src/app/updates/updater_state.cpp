/*
 * Builds the updater's starting state from the environment and the running program, and tells
 * which statuses count as work under way. The feed and the key keep their built-in values when
 * their variables are absent.
 */
#include "app/updates/updater_state.h"

#include "app/updates/update_check.h"
#include "app/updates/update_install.h"
#include "app/records/env_overrides.h"

#ifndef KELMO_UPDATE_PUBLIC_KEY
#define KELMO_UPDATE_PUBLIC_KEY ""
#endif

namespace kelmo::app {

bool UpdateStatus::busy() const {
    return std::holds_alternative<Checking>(value) || std::holds_alternative<Downloading>(value) ||
           std::holds_alternative<Restarting>(value);
}

UpdaterState update_options_from_env(bool snapshot_mode) {
    UpdaterState s;
    if (auto feed = env_value("KELMO_UPDATE_FEED"); feed && !feed->empty()) s.feed_url = *feed;
    s.enabled = !snapshot_mode && !env_present("KELMO_NO_UPDATES");
    // A failed lookup stays inside the Result, so building the state goes on.
    s.program = running_program();
    s.cache_dir = default_update_cache_dir();
    // Only the public half is ever built in; tests give their own.
    s.public_key = env_value("KELMO_UPDATE_KEY").value_or(KELMO_UPDATE_PUBLIC_KEY);
    return s;
}

}  // namespace kelmo::app
