/*
 * Turns vault records into what the organisation pages list and print: filtered or sorted lists,
 * role captions, icons and colours, and short texts for dates, counts and audit actions. The
 * functions hold no state and work from their arguments alone; even the current time is passed in.
 * The filters return copies and leave the caller's list as it was, while member_list_order sorts
 * in place, so filtering and ordering members are two separate calls.
 */
#include "app/ssh/org/org_rows.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::app {

namespace {

// The filters lower the record's text in the same way, so " ANN " finds "Joanna". Letters outside
// ASCII keep their case and must be typed as stored.
std::string query_of(std::string_view text) { return core::ascii_lower(core::trim_whitespace(text)); }

}  // namespace

std::vector<vault::api::Member> filter_members(const std::vector<vault::api::Member>& members, std::string_view query) {
    const std::string q = query_of(query);
    std::vector<vault::api::Member> out;
    // Name and address are joined by one space, so a query can run across both: "lee kim@" finds
    // Ann Lee at an address starting with "kim@".
    for (const auto& m : members)
        if (q.empty() || core::ascii_lower(m.name + " " + m.email).find(q) != std::string::npos) out.push_back(m);
    return out;
}

std::vector<vault::api::Invite> filter_invites(const std::vector<vault::api::Invite>& invites, std::string_view query) {
    const std::string q = query_of(query);
    std::vector<vault::api::Invite> out;
    for (const auto& i : invites)
        if (q.empty() || core::ascii_lower(i.email).find(q) != std::string::npos) out.push_back(i);
    return out;
}

void member_list_order(std::vector<vault::api::Member>& members) {
    std::stable_sort(members.begin(), members.end(), [](const vault::api::Member& a, const vault::api::Member& b) {
        // Every status other than Confirmed counts as waiting.
        const bool wa = a.status != vault::api::MemberStatus::Confirmed, wb = b.status != vault::api::MemberStatus::Confirmed;
        if (wa != wb) return wa;
        // Roles compare by enumerator value, so the order in which OrgRole declares them decides
        // the order of the list.
        if (a.role != b.role) return a.role < b.role;
        return core::ascii_lower(a.name) < core::ascii_lower(b.name);
    });
}

std::string_view role_label(vault::OrgRole role) {
    switch (role) {
        case vault::OrgRole::Owner: return "Owner";
        case vault::OrgRole::Admin: return "Admin";
        case vault::OrgRole::Member: return "Member";
        case vault::OrgRole::ReadOnly: return "Read only";
    }
    return "Member";
}

std::string_view role_id_name(vault::OrgRole role) {
    // Differs from the label for ReadOnly alone, whose label holds a space.
    return role == vault::OrgRole::ReadOnly ? "ReadOnly" : role_label(role);
}

std::string_view role_badge_text(vault::OrgRole role) {
    switch (role) {
        case vault::OrgRole::Owner: return "OWNER";
        case vault::OrgRole::Admin: return "ADMIN";
        case vault::OrgRole::Member: return "MEMBER";
        case vault::OrgRole::ReadOnly: break;
    }
    // ReadOnly breaks out of the switch to arrive here, as does a value outside the enumerators.
    return "READ ONLY";
}

std::string_view role_icon(vault::OrgRole role) {
    switch (role) {
        case vault::OrgRole::Owner: return "crown";
        case vault::OrgRole::Admin: return "shield";
        case vault::OrgRole::Member: return "user";
        case vault::OrgRole::ReadOnly: break;
    }
    return "eye";
}

gui::Hsla role_fill(vault::OrgRole role) {
    switch (role) {
        case vault::OrgRole::Owner: return gui::rgb(0xB3202A);
        case vault::OrgRole::Admin: return gui::rgb(0xF05462);
        case vault::OrgRole::Member: return gui::rgb(0x3B6FF5);
        case vault::OrgRole::ReadOnly: break;
    }
    return gui::rgb(0x6E736B);
}

