#pragma once
// The organisation pages' pure pieces: member filtering and order, the role
// badge's colours and the invitation's remaining lifetime.
#include <chrono>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/color.h"
#include "vault/api/records.h"

namespace kelmo::app {

// Trimmed and ASCII-lowered; an empty query keeps everything.
std::vector<vault::api::Member> filter_members(const std::vector<vault::api::Member>& members, std::string_view query);
std::vector<vault::api::Invite> filter_invites(const std::vector<vault::api::Invite>& invites, std::string_view query);
// Waiting for confirmation first, then by role, then by lower-cased name (stable).
void member_list_order(std::vector<vault::api::Member>& members);
std::string_view role_label(vault::OrgRole role);
// "Owner", "Admin", "Member", "ReadOnly": the role's part of element ids.
std::string_view role_id_name(vault::OrgRole role);
gui::Hsla role_fill(vault::OrgRole role);
std::string_view role_badge_text(vault::OrgRole role);
std::string_view role_icon(vault::OrgRole role);
// "expired", "Nm left", "N hour(s) left" or "N day(s) left".
std::string invite_time_left(vault::Timestamp expires_at, vault::Timestamp now);
// Events whose actor, action and target (joined by spaces, ASCII-lowered) hold the query, newest first.
std::vector<vault::api::AuditEvent> filter_audit_events(const std::vector<vault::api::AuditEvent>& events,
                                                        std::string_view query);
// The vaults the organisation owns, in list order; none without an organisation.
std::vector<vault::VaultInfo> org_vaults(const std::vector<vault::VaultInfo>& vaults, const std::optional<vault::Uuid>& org);
// "1 item", "0 items".
std::string item_count_text(std::uint32_t count);
// "cert_issued" → "CERT ISSUED".
std::string audit_action_label(std::string_view action);
// Red for removals, the accent for certificates, green for joining, amber for roles, else blue.
enum class AuditTone : std::uint8_t { Danger, Accent, Success, Warning, Info };
AuditTone audit_action_tone(std::string_view action);
// "Dec 19, 2026" (UTC).
std::string short_date(vault::Timestamp at);
// The member's name when not blank, else the e-mail address.
std::string member_display_name(const vault::api::Member& member);
// Whom an audit event's avatar shows: the display name of the member with
// that address, so a member has one avatar on every page; else the address.
std::string audit_actor_name(std::string_view actor_email, const std::vector<vault::api::Member>& members);

}  // namespace kelmo::app
