#include "app/updates/updater_state.h"

#include "app/workspace/env_overrides.h"

namespace kelmo::app {

bool UpdateStatus::busy() const {
    return std::holds_alternative<Checking>(value) || std::holds_alternative<Downloading>(value) ||
           std::holds_alternative<Installing>(value);
}

UpdaterState update_options_from_env(bool snapshot_mode) {
    UpdaterState s;
    if (auto feed = env_value("KELMO_UPDATE_FEED"); feed && !feed->empty()) s.feed_url = *feed;
    s.enabled = !snapshot_mode && !env_present("KELMO_NO_UPDATES");
    return s;
}

}  // namespace kelmo::app
