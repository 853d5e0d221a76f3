#include "app/agents/agent_ssh.h"

#include "app/agents/agent_access.h"
#include "app/agents/agent_kube_op.h"
#include "app/records/agents_state.h"
#include "app/ssh/terminal/connection_plan.h"
#include "core/base64.h"
#include "core/blocking.h"
#include "core/channel.h"
#include "core/executor.h"
#include "core/sleep.h"
#include "core/whitespace.h"
#include "ssh/exec.h"
#include "vault/org_ops.h"
#include "vault/vault.h"

namespace kelmo::app {

using agent::ErrorCode;
using agent::Verdict;
using Items = std::vector<std::pair<vault::Uuid, vault::LocalItem>>;

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (low(a[i]) != low(b[i])) return false;
    }
    return true;
}

AgentError failed(std::string message) { return AgentError{std::move(message), Verdict::Failed, ErrorCode::Failed}; }

}  // namespace

std::variant<VaultHostMatch, AgentError> find_vault_host(const Items& items, const std::string& name) {
    std::vector<VaultHostMatch> hosts;
    for (const auto& [id, item] : items)
        if (const auto* h = std::get_if<vault::Host>(&item.item)) hosts.push_back(VaultHostMatch{id, *h});
    const std::string wanted(core::trim_whitespace(name));
    using Pass = bool (*)(const VaultHostMatch&, const std::string&);
    const Pass passes[] = {
        [](const VaultHostMatch& m, const std::string& n) { return host_label_or_address(m.host) == n; },
        [](const VaultHostMatch& m, const std::string& n) { return same_ignoring_case(host_label_or_address(m.host), n); },
        [](const VaultHostMatch& m, const std::string& n) { return same_ignoring_case(m.host.address, n); },
        [](const VaultHostMatch& m, const std::string& n) { return m.id.text() == n; },
    };
    for (const Pass pass : passes) {
        std::vector<const VaultHostMatch*> found;
        for (const auto& h : hosts)
            if (pass(h, wanted)) found.push_back(&h);
        if (found.size() == 1) return *found.front();
        if (found.size() > 1)
            return AgentError{"`" + wanted + "` names " + std::to_string(found.size()) +
                                  " hosts; use the host's id from `kelmo ssh hosts --json`",
                              Verdict::Failed, ErrorCode::Usage};
    }
    return AgentError{"no host `" + wanted + "` in the vault. `kelmo ssh hosts` lists them.", Verdict::Failed,
                      ErrorCode::NotFound};
}

std::string ssh_target_label(const vault::Host& host) {
    std::string label = host.username + "@" + host.address;
    if (host.port != 22 && host.port != 0) label += ":" + std::to_string(host.port);
    return label;
}

core::Task<std::variant<ssh::HostSpec, AgentError>> prepare_agent_ssh(vault::Uuid host_id,
                                                                      std::shared_ptr<vault::Vault> vault) {
    const Items items = vault->items();
    const std::vector<vault::VaultInfo> vaults = vault->vaults();
    std::optional<vault::Uuid> org;
    bool wants_org = false;
    for (const auto& [id, item] : items)
        if (const auto* h = std::get_if<vault::Host>(&item.item)) wants_org = wants_org || h->use_org_certificate;
    if (wants_org) {
        // A failed lookup is not reported: the plan is built without an organisation.
        auto listing = core::spawn_blocking([vault] { return vault::list_orgs_blocking(*vault); });
        auto orgs = co_await std::move(listing);
        if (orgs && !orgs->empty()) org = orgs->front().id;
    }
    const HostSpecs specs = collect_host_specs(items, vaults);
    ResolveOptions options;
    options.default_org = org;
    auto plan = resolve_host_chain(specs, host_id, options);
    if (!plan) co_return failed(plan.error().chain());
    for (const auto& request : plan->cert_requests) {
        auto issuing = core::spawn_blocking([vault, request] {
            return vault::issue_certificate_blocking(*vault, request.org_id, request.public_key, request.principal,
                                                     request.host);
        });
        auto issued = co_await std::move(issuing);
        if (!issued) co_return failed("certificate: " + issued.error().chain());
        attach_org_certificate(plan->target, request.depth, issued->certificate);
    }
    co_return std::move(plan->target);
}

