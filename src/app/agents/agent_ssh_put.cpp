#include "app/agents/agent_ssh_put.h"

#include "app/agents/agent_access.h"
#include "app/agents/agent_sftp_upload.h"
#include "app/agents/agent_ssh.h"
#include "app/agents/agent_transfer.h"
#include "app/records/agents_state.h"
#include "app/ssh/terminal/connection_plan.h"
#include "vault/vault.h"

namespace kelmo::app {

namespace {

// The upload's steps on the backend; a refusal keeps its own code and verdict.
class BackendUploadOps final : public AgentUploadOps {
public:
    BackendUploadOps(std::shared_ptr<AgentBackend> backend, RequestContext& context)
        : backend_(std::move(backend)), context_(context) {}

    core::Task<Status> wait_for_vault_unlock() override {
        auto waiting = app::wait_for_vault_unlock(backend_, context_);
        auto got = co_await std::move(waiting);
        if (auto* err = std::get_if<AgentError>(&got)) co_return keep(*err);
        vault_ = std::get<std::shared_ptr<vault::Vault>>(std::move(got));
        co_return Status{};
    }
    core::Task<Result<Host>> find_vault_host(std::string name) override {
        auto found = app::find_vault_host(vault_->items(), name);
        if (auto* err = std::get_if<AgentError>(&found)) co_return keep(*err);
        const auto& match = std::get<VaultHostMatch>(found);
        host_id_ = match.id;
        co_return Host{match.id.text(), host_label_or_address(match.host), ssh_target_label(match.host)};
    }
    core::Task<Status> check_agent_access(std::string host_id, std::string question, std::string detail,
                                          std::string label) override {
        AccessAsk ask{std::move(question), std::move(detail), std::move(label), agent::access::Host{std::move(host_id)}};
        auto asking = app::check_agent_access(std::move(ask), backend_, context_);
        if (auto refused = co_await std::move(asking)) co_return keep(*refused);
        co_return Status{};
    }
    core::Task<Result<ssh::HostSpec>> prepare_agent_ssh(Host) override {
        auto preparing = app::prepare_agent_ssh(host_id_, vault_);
        auto prepared = co_await std::move(preparing);
        if (auto* err = std::get_if<AgentError>(&prepared)) co_return keep(*err);
        co_return std::get<ssh::HostSpec>(std::move(prepared));
    }

    std::filesystem::path create_agent_temp_file() override { return agent_transfer_path(*backend_); }

    std::optional<AgentError> refusal;

private:
    Error keep(const AgentError& e) {
        refusal = e;
        return Error(e.message);
    }
    std::shared_ptr<AgentBackend> backend_;
    RequestContext& context_;
    std::shared_ptr<vault::Vault> vault_;
    vault::Uuid host_id_;
};

}  // namespace

core::Task<HandlerResult> handle_ssh_put(std::shared_ptr<AgentBackend> backend, agent::op::SshPut put,
                                         RequestContext& context) {
    BackendUploadOps ops(backend, context);
    agent::Entry entry;
    auto uploading = agent_sftp_upload(std::move(put), entry, context.session, ops);
    const Status done = co_await std::move(uploading);
    context.target = entry.target;
    context.detail = entry.detail;
    context.outcome = entry.outcome;
    if (!done) {
        if (ops.refusal) co_return *ops.refusal;
        co_return AgentError{done.error().chain(), agent::Verdict::Failed, agent::ErrorCode::Failed};
    }
    co_return 0;
}

}  // namespace kelmo::app
