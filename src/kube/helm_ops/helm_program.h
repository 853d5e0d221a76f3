#pragma once
// The helm program, for the rollbacks and uninstalls whose chart hooks we
// never run ourselves: found on disk, run with an argument vector (no shell)
// on the blocking pool, and killed when it outlives its limit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube {

inline constexpr std::chrono::seconds kHelmLimit{120};

// The first "helm" file of an absolute PATH directory, else the first of
// `fixed` that exists and is not a folder.
std::optional<std::filesystem::path> find_helm_in(std::string_view path_value,
                                                  const std::vector<std::filesystem::path>& fixed);
// PATH now (searched again on every call), then /opt/homebrew/bin/helm and /usr/local/bin/helm.
std::optional<std::filesystem::path> find_helm_executable();

// Trimmed standard output; a non-zero exit fails with its trimmed standard
// error, a missing program with "helm is not installed".
core::Task<Result<std::string>> run_helm(std::vector<std::string> args);
// The same with the program and its extra environment given.
core::Task<Result<std::string>> run_helm_program(std::filesystem::path program, std::vector<std::string> args,
                                                 std::vector<std::pair<std::string, std::string>> env,
                                                 std::chrono::milliseconds limit);

std::vector<std::string> helm_rollback_args(const std::string& release, std::int64_t revision, const std::string& ns,
                                            const std::string& context);
std::vector<std::string> helm_uninstall_args(const std::string& release, const std::string& ns,
                                             const std::string& context);

// Invalid UTF-8 sequences as U+FFFD, white space trimmed at both ends.
std::string helm_output_text(std::string_view bytes);

}  // namespace kelmo::kube
