/*
 * Keeps the agents' access policy and applies the owner's edits to it. AgentsState::create loads
 * the policy into a shared backend whose sender feeds the receiver held by the page. Each setter
 * passes a small change to edit_policy, which applies it under the policy lock, drops the hour
 * grants if access fell, moves an unreadable agents.json aside and then saves. A failed move stops
 * the save, and the edit lives on in memory only.
 */
#include "app/records/agents_state.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "app/records/demo_folder.h"
#include "app/records/env_overrides.h"
#include "platform/data_dir.h"

namespace kelmo::app {

using agent::AccessMode;
using agent::KubeAccess;
using agent::Policy;

// The result is only a proposal, since another process may take the name before it is used.
// symlink_status doesn't follow links, so even a dangling link counts as taken.
std::filesystem::path unreadable_policy_copy(const std::filesystem::path& data_dir) {
    std::error_code ec;
    for (int n = 1;; ++n) {
        auto name = data_dir / (n == 1 ? std::string("agents.json.bad") : "agents.json.bad." + std::to_string(n));
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) return name;
    }
}

Status keep_unreadable_policy(AgentBackend& backend) {
    if (!backend.policy_problem) return {};
    // The owner's unreadable file is kept beside the new one under a name no earlier copy holds, and never
    // overwritten: a rename that cannot replace, with a retry under the next name when one appeared meanwhile.
    const auto file = backend.data_directory / "agents.json";
    // Only EEXIST leads to another round, which looks for the next free name; any other outcome
    // returns.
    for (;;) {
        const auto keep = unreadable_policy_copy(backend.data_directory);
        int moved = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, keep.c_str(), RENAME_NOREPLACE);
        // A file system without that kind of rename: a second name, which is never made over an existing one.
        if (moved != 0 && errno == EINVAL && (moved = ::link(file.c_str(), keep.c_str())) == 0) ::unlink(file.c_str());
        // With ENOENT there is no file left to preserve, so the save may go ahead as after a
        // successful move.
        if (moved == 0 || errno == ENOENT) {
            backend.policy_problem.reset();
            backend.policy_copy_failure.reset();
            return {};
        }
        if (errno == EEXIST) continue;
        // policy_problem stays set here, so the next edit tries the move again.
        backend.policy_copy = keep;
        backend.policy_copy_failure = std::error_code(errno, std::generic_category()).message();
        return Error("agents.json can't be kept as " + keep.filename().string() + ": " + *backend.policy_copy_failure);
    }
}

// Compares effective modes, with the policy's default standing in for a host or context that has
// no entry.
bool access_lowered(const Policy& before, const Policy& after) {
    if (before.enabled && !after.enabled) return true;
    auto host_mode = [](const Policy& p, const std::string& id) {
        auto it = p.hosts.find(id);
        return it == p.hosts.end() ? p.default_host : it->second;
    };
    // Catches removed entries too: a host that had allow and now falls back to a default of ask
    // was lowered.
    for (const auto& [id, old_mode] : before.hosts)
        if (host_mode(after, id) < old_mode) return true;
    // Catches new entries: with a default of allow, a first entry of ask lowers that host.
    for (const auto& [id, new_mode] : after.hosts)
        if (new_mode < host_mode(before, id)) return true;
    for (const auto& [name, access] : after.contexts) {
        auto it = before.contexts.find(name);
        const KubeAccess old = it == before.contexts.end() ? before.default_kube : it->second;
        if (access.read < old.read || access.write < old.write) return true;
    }
    return false;
}

AgentsState AgentsState::create(const AgentsStateDeps& deps) {
    auto [tx, rx] = core::channel<AgentEvent>();
    AgentsState s;
    s.backend = std::make_shared<AgentBackend>(std::move(tx));
    s.backend->demo_folder = deps.demo_folder;
    s.backend->data_directory = deps.demo_folder ? deps.demo_folder->path() : platform::data_dir();
    auto loaded = agent::load_agent_policy(s.backend->data_directory);
    s.backend->policy = std::move(loaded.policy);
    s.backend->policy_problem = std::move(loaded.problem);
    // A provisional name, as nothing is moved until the first edit; a failed move replaces it with
    // the name that was tried.
    if (s.backend->policy_problem) s.backend->policy_copy = unreadable_policy_copy(s.backend->data_directory);
    s.backend->vault = deps.vault;
    s.events.emplace(std::move(rx));
    const auto agents = env_value("KELMO_AGENTS");
    s.page_open = agents && !agents->empty();
    s.activity_tab = agents && *agents == "activity";
    s.activity = agent::read_activity_log(s.backend->data_directory, kActivityLimit);
    // The names are asked for only when the page starts open.
    if (s.page_open && deps.context_names) s.contexts = deps.context_names();
    s.card_focus = gui::FocusHandle::create();
    return s;
}

// The policy lock is held from the snapshot to the end of the save, so edits can't interleave and
// the file is written from the state just compared. Taking the grants lock inside it follows the
// backend's lock order.
template <class F>
void AgentsState::edit_policy(F change) {
    std::lock_guard policy_guard(backend->policy_lock);
    const Policy before = backend->policy;
    change(backend->policy);
    if (access_lowered(before, backend->policy)) {
        std::lock_guard grants_guard(backend->grants_lock);
        backend->hour_grants.clear();
    }
    // A failed save keeps the change in memory; the file keeps its old text. An unreadable file that could
    // not be kept aside is not written over either.
    if (!keep_unreadable_policy(*backend)) return;
    (void)agent::save_agent_policy(backend->policy, backend->data_directory);
}

// Host and context entries stay as they are, so switching access back on restores them; the hour
// grants dropped by switching off don't return.
void AgentsState::toggle_access() {
    edit_policy([](Policy& p) { p.enabled = !p.enabled; });
}

void AgentsState::set_host_access(const std::string& host_id, AccessMode mode) {
    edit_policy([&](Policy& p) { p.hosts[host_id] = mode; });
}

// A context without an entry starts from the default, so the half not being set keeps its
// effective mode. With defaults of read allow and write ask, setting write to off stores read
// allow and write off.
void AgentsState::set_context_access(const std::string& context, bool write, AccessMode mode) {
    edit_policy([&](Policy& p) {
        auto it = p.contexts.find(context);
        KubeAccess access = it == p.contexts.end() ? p.default_kube : it->second;
        (write ? access.write : access.read) = mode;
        p.contexts[context] = access;
    });
}

}  // namespace kelmo::app
