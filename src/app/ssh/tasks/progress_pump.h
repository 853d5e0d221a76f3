#pragma once
// The loop of a progress pump: wait for a report, keep only the newest of the
// ones already queued, apply it, then wait 50 ms before the next. Progress
// therefore redraws at most about 20 times a second however fast the work
// reports, and the newest report is always the one shown.
#include <chrono>
#include <functional>
#include <optional>

#include "core/channel.h"
#include "core/sleep.h"
#include "core/task.h"

namespace kelmo::app {

inline constexpr std::chrono::milliseconds kProgressEvery{50};

// `apply(report)` returns false when its target is gone, which ends the loop;
// so does a channel closed with nothing left in it.
template <class Report>
core::Task<> pump_progress(core::Receiver<Report> reports, std::function<bool(Report)> apply) {
    for (;;) {
        std::optional<Report> next = co_await reports.recv();
        if (!next) co_return;
        Report last = std::move(*next);
        for (auto more = reports.try_recv(); more.has_value(); more = reports.try_recv()) last = std::move(*more);
        if (!apply(std::move(last))) co_return;
        co_await core::sleep_for(kProgressEvery);
    }
}

}  // namespace kelmo::app
