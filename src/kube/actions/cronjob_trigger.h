#pragma once
// Running a CronJob now: a Job from its job template, marked as started by
// hand and owned by the CronJob, created under the field manager "kelmo-ide".
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube {

// The Job (batch/v1) of a CronJob's template; "CronJob has no spec" without one.
// `scheduled` is the trigger time as RFC 3339 in whole seconds with "Z".
Result<nlohmann::ordered_json> job_from_cronjob(const nlohmann::ordered_json& cronjob, const std::string& job_name,
                                                const std::string& scheduled);
// Reads the CronJob and creates its Job; the Job's name, or the error as shown.
// The demo cluster answers a fresh name and creates nothing.
core::Task<Result<std::string>> trigger_cronjob(std::string context, std::string ns, std::string name, bool demo);

}  // namespace kelmo::kube
