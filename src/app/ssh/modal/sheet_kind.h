#pragma once
// The workspace's modal sheets, in their fixed order, and the open one with
// the item or path it is about.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "vault/api/records.h"
#include "vault/uuid.h"

namespace kelmo::app {

enum class SshSheet : std::uint8_t {
    ConnectionPicker = 0, GenerateKey, ImportKey, Identity, Snippet, Tunnel, Invite, InviteCreated, ConfirmMember,
    RemoveMember, DeleteItem, ImportSshConfig, ImportKnownHosts, SftpName, SftpDelete, CloseFile, NewVault,
    NewOrganization, JoinOrganization, NewGroup, AccessPolicy, TwoFactorSetup, RunSnippet, SignOut,
};

// The secret a two-factor setup shows, as the service issued it.
struct TotpSubject {
    std::string otpauth_url;
    std::string secret;
    friend bool operator==(const TotpSubject&, const TotpSubject&) = default;
};

// The record a sheet is about, carried with it so that it draws the same
// whatever the workspace's lists hold meanwhile: the member to confirm or
// remove, the invitation just created, the secret to add to an app.
using SheetSubject = std::variant<std::monostate, vault::api::Member, vault::api::Invite, TotpSubject>;

struct OpenSheet {
    OpenSheet(SshSheet k = SshSheet::ConnectionPicker, std::optional<vault::Uuid> i = std::nullopt,
              std::optional<std::string> t = std::nullopt)
        : kind(k), item(i), target(std::move(t)) {}
    OpenSheet(SshSheet k, SheetSubject s) : kind(k), subject(std::move(s)) {}
    SshSheet kind;
    // The item edited or deleted; none for a new one.
    std::optional<vault::Uuid> item;
    // A name or remote path the sheet is about (SFTP rename, delete; the
    // display name of an item to delete).
    std::optional<std::string> target;
    SheetSubject subject;
    friend bool operator==(const OpenSheet&, const OpenSheet&) = default;
};

// False for a kind that is about a record and does not carry it: such a
// sheet is not shown.
inline bool has_subject(const OpenSheet& open) {
    switch (open.kind) {
        case SshSheet::ConfirmMember:
        case SshSheet::RemoveMember: return std::holds_alternative<vault::api::Member>(open.subject);
        case SshSheet::InviteCreated: return std::holds_alternative<vault::api::Invite>(open.subject);
        case SshSheet::TwoFactorSetup: return std::holds_alternative<TotpSubject>(open.subject);
        case SshSheet::DeleteItem: return open.item.has_value();
        default: return true;
    }
}

}  // namespace kelmo::app
