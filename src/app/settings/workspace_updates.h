#pragma once
// The workspace's side of the updater: starting checks by hand or on the
// schedule, turning a check's events into status and toasts, and installing
// a ready update at restart or quit.
#include "app/updates/update_check.h"
#include "core/result.h"

namespace kelmo::gui {
class App;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Busy or Ready: only a manual check says so. Otherwise a copy that cannot
// update itself stops here (a manual check shows why); else the check runs.
void check_for_updates(Workspace& ws, gui::Context<Workspace>& cx, bool manual);
void handle_update_event(Workspace& ws, gui::Context<Workspace>& cx, const UpdateEvent& event, bool manual);
// 8 s after starting, then every 4 hours; replaces the running schedule.
void start_update_checks(Workspace& ws, gui::Context<Workspace>& cx);
// The "Automatic updates" switch: saved, and the schedule follows it.
void set_auto_update(Workspace& ws, gui::Context<Workspace>& cx, bool on);
// Installs the staged update (consumed whatever happens); with relaunch the
// new version replaces this process once the app has quit.
Status apply_update(Workspace& ws, gui::App& app, bool relaunch);
// At quit, a Ready update is installed without relaunching.
void install_update_on_quit(Workspace& ws, gui::Context<Workspace>& cx);
// Called after the event loop ends: execs the new version when asked to.
void relaunch_if_requested();

}  // namespace kelmo::app
