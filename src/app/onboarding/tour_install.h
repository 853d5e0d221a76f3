#pragma once
// The tour's offer to connect the coding agents: which agents it shows, when
// it offers the install, and the install itself, which runs the agents page's
// installer off the UI thread and shares its busy mark with the page.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/agents/agent_installs.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// What the installer hands back once.
struct AgentInstallReport {
    struct Agent {
        std::string name;
        std::optional<std::string> error;
    };
    std::optional<std::string> link_error;
    std::optional<std::string> link_note{};  // installed, but the user's PATH does not reach it (yet)
    std::vector<Agent> agents;
};
AgentInstallReport agent_install_report(const InstallAllReport& done);

// The installer the tour runs (the real one unless a test put another in
// place); it blocks and runs on the blocking pool.
struct TourInstaller {
    std::function<AgentInstallReport(bool also_link)> run;
};

// The agents found on this computer, from the last scan, in its order.
std::vector<AgentInstall> found_agents(const Workspace& ws);
// A scan has finished and the link is not installed or a found agent lacks the
// skill or has an old one.
bool tour_install_offered(const Workspace& ws);
// True while an install started from the tour runs.
bool tour_installing(const Workspace& ws);

// The step's Install button: nothing while any install runs; refused in read-only mode.
void tour_install_agents(Workspace& ws, gui::Context<Workspace>& cx);
// The outcome: the first failure as a toast (else a link the PATH does not reach), then a rescan.
void agent_install_finished(Workspace& ws, const AgentInstallReport& report, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
