#pragma once
// The log lines a demo container tells, on the demo cluster's clock.
#include <chrono>
#include <string>
#include <vector>

namespace kelmo::kube::demo {

// The lines of one container of a demo pod: the start-up lines from the
// moment the container started, the rest leading up to `until` (its last
// line stands there). The app container tells an API service's short life
// in thirteen lines; the "envoy-sidecar" container its proxy's six. Each
// line is an RFC 3339 UTC time with milliseconds, a blank, the level in five
// characters and the message. Times rise strictly and none lies before
// `started`.
std::vector<std::string> demo_pod_log_lines(const std::string& pod_name, const std::string& container,
                                            std::chrono::system_clock::time_point started,
                                            std::chrono::system_clock::time_point until);

}  // namespace kelmo::kube::demo
