#pragma once
// Which dropdown of the SSH workspace is meant; its name is part of element ids.
#include <cstdint>
#include <optional>
#include <string>

#include "vault/uuid.h"

namespace kelmo::app {

enum class SshDropdownKind : std::uint8_t {
    VaultPicker = 0, OrgPicker, HostIdentity, HostKey, HostGroup, HostJump, HostSnippet, KeyAlgorithm, IdentityKey,
    ForwardKind, ForwardHost, InviteRole, MemberMenu, TerminalSnippets,
};

struct SshDropdown {
    SshDropdown(SshDropdownKind k = SshDropdownKind::VaultPicker, std::optional<vault::Uuid> m = std::nullopt)
        : kind(k), member(m) {}
    SshDropdownKind kind;
    std::optional<vault::Uuid> member;  // MemberMenu only
    friend bool operator==(const SshDropdown&, const SshDropdown&) = default;
};

// "HostIdentity", or "MemberMenu(0123…)" with the member id.
std::string dropdown_id_text(const SshDropdown& dropdown);

}  // namespace kelmo::app
