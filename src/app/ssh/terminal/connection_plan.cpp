#include "app/ssh/terminal/connection_plan.h"

#include "core/shell_word.h"
#include "vault/org_ops.h"

#include <memory>
#include <set>

#include "core/whitespace.h"
#include "ssh/sftp/remote_command.h"

namespace kelmo::app {

namespace {

constexpr std::uint64_t kMaxDepth = 8;

bool has_non_space(const std::string& text) { return !core::trim_whitespace(text).empty(); }

template <class T>
const T* item_as(const HostSpecs& specs, const std::optional<vault::Uuid>& id) {
    if (!id) return nullptr;
    auto it = specs.items.find(*id);
    if (it == specs.items.end()) return nullptr;
    return std::get_if<T>(&it->second->item);
}

const vault::LocalItem* stored(const HostSpecs& specs, const vault::Uuid& id) {
    auto it = specs.items.find(id);
    return it == specs.items.end() ? nullptr : it->second;
}

// The host's own reference, else that of the first group which sets one.
template <class Pick>
std::optional<vault::Uuid> inherited(const std::vector<const vault::HostGroup*>& groups,
                                     const std::optional<vault::Uuid>& own, Pick pick) {
    if (own) return own;
    for (const auto* g : groups)
        if (auto id = pick(*g)) return id;
    return std::nullopt;
}

struct Resolver {
    const HostSpecs& specs;
    const ResolveOptions& options;
    std::set<vault::Uuid> on_chain;
    std::vector<OrgCertRequest> requests;

