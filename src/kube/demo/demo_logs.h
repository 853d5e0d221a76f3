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
// The line that ends a run that finished its work (a completed job's) in
// place of the last of the thirteen, which reports the service ready.
std::string demo_done_log_line();

// How the app beside a sidecar fares.
enum class DemoAppRun { Running, Crashing, Done };

// The envoy sidecar's own lines beside its app (the same shape, times of
// their own): the proxy's start, the requests it carried, and its last word
// on the app: ready beside a running app, refused connections once the app
// keeps crashing, its own end once the app is done.
std::vector<std::string> demo_sidecar_log_lines(DemoAppRun app);

}  // namespace kelmo::kube::demo
