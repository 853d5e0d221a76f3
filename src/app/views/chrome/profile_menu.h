#pragma once
// The profile menu under the profile button: who is signed in, the
// application commands with their shortcuts and the account commands.
#include <optional>
#include <string>
#include <vector>

#include "app/workspace/key_bindings.h"
#include "vault/vault.h"

namespace kelmo::app {

struct ProfileMenuPlacement {
    float right = 0, width = 0, max_height = 0;  // layout px
};
// For a window `w` × `h` px after zoom.
ProfileMenuPlacement profile_menu_placement(float w, float h);

struct ProfileHeader {
    std::string title;
    std::optional<std::string> subtitle;
    friend bool operator==(const ProfileHeader&, const ProfileHeader&) = default;
};
ProfileHeader profile_header(const vault::VaultStatus& status, bool kube_only);

struct ProfileRow {
    std::string id;
    std::string icon;
    std::string label;
    std::optional<std::string> hint;
    bool danger = false;
    bool disabled = false;
    friend bool operator==(const ProfileRow&, const ProfileRow&) = default;
};
struct ProfileMenuInputs {
    vault::VaultStatus status;
    bool kube_only = false;
    bool ssh_mode = false;
    bool dark = true;
    bool busy = false;  // a snapshot load, or a sync in SSH mode
    KeybindingOverrides overrides;
};
// The two sections' rows; the second is empty when Kubernetes-only.
std::pair<std::vector<ProfileRow>, std::vector<ProfileRow>> profile_rows(const ProfileMenuInputs& in);

}  // namespace kelmo::app
