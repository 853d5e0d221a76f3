#pragma once
// The log lines a demo container tells: the short life of an API service on
// one fixed demo day.
#include <string>
#include <vector>

namespace kelmo::kube::demo {

// Thirteen lines, each an RFC 3339 UTC time with milliseconds, a blank, the
// level in five characters and the message; only the first names the pod.
std::vector<std::string> demo_pod_log_lines(const std::string& pod_name);

// The line that ends a crashed run in place of the last two of the thirteen.
std::string demo_crash_log_line();

// The envoy sidecar's own lines beside its app (the same shape, times of
// their own): the proxy's start, the requests it carried, and its last word
// on the app, which is refused connections once the app keeps crashing.
std::vector<std::string> demo_sidecar_log_lines(bool app_crashing);

}  // namespace kelmo::kube::demo
