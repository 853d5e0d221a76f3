#include "agent/policy.h"

#include <array>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "platform/file_io.h"

namespace kelmo::core {
template <>
struct JsonEnumNames<agent::AccessMode> {
    static constexpr std::array<std::string_view, 3> names = {"off", "ask", "allow"};
};
template <>
struct JsonRecord<agent::KubeAccess> {
    static constexpr std::string_view name = "KubeAccess";
    static constexpr auto fields =
        std::make_tuple(json_field("read", &agent::KubeAccess::read), json_field("write", &agent::KubeAccess::write));
};
template <>
struct JsonRecord<agent::Policy> {
    static constexpr std::string_view name = "Policy";
    static constexpr auto fields = std::make_tuple(
        json_default("enabled", &agent::Policy::enabled), json_default("default_host", &agent::Policy::default_host),
        json_default("default_kube", &agent::Policy::default_kube), json_default("hosts", &agent::Policy::hosts),
        json_default("contexts", &agent::Policy::contexts));
};
}  // namespace kelmo::core

namespace kelmo::agent {
namespace {

constexpr const char* kFile = "agents.json";

std::string word(AccessMode m) { return std::string(core::JsonEnumNames<AccessMode>::names[static_cast<std::size_t>(m)]); }

nlohmann::ordered_json access_json(const KubeAccess& a) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["read"] = word(a.read);
    o["write"] = word(a.write);
    return o;
}

}  // namespace

std::string grant_key(const AccessTarget& target) {
    if (const auto* h = std::get_if<access::Host>(&target)) return "host/" + h->id;
    const auto& k = std::get<access::Kube>(target);
    return "kube/" + k.context + "/" + (k.write ? "write" : "read");
}

void HourGrants::grant_for_hour(const std::string& agent_id, const AccessTarget& target, WallClock::time_point now) {
    grants_[{agent_id, grant_key(target)}] = now + std::chrono::seconds(3600);
}

bool HourGrants::is_granted(const std::string& agent_id, const AccessTarget& target, WallClock::time_point now) const {
    auto it = grants_.find({agent_id, grant_key(target)});
    return it != grants_.end() && it->second > now;
}

AccessMode mode_for(const Policy& p, const AccessTarget& target) {
    if (const auto* h = std::get_if<access::Host>(&target)) {
        auto it = p.hosts.find(h->id);
        return it == p.hosts.end() ? p.default_host : it->second;
    }
    const auto& k = std::get<access::Kube>(target);
    auto it = p.contexts.find(k.context);
    const KubeAccess& a = it == p.contexts.end() ? p.default_kube : it->second;
    return k.write ? a.write : a.read;
}

AccessDecision decide(const Policy& p, const std::string& agent_id, const AccessTarget& target,
                      const HourGrants& grants, WallClock::time_point now) {
    // The dispatcher's own check of the switch refuses with this text too: whichever check refuses, the agent
    // is told the one place where access is turned back on.
    if (!p.enabled) return decision::Refused{std::string(kAccessOffText)};
    switch (mode_for(p, target)) {
    case AccessMode::Allow: return decision::Allow{};
    case AccessMode::Ask:
        if (grants.is_granted(agent_id, target, now)) return decision::Allow{};
        return decision::Ask{};
    case AccessMode::Off: break;
    }
    if (std::holds_alternative<access::Host>(target))
        return decision::Refused{"Agents can't use this host. Its access is Off in Kelmo."};
    if (std::get<access::Kube>(target).write)
        return decision::Refused{"Agents can't change this context. Its write access is Off in Kelmo."};
    return decision::Refused{"Agents can't read this context. Its read access is Off in Kelmo."};
}

kelmo::Result<Policy> parse_policy(std::string_view text) { return core::read_json<Policy>(text); }

std::string policy_file_text(const Policy& p) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["enabled"] = p.enabled;
    o["default_host"] = word(p.default_host);
    o["default_kube"] = access_json(p.default_kube);
    nlohmann::ordered_json hosts = nlohmann::ordered_json::object();
    for (const auto& [k, v] : p.hosts) hosts[k] = word(v);
    o["hosts"] = std::move(hosts);
    nlohmann::ordered_json contexts = nlohmann::ordered_json::object();
    for (const auto& [k, v] : p.contexts) contexts[k] = access_json(v);
    o["contexts"] = std::move(contexts);
    return core::write_json_pretty(o);
}

LoadedPolicy load_agent_policy(const std::filesystem::path& data_dir) {
    auto bytes = platform::read_file_if_exists(data_dir / kFile);
    if (!bytes) {
        Policy off;
        off.enabled = false;
        return {off, "agents.json can't be read: " + bytes.error().chain()};
    }
    if (!*bytes) return {};
    auto parsed = parse_policy(**bytes);
    if (!parsed) {
        // Never fall back to the permissive default for a file we can't read.
        Policy off;
        off.enabled = false;
        return {off, "agents.json is invalid: " + parsed.error().message()};
    }
    return {std::move(*parsed), std::nullopt};
}

Status save_agent_policy(const Policy& p, const std::filesystem::path& data_dir) {
    // One fixed temporary: saves run one at a time under the policy lock, and a file left by a failed rename
    // is truncated by the next save.
    const auto tmp = data_dir / (std::string(kFile) + ".tmp");
    if (auto written = platform::write_file_in_place(tmp, policy_file_text(p)); !written) return written;
    std::error_code ec;
    std::filesystem::rename(tmp, data_dir / kFile, ec);
    if (ec) return Error(ec.message());
    return {};
}

}  // namespace kelmo::agent
