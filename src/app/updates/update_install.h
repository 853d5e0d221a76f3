#pragma once
// Installing a staged update: the install root R holds "R/<version>/" folders
// and the link "R/current" that launchers follow. Installing points a new
// link at the staged version and renames it over "R/current" in one step, so
// a failure leaves the old link as it was.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace kelmo::app {

// The running program's folder ("R/<version>"), when it is an installed copy
// (a VERSION file beside the program) whose root can be written; else the
// text to show.
// `program` is running_program()'s answer, whose failure is passed on.
Result<std::filesystem::path> update_install_dir(const Result<std::filesystem::path>& program);

// Points "R/current" at `staged` ("R/<version>"), noting the steps in `log`.
Status install_update(const std::filesystem::path& root, const std::filesystem::path& staged,
                      const std::filesystem::path& log);

// Replaces this process with "R/current/kelmo"; returns only on failure.
Status relaunch_current(const std::filesystem::path& root);

// The running program file (/proc/self/exe resolved), or "finding kelmo: "
// and the system's reason.
Result<std::filesystem::path> running_program(const std::filesystem::path& self_link = "/proc/self/exe");

}  // namespace kelmo::app
