#pragma once
// The first-start tour: whether it opens, its first step, the moves between
// its six steps, finishing it with the "onboarded" marker, and its view.
#include <cstdint>
#include <string_view>

#include "app/records/tour_state.h"
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// True when the tour must not open at start-up: KELMO_ONBOARDING "1" opens
// it; otherwise snapshot mode or an "onboarded" key in app-prefs.json.
bool onboarding_done(bool snapshot);
// KELMO_TOUR_STEP as an unsigned decimal capped at 5; 0 for anything else.
TourState tour_step_from_env();
// Writes "onboarded": <version>; never in snapshot mode, never fails.
void mark_onboarded();

// The tour at step 0, from the palette or the settings.
void open_tour(Workspace& ws, gui::Context<Workspace>& cx);
// Moves from the step a button or key was drawn for, when that still differs.
void tour_next(Workspace& ws, gui::Context<Workspace>& cx, std::uint32_t drawn);
void tour_back(Workspace& ws, gui::Context<Workspace>& cx, std::uint32_t drawn);
void finish_tour(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);
// Closes the tour into the SSH side's account form (create or sign in).
void tour_open_account(Workspace& ws, bool create, gui::Window& window, gui::Context<Workspace>& cx);
// Left, Right/Enter and Escape; true when the key was taken.
bool tour_key_down(Workspace& ws, std::uint32_t drawn, std::string_view key, gui::Window& window,
                   gui::Context<Workspace>& cx);

gui::AnyElement render_tour(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
