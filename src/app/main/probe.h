#pragma once
// Probe mode: one snapshot load of a context from the command line, one line
// of output, exit status 0 or 1, no window.
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/cluster_snapshot.h"
#include "kube/context_list.h"
#include "kube/snapshot_loader.h"

namespace kelmo::app {

// The context to probe: the argument when given (even empty), else the
// context list's first entry (its current context when the kubeconfig names
// one, else the first real context by name), else the built-in demo context.
std::string probe_context_name(const std::optional<std::string>& argument);
std::string probe_context_name(const std::vector<kube::ContextInfo>& contexts);
// Loads to the end of the channel; the last snapshot, or the first error.
core::Task<Result<kube::ClusterSnapshot>> run_probe(std::string context, bool demo, kube::SnapshotDeps deps);
// "OK context=… version=… latency=…ms nodes=r/n pods=r/n deploys=r/n services=… helm=… crds=… events=… warnings=…",
// then " failed=N: <the first failed list's error>" when lists of the load failed.
std::string probe_ok_line(const kube::ClusterSnapshot& snapshot);
// "ERR context=<name>: <message>: <cause>…"
std::string probe_error_line(const std::string& context, const Error& error);
// A load whose pods list or most of whose lists failed is no cluster seen:
// "N of the cluster's M lists failed to load", caused by the pods' error (else the first).
std::optional<Error> probe_list_failure(const kube::ClusterSnapshot& snapshot);
// The whole mode: prints the line and returns the exit status.
int probe_main(const std::optional<std::string>& argument, const kube::SnapshotDeps& deps);

}  // namespace kelmo::app