std::string invite_time_left(vault::Timestamp expires_at, vault::Timestamp now) {
    // The cast truncates toward zero, so a remainder below one second already reads as expired.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expires_at - now).count();
    if (seconds <= 0) return "expired";
    // The lower bound of 1 keeps the last minute from reading "0m left": 45 / 60 is 0 and becomes
    // 1.
    if (seconds < 3600) return std::to_string(std::max<long long>(1, seconds / 60)) + "m left";
    // Units are cut, not rounded, and the plural starts at two full units: 7199 s gives "1 hour
    // left", 7200 s gives "2 hours left".
    if (seconds < 86400)
        return std::to_string(seconds / 3600) + " hour" + (seconds >= 7200 ? "s" : "") + " left";
    return std::to_string(seconds / 86400) + " day" + (seconds >= 172800 ? "s" : "") + " left";
}

std::vector<vault::api::AuditEvent> filter_audit_events(const std::vector<vault::api::AuditEvent>& events,
                                                        std::string_view query) {
    const std::string q = query_of(query);
    std::vector<vault::api::AuditEvent> out;
    for (const auto& e : events)
        if (q.empty() || core::ascii_lower(e.actor_email + " " + e.action + " " + e.target).find(q) != std::string::npos)
            out.push_back(e);
    // Events with the same time stay in the order they came in.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
    return out;
}

std::vector<vault::VaultInfo> org_vaults(const std::vector<vault::VaultInfo>& vaults, const std::optional<vault::Uuid>& org) {
    std::vector<vault::VaultInfo> out;
    // Leaving here keeps an empty org out of the comparison below, since two empty optionals
    // compare equal.
    if (!org) return out;
    for (const auto& v : vaults)
        if (v.owner.org == org) out.push_back(v);
    return out;
}

std::string item_count_text(std::uint32_t count) {
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

std::string audit_action_label(std::string_view action) {
    std::string out;
    // Only a to z are raised; digits, capitals and other bytes pass through unchanged.
    for (char c : action) out += (c == '_' || c == '.') ? ' ' : (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return out;
}

AuditTone audit_action_tone(std::string_view a) {
    auto has = [&](std::string_view w) { return a.find(w) != std::string_view::npos; };
    // The first match wins, so the order of the tests matters: "cert_revoked" holds both "revoke"
    // and "cert" and comes out as Danger. The search is case-sensitive and expects lower-case
    // action names.
    if (has("remove") || has("revoke") || has("delete")) return AuditTone::Danger;
    if (has("cert")) return AuditTone::Accent;
    if (has("invite") || has("join") || has("confirm")) return AuditTone::Success;
    if (has("role")) return AuditTone::Warning;
    return AuditTone::Info;
}

std::string member_display_name(const vault::api::Member& member) {
    // Trimming serves the blank test alone; the name is returned with its own spaces.
    if (!core::trim_whitespace(member.name).empty()) return member.name;
    return member.email;
}

std::string audit_actor_name(std::string_view actor_email, const std::vector<vault::api::Member>& members) {
    // Addresses must match exactly, case included, and the first matching member is taken.
    for (const auto& m : members)
        if (m.email == actor_email) return member_display_name(m);
    return std::string(actor_email);
}

}  // namespace kelmo::app

namespace kelmo::app {

std::string short_date(vault::Timestamp at) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Rounding down, not toward zero, puts moments before 1970 on the right day too.
    const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(at)};
    // Maps months 1 to 12 onto indexes 0 to 11: January gives 12 % 12 = 0, December 23 % 12 = 11.
    // The remainder also keeps the index inside the table.
    return std::string(kMonths[(static_cast<unsigned>(d.month()) + 11) % 12]) + " " +
           std::to_string(static_cast<unsigned>(d.day())) + ", " + std::to_string(static_cast<int>(d.year()));
}

}  // namespace kelmo::app
