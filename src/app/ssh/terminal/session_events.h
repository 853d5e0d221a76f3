#pragma once
// The session's events on a core channel, so a foreground task can await them.
#include "core/channel.h"
#include "ssh/records.h"

namespace kelmo::app {

// Moves every event of `events` onto the returned channel in order; the
// channel closes when the session's queue ends. Dropping the receiver stops
// the forwarding and tells the session nobody listens.
core::Receiver<ssh::SessionEvent> forward_session_events(ssh::Receiver<ssh::SessionEvent> events);

}  // namespace kelmo::app
