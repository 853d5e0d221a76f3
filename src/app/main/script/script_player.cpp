#include "app/main/script/script_player.h"

#include <chrono>
#include <cstdint>

#include "app/main/script/script_step.h"
#include "app/main/script/script_text.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

using std::chrono::milliseconds;

namespace {

constexpr int kDataChecks = 80;
constexpr milliseconds kCheckEvery{100};
constexpr milliseconds kPauseBeforeFirst{300};
constexpr milliseconds kPauseAfterStep{350};

// Timers take at most a day at a time (the platform's timers count in int
// milliseconds); a longer wait step is slept in such pieces.
constexpr std::uint64_t kLongestTimerMs = 24ull * 60 * 60 * 1000;

}  // namespace

core::JoinHandle<> play_script(gui::Window& window, gui::Context<Workspace>& cx, std::vector<std::string> steps) {
    return cx.spawn([steps = std::move(steps), window_id = window.id()](gui::WeakEntity<Workspace> self,
                                                                         gui::AsyncApp async) -> core::Task<> {
        // A workspace that cannot be reached counts as still loading.
        for (int check = 0; check < kDataChecks; ++check) {
            co_await core::sleep_for(kCheckEvery);
            if (!self.update([](Workspace& w, gui::Context<Workspace>&) { return w.loading; }).value_or(true)) break;
        }
        co_await core::sleep_for(kPauseBeforeFirst);
        for (const auto& step : steps) {
            if (const auto ms = wait_step_ms(step)) {
                for (std::uint64_t left = *ms; left > 0;) {
                    const std::uint64_t piece = left < kLongestTimerMs ? left : kLongestTimerMs;
                    co_await core::sleep_for(milliseconds(static_cast<milliseconds::rep>(piece)));
                    left -= piece;
                }
                continue;
            }
            gui::App* app = async.get();
            if (!app) co_return;
            bool ran = false;
            (void)app->update_window(window_id, [&](gui::Window& win, gui::App&) {
                ran = self.update([&](Workspace& w, gui::Context<Workspace>& c) { run_script_step(w, step, win, c); });
            });
            if (!ran) co_return;  // the window or the workspace is gone: the rest is dropped unplayed
            co_await core::sleep_for(kPauseAfterStep);
        }
    });
}

core::JoinHandle<> start_script(gui::Window& window, gui::Context<Workspace>& cx) {
    auto text = env_value("KELMO_KA");
    if (!text) return {};
    return play_script(window, cx, script_steps(*text));
}

}  // namespace kelmo::app
