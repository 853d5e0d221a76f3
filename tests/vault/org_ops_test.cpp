/*
 * Exercises organisations, sync and key sharing between accounts, with real vaults on disk talking
 * to a test service. The fixture registers three people, and the first creates an organisation
 * with a shared vault and one host in it. Tests then bring the others in through join, carry out
 * an operation, and look at three places: the vault state, the requests the service recorded, and
 * the service's own key generations. Failures are staged by queuing replies with fail_next, by
 * hooks that run before an answer, or by stopping the service. What one person changes reaches
 * another through a sync.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/process.h"
#include "support/vault_service.h"
#include "temp_dir.h"
#include "net/errors.h"
#include "vault/account_ops.h"
#include "vault/api/endpoints.h"
#include "vault/service_session.h"
#include "vault/org_ops.h"
#include "vault/sync_pass.h"

namespace kelmo::vault {
namespace {

using test::TempDir;

// Used both to register each person and to unlock a vault again after lock(), so the two have to
// agree.
constexpr const char* kPassword = "correct horse battery";

// One registered user with a vault and directory of their own, so several people can act side by
// side as if on separate devices.
struct Person {
    Person(const kelmo::test::VaultService& service, std::string mail)
        : email(std::move(mail)), vault(*Vault::open(dir.path(), {service.ca_pem()})) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // registration is only recorded and the test carries on.
        auto r = register_blocking(vault, service.url(), "", email, kPassword);
        EXPECT_TRUE(r) << (r ? "" : r.error().chain());
    }
    // The order matters: the vault is opened inside dir, so dir must be constructed before it.
    // Destruction runs the other way round, and the vault goes before its directory.
    std::string email;
    TempDir dir;
    Vault vault;

    // std::get throws when the status holds another alternative, so id() and fingerprint() can be
    // called only while the vault is unlocked.
    Uuid id() const { return std::get<StatusUnlocked>(vault.status()).user_id; }
    std::string fingerprint() const { return std::get<StatusUnlocked>(vault.status()).key_fingerprint; }
    // Returns a copy of the first vault with that name, or nothing, which is how tests see that
    // access was lost or not yet given.
    std::optional<VaultInfo> vault_named(const std::string& name) const {
        for (const auto& v : vault.vaults())
            if (v.name == name) return v;
        return std::nullopt;
    }
    // Collects hosts only and skips other kinds of item. Sorting lets tests compare against a
    // fixed list, whatever order the items are stored in.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& [id, item] : vault.items())
            if (const auto* h = std::get_if<Host>(&item.item)) out.push_back(h->label);
        std::sort(out.begin(), out.end());
        return out;
    }
    void sync() {
        auto r = sync_blocking(vault);
        EXPECT_TRUE(r) << r.error().chain();
    }
};

class Organisation : public ::testing::Test {
protected:
    // Creating the organisation also yields a vault named "Shared", which is looked up by name
    // because the creation reply is used only for the id and role. The closing sync sends db-1 to
    // the service, so others can receive it later. If an ASSERT fails here, googletest skips the
    // test body.
    void SetUp() override {
        auto created = create_org_blocking(alice.vault, "Acme");
        ASSERT_TRUE(created) << created.error().chain();
        org = created->id;
        EXPECT_EQ(created->my_role, OrgRole::Owner);
        auto shared = alice.vault_named("Shared");
        ASSERT_TRUE(shared);
        shared_vault = shared->id;
        Host h;
        h.label = "db-1";
        ASSERT_TRUE(alice.vault.save_item_blocking(std::nullopt, shared_vault, h));
        alice.sync();
    }
    // Invites, joins by the link and (optionally) confirms by fingerprint.
    void join(Person& p, OrgRole role, bool confirm) {
        auto invite = invite_member_blocking(alice.vault, org, p.email, role);
        ASSERT_TRUE(invite) << invite.error().chain();
        // Pasted links come with clutter: the surrounding spaces, the query and the fragment must
        // all be dropped so that the bare token is left.
        auto joined = accept_invite_blocking(p.vault, "  " + service.url() + "/invite/" + invite->token + "?x=1#f ");
        ASSERT_TRUE(joined) << joined.error().chain();
        EXPECT_EQ(joined->my_role, role);
        if (!confirm) return;
        // Confirming is what grants the vault keys, and the sync after it fetches them. An ASSERT
        // failing in this helper leaves only the helper, so the calling test goes on.
        ASSERT_TRUE(confirm_member_blocking(alice.vault, org, p.id(), p.fingerprint()));
        p.sync();
    }
    // Counts from the start of the service and matches the whole path, including the /api/v1
    // prefix. Tests that repeat an operation therefore take the count before and after and compare
    // the difference.
    std::size_t calls(const std::string& method, const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.method == method && r.path == path;
        return n;
    }

    // Must be declared before the people, since their constructors register with it, and it has to
    // outlive their vaults.
    kelmo::test::VaultService service;
    Person alice{service, "alice@example.com"};
    Person bob{service, "bob@example.com"};
    Person carol{service, "carol@example.com"};
    Uuid org, shared_vault;
};

TEST_F(Organisation, JoinAndConfirmByFingerprint) {
    join(bob, OrgRole::Member, false);
    auto admin = load_org_admin_blocking(alice.vault, org);
    ASSERT_TRUE(admin) << admin.error().chain();
    ASSERT_EQ(admin->members.size(), 2u);
    // The order of the member list is not assumed: with two members, if the first is not Bob, the
    // second is.
    EXPECT_EQ(admin->members[0].user_id == bob.id() ? admin->members[0].key_fingerprint
                                                    : admin->members[1].key_fingerprint,
              bob.fingerprint());
    EXPECT_TRUE(admin->invites.empty()) << "an accepted invitation is no longer pending";
    EXPECT_FALSE(admin->audit_events.empty());
    bob.sync();
    EXPECT_TRUE(bob.labels().empty());  // no key before the confirmation

    // What an admin types when the member reads it out: case, spaces and dashes don't matter.
    std::string spoken = bob.fingerprint();
    std::transform(spoken.begin(), spoken.end(), spoken.begin(), [](char c) { return c == '-' ? ' ' : char(std::tolower(c)); });
    std::string wrong = spoken;
    // Swaps the last character for '1' if it is '0' and for '0' otherwise, so the result differs
    // from the right fingerprint in exactly one place.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    auto mismatch = confirm_member_blocking(alice.vault, org, bob.id(), wrong);
    ASSERT_FALSE(mismatch);
    // The message quotes the service's fingerprint in its usual form and the typed one exactly as
    // it was entered, lower case and spaces included.
    EXPECT_EQ(mismatch.error().message(), "fingerprint mismatch: the server has " + bob.fingerprint() +
                                              " for bob@example.com, not " + wrong +
                                              ". Do not confirm; ask them to read their fingerprint to you again.");
    EXPECT_FALSE(confirm_member_blocking(alice.vault, org, bob.id(), spoken.substr(4)));  // without the prefix letters
    ASSERT_TRUE(confirm_member_blocking(alice.vault, org, bob.id(), spoken));
    // Confirming twice is an error even with the right fingerprint, so the keys are not granted a
    // second time.
    EXPECT_EQ(confirm_member_blocking(alice.vault, org, bob.id(), spoken).error().message(),
              "bob@example.com is already confirmed");
    bob.sync();
    // The same labels() call was empty before the confirmation; the key that arrived with this
    // sync is what makes the item readable.
    EXPECT_EQ(bob.labels(), std::vector<std::string>{"db-1"});
    EXPECT_EQ(bob.vault_named("Shared")->my_role, OrgRole::Member);
}

// Confirming a member pins their fingerprint in the vault of the one who confirms. Any later
// sharing compares the keys the service offers with that pin and stops when they differ.
TEST_F(Organisation, KeysThatChangedOnTheServerAreRefused) {
    join(bob, OrgRole::Member, true);
    join(carol, OrgRole::Member, true);
    const std::uint32_t generation = service.key_generation(shared_vault.text());
    // Swapped after both were confirmed, so alice already holds a pin for each. Bob's entry now
    // carries carol's keys, which is why the message expects one fingerprint and gets the other.
    service.swap_public_keys("bob@example.com", "carol@example.com");
    const std::string expected = "bob@example.com's keys changed on the server (expected " + bob.fingerprint() +
                                 ", got " + carol.fingerprint() + "); refusing to share keys with them";
    // A new vault would grant its key to the swapped keys; so would a rotation.
    auto made = create_org_vault_blocking(alice.vault, org, "Ops");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), expected);
    // Carol is the one being removed, yet bob's keys stop it: the rotation would have to grant the
    // new key to him, as he stays.
    auto removed = remove_member_blocking(alice.vault, org, carol.id());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(), expected);
    // The generation is unchanged, so the refusal came before any rotation reached the service.
    EXPECT_EQ(service.key_generation(shared_vault.text()), generation);
    EXPECT_EQ(alice.vault.with_state([&](const VaultState& st) { return st.unlocked->body.pinned_keys.at(bob.id()); }),
              bob.fingerprint())
        << "the pin stays as it was";
}

// The service decides by role, and its refusal reaches the caller as the error message. Once
// promoted, bob can invite without syncing first, because the role is judged on the service's
// side.
TEST_F(Organisation, RolesDecideWhoManages) {
    join(bob, OrgRole::Member, true);
    auto refused = invite_member_blocking(bob.vault, org, "dave@example.com", OrgRole::Member);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Only owners and admins can do that.");
    ASSERT_TRUE(set_member_role_blocking(alice.vault, org, bob.id(), OrgRole::Admin));
    // A single copy of the requests is kept, so that the iterators from begin() and end() belong
    // to the same container and the found entry stays valid.
    const auto requests = service.requests();
    // Takes the first PUT recorded. This relies on nothing before the role change having used that
    // method.
    const auto put = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "PUT"; });
    ASSERT_NE(put, requests.end());
    EXPECT_EQ(put->path, "/api/v1/orgs/" + org.text() + "/members/" + bob.id().text() + "/role");
    EXPECT_EQ(put->body, R"({"role":"admin"})");
    EXPECT_TRUE(invite_member_blocking(bob.vault, org, "dave@example.com", OrgRole::ReadOnly));
    auto orgs = list_orgs_blocking(bob.vault);
    ASSERT_TRUE(orgs);
    ASSERT_EQ(orgs->size(), 1u);
    EXPECT_EQ(orgs->at(0).my_role, OrgRole::Admin);
}

// Removing a confirmed member gives every vault of the organisation a new key. The service may
// answer that something changed meanwhile, and the operation then starts over, up to three
// attempts in all.
TEST_F(Organisation, RemovalRotatesEveryVaultKeyAfterConflicts) {
    join(bob, OrgRole::Member, true);
    join(carol, OrgRole::Member, true);
    auto second = create_org_vault_blocking(alice.vault, org, "Ops");
    ASSERT_TRUE(second) << second.error().chain();
    alice.sync();
    const std::string path = "/api/v1/orgs/" + org.text() + "/members/" + carol.id().text() + "/remove";
    // Two refusals are queued, so the third request is the first one the service really handles.
    // That makes three POSTs, while the generation moves just once, from 1 to 2.
    for (int i = 0; i < 2; ++i)
        service.fail_next("POST", path, 409, R"({"error":"conflict","message":"someone else changed the vault"})");
    ASSERT_TRUE(remove_member_blocking(alice.vault, org, carol.id()));
    EXPECT_EQ(calls("POST", path), 3u);
    EXPECT_EQ(service.key_generation(shared_vault.text()), 2u);
    EXPECT_EQ(service.key_generation(second->id.text()), 2u);
    alice.vault.with_state([&](const VaultState& st) {
        // The old key is kept next to the new one, so items sealed under generation 1 can still be
        // opened.
        for (std::uint32_t g : {1u, 2u}) EXPECT_TRUE(st.unlocked->body.vault_key(shared_vault, g)) << g;
    });
    bob.sync();
    EXPECT_EQ(bob.labels(), std::vector<std::string>{"db-1"});
    EXPECT_EQ(bob.vault_named("Shared")->key_generation, 2u);
    // The removed member's next sync succeeds and takes the shared vault and its items away,
    // instead of failing.
    carol.sync();
    EXPECT_FALSE(carol.vault_named("Shared"));
    EXPECT_TRUE(carol.labels().empty());

    // Three conflicts end with the third one's error.
    for (int i = 0; i < 3; ++i)
        service.fail_next("POST", "/api/v1/orgs/" + org.text() + "/members/" + bob.id().text() + "/remove", 409,
                          R"({"error":"conflict","message":"still racing"})");
    // All three attempts are used up here, so the last conflict is returned and bob is still a
    // member for the next step.
    EXPECT_EQ(remove_member_blocking(alice.vault, org, bob.id()).error().message(), "still racing");

    // A conflict while fetching the members is another attempt too; a 409 with another code is not.
    const std::string members = "/api/v1/orgs/" + org.text() + "/members";
    service.fail_next("GET", members, 409, R"({"error":"conflict","message":"members changing"})");
    // The removal succeeds on the second try, and Shared goes from 2 to 3. The three refused
    // attempts above left no gap in the numbering.
    ASSERT_TRUE(remove_member_blocking(alice.vault, org, bob.id()));
    EXPECT_EQ(service.key_generation(shared_vault.text()), 3u);
    service.fail_next("GET", members, 409, R"({"error":"locked","message":"the organization is locked"})");
    // Only the error code "conflict" leads to another attempt; the status 409 alone does not, and
    // the service's message is passed on at once.
    EXPECT_EQ(remove_member_blocking(alice.vault, org, alice.id()).error().message(), "the organization is locked");
}

// A member who joined but was not confirmed was given no vault key. There is nothing to take back,
// so the generation stays at 1 and alice goes on reading with the key she has.
TEST_F(Organisation, RemovingAMemberNeverConfirmedKeepsTheKeys) {
    join(bob, OrgRole::Member, false);
    ASSERT_TRUE(remove_member_blocking(alice.vault, org, bob.id()));
    EXPECT_EQ(service.key_generation(shared_vault.text()), 1u);
    auto admin = load_org_admin_blocking(alice.vault, org);
    ASSERT_TRUE(admin) << admin.error().chain();
    EXPECT_EQ(admin->members.size(), 1u);
    alice.sync();
    EXPECT_EQ(alice.labels(), std::vector<std::string>{"db-1"});
}

// Every vault of the organisation moves from its own generation: Shared at 7
// and a later vault at 3 (after six removals, two of them after the later
// vault was made) move to 8 and 4, after two refused attempts.
TEST_F(Organisation, RemovalMovesEachVaultFromItsOwnGeneration) {
    join(bob, OrgRole::Member, true);
    // One round lets carol in with full access and takes her out again, which raises the
    // generation of each vault then in the organisation by one. Her sync at the end lets her own
    // vault learn of the removal before she joins again.
    const auto join_and_remove = [&] {
        join(carol, OrgRole::Member, true);
        auto removed = remove_member_blocking(alice.vault, org, carol.id());
        ASSERT_TRUE(removed) << removed.error().chain();
        carol.sync();
    };
    // Four rounds take Shared from 1 to 5, before the second vault exists. That vault starts at 1,
    // and the two later rounds bring the pair to 7 and 3.
    for (int i = 0; i < 4; ++i) join_and_remove();
    auto ops = create_org_vault_blocking(alice.vault, org, "Ops");
    ASSERT_TRUE(ops) << ops.error().chain();
    Host h;
    h.label = "ops-1";
    // An item in the second vault lets the final check on labels prove that bob can still read
    // both vaults after the rotation.
    ASSERT_TRUE(alice.vault.save_item_blocking(std::nullopt, ops->id, h));
    alice.sync();
    for (int i = 0; i < 2; ++i) join_and_remove();
    ASSERT_EQ(service.key_generation(shared_vault.text()), 7u);
    ASSERT_EQ(service.key_generation(ops->id.text()), 3u);

    join(carol, OrgRole::Member, true);
    const std::string path = "/api/v1/orgs/" + org.text() + "/members/" + carol.id().text() + "/remove";
    for (int i = 0; i < 2; ++i)
        service.fail_next("POST", path, 409, R"({"error":"conflict","message":"someone else changed the vault"})");
    // The six earlier removals of carol used this same path, so the requests are counted from
    // here.
    const std::size_t before = calls("POST", path);
    ASSERT_TRUE(remove_member_blocking(alice.vault, org, carol.id()));
    EXPECT_EQ(calls("POST", path) - before, 3u);
    // Neither vault takes over the other's number, and the two refused attempts do not count: 7
    // becomes 8 and 3 becomes 4.
    EXPECT_EQ(service.key_generation(shared_vault.text()), 8u);
    EXPECT_EQ(service.key_generation(ops->id.text()), 4u);
    bob.sync();
    EXPECT_EQ(bob.labels(), (std::vector<std::string>{"db-1", "ops-1"}));
    EXPECT_EQ(bob.vault_named("Shared")->key_generation, 8u);
    EXPECT_EQ(bob.vault_named("Ops")->key_generation, 4u);
    carol.sync();
    EXPECT_TRUE(carol.labels().empty());
}

TEST_F(Organisation, AnEditMadeBeforeARotationGoesOutUnderTheNewKey) {
    join(bob, OrgRole::Member, true);
    join(carol, OrgRole::Member, true);
    Host h;
    h.label = "bob's edit";
    // Saved without a sync, so the edit waits in bob's vault while alice's removal of carol moves
    // the shared vault from generation 1 to 2.
    ASSERT_TRUE(bob.vault.save_item_blocking(std::nullopt, shared_vault, h));
    ASSERT_TRUE(remove_member_blocking(alice.vault, org, carol.id()));
    // Bob's pass takes the new generation's grant first and seals the edit under it.
    auto r = sync_blocking(bob.vault);
    ASSERT_TRUE(r) << r.error().chain();
    // The edit counts as a plain push. Sealed under the old generation's key it would not fit the
    // vault's current one.
    EXPECT_EQ(r->pushed, 1u);
    EXPECT_EQ(r->conflicts, 0u);
    alice.sync();
    // Alice reads the edit, which shows that it was sealed under the key she made during the
    // rotation.
    EXPECT_EQ(alice.labels(), (std::vector<std::string>{"bob's edit", "db-1"}));
}

// Edits made just before the role became read-only are refused on every
// push: each keeps one local copy, suffixed once, and the copies, refused in
// their turn, stay on this device instead of being copied pass after pass.
TEST_F(Organisation, EditsRefusedForGoodKeepOneLocalCopyEach) {
    join(bob, OrgRole::Member, true);
    // Returns a copy of the item map, so what is read from it does not depend on the vault's state
    // staying unchanged.
    const auto bobs = [&] {
        return bob.vault.with_state([](const VaultState& st) { return st.unlocked->body.items; });
    };
    ASSERT_EQ(bobs().size(), 1u);
    Host h;
    h.label = "db-1 edited";
    // The join brought bob exactly one item, so begin() is db-1 and this save edits it. The save
    // further down has no id and creates a new item. The two cover both kinds of refused change.
    ASSERT_TRUE(bob.vault.save_item_blocking(bobs().begin()->first, shared_vault, h));
    h.label = "db-2";
    ASSERT_TRUE(bob.vault.save_item_blocking(std::nullopt, shared_vault, h));
    ASSERT_TRUE(set_member_role_blocking(alice.vault, org, bob.id(), OrgRole::ReadOnly));

    const std::vector<std::string> copies = {"db-1 edited (local copy)", "db-2 (local copy)"};
    // The edits are refused and kept as copies, which the next pass sends; refused in their turn, they stay.
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        const std::size_t pushes = calls("POST", "/api/v1/sync/push");
        auto r = sync_blocking(bob.vault);
        ASSERT_TRUE(r) << r.error().chain();
        // Pass 1 sends the two edits and turns them into two copies. Pass 2 sends the copies,
        // which are refused and dropped from the pending list but kept as items. Pass 3 has
        // nothing left to send, so no push request is made.
        EXPECT_EQ(r->pushed, 0u);
        EXPECT_EQ(r->local_copies, pass == 1 ? 2u : 0u);
        EXPECT_EQ(local_copies_notice(*r), pass == 1 ? std::optional<std::string>("Kept 2 local copies after sync conflicts")
                                                     : std::nullopt);
        EXPECT_EQ(calls("POST", "/api/v1/sync/push") - pushes, pass < 3 ? 1u : 0u)
            << "the edits, then their copies; nothing is left to send after";
        EXPECT_EQ(bob.labels(), copies);
        EXPECT_EQ(bob.vault.with_state([](const VaultState& st) { return st.unlocked->body.pending.size(); }),
                  pass == 1 ? 2u : 0u);
    }
    // The service still holds only the first db-1, so neither the edits nor the copies got
    // through.
    EXPECT_EQ(service.item_count(shared_vault.text()), 1u);
    // The copies are bob's to keep: the vault file holds them after a restart.
    bob.vault.lock();
    // Locking and unlocking makes the vault load its items from the file again, so the copies are
    // shown to be stored and not just held in memory.
    ASSERT_TRUE(bob.vault.unlock_blocking(kPassword));
    EXPECT_EQ(bob.labels(), copies);
}

// A copy goes out with the pass after the one that made it; refused then, it
// is still known for a copy and not copied again.
TEST_F(Organisation, ACopyRefusedInALaterPassIsNotCopiedAgain) {
    join(bob, OrgRole::Member, true);
    Host h;
    h.label = "db-2";
    ASSERT_TRUE(bob.vault.save_item_blocking(std::nullopt, shared_vault, h));
    ASSERT_TRUE(set_member_role_blocking(alice.vault, org, bob.id(), OrgRole::ReadOnly));
    const auto unsent = [&] {
        return bob.vault.with_state([](const VaultState& st) { return st.unlocked->body.pending.size(); });
    };
    auto first = sync_blocking(bob.vault);
    ASSERT_TRUE(first) << first.error().chain();
    EXPECT_EQ(first->local_copies, 1u);
    // After the first pass the copy itself is pending. The second pass sends it, is refused, and
    // clears the pending entry without making a copy of the copy.
    EXPECT_EQ(unsent(), 1u) << "the copy";
    auto r = sync_blocking(bob.vault);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->local_copies, 0u);
    EXPECT_EQ(unsent(), 0u);
    EXPECT_EQ(bob.labels(), (std::vector<std::string>{"db-1", "db-2 (local copy)"}));
}

// Follows a policy from creation to deletion and issues certificates under it in between. The same
// save function creates or updates, depending on whether the policy carries an id.
TEST_F(Organisation, PoliciesAndCertificates) {
    join(bob, OrgRole::Member, true);
    api::AccessPolicy p;
    p.org_id = org;
    p.name = "deploy";
    p.roles = {OrgRole::Member};
    p.principals = {"deploy"};
    p.host_patterns = {"web-*"};
    p.max_ttl_secs = 3600;
    auto saved = save_policy_blocking(alice.vault, p);
    ASSERT_TRUE(saved) << saved.error().chain();
    // The policy was sent without an id, so it went out as a POST and came back with the id the
    // later update and deletion need.
    EXPECT_FALSE(api::is_nil(saved->id));
    EXPECT_EQ(calls("POST", "/api/v1/orgs/" + org.text() + "/policies"), 1u);
    auto ca = fetch_org_ca_key_blocking(bob.vault, org);
    ASSERT_TRUE(ca) << ca.error().chain();
    // rfind with position 0 can match only at the start of the text, so a result of 0 means that
    // the key begins with this type name.
    EXPECT_EQ(ca->rfind("ssh-ed25519 ", 0), 0u);

    TempDir keys;
    platform::ProcessSpec gen;
    // The empty argument after -N sets no passphrase, which keeps ssh-keygen from waiting for
    // input. The program must be installed where the test runs, and the time limit ends it if it
    // hangs.
    gen.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (keys.path() / "id").string()};
    ASSERT_TRUE(platform::run_process(gen, {}, std::chrono::seconds(20))->status.success());
    const std::string pub = test::slurp(keys.path() / "id.pub");
    auto cert = issue_certificate_blocking(bob.vault, org, pub, "deploy", "web-1");
    ASSERT_TRUE(cert) << cert.error().chain();
    EXPECT_EQ(cert->certificate.rfind("ssh-ed25519-cert-v01@openssh.com ", 0), 0u);
    EXPECT_EQ(cert->principals, std::vector<std::string>{"deploy"});
    // No lifetime was asked for, and the request says so with an explicit null instead of leaving
    // the field out.
    EXPECT_NE(service.requests().back().body.find(R"("ttl_secs":null)"), std::string::npos);
    // The policy lists only the principal "deploy". The host web-1 fits its pattern "web-*", so it
    // is the principal "root" that is refused.
    EXPECT_EQ(issue_certificate_blocking(bob.vault, org, pub, "root", "web-1").error().message(),
              "No access policy allows this certificate.");

    // The policy now has its id, so saving it again updates it with a PUT and does not add a
    // second one.
    saved->max_ttl_secs = 60;
    ASSERT_TRUE(save_policy_blocking(alice.vault, *saved));
    EXPECT_EQ(service.requests().back().method, "PUT");
    ASSERT_TRUE(delete_policy_blocking(alice.vault, saved->id));
    auto admin = load_org_admin_blocking(alice.vault, org);
    ASSERT_TRUE(admin);
    EXPECT_TRUE(admin->policies.empty());
}

TEST_F(Organisation, TheStoredListServesWhileTheServiceIsUnreachable) {
    auto listed = list_orgs_blocking(alice.vault);
    ASSERT_TRUE(listed) << listed.error().chain();
    ASSERT_EQ(listed->size(), 1u);
    service.fail_next("GET", "/api/v1/orgs", 500, R"({"error":"internal","message":"down for maintenance"})");
    // An error status is still an answer from the service, so its message is shown and the stored
    // list is not used in its place.
    EXPECT_EQ(list_orgs_blocking(alice.vault).error().message(), "down for maintenance");
    service.server().stop();
    // With the server stopped no connection is possible, and the list kept from the earlier
    // successful call is returned without an error.
    listed = list_orgs_blocking(alice.vault);
    ASSERT_TRUE(listed) << listed.error().chain();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->at(0).name, "Acme");
}

// An expired session whose renewal cannot reach the service is as
// unreachable as a failed first call.
TEST_F(Organisation, AStoredListAlsoWhenTheRenewalCannotConnect) {
    ASSERT_TRUE(list_orgs_blocking(alice.vault));
    // The hook runs while the first list request is being answered. Expiring the session makes
    // that request fail for lack of a valid login, and the changed address sends the renewal to a
    // local port where nothing is expected to listen.
    service.before_answer("GET", "/api/v1/orgs", [&] {
        service.expire_sessions();
        (void)alice.vault.write_back([](VaultState& st) -> Status {
            st.header->server_url = "https://127.0.0.1:1";
            return {};
        });
    });
    auto listed = list_orgs_blocking(alice.vault);
    ASSERT_TRUE(listed) << listed.error().chain();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->at(0).name, "Acme");
}

// Storing the list and notifying watchers are separate decisions: the file is written on each
// successful fetch, but watchers are told only when the content differs from what was held.
TEST_F(Organisation, TheListIsRewrittenAlwaysAndWakesTheViewsOnlyWhenItChanged) {
    ChangeWatcher watcher = alice.vault.subscribe_changes();
    const std::string before = test::slurp(alice.dir.path() / "vault.json");
    ASSERT_TRUE(list_orgs_blocking(alice.vault));
    // Compares the whole file, so it relies on a rewrite producing different bytes even when the
    // list inside is the same.
    EXPECT_NE(test::slurp(alice.dir.path() / "vault.json"), before) << "an unchanged list is written all the same";
    EXPECT_FALSE(watcher.has_changed());
    // Another member changes only the member count.
    join(bob, OrgRole::Member, false);
    (void)watcher.borrow_and_update();
    auto listed = list_orgs_blocking(alice.vault);
    ASSERT_TRUE(listed);
    // Bob counts although he has only accepted and is not confirmed. A different count is enough
    // to make the list a changed one.
    EXPECT_EQ(listed->at(0).member_count, 2u);
    EXPECT_TRUE(watcher.has_changed());
}

TEST_F(Organisation, OnlyAFailedConnectionServesTheStoredList) {
    ASSERT_TRUE(list_orgs_blocking(alice.vault));
    // A reply that breaks off is an answer gone wrong, not an unreachable service.
    service.server().on_stream("GET", "/api/v1/orgs", [](const kelmo::test::ServerRequest&, kelmo::test::ResponseWriter& w) {
        w.start(200, {});
        w.write(R"([{"id":)");
    });
    auto broken = list_orgs_blocking(alice.vault);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "request or response body error for url (" + service.url() + "/api/v1/orgs)");
    // A service that does not answer in time counts as unreachable, as a failed connection does.
    service.hang("GET", "/api/v1/orgs");
    // Calls the request directly instead of through list_orgs_blocking, because a deadline can be
    // passed here. It keeps the wait on the hanging service to 300 milliseconds.
    auto offline = with_session_refresh(
        alice.vault, [](const api::ApiClient& c) { return api::get_orgs(c); },
        std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    ASSERT_FALSE(offline);
    // This is the test that sorts failures: one that passes as a transport failure lets the stored
    // list be used, and others are reported.
    EXPECT_TRUE(net::is_transport_failure(offline.error()));
}

TEST_F(Organisation, TheStateMergeIsWrittenAlsoWhenNothingChangedAndRefusesAnotherAccount) {
    const auto file = alice.dir.path() / "vault.json";
    const std::string before = test::slurp(file);
    auto merged = apply_sync_state_blocking(alice.vault);
    ASSERT_TRUE(merged) << merged.error().chain();
    // The result tells whether the merge changed anything, not whether it was written; the file is
    // rewritten although the answer is false.
    EXPECT_FALSE(*merged);
    EXPECT_NE(test::slurp(file), before);

    // A session of another account: refused before anything changes.
    const std::string written = test::slurp(file);
    // The reply is well formed but names bob as the account, with every list empty. Had it been
    // merged, alice's organisations and vaults would be gone, so the checks below look at the
    // file, the vault and the item.
    const std::string other = R"({"account":{"user_id":")" + bob.id().text() +
                              R"(","email":"bob@example.com","name":"Bob","totp_enabled":false},)"
                              R"("orgs":[],"vaults":[],"grants":[],"users":[]})";
    // Despite its name, fail_next hands out whatever status and body it is given; here the one
    // prepared reply is a success with false content.
    service.fail_next("GET", "/sync/state", 200, other);
    auto refused = apply_sync_state_blocking(alice.vault);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the server session belongs to a different account");
    EXPECT_EQ(test::slurp(file), written);
    EXPECT_TRUE(alice.vault_named("Shared"));
    EXPECT_EQ(alice.labels(), std::vector<std::string>{"db-1"});
}

TEST_F(Organisation, GrantsFromChangedOrUnprovenKeysAreNotTaken) {
    join(bob, OrgRole::Member, true);  // Bob pinned Alice when he opened her grant
    // Carol is brought in step by step and not through join, because join would sync. She must not
    // have opened a grant yet, so that she has no pin for alice.
    auto invite = invite_member_blocking(alice.vault, org, carol.email, OrgRole::Member);
    ASSERT_TRUE(invite);
    ASSERT_TRUE(accept_invite_blocking(carol.vault, invite->token));
    ASSERT_TRUE(confirm_member_blocking(alice.vault, org, carol.id(), carol.fingerprint()));
    auto ops = create_org_vault_blocking(alice.vault, org, "Ops");
    ASSERT_TRUE(ops) << ops.error().chain();
    // Read before the keys are swapped, both for the expected log line and to show later that the
    // pin was not replaced. at() throws if bob had no pin for alice.
    const std::string bob_pin = bob.vault.with_state([&](const VaultState& st) {
        return st.unlocked->body.pinned_keys.at(alice.id());
    });
    // From now on the service hands out Carol's keys as Alice's.
    service.swap_public_keys("alice@example.com", "carol@example.com");

    ::testing::internal::CaptureStderr();
    // The sync itself succeeds. A grant from someone whose keys no longer match the pin is skipped
    // with a line on stderr, and the rest of the pass goes on.
    bob.sync();
    const std::string bob_log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(bob_log.find("kelmo-vault: ignoring key grant for vault " + ops->id.text() + ": alice@example.com's keys changed (pinned " +
                           bob_pin + ", now " + carol.fingerprint() + ")\n"),
              std::string::npos)
        << bob_log;
    EXPECT_FALSE(bob.vault_named("Ops"));
    // The new fingerprint is not adopted, so the same grant would be turned down by later passes
    // as well.
    EXPECT_EQ(bob.vault.with_state([&](const VaultState& st) { return st.unlocked->body.pinned_keys.at(alice.id()); }),
              bob_pin);

    // Carol never pinned Alice: the grants are opened, and their signatures do not hold.
    ::testing::internal::CaptureStderr();
    carol.sync();
    const std::string carol_log = ::testing::internal::GetCapturedStderr();
    // Without a pin there is nothing to compare, so the grant gets as far as its signature. That
    // was made with alice's real keys and is checked against carol's, so both halves fail.
    EXPECT_NE(carol_log.find("kelmo-vault: rejecting key grant for vault " + shared_vault.text() +
                             ": key grant signature is invalid: invalid signature (ed25519 ok: false, ml-dsa-65 ok: false)\n"),
              std::string::npos)
        << carol_log;
    EXPECT_FALSE(carol.vault_named("Shared"));
    // A pin is set only by a grant that proves genuine; otherwise this first contact would have
    // tied alice's name to the wrong keys.
    EXPECT_FALSE(carol.vault.with_state([&](const VaultState& st) { return st.unlocked->body.pinned_keys.count(alice.id()); }));
}

TEST_F(Organisation, AFailedBackgroundRefreshIsLoggedAndTheOperationSucceeds) {
    ChangeWatcher watcher = alice.vault.subscribe_changes();
    // Hits the sync that follows the creation. The vault already exists on the service by then, so
    // reporting a failure would be misleading.
    service.fail_next("GET", "/sync/state", 500, R"({"error":"internal","message":"sync is down"})");
    ::testing::internal::CaptureStderr();
    auto made = create_org_vault_blocking(alice.vault, org, "Ops");
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made) << made.error().chain();
    EXPECT_NE(log.find("kelmo-vault: background refresh failed: sync is down\n"), std::string::npos) << log;
    // Watchers are notified although the refresh failed, because the new vault is already part of
    // the local state.
    EXPECT_TRUE(watcher.has_changed());
}

// An account without a server can still be opened by the same screens: reading operations return
// empty data, while those that would change something or fetch a key fail with one fixed message.
TEST(LocalAccount, OrganisationsNeedAServer) {
    TempDir dir;
    Vault v = *Vault::open(dir.path());
    ASSERT_TRUE(v.create_local_account_blocking("A", "a@example.com", kPassword));
    EXPECT_EQ(create_org_blocking(v, "Acme").error().message(), kOrgsNeedServer);
    EXPECT_TRUE(list_orgs_blocking(v)->empty());
    auto admin = load_org_admin_blocking(v, Uuid::random());
    ASSERT_TRUE(admin);
    EXPECT_TRUE(admin->members.empty());
    const std::string before = test::slurp(dir.path() / "vault.json");
    auto synced = sync_blocking(v);
    // A sync succeeds with nothing to do. It leaves the file untouched and records no time of last
    // sync, unlike a pass for a registered account.
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->pushed, 0u);
    EXPECT_EQ(synced->pulled, 0u);
    EXPECT_EQ(test::slurp(dir.path() / "vault.json"), before) << "a local account's pass writes nothing";
    EXPECT_FALSE(v.with_state([](const VaultState& st) { return st.unlocked->body.last_sync.has_value(); }));
    // Each organisation operation fails before any call.
    EXPECT_EQ(invite_member_blocking(v, Uuid::random(), "b@example.com", OrgRole::Member).error().message(), kOrgsNeedServer);
    EXPECT_EQ(accept_invite_blocking(v, "token").error().message(), kOrgsNeedServer);
    EXPECT_EQ(save_policy_blocking(v, {}).error().message(), kOrgsNeedServer);
    EXPECT_EQ(delete_policy_blocking(v, Uuid::random()).error().message(), kOrgsNeedServer);
    EXPECT_EQ(fetch_org_ca_key_blocking(v, Uuid::random()).error().message(), kOrgsNeedServer);
    EXPECT_EQ(issue_certificate_blocking(v, Uuid::random(), "k", "p", "h").error().message(), kOrgsNeedServer);
}

}  // namespace
}  // namespace kelmo::vault

namespace kelmo::vault {
namespace {

// The service's current view of an account, as it answers GET /sync/state.
nlohmann::ordered_json state_of(const Vault& v) {
    // Goes through the session refresh as the real operations do. The raw JSON is returned so that
    // tests can alter single fields and serve it again. On failure the test is marked as failed
    // and a null value comes back.
    auto s = with_session_refresh(
        v, [](const api::ApiClient& c) { return api::read_json_reply<nlohmann::ordered_json>(c, "GET", "/sync/state"); });
    EXPECT_TRUE(s) << s.error().chain();
    return s ? *s : nlohmann::ordered_json{};
}

std::vector<nlohmann::json> bodies_of(const kelmo::test::VaultService& service, const std::string& method,
                                      const std::string& path) {
    // Bodies come in the order the requests arrived, including requests answered with a prepared
    // refusal. They are parsed into plain json, whose comparison does not depend on the order of
    // keys. A matching request without a JSON body would make parse throw.
    std::vector<nlohmann::json> out;
    for (const auto& r : service.requests())
        if (r.method == method && r.path == path) out.push_back(nlohmann::json::parse(r.body));
    return out;
}

// A merge keeps a held key without opening its grant again, and takes a new
// vault name while keeping the stored item count.
TEST_F(Organisation, TheMergeKeepsHeldKeysAndStoredCounts) {
    // Starts from a real reply, so that everything apart from the altered name, count and wrapped
    // keys is exactly what the merge would accept.
    auto state = state_of(alice.vault);
    for (auto& v : state["vaults"])
        if (v["id"] == shared_vault.text()) {
            v["name"] = "Renamed";
            v["item_count"] = 99;
        }
    ASSERT_FALSE(state["grants"].empty());
    for (auto& g : state["grants"]) g["wrapped_key"] = "AAAA";  // would not open
    // Read before the merge. The fallback of 12345 is returned if the shared vault is not in the
    // list, and it stands apart from any count this test sets up.
    const std::uint32_t stored_count = alice.vault.with_state([&](const VaultState& st) {
        for (const auto& v : st.unlocked->body.vaults)
            if (v.id == shared_vault) return v.item_count;
        return 12345u;
    });
    // The altered state is queued only now, after the genuine one was fetched, so it is the merge
    // that receives it.
    service.fail_next("GET", "/sync/state", 200, state.dump());
    ::testing::internal::CaptureStderr();
    auto merged = apply_sync_state_blocking(alice.vault);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(merged) << merged.error().chain();
    EXPECT_TRUE(*merged);
    // An attempt to open one of the spoiled grants would have been logged. The silence shows that
    // a key already held is not opened again.
    EXPECT_EQ(log.find("rejecting key grant"), std::string::npos) << log;
    alice.vault.with_state([&](const VaultState& st) {
        for (const auto& v : st.unlocked->body.vaults)
            if (v.id == shared_vault) {
                EXPECT_EQ(v.name, "Renamed");
                EXPECT_EQ(v.item_count, stored_count);
            }
        EXPECT_TRUE(st.unlocked->body.vault_key(shared_vault, 1));
    });
}

// A new vault is granted to confirmed members only: one who merely accepted
// gets neither a pin nor a grant; with nobody confirmed the grants are empty
// and the key is kept here all the same. A 401 "unauthorized" repeats the
// very same request once.
TEST_F(Organisation, NewVaultGrantsGoToConfirmedMembersOnly) {
    join(bob, OrgRole::Member, false);
    auto ops = create_org_vault_blocking(alice.vault, org, "Ops");
    ASSERT_TRUE(ops) << ops.error().chain();
    const std::string path = "/api/v1/orgs/" + org.text() + "/vaults";
    auto sent = bodies_of(service, "POST", path);
    ASSERT_EQ(sent.size(), 1u);
    // The one grant is alice's own. She needs it to fetch the key on another device, and bob gets
    // his when he is confirmed.
    ASSERT_EQ(sent[0]["vault"]["grants"].size(), 1u);
    EXPECT_EQ(sent[0]["vault"]["grants"][0]["user_id"], alice.id().text());
    EXPECT_FALSE(alice.vault.with_state([&](const VaultState& st) { return st.unlocked->body.pinned_keys.count(bob.id()); }));

    // The members as a service would list them with nobody confirmed.
    auto members = with_session_refresh(alice.vault, [&](const api::ApiClient& c) {
        return api::read_json_reply<nlohmann::ordered_json>(c, "GET", "/orgs/" + org.text() + "/members");
    });
    ASSERT_TRUE(members);
    // Alice's own entry is changed too, so not even the creator counts as confirmed and the list
    // of grants comes out empty.
    for (auto& m : *members) m["member"]["status"] = "accepted";
    service.fail_next("GET", "/api/v1/orgs/" + org.text() + "/members", 200, members->dump());
    service.fail_next("POST", path, 401, R"({"error":"unauthorized","message":"expired"})");
    auto lonely = create_org_vault_blocking(alice.vault, org, "Lonely");
    ASSERT_TRUE(lonely) << lonely.error().chain();
    sent = bodies_of(service, "POST", path);
    // The first body belongs to "Ops", the second to the "Lonely" request refused with 401, and
    // the third to its repeat. Equal bodies mean that no second vault id or key was made for the
    // repeat.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[1]["vault"]["grants"].empty());
    EXPECT_EQ(sent[1], sent[2]) << "the repeat after the session renewal is the same request";
    // With no grant on the service, the copy kept in alice's own vault is what holds this key.
    EXPECT_TRUE(alice.vault.with_state([&](const VaultState& st) { return st.unlocked->body.vault_key(lonely->id, 1); }));
}

// The admin data: a member whose keys cannot be read shows "invalid keys"; a
// refused invitation, policy or audit list is empty and the load goes on.
// Inviting and revoking leave vault.json alone and wake the views.
TEST_F(Organisation, AdminDataAndInvitations) {
    const auto file = alice.dir.path() / "vault.json";
    const std::string before = test::slurp(file);
    ChangeWatcher watcher = alice.vault.subscribe_changes();
    auto invite = invite_member_blocking(alice.vault, org, "dave@example.com", OrgRole::Member);
    ASSERT_TRUE(invite) << invite.error().chain();
    EXPECT_TRUE(watcher.has_changed());
    EXPECT_EQ(test::slurp(file), before);
    auto admin = load_org_admin_blocking(alice.vault, org);
    ASSERT_TRUE(admin);
    ASSERT_EQ(admin->invites.size(), 1u);

    auto members = with_session_refresh(alice.vault, [&](const api::ApiClient& c) {
        return api::read_json_reply<nlohmann::ordered_json>(c, "GET", "/orgs/" + org.text() + "/members");
    });
    ASSERT_TRUE(members);
    (*members)[0]["public_keys"]["kem_mlkem768"] = "AAAA";
    service.fail_next("GET", "/api/v1/orgs/" + org.text() + "/members", 200, members->dump());
    admin = load_org_admin_blocking(alice.vault, org);
    ASSERT_TRUE(admin) << admin.error().chain();
    // Dave was only invited, so alice is the one member. Her unreadable key is shown as text in
    // place of the fingerprint, and the load does not fail because of it.
    ASSERT_EQ(admin->members.size(), 1u);
    EXPECT_EQ(admin->members[0].key_fingerprint, "invalid keys");
    // The three lists the service refuses are empty, without an error, and the members are still there.
    for (const char* list : {"/invites", "/policies", "/audit"})
        service.fail_next("GET", "/api/v1/orgs/" + org.text() + list, 403, R"({"error":"forbidden","message":"not for you"})");
    auto refused = load_org_admin_blocking(alice.vault, org);
    // The loads differ in what they can do without: the three side lists may be refused, but the
    // member list is required, as the check further down shows.
    ASSERT_TRUE(refused) << refused.error().chain();
    EXPECT_EQ(refused->members.size(), 1u);
    EXPECT_TRUE(refused->invites.empty());
    EXPECT_TRUE(refused->policies.empty());
    EXPECT_TRUE(refused->audit_events.empty());
    // A refused member list fails the load with the service's message.
    service.fail_next("GET", "/api/v1/orgs/" + org.text() + "/members", 403, R"({"error":"forbidden","message":"not for you"})");
    EXPECT_EQ(load_org_admin_blocking(alice.vault, org).error().message(), "not for you");

    (void)watcher.borrow_and_update();
    ASSERT_TRUE(revoke_invite_blocking(alice.vault, invite->id));
    EXPECT_TRUE(watcher.has_changed());
    EXPECT_EQ(test::slurp(file), before);
    // The load asks the service afresh, so the empty list confirms that the invitation was
    // withdrawn there and not just hidden here.
    EXPECT_TRUE(load_org_admin_blocking(alice.vault, org)->invites.empty());
}

// No role is checked before asking: a member's load asks for every list, and
// those the service keeps for managers come back empty. The organisation gate
// is asked before each fetch: once the account is gone, nothing more is asked.
TEST_F(Organisation, AMemberAsksForEveryListAndTheGateGoesBeforeEachFetch) {
    join(bob, OrgRole::Member, true);
    api::AccessPolicy p;
    p.org_id = org;
    p.name = "deploy";
    ASSERT_TRUE(save_policy_blocking(alice.vault, p));
    const std::string base = "/api/v1/orgs/" + org.text();
    auto seen = load_org_admin_blocking(bob.vault, org);
    ASSERT_TRUE(seen) << seen.error().chain();
    // Members and policies are open to an ordinary member. The audit list is not, and it comes
    // back empty instead of making the load fail.
    EXPECT_EQ(seen->members.size(), 2u);
    EXPECT_EQ(seen->policies.size(), 1u);
    EXPECT_TRUE(seen->invites.empty());
    EXPECT_TRUE(seen->audit_events.empty());
    for (const char* list : {"/invites", "/policies", "/audit"}) EXPECT_EQ(calls("GET", base + list), 1u) << list;

    // Signs bob out while the member list is on its way. That answer is still used, but the check
    // made before the next fetch then finds no account.
    service.before_answer("GET", base + "/members", [&] { ASSERT_TRUE(bob.vault.sign_out_blocking()); });
    auto gone = load_org_admin_blocking(bob.vault, org);
    ASSERT_TRUE(gone) << gone.error().chain();
    EXPECT_EQ(gone->members.size(), 2u) << "the answer already on its way";
    EXPECT_TRUE(gone->policies.empty());
    // The counts stay at 1 from the first load, so the second load sent no request for these three
    // lists.
    for (const char* list : {"/invites", "/policies", "/audit"}) EXPECT_EQ(calls("GET", base + list), 1u) << list;
}

// A vault of the organisation whose current key is not held stops the
// confirmation before anything is sent; an organisation without vaults here
// confirms with no grants.
TEST_F(Organisation, ConfirmationNeedsEveryVaultKey) {
    join(bob, OrgRole::Member, false);
    join(carol, OrgRole::Member, false);
    const std::string confirm_bob = "/api/v1/orgs/" + org.text() + "/members/" + bob.id().text() + "/confirm";
    // The genuine state is kept aside, because both altered replies below are derived from it.
    auto state = state_of(alice.vault);
    auto without_grants = state;
    without_grants["grants"] = nlohmann::ordered_json::array();
    // Drops the key from memory only. The sync that starts the confirmation would fetch it again,
    // so the reply queued next leaves out the grants as well.
    alice.vault.with_state([&](VaultState& st) {
        std::erase_if(st.unlocked->body.vault_keys, [&](const StoredKey& k) { return k.vault_id == shared_vault; });
    });
    service.fail_next("GET", "/sync/state", 200, without_grants.dump());
    EXPECT_EQ(confirm_member_blocking(alice.vault, org, bob.id(), bob.fingerprint()).error().message(),
              "missing the key of vault " + shared_vault.text() + "; sync and retry");
    // The confirmation must not go out without the missing key, or bob would be confirmed but
    // unable to read that vault.
    EXPECT_TRUE(bodies_of(service, "POST", confirm_bob).empty());

    auto without_shared = without_grants;
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    // Leaves out the shared vault and keeps the others, such as alice's personal one, which must
    // not lead to a grant for carol.
    for (const auto& v : state["vaults"])
        if (v["id"] != shared_vault.text()) kept.push_back(v);
    without_shared["vaults"] = kept;
    service.fail_next("GET", "/sync/state", 200, without_shared.dump());
    ASSERT_TRUE(confirm_member_blocking(alice.vault, org, carol.id(), carol.fingerprint()));
    auto sent = bodies_of(service, "POST", "/api/v1/orgs/" + org.text() + "/members/" + carol.id().text() + "/confirm");
    ASSERT_EQ(sent.size(), 1u);
    // An empty list of grants is sent in full and the confirmation goes ahead: having no vaults is
    // different from missing the key of one.
    EXPECT_EQ(sent[0], nlohmann::json::parse(R"({"grants":[]})"));
}

// Removing a member who never held keys rotates nothing but still writes
// vault.json and runs the second pass; a failed first pass sends nothing.
TEST_F(Organisation, RemovalWithoutRotationAndAFailedFirstPass) {
    join(bob, OrgRole::Member, false);
    join(carol, OrgRole::Member, false);
    const auto file = alice.dir.path() / "vault.json";
    const std::string before = test::slurp(file);
    // The baseline for counting passes. The removal reads the state once before it acts and once
    // after, hence the two extra requests expected below.
    const std::size_t states = calls("GET", "/api/v1/sync/state");
    ASSERT_TRUE(remove_member_blocking(alice.vault, org, bob.id()));
    const std::string path = "/api/v1/orgs/" + org.text() + "/members/" + bob.id().text() + "/remove";
    auto sent = bodies_of(service, "POST", path);
    ASSERT_EQ(sent.size(), 1u);
    // Bob held no key, so the request lists no rotations, but it is the same request that removes
    // him.
    EXPECT_EQ(sent[0], nlohmann::json::parse(R"({"rotations":[]})"));
    EXPECT_EQ(calls("GET", "/api/v1/sync/state"), states + 2);
    EXPECT_NE(test::slurp(file), before);

    service.fail_next("GET", "/sync/state", 503, R"({"error":"unavailable","message":"later"})");
    EXPECT_EQ(remove_member_blocking(alice.vault, org, carol.id()).error().message(), "later");
    // The removal builds on the state of its first pass. When that cannot be fetched, the error is
    // returned and carol stays a member.
    EXPECT_EQ(calls("POST", "/api/v1/orgs/" + org.text() + "/members/" + carol.id().text() + "/remove"), 0u);
}

// Deleting a policy wakes the views only once the service agreed, in either form of its answer.
TEST_F(Organisation, APolicyDeletionWakesTheViewsOnlyOnSuccess) {
    api::AccessPolicy p;
    p.org_id = org;
    p.name = "deploy";
    auto saved = save_policy_blocking(alice.vault, p);
    ASSERT_TRUE(saved) << saved.error().chain();
    // Subscribed after the save, so that the notification from creating the policy is not mistaken
    // for one from deleting it.
    ChangeWatcher watcher = alice.vault.subscribe_changes();
    service.fail_next("DELETE", "/api/v1/policies/" + saved->id.text(), 403, R"({"error":"forbidden","message":"not yours"})");
    EXPECT_EQ(delete_policy_blocking(alice.vault, saved->id).error().message(), "not yours");
    EXPECT_FALSE(watcher.has_changed());
    ASSERT_TRUE(delete_policy_blocking(alice.vault, saved->id));
    EXPECT_TRUE(watcher.has_changed());
    // A service that acknowledges with {"ok":true} instead of the policy's id has deleted it all the same.
    (void)watcher.borrow_and_update();
    service.fail_next("DELETE", "/api/v1/policies/" + saved->id.text(), 200, R"({"ok":true})");
    // The policy is already gone from the service, so the success comes entirely from the prepared
    // reply. What counts is that the other form of the answer is accepted and wakes the watcher.
    ASSERT_TRUE(delete_policy_blocking(alice.vault, saved->id));
    EXPECT_TRUE(watcher.has_changed());
}

}  // namespace
}  // namespace kelmo::vault
