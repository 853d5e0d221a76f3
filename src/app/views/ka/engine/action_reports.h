#pragma once
// What the user learns of a finished action: its toast and a fresh snapshot
// on success (for a bulk restart always).
#include <cstdint>
#include <string>

#include "core/result.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

void finish_trigger_job(Workspace& ws, gui::Context<Workspace>& cx, const Result<std::string>& job);
void finish_cordon(Workspace& ws, gui::Context<Workspace>& cx, const std::string& node, bool cordon,
                   const Status& outcome);
void finish_suspend(Workspace& ws, gui::Context<Workspace>& cx, const std::string& name, bool suspend,
                    const Status& outcome);
void finish_scale(Workspace& ws, gui::Context<Workspace>& cx, const std::string& name, std::int32_t replicas,
                  const Status& outcome);
void finish_restart(Workspace& ws, gui::Context<Workspace>& cx, const std::string& name, const Status& outcome);
void finish_bulk_restart(Workspace& ws, gui::Context<Workspace>& cx, std::size_t succeeded, std::size_t total);

}  // namespace kelmo::app
