#pragma once
// The workspace's modal sheets, in their fixed order, and the open one with
// the item or path it is about.
#include <cstdint>
#include <optional>
#include <string>

#include "vault/uuid.h"

namespace kelmo::app {

enum class SshSheet : std::uint8_t {
    ConnectionPicker = 0, GenerateKey, ImportKey, Identity, Snippet, Tunnel, Invite, InviteCreated, ConfirmMember,
    RemoveMember, DeleteItem, ImportSshConfig, ImportKnownHosts, SftpName, SftpDelete, CloseFile, NewVault,
    NewOrganization, JoinOrganization, NewGroup, AccessPolicy, TwoFactorSetup, RunSnippet, SignOut,
};

struct OpenSheet {
    OpenSheet(SshSheet k = SshSheet::ConnectionPicker, std::optional<vault::Uuid> i = std::nullopt,
              std::optional<std::string> t = std::nullopt)
        : kind(k), item(i), target(std::move(t)) {}
    SshSheet kind;
    // The item edited or deleted; none for a new one.
    std::optional<vault::Uuid> item;
    // A name or remote path the sheet is about (SFTP rename, delete).
    std::optional<std::string> target;
    friend bool operator==(const OpenSheet&, const OpenSheet&) = default;
};

}  // namespace kelmo::app
