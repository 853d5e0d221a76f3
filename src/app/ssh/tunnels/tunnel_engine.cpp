#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/vault_task.h"

#include <algorithm>

#include "app/ssh/org/org_loading.h"
#include "app/ssh/terminal/signing_org.h"
#include "app/ssh/ssh_workspace.h"
#include "core/blocking.h"
#include "gui/context.h"
#include "vault/org_ops.h"

namespace kelmo::app {

namespace {

using vault::Uuid;

bool vault_is_open(const SshWorkspace& ws) {
    return ws.vault && std::holds_alternative<vault::StatusUnlocked>(ws.vault_status);
}

}  // namespace

// Runs until the event stream ends (the workspace's completion rule), not until an Ended event (the tunnel
// page's wording): the library sends Ended last and then closes the stream, so both end at the same point.
core::Task<> pump_tunnel_events(core::Receiver<ssh::ForwardEvent> events, gui::WeakEntity<SshWorkspace> self, Uuid id,
                                std::string label) {
    for (;;) {
        std::optional<ssh::ForwardEvent> event = co_await events.recv();
        if (!event) co_return;  // the forward is gone
        // Every event is applied, an end included; the stream itself says when the forward is gone.
        const auto applied = self.update([&](SshWorkspace& ws, TunnelCx& cx) {
            apply_tunnel_event(ws, id, label, std::move(*event), cx);
            return true;
        });
        if (!applied) co_return;
    }
}

TunnelRuns& tunnel_runs(SshWorkspace& ws) { return ws.extras.get<TunnelRuns>(); }

const TunnelRun* find_tunnel_run(const SshWorkspace& ws, const Uuid& id) {
    const TunnelRuns* runs = ws.extras.find<TunnelRuns>();
    if (!runs) return nullptr;
    auto it = runs->runs.find(id);
    return it == runs->runs.end() ? nullptr : &it->second;
}

std::size_t live_tunnel_count(const SshWorkspace& ws) {
    const TunnelRuns* runs = ws.extras.find<TunnelRuns>();
    if (!runs) return 0;
    return static_cast<std::size_t>(std::count_if(runs->runs.begin(), runs->runs.end(),
                                                  [](const auto& r) { return is_live(r.second.status); }));
}

std::optional<vault::PortForward> find_tunnel(const SshWorkspace& ws, const Uuid& id) {
    for (const auto& [item_id, item] : ws.items)
        if (item_id == id)
            if (const auto* f = std::get_if<vault::PortForward>(&item.item)) return *f;
    return std::nullopt;
}

ssh::ForwardSpec forward_spec(const vault::PortForward& tunnel) {
    ssh::ForwardSpec spec;
    spec.kind = static_cast<ssh::ForwardKind>(tunnel.kind);
    spec.bind_address = tunnel.bind_address;
    spec.bind_port = tunnel.bind_port;
    spec.remote_host = tunnel.remote_host;
    spec.remote_port = tunnel.remote_port;
    return spec;
}

void launch_tunnel(SshWorkspace& ws, const Uuid& id, TunnelCx& cx) {
    const std::optional<vault::PortForward> tunnel = find_tunnel(ws, id);
    if (!tunnel) return;
    if (!tunnel->host) {
        cx.emit(SshNotice::failure("Starting the tunnel failed: pick a host first"));
        return;
    }
    // Replacing a run disposes of it: its forward is stopped.
    TunnelRun fresh;
    const std::uint64_t launch = fresh.launch = ++tunnel_runs(ws).launches;
    tunnel_runs(ws).runs.insert_or_assign(id, std::move(fresh));
    cx.notify();
    ResolveOptions options;
    options.default_org = signing_org(ws);
    const std::vector<vault::VaultInfo> vaults = ws.vault ? ws.vault->vaults() : std::vector<vault::VaultInfo>{};
    const HostSpecs specs = collect_host_specs(ws.items, vaults);
    Result<ConnectionPlan> plan = resolve_host_chain(specs, *tunnel->host, options);
    if (!plan || plan->cert_requests.empty()) {
        start_tunnel(ws, id, *tunnel, std::move(plan), cx);
        return;
    }
    // Without a vault handle the completion runs at once with "the vault isn't open".
    // Taken before the plan moves into the completion: the arguments' order is not fixed.
    std::vector<OrgCertRequest> requests = plan->cert_requests;
    spawn_vault_task(
        ws, [requests = std::move(requests)](vault::Vault& v) { return tunnel_vault_call_blocking(v, requests); },
        [id, launch, tunnel = *tunnel, plan = std::move(*plan)](SshWorkspace& w, Result<TunnelCertificates> certificates,
                                                                TunnelCx& c) mutable {
            // Stopped and launched again meanwhile: the newer run is not this step's to end, toast about or
            // start a forward for (the forward would only be stopped again, its port taken meanwhile).
            if (const TunnelRun* run = find_tunnel_run(w, id); run && run->launch != launch) return;
            finish_tunnel_certificates(w, id, tunnel, std::move(plan), std::move(certificates), c);
        },
        cx);
}

Result<TunnelCertificates> tunnel_vault_call_blocking(const vault::Vault& vault,
                                                      const std::vector<OrgCertRequest>& requests) {
    return issue_plan_certificates_blocking(vault, requests);
}

void finish_tunnel_certificates(SshWorkspace& ws, const Uuid& id, const vault::PortForward& tunnel, ConnectionPlan plan,
                                Result<TunnelCertificates> certificates, TunnelCx& cx) {
    if (!certificates) {
        start_tunnel(ws, id, tunnel, certificates.error().context("certificate request"), cx);
        return;
    }
    for (const auto& [depth, cert] : *certificates) attach_org_certificate(plan.target, depth, cert);
    start_tunnel(ws, id, tunnel, std::move(plan), cx);
}

void start_tunnel(SshWorkspace& ws, const Uuid& id, const vault::PortForward& tunnel, Result<ConnectionPlan> plan,
                  TunnelCx& cx) {
    // The tunnel as it was launched names the toast and the forward, whatever became of the item meanwhile.
    const std::string& label = tunnel.label;
    TunnelRuns& runs = tunnel_runs(ws);
    auto run = runs.runs.find(id);
    if (!plan) {
        const std::string text = plan.error().chain();
        if (run != runs.runs.end()) {
            run->second.status = TunnelStatus::Ended;
            run->second.ended_text = text;
            run->second.error = text;
        }
        cx.emit(SshNotice::failure("Starting " + label + " failed: " + text));
        cx.notify();
        return;
    }
    ssh::ForwardHandle handle = ssh::start_forward(std::move(plan->target), forward_spec(tunnel));
    if (run == runs.runs.end()) {
        // Stopped while it was planned or certified: the new forward goes at once.
        handle.stop.send(true);
        return;
    }
    TunnelRun& r = run->second;
    r.send_stop();
    r.stop.emplace(std::move(handle.stop));
    r.status = TunnelStatus::Connecting;
    r.watcher = cx.spawn([events = std::move(handle.events), id, label](gui::WeakEntity<SshWorkspace> self,
                                                                        gui::AsyncApp) mutable {
        return pump_tunnel_events(std::move(events), std::move(self), id, label);
    });
    cx.notify();
}

void apply_tunnel_event(SshWorkspace& ws, const Uuid& id, const std::string& label, ssh::ForwardEvent event,
                        TunnelCx& cx) {
    TunnelRuns& runs = tunnel_runs(ws);
    auto it = runs.runs.find(id);
    if (it == runs.runs.end()) return;  // a dropped question stays unanswered, its channel closed
    TunnelRun& run = it->second;
    if (const auto* p = std::get_if<ssh::ForwardProgressEvent>(&event)) {
        // Signing in moves a starting run on, also past a host-key question; the other stages leave it.
        if (p->progress.stage == ssh::ConnectStage::Authenticating && is_busy(run.status)) {
            run.status = TunnelStatus::Authenticating;
            cx.notify();
        }
        return;
    }
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ssh::ForwardStateEvent>) {
                // The library reports the session up, or the text a forward ended with.
                if (e.running) {
                    run.status = TunnelStatus::Forwarding;
                } else {
                    run.status = TunnelStatus::Ended;
                    run.ended_text = e.text;
                }
            } else if constexpr (std::is_same_v<T, ssh::ForwardHostKeyEvent>) {
                PromptQueueEntry entry;
                entry.label = label;
                entry.question = std::move(e.prompt);
                entry.owner = PromptQueueEntry::Owner::Tunnel;
                entry.owner_tunnel = id;
                ws.prompt_queue.push_back(std::move(entry));
                run.status = TunnelStatus::VerifyingHostKey;
            } else if constexpr (std::is_same_v<T, ssh::ForwardListeningEvent>) {
                run.listen = e.address;
                run.status = TunnelStatus::Forwarding;
            } else if constexpr (std::is_same_v<T, ssh::ForwardConnectionsEvent>) {
                run.connections = e.open;
            } else if constexpr (std::is_same_v<T, ssh::ForwardTrafficEvent>) {
                run.bytes_sent = e.bytes_up;
                run.bytes_received = e.bytes_down;
            } else if constexpr (std::is_same_v<T, ssh::ForwardEndedEvent>) {
                run.send_stop();
                run.connections = 0;
                run.status = TunnelStatus::Ended;
                run.ended_text = e.reason.value_or("");
                if (e.reason) {
                    run.error = *e.reason;
                    cx.emit(SshNotice::failure("Tunnel " + label + " failed: " + *e.reason));
                }
            }
        },
        event);
    cx.notify();
}

