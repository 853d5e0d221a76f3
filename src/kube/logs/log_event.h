#pragma once
// The records of a log request: lines of containers, the events a request's
// channel carries, and what the log view asks the stream task for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/rfc3339.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

// Shared by every line of one container stream, so a line costs one allocation.
using SharedText = std::shared_ptr<const std::string>;

SharedText shared_text(std::string text);
// The one empty text notice lines share.
const SharedText& empty_shared_text();

struct LogLine {
    std::string text;
    SharedText pod = empty_shared_text();
    SharedText container = empty_shared_text();
    std::optional<core::UtcTime> at;
    // Whether the log view's search passed the line when it was scanned, so a
    // line leaving the buffer is not searched again to correct the count.
    bool hit = false;

    // A line of the program itself: no pod and no container.
    bool is_notice() const { return pod->empty(); }
};

struct LogEvent {
    struct Line {
        LogLine line;
    };
    struct StreamOpened {
        std::string pod;
        std::string container;
    };
    struct StreamClosed {
        std::string pod;
        std::string container;
    };
    struct Terminated {
        std::string pod;
    };
    struct Notice {
        std::string text;
    };
    struct Error {
        std::string text;
    };
    std::variant<Line, StreamOpened, StreamClosed, Terminated, Notice, Error> value;
};

// One pod, or every pod the workload or Service selects. No container: all of them.
struct LogTarget {
    enum class Scope : std::uint8_t { Pod, Workload };
    Scope scope = Scope::Pod;
    std::string ns;
    std::string name;
    std::optional<std::string> container;
    ResourceKind kind = ResourceKind::Pods;  // Workload only
};

struct LogRequest {
    std::string context;
    LogTarget target;
    std::optional<std::int64_t> tail_lines;
    std::optional<std::int64_t> since_seconds;
    bool previous = false;
    bool follow = true;
};

struct SplitLine {
    std::optional<core::UtcTime> at;
    std::string_view rest;
};

// The RFC 3339 prefix and one space that the API server puts before each line.
SplitLine split_log_timestamp(std::string_view line);

struct ResourceRow;
// The lines the demo cluster shows for one container of one pod, shifted by
// an offset of the pod's own: none for a container that never started, and a
// crash-looping one's end at its fatal error.
std::vector<LogLine> demo_log_lines(const ResourceRow& pod, const std::string& container);

}  // namespace kelmo::kube
