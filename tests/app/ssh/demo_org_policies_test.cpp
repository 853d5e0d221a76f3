// The demo organisation seeded on the test vault service: its team and open
// invitation are the ones the members page lists, and its two access
// policies are the demo's on-call and read-only ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/ssh/demo/demo_org_seed.h"
#include "app/ssh/org/demo_org_members.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
using vault::OrgRole;

TEST(DemoOrgSeed, TeamInvitationAndPoliciesOfTheDemoOrganisation) {
    kelmo::test::VaultService service(kelmo::test::VaultServiceOptions{false});
    char pattern[] = "/tmp/kelmo-demo-org-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    {
        auto opened = vault::Vault::open(dir / "vault");
        ASSERT_TRUE(opened) << opened.error().chain();
        vault::Vault& v = *opened;
        ASSERT_TRUE(vault::register_blocking(v, service.url(), "Mara", "mara@northwind.dev", "correct-horse-battery"));
        auto org = vault::create_org_blocking(v, "Northwind Labs");
        ASSERT_TRUE(org) << org.error().chain();
        auto seeded = seed_demo_org_people_blocking(v, service.url(), org->id, "correct-horse-battery");
        ASSERT_TRUE(seeded) << seeded.error().chain();
        auto admin = vault::load_org_admin_blocking(v, org->id);
        ASSERT_TRUE(admin) << admin.error().chain();
        struct Want {
            std::string name;
            std::vector<OrgRole> roles;
            std::vector<std::string> logins, hosts;
            std::uint64_t ttl;
        };
        const std::vector<Want> want = {
            {"Production on-call", {OrgRole::Owner, OrgRole::Admin}, {"deploy", "ops"}, {"*.northwind.dev", "10.0.*"}, 28'800},
            {"Engineers read-only", {OrgRole::Member}, {"readonly"}, {"10.0.1.*"}, 14'400},
        };
        // The owner and the listed team, each in the listed role and state; one open invitation.
        ASSERT_EQ(admin->members.size(), demo_team().size() + 1);
        for (const auto& t : demo_team()) {
            const auto m = std::find_if(admin->members.begin(), admin->members.end(),
                                        [&](const auto& x) { return x.email == t.email; });
            ASSERT_NE(m, admin->members.end()) << t.email;
            EXPECT_EQ(m->name, t.name);
            EXPECT_EQ(m->role, t.role) << t.email;
            EXPECT_EQ(m->status, t.status) << t.email;
        }
        ASSERT_EQ(admin->invites.size(), 1u);
        EXPECT_EQ(admin->invites[0].email, demo_invitee());
        ASSERT_EQ(admin->policies.size(), want.size());
        for (const Want& w : want) {
            const auto p = std::find_if(admin->policies.begin(), admin->policies.end(),
                                        [&](const auto& q) { return q.name == w.name; });
            ASSERT_NE(p, admin->policies.end()) << w.name;
            EXPECT_EQ(p->roles, w.roles) << w.name;
            EXPECT_EQ(p->principals, w.logins) << w.name;
            EXPECT_EQ(p->host_patterns, w.hosts) << w.name;
            EXPECT_EQ(p->max_ttl_secs, w.ttl) << w.name;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelmo::app::test
