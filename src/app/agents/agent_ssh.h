#pragma once
// Agent requests on the owner's SSH hosts: the host an agent names, the
// login line the owner is shown, the connection plan from the vault (only
// host keys the vault already trusts; nobody is asked), and `ssh run`.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/ops.h"
#include "app/agents/agent_request.h"
#include "core/task.h"
#include "ssh/records.h"
#include "vault/store_file.h"

namespace kelmo::vault {
class Vault;
}

namespace kelmo::app {

struct VaultHostMatch {
    vault::Uuid id;
    vault::Host host;
};

// By display name, then the same ignoring ASCII case, then address ignoring case, then id text.
std::variant<VaultHostMatch, AgentError> find_vault_host(const std::vector<std::pair<vault::Uuid, vault::LocalItem>>& items,
                                                         const std::string& name);
// "user@address", with ":port" unless the port is 22 or 0.
std::string ssh_target_label(const vault::Host& host);

core::Task<std::variant<ssh::HostSpec, AgentError>> prepare_agent_ssh(vault::Uuid host_id,
                                                                      std::shared_ptr<vault::Vault> vault);

core::Task<HandlerResult> run_agent_ssh_command(std::shared_ptr<AgentBackend> backend, agent::op::SshRun run,
                                                RequestContext& context);

}  // namespace kelmo::app
