/*
 * Answers an agent's requests for status, hosts and Kubernetes contexts from local state. The
 * builders shape the same facts twice, as JSON and as aligned text, and both travel in one Result
 * frame. Access modes come from a copy of the backend's policy taken under its lock. Listing hosts
 * first waits for the vault to unlock, while status reports the vault's state as it stands.
 */
#include "app/agents/agent_listings.h"

#include <algorithm>

#include "app/agents/agent_access.h"
#include "app/records/agents_state.h"
#include "app/ssh/terminal/connection_plan.h"
#include "core/whitespace.h"
#include "core/program_version.h"
#include "kube/agent_ops/text_table.h"
#include "vault/vault.h"

namespace kelmo::app {

using Json = nlohmann::ordered_json;

namespace {

std::string mode_word(agent::AccessMode m) {
    switch (m) {
    case agent::AccessMode::Off: return "off";
    case agent::AccessMode::Ask: return "ask";
    case agent::AccessMode::Allow: return "allow";
    }
    // Reached only by a value outside the three cases, which then reads as the most restrictive
    // word.
    return "off";
}

// A null vault has its own word, and a status that is neither of the two tested counts as
// unlocked. build_status_reply compares against the exact text "unlocked", so changing that word
// here alone would stop its host count.
std::string vault_word(const std::shared_ptr<vault::Vault>& v) {
    if (!v) return "unavailable";
    const auto status = v->status();
    if (std::holds_alternative<vault::StatusNoAccount>(status)) return "no account";
    if (std::holds_alternative<vault::StatusLocked>(status)) return "locked";
    return "unlocked";
}

// Makes the label column exactly 15 bytes wide: "Vault" gains ten spaces, "Agent access" three. A
// label longer than 15 would be cut, and one of exactly 15 would touch its value.
std::string padded(std::string label) {
    label.resize(15, ' ');
    return label;
}

// Folds A to Z only. The bytes of multi-byte UTF-8 characters fall outside that range and pass
// unchanged, so accented capitals keep their case when sorted.
std::string lower_ascii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A label of nothing but whitespace counts as missing; any other is returned untrimmed.
std::string host_display_name(const vault::Host& h) {
    return core::trim_whitespace(h.label).empty() ? h.address : h.label;
}

// The copy is complete before the guard releases the lock, so callers can read it at length
// without holding up other users of the policy.
agent::Policy policy_copy(const std::shared_ptr<AgentBackend>& backend) {
    std::lock_guard guard(backend->policy_lock);
    return backend->policy;
}

}  // namespace

HandlerResult build_status_reply(const std::shared_ptr<AgentBackend>& backend, RequestContext& context) {
    const std::string vault = vault_word(backend->vault);
    std::size_t hosts = 0;
    // Unless the vault is unlocked the count stays 0 in the JSON, and the text shows a hint in
    // place of the number.
    if (vault == "unlocked")
        for (const auto& [id, item] : backend->vault->items())
            if (item.kind == vault::ItemKind::Host) ++hosts;
    const auto contexts = kube::read_kube_contexts();
    std::optional<std::string> current;
    for (const auto& c : contexts)
        if (c.current) {
            current = c.name;
            break;
        }
    const bool enabled = policy_copy(backend).enabled;

    Json data = Json::object();
    data["app"] = "running";
    data["version"] = std::string(core::program_version());
    data["vault"] = vault;
    data["agent_access"] = enabled ? "on" : "off";
    data["caller"] = Json{{"id", context.caller.id}, {"name", context.caller.name}};
    data["hosts"] = hosts;
    data["contexts"] = contexts.size();
    // The key is present even when no context is current, with null as its value.
    data["current_context"] = current ? Json(*current) : Json(nullptr);

    std::string text = "Kelmo " + std::string(core::program_version()) + "\n";
    text += padded("Vault") + vault + "\n";
    text += padded("Agent access") + (enabled ? "on" : "off") + "\n";
    text += padded("You are") + context.caller.name + "\n";
    text += padded("Hosts") + (vault == "unlocked" ? std::to_string(hosts) : "unlock the vault to see them") + "\n";
    text += padded("Contexts") + std::to_string(contexts.size()) + (current ? " (current: " + *current + ")" : "") + "\n";
    send_agent_frame(context, agent::frame::Result{std::move(data), std::move(text)});
    return 0;
}

agent::frame::Result hosts_reply(const agent::Policy& policy,
                                 const std::vector<std::pair<vault::Uuid, vault::LocalItem>>& items,
                                 const std::vector<vault::VaultInfo>& vaults) {
    struct Row {
        std::string id;
        vault::Uuid uuid;
        // Borrowed from the items argument, which must stay unchanged while the rows are in use.
        const vault::Host* host;
    };
    std::vector<Row> rows;
    for (const auto& [id, item] : items)
        if (const auto* h = std::get_if<vault::Host>(&item.item)) rows.push_back(Row{id.text(), id, h});
    // Names differing only in ASCII case, such as "Web" and "web", compare equal and keep the
    // order they had in items.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return lower_ascii(host_display_name(*a.host)) < lower_ascii(host_display_name(*b.host));
    });
    // The login user and the jump come from the host's resolved plan; a host
    // whose plan can't be resolved still shows, with its own user and no jump.
    const HostSpecs specs = collect_host_specs(items, vaults);
    Json data = Json::array();
    std::vector<kube::TextRow> table;
    for (const auto& row : rows) {
        const auto& h = *row.host;
        // A stored port of 0 is reported as 22. The text target leaves 22 out: port 0 gives
        // "root@db", port 2222 gives "root@db:2222".
        const std::uint16_t port = h.port == 0 ? 22 : h.port;
        std::string user = h.username;
        std::optional<std::string> jump;
        if (auto plan = resolve_host_chain(specs, row.uuid, ResolveOptions{})) {
            user = plan->target.username;
            if (plan->target.jump) jump = plan->target.jump->address;
        }
        // Looked up by id, since two hosts can share a display name.
        const auto mode = agent::mode_for(policy, agent::access::Host{row.id});
        Json o = Json::object();
        o["id"] = row.id;
        o["name"] = host_display_name(h);
        o["address"] = h.address;
        o["port"] = port;
        o["user"] = user;
        o["jump"] = jump ? Json(*jump) : Json(nullptr);
        o["tags"] = h.tags;
        o["access"] = mode_word(mode);
        data.push_back(std::move(o));
        std::string target = user + "@" + h.address + (port != 22 ? ":" + std::to_string(port) : "");
        // Cell order must match the headings passed to render_text_table below.
        table.push_back({host_display_name(h), target, jump ? "via " + *jump : "", mode_word(mode)});
    }
    std::string text = rows.empty() ? "No hosts in the vault yet.\n"
                                    : kube::render_text_table({"NAME", "TARGET", "JUMP", "ACCESS"}, table);
    return agent::frame::Result{std::move(data), std::move(text)};
}

