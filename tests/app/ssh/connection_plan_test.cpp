// The connection plan over hand-made vault items: hop order, credentials,
// the resolver's errors and the copied command line.
#include <gtest/gtest.h>

#include "app/ssh/terminal/connection_plan.h"

namespace kelmo::app::test {
namespace {

using vault::Uuid;

// A small vault for one test. Items land in vault_id unless add is given another vault, and vaults
// stays empty until a test fills it, so no item has a known owning organisation by default.
struct Items {
    VaultItems list;
    std::vector<vault::VaultInfo> vaults;
    Uuid vault_id = Uuid::random();

    // Stores the item under a fresh random id and returns that id, which is how the tests link
    // hosts, keys and groups.
    Uuid add(vault::VaultItem item, std::optional<Uuid> in_vault = std::nullopt) {
        const Uuid id = Uuid::random();
        vault::LocalItem stored;
        stored.vault_id = in_vault.value_or(vault_id);
        // The kind must be read before the next line moves the item away.
        stored.kind = vault::item_kind(item);
        stored.item = std::move(item);
        list.emplace_back(id, std::move(stored));
        return id;
    }
    // Gives the stored host itself, so writing through it changes what the next plan sees. An
    // unknown id throws, and so does an id of another kind of item, through std::get. The tests
    // look the host up again after a later add instead of keeping the reference.
    vault::Host& host(const Uuid& id) {
        for (auto& [i, s] : list)
            if (i == id) return std::get<vault::Host>(s.item);
        throw std::runtime_error("no host");
    }
    // Collects the specs anew on each call, so edits made through host() since the last call are
    // taken in.
    Result<ConnectionPlan> plan(const Uuid& id, ResolveOptions options = {}) {
        return resolve_host_chain(collect_host_specs(list, vaults), id, options);
    }
    // A plan that resolves gives "(resolved)", so an unexpected success shows up as a plain text
    // mismatch instead of a read of an error that isn't there.
    std::string error(const Uuid& id) {
        auto p = plan(id);
        return p ? std::string("(resolved)") : p.error().chain();
    }
};

// The default user keeps the missing user name error out of tests that are about something else.
vault::Host host(std::string label, std::string address, std::string user = "ops") {
    vault::Host h;
    h.label = std::move(label);
    h.address = std::move(address);
    h.username = std::move(user);
    return h;
}

TEST(ConnectionPlan, ChainErrors) {
    Items it;
    const Uuid a = it.add(host("a", "10.0.0.1"));
    const Uuid b = it.add(host("b", "10.0.0.2"));
    it.host(a).jump_host = b;
    it.host(b).jump_host = a;
    // The loop is a to b and back to a, found when a is asked for.
    EXPECT_EQ(it.error(a), "jump host chain loops back on itself");
    it.host(b).jump_host.reset();
    // A host that names itself gets its own message, with its label, not the one for longer loops.
    it.host(b).jump_host = b;
    EXPECT_EQ(it.error(b), "b jumps through itself");
    it.host(b).jump_host = Uuid::random();  // deleted
    // Asked from a, whose own jump host b exists: the missing host is one hop further on, and
    // still fails the whole chain.
    EXPECT_EQ(it.error(a), "host no longer exists in the vault");

    const Uuid blank = it.add(host("   ", ""));
    // The message starts with a space because a label of blanks adds nothing in front of it.
    EXPECT_EQ(it.error(blank), " has no address");
    const Uuid nouser = it.add(host("n", "h", "  "));
    // A user name of blanks counts as none.
    EXPECT_EQ(it.error(nouser), "n has no username");

    // Eight jump hosts resolve; a ninth is one too many.
    std::vector<Uuid> chain{it.add(host("t", "t"))};
    for (int i = 1; i <= 9; ++i) {
        chain.push_back(it.add(host("j" + std::to_string(i), "j")));
        // Each round hangs the new host behind the last one: after i = 2 the chain is t, j1, j2.
        it.host(chain[i - 1]).jump_host = chain[i];
        if (i == 8) {
            auto ok = it.plan(chain[0]);
            ASSERT_TRUE(ok) << ok.error().chain();
            int depth = 0;
            // The count starts at the target's jump host, so the target itself is not one of the
            // eight.
            for (auto* h = ok->target.jump.get(); h; h = h->jump.get()) ++depth;
            EXPECT_EQ(depth, 8);
        }
    }
    EXPECT_EQ(it.error(chain[0]), "jump host chain is deeper than 8 hops");
}

TEST(ConnectionPlan, UsersCredentialsAndGroups) {
    Items it;
    vault::SshKey k1, k2;
    k1.private_key = "K1";
    k1.public_key = "ssh-ed25519 K1";
    k2.private_key = "K2";
    // Key 1 will be the identity's and key 2 the host's, so the order of credentials below shows
    // whose come first.
    const Uuid key1 = it.add(k1), key2 = it.add(k2);
    vault::Identity ident;
    ident.username = " deploy ";
    ident.password = "ipw";
    ident.key = key1;
    const Uuid idn = it.add(ident);
    vault::HostGroup parent, child;
    parent.username = " root ";
    const Uuid pg = it.add(parent);
    // The child group has no user name or jump host of its own, so whatever the host gets from its
    // groups has to come from the parent.
    child.parent = pg;
    const Uuid cg = it.add(child);

    const Uuid h = it.add(host("web", "  web.example  ", " admin "));
    auto& hh = it.host(h);
    hh.key = key2;
    hh.password = "hpw";
    hh.identity = idn;
    // Port 0 stands for no port and resolves to 22.
    hh.port = 0;
    auto p = it.plan(h, ResolveOptions{132, 40, std::nullopt});
    ASSERT_TRUE(p) << p.error().chain();
    EXPECT_EQ(p->target.username, "deploy");
    EXPECT_EQ(p->target.address, "web.example");
    EXPECT_EQ(p->target.port, 22);
    EXPECT_EQ(p->target.term, "xterm-256color");
    EXPECT_EQ(p->target.cols, 132);
    // Keys come before passwords, the identity's before the host's within each, and the agent is
    // last.
    ASSERT_EQ(p->target.credentials.size(), 5u);
    EXPECT_EQ(std::get<ssh::KeyCredential>(p->target.credentials[0]).private_key, "K1");
    EXPECT_EQ(std::get<ssh::KeyCredential>(p->target.credentials[1]).private_key, "K2");
    EXPECT_EQ(std::get<ssh::PasswordCredential>(p->target.credentials[2]).password, "ipw");
    EXPECT_EQ(std::get<ssh::PasswordCredential>(p->target.credentials[3]).password, "hpw");
    EXPECT_TRUE(std::holds_alternative<ssh::AgentCredential>(p->target.credentials[4]));

    // An identity without a user name leaves the host's; a group's is taken as stored.
    it.host(h).identity.reset();
    vault::Identity empty_user;
    const Uuid idn2 = it.add(empty_user);
    it.host(h).identity = idn2;
    // The host's own " admin " is used, trimmed.
    EXPECT_EQ(it.plan(h)->target.username, "admin");
    it.host(h).username = "";
    it.host(h).group = cg;
    // With no user name on the host or identity, the search climbs from the child group to its
    // parent.
    EXPECT_EQ(it.plan(h)->target.username, " root ");
    // Only the agent without keys and passwords.
    const Uuid bare = it.add(host("bare", "b"));
    EXPECT_EQ(it.plan(bare)->target.credentials.size(), 1u);

    // A group's jump host applies to its hosts; a blank snippet starts nothing.
    const Uuid jump = it.add(host("bastion", "bastion.example"));
    auto& g = std::get<vault::HostGroup>(std::find_if(it.list.begin(), it.list.end(), [&](auto& e) { return e.first == pg; })->second.item);
    g.jump_host = jump;
    vault::Snippet blank;
    blank.script = " \n ";
    // The right side of an assignment runs first, so the snippet is already in the list when
    // host() looks up its reference.
    it.host(h).startup_snippet = it.add(blank);
    auto pj = it.plan(h);
    ASSERT_TRUE(pj && pj->target.jump);
    EXPECT_EQ(pj->target.jump->address, "bastion.example");
    EXPECT_FALSE(pj->target.startup_snippet.has_value());
}

TEST(ConnectionPlan, OrganisationCertificates) {
    Items it;
    const Uuid org = Uuid::random(), fallback = Uuid::random();
    const Uuid org_vault = Uuid::random();
    // Only this vault has an organisation as its owner; the default owner of the other one names
    // none.
    it.vaults.push_back(vault::VaultInfo{org_vault, "team", vault::VaultOwner{org}});
    it.vaults.push_back(vault::VaultInfo{it.vault_id, "mine", vault::VaultOwner{}});
    vault::SshKey k;
    k.public_key = "ssh-ed25519 AAAA";
    const Uuid key = it.add(k);
    vault::Host target = host("t", " t.example ", "ana");
    target.use_org_certificate = true;
    target.key = key;
    const Uuid t = it.add(target, org_vault);
    vault::Host jump = host("j", "j.example", "jo");
    jump.use_org_certificate = true;
    jump.key = key;
    const Uuid j = it.add(jump);
    it.host(t).jump_host = j;

    auto p = it.plan(t, ResolveOptions{80, 24, fallback});
    ASSERT_TRUE(p) << p.error().chain();
    // One request per hop, the target at depth 0. Its vault gives the organisation, while the jump
    // host's vault has none and takes the fallback from the options.
    ASSERT_EQ(p->cert_requests.size(), 2u);
    EXPECT_EQ(p->cert_requests[0].depth, 0u);
    EXPECT_EQ(p->cert_requests[0].org_id, org);
    EXPECT_EQ(p->cert_requests[0].host, "t.example");
    EXPECT_EQ(p->cert_requests[0].principal, "ana");
    EXPECT_EQ(p->cert_requests[1].depth, 1u);
    EXPECT_EQ(p->cert_requests[1].org_id, fallback);
    // error() plans with default options, so there is no fallback and the jump host fails, though
    // the target still has its organisation.
    EXPECT_EQ(it.error(t), "org certificates need an organization");
    it.host(j).key.reset();
    // The jump host now lacks both key and organisation; the key is the one reported, so it is
    // checked first.
    EXPECT_EQ(it.error(t), "j uses an org certificate but has no key to sign");

    // The certificate goes to the first key of the hop at its depth.
    it.host(j).key = key;
    auto plan = it.plan(t, ResolveOptions{80, 24, fallback});
    attach_org_certificate(plan->target, 1, "CERT-1");
    EXPECT_EQ(std::get<ssh::KeyCredential>(plan->target.jump->credentials[0]).certificate, "CERT-1");
    // Both hops use the same vault key, so this shows that the certificate is tied to one hop's
    // credential and not to the key.
    EXPECT_FALSE(std::get<ssh::KeyCredential>(plan->target.credentials[0]).certificate.has_value());
}

TEST(ConnectionPlan, CommandLine) {
    Items it;
    const Uuid jump = it.add(host("j", "bastion", "jo"));
    const Uuid h = it.add(host("web", "web.example", " ana "));
    it.host(h).port = 2222;
    it.host(h).agent_forwarding = true;
    it.host(h).jump_host = jump;
    // A missing user name, an error for a plan, only drops the "user@" part here.
    const Uuid plain = it.add(host("p", "plain.example", ""));
    const Uuid odd = it.add(host("o", "o.example", "a b"));
    // ssh would read an address with a leading dash as an option.
    const Uuid dash = it.add(host("d", "-oProxyCommand=x", "ana"));
    const auto specs = collect_host_specs(it.list, it.vaults);
    const struct {
        Uuid id;
        std::string want;
    } cases[] = {
        {h, "ssh -p 2222 -A -J jo@bastion ana@web.example"},
        {plain, "ssh plain.example"},
        {odd, "ssh 'a b@o.example'"},
    };
    for (const auto& c : cases) {
        auto line = ssh_command_line(specs, c.id);
        // Two layers: the outer one is empty for an unknown host, the inner one for a known host
        // that gets no command line.
        ASSERT_TRUE(line && *line) << c.want;
        EXPECT_EQ(**line, c.want);
    }
    auto refused = ssh_command_line(specs, dash);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    EXPECT_FALSE(ssh_command_line(specs, Uuid::random()).has_value());
}

}  // namespace
}  // namespace kelmo::app::test
