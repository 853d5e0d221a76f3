/*
 * Fills an organisation's member, invitation and audit lists from constant tables. The lists come
 * in as references to the caller's vectors, so records are appended in place, and each list is
 * tested on its own before anything is added. Times are reckoned from the caller's `now`, which
 * keeps the ages the same whenever it runs, while the record ids are random and differ from call
 * to call.
 */
#include "app/ssh/org/demo_org_members.h"

#include <chrono>

namespace kelmo::app {

namespace {

using vault::OrgRole;
using vault::api::MemberStatus;

using Teammate = DemoTeammate;

// Account-key fingerprints of the teammates in the vault's own form, "ZRN-" and five groups of four, as the
// signed-in owner's is beside them.
constexpr Teammate kTeam[] = {
    {"Priya Shah", "priya@nwd.dev", OrgRole::Admin, MemberStatus::Confirmed, 120, "ZRN-4F1A-9C2E-77B0-D35C-18A6"},
    {"Marcus Lee", "marcus@nwd.dev", OrgRole::Member, MemberStatus::Confirmed, 64, "ZRN-B82D-1E6F-0A94-C7E3-5F20"},
    {"Jonas Berg", "jonas@nwd.dev", OrgRole::Member, MemberStatus::Confirmed, 30, "ZRN-6C3B-F051-8D2A-94E7-A31C"},
    {"Sofia Rossi", "sofia@nwd.dev", OrgRole::ReadOnly, MemberStatus::Confirmed, 9, "ZRN-E90F-3B7C-52A1-0D68-7B4D"},
    {"Tom Becker", "tom@nwd.dev", OrgRole::Member, MemberStatus::Accepted, 0, "ZRN-21D7-A4C8-E63F-7B05-C962"},
};

// The authority key of the demo organisation is named after it (kDemoCaKey).
constexpr std::string_view kCompanyName = "Northwind Dev";
constexpr std::string_view kInvitee = "jamie@nwd.dev";
constexpr std::string_view kInviteToken = "inv_3f9a2c71d04be658";
constexpr std::string_view kFormerIntern = "lea.intern@nwd.dev";
// Made-up addresses: three the service saw from the internet, one from the office network.
constexpr std::string_view kAddressA = "203.0.113.24", kAddressB = "198.51.100.7", kAddressC = "10.0.4.12",
                           kAddressD = "192.0.2.45";

// The age in days becomes hours before now: 120 days is 2880 hours. An age of 0, as for the
// teammate who has only accepted, puts the joining time at now itself.
vault::api::Member demo_member(vault::Timestamp now, const Teammate& t) {
    vault::api::Member m;
    m.user_id = vault::Uuid::random();
    m.email = std::string(t.email);
    m.name = std::string(t.name);
    m.role = t.role;
    m.status = t.status;
    m.key_fingerprint = std::string(t.fingerprint);
    m.joined_at = now - std::chrono::hours(24 * t.days_ago);
    return m;
}

vault::api::AuditEvent demo_audit_event(const vault::Uuid& org, vault::Timestamp now, std::string_view actor,
                                        std::string_view action, std::string target, std::string_view address,
                                        int minutes_ago) {
    vault::api::AuditEvent e;
    e.id = vault::Uuid::random();
    e.org_id = org;
    e.actor_email = std::string(actor);
    e.action = std::string(action);
    e.target = std::move(target);
    e.ip = std::string(address);
    e.at = now - std::chrono::minutes(minutes_ago);
    return e;
}

}  // namespace

// The span and the views point at constants that live as long as the program, so callers may keep
// them.
std::span<const DemoTeammate> demo_team() { return kTeam; }
std::string_view demo_invitee() { return kInvitee; }
std::string_view demo_company_name() { return kCompanyName; }

void demo_org_members(OrgLists lists, const vault::Uuid& org, std::string_view org_name, std::string_view account_email,
                      vault::Timestamp now) {
    // A list holding one member ends up with six. A second call on the same list then finds six
    // and adds nobody.
    if (lists.members.size() < 2)
        for (const Teammate& t : kTeam) lists.members.push_back(demo_member(now, t));
    if (lists.invites.empty()) {
        vault::api::Invite i;
        i.id = vault::Uuid::random();
        i.org_id = org;
        i.org_name = std::string(org_name);
        i.email = std::string(kInvitee);
        i.role = OrgRole::Member;
        i.token = std::string(kInviteToken);
        // Six days ahead of now, so the invitation is still open when shown.
        i.expires_at = now + std::chrono::hours(24 * 6);
        lists.invites.push_back(std::move(i));
    }
    // This return leaves the whole function, so the audit log has to stay the last list handled.
    if (!lists.audit_events.empty()) return;
    const std::string_view me = account_email;
    // Events name teammates by their place in kTeam: the one who joined is index 4 and the one
    // made read only is index 3. Reordering the table would make the log contradict the member
    // list.
    const Teammate& first = kTeam[0];
    auto event = [&](std::string_view actor, std::string_view action, std::string target, std::string_view address,
                     int minutes) {
        lists.audit_events.push_back(demo_audit_event(org, now, actor, action, std::move(target), address, minutes));
    };
    // Nothing sorts the log: it is newest first because the calls run from 4 minutes ago to 5760,
    // which is four days. A new event belongs at the place its age gives it.
    event(me, "cert_issued", "deploy@api-1.nwd.dev", kAddressA, 4);
    event(kTeam[4].email, "joined", std::string(kCompanyName), kAddressB, 38);
    event(me, "invite_sent", std::string(kInvitee), kAddressA, 41);
    event(first.email, "role_changed", std::string(kTeam[3].email) + " → read only", kAddressC, 300);
    event(first.email, "item_updated", "Production / db-primary", kAddressC, 420);
    event(kTeam[1].email, "cert_issued", "readonly@10.0.1.17", kAddressD, 1200);
    event(me, "vault_created", "Production", kAddressA, 1560);
    event(first.email, "member_removed", std::string(kFormerIntern), kAddressC, 4320);
    event(me, "policy_saved", "Production on-call", kAddressA, 5760);
}

}  // namespace kelmo::app
