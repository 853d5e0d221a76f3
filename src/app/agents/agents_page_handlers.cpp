/*
 * Carries out what the agents page's controls ask for and loads what it shows. Opening the page or
 * a tab reads the log and the contexts at once and starts a scan of the installed agents on a
 * blocking thread. An install or remove runs on such a thread too, and its end leads through
 * finish_agent_action into a new scan. Results come back through a weak handle to the workspace,
 * so a job doesn't keep a closed one alive.
 */
#include "app/agents/agents_page_handlers.h"

#include <algorithm>

#include "app/agents/agent_kube_op.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"
#include "core/blocking.h"

namespace kelmo::app {

// Sorts pointers into the caller's vector to avoid copying whole contexts; they are used only
// inside this call, and the result holds copies of the names. For "dev", "api" and a current
// "prod", the order is "prod", "api", "dev".
std::vector<std::string> agent_page_context_names(const std::vector<kube::ContextInfo>& contexts) {
    std::vector<const kube::ContextInfo*> real;
    for (const auto& c : contexts)
        if (!c.demo) real.push_back(&c);
    std::stable_sort(real.begin(), real.end(), [](const kube::ContextInfo* a, const kube::ContextInfo* b) {
        if (a->current != b->current) return a->current;
        return a->name < b->name;
    });
    std::vector<std::string> names;
    for (const auto* c : real) names.push_back(c->name);
    return names;
}

// Three agents and an installed link with no note, fixed so that a capture doesn't depend on the
// machine it is taken on.
AgentScanResult sample_agent_scan() {
    using agent::CodingAgent;
    auto row = [](CodingAgent kind, const char* program, agent::SkillState state) {
        return AgentInstall{std::filesystem::path("/opt/homebrew/bin") / program, std::string(agent::shown_name(kind)), kind,
                            static_cast<std::uint8_t>(state)};
    };
    return AgentScanResult{{row(CodingAgent::Claude, "claude", agent::SkillState::Current),
                            row(CodingAgent::Codex, "codex", agent::SkillState::Current),
                            row(CodingAgent::Ridu, "muse", agent::SkillState::Absent)},
                           agent::CliLinkState::Installed};
}

// The scan comes last and may finish after this returns; the page opens at once with the previous
// scan or the placeholder.
void refresh_agents_state(Workspace& w, AgentsTab tab, gui::Context<Workspace>& cx) {
    auto& agents = w.agents;
    agents.page_open = true;
    agents.activity_tab = tab == AgentsTab::Activity;
    agents.activity = agent::read_activity_log(agents.backend->data_directory, AgentsState::kActivityLimit);
    // Without a context lister the old names are cleared, not kept.
    agents.contexts = w.deps.list_contexts ? agent_page_context_names(w.deps.list_contexts()) : std::vector<std::string>{};
    refresh_coding_agents(w, cx);
    cx.notify();
}

void refresh_coding_agents(Workspace& w, gui::Context<Workspace>& cx) {
    // Both variables are needed, and the sample one must be exactly "1". The sample is stored
    // directly, with no thread involved.
    if (env_present("KELMO_SNAPSHOT") && env_value("KELMO_AGENT_SAMPLE") == std::optional<std::string>("1")) {
        w.extras.get<AgentsPageExtras>().agent_scan = sample_agent_scan();
        cx.notify();
        return;
    }
    // The last result stays on screen until this one arrives.
    cx.spawn([](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto job = core::spawn_blocking([] { return install_refresh_job(); });
          InstallRefresh found = co_await std::move(job);
          (void)self.update([&](Workspace& ws, gui::Context<Workspace>& c) {
              ws.extras.get<AgentsPageExtras>().agent_scan = AgentScanResult{std::move(found.installs), found.cli, std::move(found.cli_note)};
              c.notify();
          });
      }).detach();
}

void close_agents_page(Workspace& w, gui::Context<Workspace>& cx) {
    w.agents.page_open = false;
    cx.notify();
}

void run_agent_action(Workspace& w, const std::string& key, bool install, gui::Context<Workspace>& cx) {
    auto& agents = w.agents;
    // The key stays set until finish_agent_action clears it, so a second click in between is
    // dropped, whichever row it comes from.
    if (agents.running_action) return;
    // Only installs are held back; removing still works in read-only mode.
    if (install && agent_read_only_mode_on(std::nullopt)) {
        w.show_error_toast(cx, "Read-only mode is on: turn it off to install");
        return;
    }
    agents.running_action = key;
    agents.action_message.reset();
    cx.notify();
    // The job gets its own copies of the key and the flag, as it runs on another thread. After the
    // await only the parameter and locals are used, and not the lambda's captures.
    cx.spawn([key, install](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          // A job that ends on a fault gives "stopped" rather than no answer.
          auto job = core::spawn_blocking([key, install] {
              try {
                  return skill_action_job(key, install);
              } catch (...) {
                  return SkillActionReport{true, "stopped"};
              }
          });
          SkillActionReport report = co_await std::move(job);
          (void)self.update([&](Workspace& ws, gui::Context<Workspace>& c) { finish_agent_action(ws, report, c); });
      }).detach();
}

void finish_agent_action(Workspace& w, const SkillActionReport& report, gui::Context<Workspace>& cx) {
    auto& agents = w.agents;
    agents.running_action.reset();
    // A failure stays on the page, while a success passes as a toast; a success with no text shows
    // nothing.
    if (report.failed) agents.action_message = report.message;
    else if (!report.message.empty()) w.show_toast(cx, report.message);
    // Done after failures as well, since an action may have changed something before it stopped.
    refresh_coding_agents(w, cx);
    cx.notify();
}

}  // namespace kelmo::app