core::Task<HandlerResult> list_agent_hosts(std::shared_ptr<AgentBackend> backend, RequestContext& context) {
    auto call_43 = wait_for_vault_unlock(backend, context);
    auto waited = co_await std::move(call_43);
    if (auto* e = std::get_if<AgentError>(&waited)) co_return std::move(*e);
    auto v = std::get<std::shared_ptr<vault::Vault>>(waited);
    // The policy is copied after the wait, so a change made while the vault was locked shows in
    // the access column.
    send_agent_frame(context, hosts_reply(policy_copy(backend), v->items(), v->vaults()));
    co_return 0;
}

agent::frame::Result contexts_reply(const agent::Policy& policy, const std::vector<kube::AgentKubeContext>& contexts) {
    Json data = Json::array();
    std::vector<kube::TextRow> table;
    for (const auto& c : contexts) {
        auto it = policy.contexts.find(c.name);
        // A context's own entry replaces the default for both read and write; the two are not
        // merged.
        const agent::KubeAccess access = it == policy.contexts.end() ? policy.default_kube : it->second;
        Json o = Json::object();
        o["name"] = c.name;
        o["current"] = c.current;
        o["cluster"] = c.cluster;
        o["server"] = c.server;
        o["namespace"] = c.ns ? Json(*c.ns) : Json(nullptr);
        o["read"] = mode_word(access.read);
        o["write"] = mode_word(access.write);
        data.push_back(std::move(o));
        // Without a namespace in the kubeconfig the table shows "default", while the JSON keeps
        // null so a program can tell the difference.
        table.push_back({c.current ? "*" : "", c.name, c.ns.value_or("default"), mode_word(access.read),
                         mode_word(access.write)});
    }
    std::string text = contexts.empty() ? "No contexts in the kubeconfig.\n"
                                        : kube::render_text_table({"CURRENT", "NAME", "NAMESPACE", "READ", "WRITE"}, table);
    return agent::frame::Result{std::move(data), std::move(text)};
}

// Needs no vault, so it answers even while the vault is locked.
HandlerResult list_agent_contexts(const std::shared_ptr<AgentBackend>& backend, RequestContext& context) {
    send_agent_frame(context, contexts_reply(policy_copy(backend), kube::read_kube_contexts()));
    return 0;
}

}  // namespace kelmo::app