void stop_tunnel(SshWorkspace& ws, const Uuid& id, TunnelCx& cx) {
    if (TunnelRuns* runs = ws.extras.find<TunnelRuns>()) {
        // Dropping the run sends stop and cancels its watcher: late events are not applied.
        auto node = runs->runs.extract(id);
    }
    for (auto q = ws.prompt_queue.begin(); q != ws.prompt_queue.end();) {
        if (q->owner == PromptQueueEntry::Owner::Tunnel && q->owner_tunnel == id) {
            q->answer(false);
            q = ws.prompt_queue.erase(q);
        } else {
            ++q;
        }
    }
    cx.notify();
}

void auto_start_tunnels(SshWorkspace& ws, TunnelCx& cx) {
    if (!vault_is_open(ws) || ws.demo) return;
    TunnelRuns& runs = tunnel_runs(ws);
    std::vector<Uuid> due;
    for (const Uuid& id : auto_start_forward_ids(ws.items))
        if (!runs.runs.contains(id)) due.push_back(id);
    for (const Uuid& id : due) launch_tunnel(ws, id, cx);
}

std::vector<Uuid> auto_start_forward_ids(const VaultItems& items) {
    std::vector<Uuid> ids;
    for (const auto& [id, item] : items)
        if (const auto* f = std::get_if<vault::PortForward>(&item.item); f && f->auto_start && f->host) ids.push_back(id);
    return ids;
}

void dispose_tunnel_runs(SshWorkspace& ws) {
    if (TunnelRuns* runs = ws.extras.find<TunnelRuns>()) runs->runs.clear();
}

void preset_demo_tunnel_run(SshWorkspace& ws, const Uuid& id) {
    TunnelRun run;
    run.status = TunnelStatus::Forwarding;
    run.listen = "127.0.0.1:5432";
    run.connections = 3;
    run.bytes_sent = 1'284'311;
    run.bytes_received = 48'203'118;
    tunnel_runs(ws).runs.insert_or_assign(id, std::move(run));
}

Result<Uuid> save_tunnel_blocking(vault::Vault& vault, const Uuid& vault_id, std::optional<Uuid> id,
                                  vault::PortForward tunnel) {
    return vault.save_item_blocking(id, vault_id, std::move(tunnel));
}

}  // namespace kelmo::app
