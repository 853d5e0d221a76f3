#pragma once
// Starting and stopping the saved tunnels of one SSH workspace. One engine
// serves the Port forwarding page, the command palette and the auto-start on
// unlock. Every function runs on the UI thread and redraws the workspace; the
// runs live in `TunnelRuns` (the workspace's extras), keyed by tunnel id.
//
//   launch_tunnel(ws, id, cx);      // Start: a run shows `Resolving` at once
//   stop_tunnel(ws, id, cx);        // Stop: the run is forgotten
//   auto_start_tunnels(ws, cx);     // once the vault is seen unlocked after it was not
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/terminal/connection_plan.h"
#include "app/ssh/tunnels/tunnel_run.h"
#include "core/result.h"
#include "core/task.h"
#include "gui/entity.h"
#include "ssh/forward/forward.h"
#include "vault/uuid.h"
#include "vault/vault_item.h"

namespace kelmo::gui {
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::vault {
class Vault;
}

namespace kelmo::app {

class SshWorkspace;
using TunnelCx = gui::Context<SshWorkspace>;
using TunnelCertificates = std::vector<std::pair<std::uint64_t, std::string>>;  // (hop depth, certificate)

TunnelRuns& tunnel_runs(SshWorkspace& ws);
const TunnelRun* find_tunnel_run(const SshWorkspace& ws, const vault::Uuid& id);
// Runs whose status is live, whatever the vault scope.
std::size_t live_tunnel_count(const SshWorkspace& ws);
// A copy of the tunnel with this id; none when no item has it or it is not a tunnel.
std::optional<vault::PortForward> find_tunnel(const SshWorkspace& ws, const vault::Uuid& id);

// Every port forward of the list with auto_start set and a host chosen, in list order.
std::vector<vault::Uuid> auto_start_forward_ids(const VaultItems& items);

// What the SSH library gets beside the plan: the tunnel's fields as they are stored.
ssh::ForwardSpec forward_spec(const vault::PortForward& tunnel);

void launch_tunnel(SshWorkspace& ws, const vault::Uuid& id, TunnelCx& cx);
void stop_tunnel(SshWorkspace& ws, const vault::Uuid& id, TunnelCx& cx);
// Second half of a launch, with the plan or the error that ended planning.
// `tunnel` is the item as it was when the launch began.
void start_tunnel(SshWorkspace& ws, const vault::Uuid& id, const vault::PortForward& tunnel, Result<ConnectionPlan> plan,
                  TunnelCx& cx);
void finish_tunnel_certificates(SshWorkspace& ws, const vault::Uuid& id, const vault::PortForward& tunnel,
                                ConnectionPlan plan, Result<TunnelCertificates> certificates, TunnelCx& cx);
void apply_tunnel_event(SshWorkspace& ws, const vault::Uuid& id, const std::string& label, ssh::ForwardEvent event,
                        TunnelCx& cx);
// A tunnel's watcher: applies each event of the forward until its stream ends or the workspace is gone.
core::Task<> pump_tunnel_events(core::Receiver<ssh::ForwardEvent> events, gui::WeakEntity<SshWorkspace> self,
                                vault::Uuid id, std::string label);
// The unlock's follow-up calls it once per unlock: with the vault open, launches
// every auto-start tunnel with a host and no run. Nothing in demo mode.
void auto_start_tunnels(SshWorkspace& ws, TunnelCx& cx);
// Sign-out: every forward is stopped and every watcher cancelled.
void dispose_tunnel_runs(SshWorkspace& ws);
// Demo mode's preset run of the demo's running tunnel.
void preset_demo_tunnel_run(SshWorkspace& ws, const vault::Uuid& id);

// On the blocking pool: the certificates in the plan's order; the first error ends it.
Result<TunnelCertificates> tunnel_vault_call_blocking(const vault::Vault& vault,
                                                      const std::vector<OrgCertRequest>& requests);
Result<vault::Uuid> save_tunnel_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                         std::optional<vault::Uuid> id, vault::PortForward tunnel);

}  // namespace kelmo::app
