#pragma once
// The agents page's record in each workspace and the backend it shares with
// the agent request tasks: the access policy of agents.json with the owner's
// hour grants, the event queue towards the page and one counter.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/activity_log.h"
#include "agent/policy.h"
#include "core/channel.h"
#include "core/oneshot.h"
#include "gui/focus.h"

namespace kelmo::vault {
class Vault;
}
namespace kelmo::agent {
class AgentServer;
}

namespace kelmo::app {

class DemoFolder;

enum class ApprovalAnswer : std::uint8_t { AllowOnce = 0, AllowHour = 1, Deny = 2 };

struct PendingApproval {
    std::string agent_id;
    std::string agent_name;
    std::optional<std::string> cwd;
    std::uint32_t pid = 0;
    std::string question;
    std::string detail;
    std::string target_line;
    std::uint64_t id = 0;
    std::shared_ptr<core::OneshotSender<ApprovalAnswer>> answer;
    bool kube = false;
    bool write = false;
    // 0 Claude Code, 1 Codex, 2 Ridu, any other value another caller.
    std::uint8_t agent_kind = 255;
};

struct AgentEvent {
    struct Ask {
        PendingApproval approval;
    };
    struct Withdraw {
        std::uint64_t id = 0;
    };
    struct UnlockNeeded {};
    struct ActivityChanged {};
    std::variant<Ask, Withdraw, UnlockNeeded, ActivityChanged> event;
};

// Shared by counted reference with the request tasks. Lock order: the
// policy lock, then the grants lock.
struct AgentBackend {
    std::filesystem::path data_directory;
    // SSH demo mode: the demo's folder, kept while the request tasks may still write to it.
    std::shared_ptr<const DemoFolder> demo_folder;
    std::mutex policy_lock;
    agent::Policy policy;
    std::mutex grants_lock;
    agent::HourGrants hour_grants;
    std::shared_ptr<vault::Vault> vault;
    core::Sender<AgentEvent> events;
    std::atomic<std::uint64_t> counter{0};
    // How long a request waits for the owner's answer and for the unlock;
    // tests shorten them.
    std::chrono::milliseconds approval_wait{std::chrono::minutes(5)};
    std::chrono::milliseconds unlock_wait{std::chrono::minutes(3)};
    // Why agents.json could not be used (access stays off until it is saved anew), where the first change
    // keeps that file, and why that failed when it did (changes are then held but not saved).
    std::optional<std::string> policy_problem;
    std::filesystem::path policy_copy;
    std::optional<std::string> policy_copy_failure;

    explicit AgentBackend(core::Sender<AgentEvent> sender) : events(std::move(sender)) {}
    std::uint64_t next_number() { return counter.fetch_add(1) + 1; }
};

// Where an unreadable agents.json is kept: agents.json.bad, else the first free of agents.json.bad.2, .3, …
std::filesystem::path unreadable_policy_copy(const std::filesystem::path& data_dir);
// Moves an agents.json that could not be used to that name before the first save, never over an earlier
// copy. When it cannot, the problem says so and the file stays as it is (the caller does not save).
Status keep_unreadable_policy(AgentBackend& backend);

// Whether an edit from `before` to `after` lowered anyone's access (off < ask < allow).
bool access_lowered(const agent::Policy& before, const agent::Policy& after);

struct AgentsStateDeps {
    std::shared_ptr<vault::Vault> vault;
    // SSH demo mode: the SSH workspace's demo folder, used in place of the data folder.
    std::shared_ptr<const DemoFolder> demo_folder;
    // The kubeconfig context names, the demo context left out.
    std::function<std::vector<std::string>()> context_names;
};

struct AgentsState {
    std::optional<core::Receiver<AgentEvent>> events;
    std::deque<PendingApproval> pending;
    std::vector<agent::Entry> activity;
    std::vector<std::string> contexts;
    std::optional<std::string> server_error;
    std::optional<std::string> running_action;
    std::optional<std::string> action_message;
    gui::FocusHandle card_focus;
    std::optional<gui::FocusHandle> restore_focus;
    // When the approval at the front came there: keys are ignored for a moment
    // after, so an Enter meant for something else cannot answer it.
    std::optional<std::chrono::nanoseconds> card_front_since;  // on the app's clock
    std::shared_ptr<AgentBackend> backend;
    // The agent socket of the main window; none in popouts and captures.
    std::shared_ptr<agent::AgentServer> server;
    // Applies the request handling's events to the page.
    core::JoinHandle<> event_task;
    bool page_open = false;     // KELMO_AGENTS not empty
    bool activity_tab = false;  // KELMO_AGENTS "activity"

    static constexpr std::size_t kActivityLimit = 200;

    // The data folder (the SSH demo's folder in demo mode), the policy and
    // the newest activity; KELMO_AGENTS opens the page.
    static AgentsState create(const AgentsStateDeps& deps);

    // Each edit saves agents.json and, when it lowered access, drops every hour grant.
    void toggle_access();
    void set_host_access(const std::string& host_id, agent::AccessMode mode);
    void set_context_access(const std::string& context, bool write, agent::AccessMode mode);

private:
    template <class F>
    void edit_policy(F change);
};

}  // namespace kelmo::app
