// The demo organisation seeded on the test vault service: its two access
// policies are the demo's on-call and read-only ones, and nobody else is
// registered or invited there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/ssh/demo/demo_org_seed.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
using vault::OrgRole;

// Goes the whole way through the service: register an owner, create the organisation, seed it,
// then load it back as its admin. Each step needs the one before, so each stops the test when it
// fails.
TEST(DemoOrgSeed, PoliciesAndNoOtherPeopleOnTheService) {
    kelmo::test::VaultService service(kelmo::test::VaultServiceOptions{false});
    // mkdtemp writes the final name over the X's, so this has to be a writable array, and dir may
    // be made from it only after the call.
    char pattern[] = "/tmp/kelmo-demo-org-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    {
        // The vault lives in this inner block, so it is destroyed before its directory is removed
        // at the end.
        auto opened = vault::Vault::open(dir / "vault");
        ASSERT_TRUE(opened) << opened.error().chain();
        vault::Vault& v = *opened;
        ASSERT_TRUE(vault::register_blocking(v, service.url(), "Mara", "mara@nwd.dev", "correct-horse-battery"));
        auto org = vault::create_org_blocking(v, "Northwind Labs");
        ASSERT_TRUE(org) << org.error().chain();
        auto seeded = seed_demo_org_policies_blocking(v, org->id);
        ASSERT_TRUE(seeded) << seeded.error().chain();
        auto admin = vault::load_org_admin_blocking(v, org->id);
        ASSERT_TRUE(admin) << admin.error().chain();
        struct Want {
            std::string name;
            std::vector<OrgRole> roles;
            std::vector<std::string> logins, hosts;
            // In seconds: 28'800 is 8 hours and 14'400 is 4 hours.
            std::uint64_t ttl;
        };
        const std::vector<Want> want = {
            {"Production on-call", {OrgRole::Owner, OrgRole::Admin}, {"deploy", "ops"}, {"*.nwd.dev", "10.0.*"}, 28'800},
            {"Engineers read-only", {OrgRole::Member}, {"readonly"}, {"10.0.1.*"}, 14'400},
        };
        // The owner alone, no invitation, no certificate: the pages' team is the workspace's made-up one.
        ASSERT_EQ(admin->members.size(), 1u);
        EXPECT_EQ(admin->members[0].email, "mara@nwd.dev");
        EXPECT_TRUE(admin->invites.empty());
        // Looks for "cert" anywhere in the action, so "cert_issued" would fail the check.
        EXPECT_TRUE(std::none_of(admin->audit_events.begin(), admin->audit_events.end(),
                                 [](const auto& e) { return e.action.find("cert") != std::string::npos; }));
        // The equal count together with the search by name below rules out extra policies without
        // fixing their order.
        ASSERT_EQ(admin->policies.size(), want.size());
        for (const Want& w : want) {
            const auto p = std::find_if(admin->policies.begin(), admin->policies.end(),
                                        [&](const auto& q) { return q.name == w.name; });
            // Must stop the test here, since the lines below read through p.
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
