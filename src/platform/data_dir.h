#pragma once
// The per-user folder that holds every preference and state file.
#include <filesystem>

namespace kelmo::platform {

// KELMO_DATA_DIR when set and not empty (used as it is); else APPDATA/Kelmo
// when APPDATA is set and not empty; else $XDG_CONFIG_HOME/Kelmo, with
// ~/.config when XDG_CONFIG_HOME is unset, empty or relative. Never fails and
// creates nothing.
std::filesystem::path data_dir();

}  // namespace kelmo::platform
