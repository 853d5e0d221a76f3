/*
 * Keeps the tour's state in the optional `ws.tour`: opening fills it, finishing empties it and
 * records the marker, and a move changes the step inside it. Keys and buttons pass the step they
 * were drawn for, and the next or previous step is worked out from that, not from the current one.
 * Each change of state ends in `cx.notify()`.
 */
#include "app/onboarding/tour.h"

#include <limits>

#include "app/records/app_prefs_file.h"
#include "app/updates/update_version.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

namespace {

void move_to(Workspace& ws, WorkspaceCx& cx, std::uint64_t target) {
    // The last test absorbs repeated input: two Continue clicks drawn at step 2 both ask for step
    // 3, and the second finds the tour already there.
    if (!ws.tour || target >= kTourSteps || target == ws.tour->step) return;
    ws.tour->prev_step = ws.tour->step;
    ws.tour->step = static_cast<std::uint32_t>(target);
    ++ws.tour->changes;
    cx.notify();
}

}  // namespace

bool onboarding_done(bool snapshot) {
    if (env_value("KELMO_ONBOARDING") == "1") return false;
    if (snapshot) return true;
    const auto content = read_app_prefs_content();
    // An unreadable file counts as not onboarded, so the tour opens.
    if (content.unreadable) return false;
    return content.object.contains("onboarded");
}

TourState tour_step_from_env() {
    std::uint64_t step = 0;
    if (auto text = env_value("KELMO_TOUR_STEP")) {
        std::string_view s = *text;
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        std::uint64_t v = 0;
        bool ok = !s.empty();
        for (char c : s) {
            const auto d = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, so `v * 10 + d` cannot wrap: a number too large for 64
            // bits is refused and leaves step 0, while 12 is read and then capped to 5.
            if (c < '0' || c > '9' || v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                ok = false;
                break;
            }
            v = v * 10 + d;
        }
        if (ok) step = std::min<std::uint64_t>(v, kTourSteps - 1);
    }
    TourState t;
    t.step = t.prev_step = static_cast<std::uint32_t>(step);
    return t;
}

void mark_onboarded() {
    // Snapshot runs write no preferences, as the settings do not either.
    if (env_present("KELMO_SNAPSHOT")) return;
    write_app_prefs_key("onboarded", current_version());
}

void open_tour(Workspace& ws, WorkspaceCx& cx) {
    ws.tour = TourState{};
    cx.notify();
}

// Widened before the addition, so the largest `drawn` gives a target that `move_to` refuses, not a
// wrap to step 0.
void tour_next(Workspace& ws, WorkspaceCx& cx, std::uint32_t drawn) { move_to(ws, cx, std::uint64_t{drawn} + 1); }

void tour_back(Workspace& ws, WorkspaceCx& cx, std::uint32_t drawn) {
    if (drawn == 0) return;
    move_to(ws, cx, drawn - 1);
}

void finish_tour(Workspace& ws, gui::Window& window, WorkspaceCx& cx) {
    ws.tour.reset();
    mark_onboarded();
    ws.focus_handle.focus(window);
    cx.notify();
}

bool tour_key_down(Workspace& ws, std::uint32_t drawn, std::string_view key, gui::Window& window, WorkspaceCx& cx) {
    if (key == "left" && drawn > 0) {
        tour_back(ws, cx, drawn);
        return true;
    }
    if ((key == "right" || key == "enter") && drawn + 1 < kTourSteps) {
        tour_next(ws, cx, drawn);
        return true;
    }
    if (key == "escape") {
        finish_tour(ws, window, cx);
        return true;
    }
    return false;
}

}  // namespace kelmo::app
