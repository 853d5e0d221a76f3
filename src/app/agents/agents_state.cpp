/*
 * Sets up the agents state of a workspace and makes every change to the access policy shown here.
 * The setters only say what to change; edit_policy applies it under the policy lock, withdraws
 * hour grants when access went down, and saves. The backend is held by a shared pointer and its
 * policy is guarded by a lock, so others can read it while the page edits.
 */
#include "app/agents/agents_state.h"

#include <string>

#include "app/ssh/demo/demo_folder.h"
#include "app/workspace/env_overrides.h"
#include "platform/data_dir.h"

namespace kelmo::app {

using agent::AccessMode;
using agent::KubeAccess;
using agent::Policy;

// Clears the problem once the file has been moved, and also when there is no file to move. If the
// move fails the problem stays, and the next edit tries again.
void keep_unreadable_policy(AgentBackend& backend) {
    if (!backend.policy_problem) return;
    // The owner's unreadable file is kept beside the new one, never overwritten.
    std::error_code ec;
    const auto file = backend.data_directory / "agents.json";
    if (std::filesystem::exists(file, ec)) std::filesystem::rename(file, backend.data_directory / "agents.json.bad", ec);
    if (!ec) backend.policy_problem.reset();
}

// Compares effective modes with <, so AccessMode must be ordered from least to most access.
// Example: the host default is 1 and an edit gives a host without an entry 0. The first loop
// doesn't know that host, but the second finds 0 < 1 and returns true.
bool access_lowered(const Policy& before, const Policy& after) {
    if (before.enabled && !after.enabled) return true;
    auto host_mode = [](const Policy& p, const std::string& id) {
        auto it = p.hosts.find(id);
        return it == p.hosts.end() ? p.default_host : it->second;
    };
    for (const auto& [id, old_mode] : before.hosts)
        if (host_mode(after, id) < old_mode) return true;
    for (const auto& [id, new_mode] : after.hosts)
        if (new_mode < host_mode(before, id)) return true;
    for (const auto& [name, access] : after.contexts) {
        auto it = before.contexts.find(name);
        const KubeAccess old = it == before.contexts.end() ? before.default_kube : it->second;
        // Either half is enough: raising read while lowering write still counts as lowered.
        if (access.read < old.read || access.write < old.write) return true;
    }
    return false;
}

AgentsState AgentsState::create(const AgentsStateDeps& deps) {
    auto [tx, rx] = core::channel<AgentEvent>();
    AgentsState s;
    s.backend = std::make_shared<AgentBackend>(std::move(tx));
    s.backend->demo_folder = deps.demo_folder;
    // Must be set before the policy and the activity log are read, as both come from this folder.
    s.backend->data_directory = deps.demo_folder ? deps.demo_folder->path() : platform::data_dir();
    auto loaded = agent::load_agent_policy(s.backend->data_directory);
    s.backend->policy = std::move(loaded.policy);
    s.backend->policy_problem = std::move(loaded.problem);
    s.backend->vault = deps.vault;
    s.events.emplace(std::move(rx));
    const auto agents = env_value("KELMO_AGENTS");
    // Any text in KELMO_AGENTS opens the page at start; only "activity" picks the Activity tab.
    s.page_open = agents && !agents->empty();
    s.activity_tab = agents && *agents == "activity";
    s.activity = agent::read_activity_log(s.backend->data_directory, kActivityLimit);
    if (s.page_open && deps.context_names) s.contexts = deps.context_names();
    s.card_focus = gui::FocusHandle::create();
    return s;
}

// Takes the policy lock first and the grants lock inside it; other code holding both must use the
// same order. The policy lock is kept through the save, so files are written in the order of the
// edits.
template <class F>
void AgentsState::edit_policy(F change) {
    std::lock_guard policy_guard(backend->policy_lock);
    const Policy before = backend->policy;
    change(backend->policy);
    if (access_lowered(before, backend->policy)) {
        std::lock_guard grants_guard(backend->grants_lock);
        // An hour grant given under the old policy could otherwise outlast the lowering. All
        // grants go, not just those of the host or context that changed.
        backend->hour_grants.clear();
    }
    keep_unreadable_policy(*backend);
    // A failed save keeps the change in memory; the file keeps its old text.
    (void)agent::save_agent_policy(backend->policy, backend->data_directory);
}

void AgentsState::toggle_access() {
    edit_policy([](Policy& p) { p.enabled = !p.enabled; });
}

void AgentsState::set_host_access(const std::string& host_id, AccessMode mode) {
    edit_policy([&](Policy& p) { p.hosts[host_id] = mode; });
}

void AgentsState::set_context_access(const std::string& context, bool write, AccessMode mode) {
    edit_policy([&](Policy& p) {
        auto it = p.contexts.find(context);
        // Starts from the default for a new context, so the half not being set keeps its present
        // value. With a default of read 2 and write 1, setting write to 0 stores 2 and 0.
        KubeAccess access = it == p.contexts.end() ? p.default_kube : it->second;
        (write ? access.write : access.read) = mode;
        p.contexts[context] = access;
    });
}

}  // namespace kelmo::app