core::Task<HandlerResult> run_agent_ssh_command(std::shared_ptr<AgentBackend> backend, agent::op::SshRun run,
                                                RequestContext& context) {
    context.target = run.host;
    context.detail = run.command;
    auto waiting = wait_for_vault_unlock(backend, context);
    auto unlocked = co_await std::move(waiting);
    if (auto* err = std::get_if<AgentError>(&unlocked)) co_return *err;
    auto vault = std::get<std::shared_ptr<vault::Vault>>(std::move(unlocked));
    auto found = find_vault_host(vault->items(), run.host);
    if (auto* err = std::get_if<AgentError>(&found)) co_return *err;
    const VaultHostMatch host = std::get<VaultHostMatch>(std::move(found));
    const std::string name = host_label_or_address(host.host);
    context.target = name;

    std::optional<std::string> input;
    if (run.stdin_b64) {
        auto bytes = core::base64_decode(*run.stdin_b64);
        if (!bytes) co_return AgentError{"stdin: " + bytes.error().message(), Verdict::Failed, ErrorCode::Usage};
        input = std::string(bytes->begin(), bytes->end());
    }
    // The card shows what runs, and what it is fed.
    AccessAsk ask{"Run on " + name + "?", input ? run.command + "\n" + stdin_summary(*input) : run.command,
                  ssh_target_label(host.host), agent::access::Host{host.id.text()}};
    auto asking = check_agent_access(std::move(ask), backend, context);
    if (auto refused = co_await std::move(asking)) co_return *refused;

    auto preparing = prepare_agent_ssh(host.id, vault);
    auto prepared = co_await std::move(preparing);
    if (auto* err = std::get_if<AgentError>(&prepared)) co_return *err;

    // One queue for the loop: output chunks, the output's end, the agent's departure.
    struct Ended {};
    struct Gone {};
    using Item = std::variant<ssh::ExecOutput, Ended, Gone>;
    auto [items_tx, items_rx] = core::channel<Item>();
    auto [out_tx, out_rx] = core::channel<ssh::ExecOutput>();
    // Output the loop has not yet passed on holds the channel back past the credit's limit.
    auto credit = std::make_shared<ssh::OutputCredit>();
    ssh::ExecRequest exec_request{run.command, std::move(input)};
    exec_request.output_credit = credit;
    ssh::ExecRun exec = ssh::start_exec(std::get<ssh::HostSpec>(std::move(prepared)), std::move(exec_request),
                                        std::move(out_tx));
    auto forward = [](core::Receiver<ssh::ExecOutput> rx, core::Sender<Item> tx) -> core::Task<> {
        for (;;) {
            auto next = rx.recv();
            auto chunk = co_await std::move(next);
            if (!chunk) break;
            tx.send(std::move(*chunk));
        }
        tx.send(Ended{});
    };
    auto watch = [](core::Task<> gone, core::Sender<Item> tx) -> core::Task<> {
        co_await std::move(gone);
        tx.send(Gone{});
    };
    core::Executor& executor = co_await core::this_executor();
    auto forwarding = core::spawn(executor, forward(std::move(out_rx), items_tx));
    auto leaving = core::spawn(executor, watch(context.session.wait_client_gone(), items_tx));
    { auto drop = std::move(items_tx); }
    bool client_left = false;
    for (;;) {
        auto next = items_rx.recv();
        auto item = co_await std::move(next);
        if (!item || std::holds_alternative<Ended>(*item)) break;
        if (std::holds_alternative<Gone>(*item)) {
            client_left = true;
            break;
        }
        auto& chunk = std::get<ssh::ExecOutput>(*item);
        const std::uint8_t fd = chunk.stream == ssh::ExecOutput::Stream::Stdout ? 1 : 2;
        // A slow reader holds the loop here rather than growing the frame queue.
        auto sending = context.session.send_frame_when_room(agent::frame::Out{fd, core::base64_encode(chunk.bytes)});
        if (!co_await std::move(sending)) {
            client_left = true;
            break;
        }
        credit->taken(chunk.bytes.size());
    }
    // Settled before the session it watches can go.
    leaving.abort();
    (void)co_await leaving;
    if (client_left) {
        exec.cancel();
        co_return failed("cancelled");
    }
    auto ending = std::move(exec.result);
    auto result = co_await std::move(ending);
    if (!result) co_return failed("the command's task ended without a result");
    if (!*result) co_return failed(result->error().chain());
    const std::optional<std::uint32_t> code = **result;
    // A status past the frame's int32 stays positive rather than wrap to a negative (or zero) code.
    co_return static_cast<std::int32_t>(std::min<std::uint32_t>(code.value_or(255), INT32_MAX));
}

}  // namespace kelmo::app
