/*
 * Installs the command line link and the agents' skills in the background and reports the result.
 * The scan kept in the agents page's extras decides what is offered; a click sets
 * `ws.agents.running_action`, a blocking job makes an `AgentInstallReport`, and
 * `agent_install_finished` clears the mark, shows at most one toast and rescans. The mark must be
 * cleared on each outcome, since no further install starts here while it is set.
 */
#include "app/onboarding/tour_install.h"

#include "app/agents/agent_kube_op.h"
#include "app/agents/agents_page_handlers.h"
#include "app/workspace/workspace.h"
#include "core/blocking.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

constexpr const char* kTourSource = "tour";

AgentInstallReport run_real_installer(bool also_link) { return agent_install_report(install_all_job(also_link)); }

// Absence has two levels: null when the workspace holds no such extras, an empty optional when
// they hold no scan result. Callers test both before reading.
const std::optional<AgentScanResult>* last_scan(const Workspace& ws) {
    const auto* extras = ws.extras.find<AgentsPageExtras>();
    return extras ? &extras->agent_scan : nullptr;
}

}  // namespace

AgentInstallReport agent_install_report(const InstallAllReport& done) {
    AgentInstallReport report;
    if (done.cli) {
        if (const auto* message = std::get_if<agent::link_outcome::Message>(&*done.cli)) report.link_error = message->text;
        if (const auto* installed = std::get_if<agent::link_outcome::Done>(&*done.cli)) report.link_note = installed->note;
    }
    for (const auto& a : done.agents) {
        AgentInstallReport::Agent row{a.name, std::nullopt};
        if (a.outcome.kind == agent::SkillOutcome::Kind::Failed) row.error = a.outcome.message;
        report.agents.push_back(std::move(row));
    }
    return report;
}

std::vector<AgentInstall> found_agents(const Workspace& ws) {
    std::vector<AgentInstall> found;
    if (const auto* scan = last_scan(ws); scan && *scan)
        for (const auto& a : (*scan)->agents)
            if (a.program) found.push_back(a);
    return found;
}

bool tour_install_offered(const Workspace& ws) {
    const auto* scan = last_scan(ws);
    if (!scan || !*scan) return false;
    if ((*scan)->cli_link == agent::CliLinkState::NotInstalled) return true;
    for (const auto& a : found_agents(ws))
        if (a.state == static_cast<std::uint8_t>(agent::SkillState::Absent) ||
            a.state == static_cast<std::uint8_t>(agent::SkillState::Stale))
            return true;
    return false;
}

// An install started elsewhere carries another source or none, so the tour's button keeps its
// normal label then.
bool tour_installing(const Workspace& ws) { return ws.agents.running_action == std::optional<std::string>(kTourSource); }

void tour_install_agents(Workspace& ws, gui::Context<Workspace>& cx) {
    if (ws.agents.running_action) return;  // an install started anywhere is still running
    if (agent_read_only_mode_on(std::nullopt)) {
        ws.show_error_toast(cx, "Read-only mode is on: turn it off to install");
        return;
    }
    const auto* scan = last_scan(ws);
    // Wider than the test in `tour_install_offered`: a link in any state but Installed is linked
    // as well. Without a scan the link is left alone.
    const bool also_link = scan && *scan && (*scan)->cli_link != agent::CliLinkState::Installed;
    ws.agents.running_action = kTourSource;
    cx.notify();
    auto& installer = ws.extras.get<TourInstaller>();
    auto run = installer.run ? installer.run : std::function<AgentInstallReport(bool)>(run_real_installer);
    cx.spawn([run = std::move(run), also_link](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          // An installer that ends on a fault hands back an empty report.
          auto job = core::spawn_blocking([run, also_link] {
              try {
                  return run(also_link);
              } catch (...) {
                  // Catching here keeps the fault inside the job, so the code after the wait still
                  // gets a report and can clear the busy mark.
                  return AgentInstallReport{};
              }
          });
          // The workspace is held weakly across this wait, so a running install does not keep it
          // alive.
          AgentInstallReport report = co_await std::move(job);
          (void)self.update([&](Workspace& w, gui::Context<Workspace>& c) { agent_install_finished(w, report, c); });
      }).detach();
}

void agent_install_finished(Workspace& ws, const AgentInstallReport& report, gui::Context<Workspace>& cx) {
    ws.agents.running_action.reset();
    std::vector<std::string> failures;
    for (const auto& a : report.agents)
        if (a.error) failures.push_back(a.name + ": " + *a.error);
    // Added after the agents, so a link failure is the one shown only when no agent failed.
    if (report.link_error) failures.push_back("Command line tool: " + *report.link_error);
    if (!failures.empty()) ws.show_error_toast(cx, failures.front());  // the first only
    // Installed where `kelmo` does not run yet: the same words as the agents page's.
    else if (report.link_note) ws.show_toast(cx, "Command line tool installed. " + *report.link_note);
    refresh_coding_agents(ws, cx);
    cx.notify();
}

}  // namespace kelmo::app
