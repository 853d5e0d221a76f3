#pragma once
// One container's log as log events: followed line by line, or read once
// and split. StreamOpened comes first and StreamClosed last; between them
// the lines and at most one notice of why the stream failed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/task.h"
#include "kube/logs/log_event.h"

namespace kelmo::kube {

class KubeClient;

struct ContainerStreamSpec {
    std::string ns;
    std::string pod;
    std::string container;
    std::optional<std::int64_t> tail_lines;
    std::optional<std::int64_t> since_seconds;
    bool previous = false;
    bool follow = false;
};

core::Task<void> stream_container_logs(std::shared_ptr<KubeClient> client, ContainerStreamSpec spec,
                                       core::Sender<LogEvent> tx);

// False when the receiver is gone.
bool send_log_line(const core::Sender<LogEvent>& tx, const SharedText& pod, const SharedText& container,
                   std::string_view raw);

// The notice for a failed log request. status 0: no answer of the server
// came (the failure's own text is used); else its message decides.
std::string describe_log_error(bool previous, std::string_view pod, std::string_view container, int status,
                               std::string_view server_message, std::string_view failure);

}  // namespace kelmo::kube
