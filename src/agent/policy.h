#pragma once
// Per-host and per-context agent access (agents.json) and the in-memory
// one-hour approvals.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/result.h"

namespace kelmo::agent {

// Ordered from strictest to most open; callers compare modes by this order.
enum class AccessMode : std::uint8_t { Off, Ask, Allow };

struct KubeAccess {
    AccessMode read = AccessMode::Allow;
    AccessMode write = AccessMode::Ask;
    bool operator==(const KubeAccess&) const = default;
};

struct Policy {
    bool enabled = true;
    AccessMode default_host = AccessMode::Ask;
    KubeAccess default_kube;
    // Keyed by the vault item id of the host, never by a name an agent
    // typed, so that naming a host another way cannot pass its policy.
    std::map<std::string, AccessMode> hosts;
    std::map<std::string, KubeAccess> contexts;  // kubeconfig context name
    bool operator==(const Policy&) const = default;
};

namespace access {
struct Host { std::string id; };
struct Kube { std::string context; bool write = false; };
}  // namespace access
using AccessTarget = std::variant<access::Host, access::Kube>;

namespace decision {
struct Allow {};
struct Ask {};
struct Refused { std::string message; };
}  // namespace decision
using AccessDecision = std::variant<decision::Allow, decision::Ask, decision::Refused>;

using WallClock = std::chrono::system_clock;

class HourGrants {
public:
    void grant_for_hour(const std::string& agent_id, const AccessTarget& target, WallClock::time_point now);
    bool is_granted(const std::string& agent_id, const AccessTarget& target, WallClock::time_point now) const;
    void clear() { grants_.clear(); }

private:
    std::map<std::pair<std::string, std::string>, WallClock::time_point> grants_;
};

// "host/<id>" or "kube/<context>/read|write".
std::string grant_key(const AccessTarget& target);

// The one text for every request refused because agent access is off, where it is turned back on. The
// request handler's check and this decision (access turned off while a request waited) both use the handler's
// wording, "Agents → Access": the switch lives on the agents page, and the settings window has no agents
// section for "Settings → Agents" to send the user to.
inline constexpr std::string_view kAccessOffText = "Agent access is turned off in Kelmo (Agents \xE2\x86\x92 Access).";

AccessMode mode_for(const Policy& p, const AccessTarget& target);
AccessDecision decide(const Policy& p, const std::string& agent_id, const AccessTarget& target,
                      const HourGrants& grants, WallClock::time_point now);

struct LoadedPolicy {
    Policy policy;
    // Set when agents.json exists but cannot be used: the file is kept as
    // it is and access stays off (policy.enabled false) until it is fixed.
    std::optional<std::string> problem;
};
LoadedPolicy load_agent_policy(const std::filesystem::path& data_dir);
// Writes the whole policy to agents.json through agents.json.tmp.
Status save_agent_policy(const Policy& p, const std::filesystem::path& data_dir);
// The file's text: pretty, two spaces, no final newline.
std::string policy_file_text(const Policy& p);
kelmo::Result<Policy> parse_policy(std::string_view text);

}  // namespace kelmo::agent
