#pragma once
// The settings window's Account page: the vault account as the SSH workspace
// last saw it, with doors to the SSH mode's own sign-in, two-factor, lock,
// sync and sign-out flows. It keeps no state of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/settings_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Appends the page's rows: one "Vault" row without an unlocked account, else
// the account, security, sync and sign-out rows.
void render_settings_account(Workspace& ws, std::vector<SettingsRow>& rows, gui::Window& window,
                             gui::Context<Workspace>& cx);
// The auto-lock choice, written to ssh-prefs.json (nothing is written in demo mode).
void set_auto_lock(Workspace& ws, std::uint32_t minutes, gui::Window& window, gui::Context<Workspace>& cx);

// "Never", "1 hour", else "{n} min".
std::string auto_lock_label(std::uint32_t minutes);
// "This PC only", "Kelmo Cloud" for the cloud address (trailing "/" aside), else the address without its scheme.
std::string account_server_label(const std::optional<std::string>& server_url, std::string_view cloud_url);

}  // namespace kelmo::app
