#pragma once
// The requests of the action jobs: reads and guarded writes whose failures
// carry the server's own Status message (without the code) and the status.
#include <memory>
#include <string>
#include <string_view>

#include "core/task.h"
#include "kube/kube_api.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

// The message of an error answer: the Status object's "message" alone, else
// the body's first 200 bytes, else the status reason.
std::string kube_error_message(int status, std::string_view body);

// Sends a request and reads the 2xx JSON answer; other answers fail with
// kube_error_message, a transport failure with its text and status 0.
core::Task<ApiResponse> send_action(std::shared_ptr<KubeClient> client, KubeRequest request);
// The same for a change: asks the write guard with the job's context first
// and, when refused, fails with "Read-only" without sending.
core::Task<ApiResponse> send_write(std::shared_ptr<KubeClient> client, std::string context, KubeRequest request);

}  // namespace kelmo::kube
