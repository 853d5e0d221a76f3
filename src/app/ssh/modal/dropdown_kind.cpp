/*
 * Turns a dropdown's kind, and for MemberMenu its member, into text for element ids.
 */
#include "app/ssh/modal/dropdown_kind.h"

#include <array>
#include <string_view>

namespace kelmo::app {

std::string dropdown_id_text(const SshDropdown& dropdown) {
    // Indexed by the enum's value, so both lists must keep the same order; `at` throws for a value
    // past the end.
    static constexpr std::array<std::string_view, 14> kNames{
        "VaultPicker", "OrgPicker",   "HostIdentity", "HostKey",     "HostGroup",  "HostJump",  "HostSnippet",
        "KeyAlgorithm", "IdentityKey", "ForwardKind",  "ForwardHost", "InviteRole", "MemberMenu", "TerminalSnippets"};
    std::string text(kNames.at(static_cast<std::size_t>(dropdown.kind)));
    if (dropdown.kind == SshDropdownKind::MemberMenu)
        text += "(" + (dropdown.member ? dropdown.member->text() : vault::Uuid{}.text()) + ")";
    return text;
}

}  // namespace kelmo::app
