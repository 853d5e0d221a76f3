// The demo seed against the test vault service: a server account whose
// master password is made for the run, the organisation's first vault
// holding the organisation's items beside its "Production" vault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/ssh/demo/demo_server_seed.h"
#include "app/ssh/org/org_loading.h"
#include "core/ascii.h"
#include "support/vault_service.h"
#include "vault/org_ops.h"
#include "vault/vault.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;

TEST(DemoServerSeed, RandomPasswordAccountAndOrganisationVault) {
    const std::string a = random_demo_password(), b = random_demo_password();
    EXPECT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, "correct-horse-battery");

    // Plain http on loopback: the seed's other people open vaults of their own, without the test CA.
    kelmo::test::VaultService service(kelmo::test::VaultServiceOptions{false});
    char pattern[] = "/tmp/kelmo-demo-seed-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    {
        auto opened = vault::Vault::open(dir / "vault");
        ASSERT_TRUE(opened) << opened.error().chain();
        vault::Vault& v = *opened;
        // An address with blanks around it (as a start-up variable may carry it) reaches the seed as given.
        auto seeded = seed_demo_server_account_blocking(v, " " + service.url() + " \n", a, std::nullopt, {});
        ASSERT_TRUE(seeded) << seeded.error().chain();
        // The built-in authority key is named after the organisation: its name lower-cased, words joined by "-", "-ca".
        auto orgs = vault::list_orgs_blocking(v);
        ASSERT_TRUE(orgs) << orgs.error().chain();
        ASSERT_EQ(orgs->size(), 1u);
        std::string named = core::ascii_lower(orgs->front().name);
        std::replace(named.begin(), named.end(), ' ', '-');
        const std::string_view ca = kDemoCaKey;
        EXPECT_EQ(ca.substr(ca.rfind(' ') + 1), named + "-ca");
        EXPECT_EQ(ca.size() - ca.rfind(' ') - 1, 16u);
        EXPECT_EQ(ca.size(), 97u);
        // Both organisation vaults are there; the items go to the first, made with the organisation.
        std::vector<vault::Uuid> production, first;
        for (const auto& info : v.vaults())
            if (info.owner.org == orgs->front().id) (info.name == "Production" ? production : first).push_back(info.id);
        ASSERT_EQ(production.size(), 1u);
        ASSERT_EQ(first.size(), 1u);
        bool ci_key_in_org = false;
        for (const auto& [id, item] : v.items())
            if (const auto* k = std::get_if<vault::SshKey>(&item.item); k && k->label == "ci-deploy")
                ci_key_in_org = item.vault_id == first[0];
        EXPECT_TRUE(ci_key_in_org) << "the organisation's items go into its first vault";
        v.lock();
        EXPECT_FALSE(v.unlock_blocking("correct-horse-battery"));
        EXPECT_TRUE(v.unlock_blocking(a)) << "the run's own password opens it";
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelmo::app::test