    Result<ssh::HostSpec> hop(const vault::Uuid& id, std::uint64_t depth) {
        if (!on_chain.insert(id).second) return make_error("jump host chain loops back on itself");
        if (depth > kMaxDepth) return make_error("jump host chain is deeper than 8 hops");
        const vault::LocalItem* item = stored(specs, id);
        const auto* host = item ? std::get_if<vault::Host>(&item->item) : nullptr;
        if (!host) return make_error("host no longer exists in the vault");
        const std::string name = host_label_or_address(*host);
        const std::string address(core::trim_whitespace(host->address));
        if (address.empty()) return make_error(name + " has no address");
        const auto groups = host_group_chain(specs, *host);

        const auto identity_id = inherited(groups, host->identity, [](const vault::HostGroup& g) { return g.identity; });
        const vault::Identity* identity = item_as<vault::Identity>(specs, identity_id);

        std::string user;
        if (identity && has_non_space(identity->username)) user = core::trim_whitespace(identity->username);
        else if (has_non_space(host->username)) user = core::trim_whitespace(host->username);
        else {
            for (const auto* g : groups) {
                if (g->username && has_non_space(*g->username)) {
                    user = *g->username;
                    break;
                }
            }
        }
        if (user.empty()) return make_error(name + " has no username");

        ssh::HostSpec spec;
        const vault::SshKey* signing = nullptr;
        auto add_key = [&](const std::optional<vault::Uuid>& key_id) {
            const auto* key = item_as<vault::SshKey>(specs, key_id);
            if (!key) return;
            if (!signing) signing = key;
            spec.credentials.push_back(ssh::KeyCredential{key->private_key, key->passphrase, key->certificate});
        };
        if (identity) add_key(identity->key);
        add_key(host->key);
        auto add_password = [&](const std::optional<std::string>& pw) {
            if (pw && !pw->empty()) spec.credentials.push_back(ssh::PasswordCredential{*pw});
        };
        if (identity) add_password(identity->password);
        add_password(host->password);
        spec.credentials.push_back(ssh::AgentCredential{});

        if (host->use_org_certificate) {
            if (!signing) return make_error(name + " uses an org certificate but has no key to sign");
            std::optional<vault::Uuid> org;
            if (specs.vaults) {
                for (const auto& v : *specs.vaults)
                    if (v.id == item->vault_id && v.owner.org) org = v.owner.org;
            }
            if (!org) org = options.default_org;
            if (!org) return make_error("org certificates need an organization");
            requests.push_back(OrgCertRequest{signing->public_key, user, address, depth, *org});
        }

        const auto jump_id = inherited(groups, host->jump_host, [](const vault::HostGroup& g) { return g.jump_host; });
        if (jump_id) {
            if (*jump_id == id) return make_error(name + " jumps through itself");
            auto jump = hop(*jump_id, depth + 1);
            if (!jump) return std::move(jump).error();
            spec.jump = std::make_shared<const ssh::HostSpec>(std::move(*jump));
        }
        if (const auto* snippet = item_as<vault::Snippet>(specs, host->startup_snippet);
            snippet && has_non_space(snippet->script))
            spec.startup_snippet = snippet->script;
        on_chain.erase(id);

        spec.address = address;
        spec.username = user;
        spec.env = host->env;
        spec.term = "xterm-256color";
        spec.known_host_keys = specs.known_hosts;
        spec.keepalive_secs = host->keepalive_secs;
        spec.port = host->port == 0 ? 22 : host->port;
        spec.cols = options.pty_cols;
        spec.rows = options.pty_rows;
        spec.agent_forwarding = host->agent_forwarding;
        return spec;
    }
};

}  // namespace

std::string host_label_or_address(const vault::Host& host) { return has_non_space(host.label) ? host.label : host.address; }

HostSpecs collect_host_specs(const VaultItems& items, const std::vector<vault::VaultInfo>& vaults) {
    HostSpecs specs;
    specs.vaults = &vaults;
    for (const auto& [id, stored_item] : items) {
        specs.items[id] = &stored_item;
        if (const auto* kh = std::get_if<vault::KnownHost>(&stored_item.item))
            specs.known_hosts.push_back(ssh::KnownHost{kh->host, kh->key_type, kh->public_key, kh->fingerprint});
    }
    return specs;
}

std::vector<const vault::HostGroup*> host_group_chain(const HostSpecs& specs, const vault::Host& host) {
    std::vector<const vault::HostGroup*> chain;
    std::set<vault::Uuid> seen;
    for (auto id = host.group; id;) {
        if (!seen.insert(*id).second) break;
        const auto* g = item_as<vault::HostGroup>(specs, id);
        if (!g) break;
        chain.push_back(g);
        id = g->parent;
    }
    return chain;
}

Result<ConnectionPlan> resolve_host_chain(const HostSpecs& specs, const vault::Uuid& host_id,
                                          const ResolveOptions& options) {
    Resolver r{specs, options, {}, {}};
    auto target = r.hop(host_id, 0);
    if (!target) return std::move(target).error();
    return ConnectionPlan{std::move(*target), std::move(r.requests)};
}

std::optional<Result<std::string>> ssh_command_line(const HostSpecs& specs, const vault::Uuid& host_id) {
    const auto* host = item_as<vault::Host>(specs, host_id);
    if (!host) return std::nullopt;
    const auto groups = host_group_chain(specs, *host);
    std::string line = "ssh";
    if (host->port != 0 && host->port != 22) line += " -p " + std::to_string(host->port);
    if (host->agent_forwarding) line += " -A";
    auto refuse = [](const std::string& text) { return !text.empty() && text.front() == '-'; };
    const auto jump_id = inherited(groups, host->jump_host, [](const vault::HostGroup& g) { return g.jump_host; });
    if (const auto* jump = item_as<vault::Host>(specs, jump_id)) {
        if (refuse(jump->username) || refuse(jump->address))
            return Result<std::string>(make_error("the jump host's user or address starts with \"-\""));
        std::string part;
        if (!jump->username.empty()) part += jump->username + "@";
        part += jump->address;
        if (jump->port != 0 && jump->port != 22) part += ":" + std::to_string(jump->port);
        line += " -J " + core::shell_word(part);
    }
    std::string user(core::trim_whitespace(host->username));
    if (user.empty()) {
        for (const auto* g : groups) {
            if (g->username) {
                user = *g->username;
                break;
            }
        }
    }
    if (refuse(user) || refuse(host->address))
        return Result<std::string>(make_error("the user or address starts with \"-\""));
    line += " " + core::shell_word(user.empty() ? host->address : user + "@" + host->address);
    return Result<std::string>(std::move(line));
}

Result<PlanCertificates> issue_plan_certificates_blocking(const vault::Vault& vault,
                                                          const std::vector<OrgCertRequest>& requests) {
    PlanCertificates out;
    for (const OrgCertRequest& r : requests) {
        auto issued = vault::issue_certificate_blocking(vault, r.org_id, r.public_key, r.principal, r.host);
        if (!issued) return issued.error();
        out.emplace_back(r.depth, std::move(issued->certificate));
    }
    return out;
}

void attach_org_certificate(ssh::HostSpec& target, std::uint64_t depth, const std::string& certificate) {
    if (depth == 0) {
        for (auto& c : target.credentials) {
            if (auto* key = std::get_if<ssh::KeyCredential>(&c)) {
                key->certificate = certificate;
                return;
            }
        }
        return;
    }
    if (!target.jump) return;
    ssh::HostSpec jump = *target.jump;
    attach_org_certificate(jump, depth - 1, certificate);
    target.jump = std::make_shared<const ssh::HostSpec>(std::move(jump));
}

}  // namespace kelmo::app
