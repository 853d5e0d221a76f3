#pragma once
// The pod log subresource: read once, or followed as a stream of lines.
//
//   auto answer = co_await read_pod_log(client, "shop", "web-1", query);
//   auto followed = co_await follow_pod_log(client, "shop", "web-1", query);
//   while (auto line = co_await followed.lines->recv()) ...
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube {

class KubeClient;

struct LogQuery {
    std::optional<std::string> container;
    bool follow = false;
    bool previous = false;
    bool timestamps = false;
    std::optional<std::int64_t> since_seconds;
    std::optional<std::string> since_time;  // RFC 3339
    std::optional<std::int64_t> tail_lines;
    std::optional<std::int64_t> limit_bytes;
};

// The log path with its query, every value percent-encoded.
std::string log_path(const std::string& ns, const std::string& pod, const LogQuery& query);

// A failed request keeps the answer's status (0: none came) and the
// server's own message, so callers can read what the server said.
struct LogAnswer {
    Result<std::string> text = Error("no answer");
    int status = 0;
    std::string server_message;
};

// Lines without their line feed (nor a carriage return before it); a
// failure of the connection is the last item. Dropping the receiver closes
// the connection.
using LogLines = core::Receiver<Result<std::string>>;

struct LogFollow {
    Result<LogLines> lines = Error("no answer");
    int status = 0;
    std::string server_message;
};

// The followed body as it comes, in chunks that end anywhere; a failure of
// the connection is the last item. Dropping the receiver closes it.
struct LogBodyFollow {
    Result<core::Receiver<Result<std::string>>> chunks = Error("no answer");
    int status = 0;
    std::string server_message;
};

// Cuts body chunks into lines without their line feed (nor a carriage
// return before it). A line inside one chunk is passed as a view into it.
class LogLineSplitter {
public:
    // Calls take(std::string_view) for every line the chunk completes;
    // false as soon as take returns false.
    template <class Take>
    bool feed(std::string_view chunk, Take&& take) {
        while (!chunk.empty()) {
            const auto nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                pending_.append(chunk);
                return true;
            }
            std::string_view line = chunk.substr(0, nl);
            chunk.remove_prefix(nl + 1);
            if (!pending_.empty()) {
                pending_.append(line);
                line = pending_;
            }
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const bool go_on = take(line);
            pending_.clear();
            if (!go_on) return false;
        }
        return true;
    }
    // The last line when the body did not end with a line feed.
    template <class Take>
    bool finish(Take&& take) {
        if (pending_.empty()) return true;
        std::string_view line = pending_;
        if (line.back() == '\r') line.remove_suffix(1);
        const bool go_on = take(line);
        pending_.clear();
        return go_on;
    }

private:
    std::string pending_;
};

// The whole log as text (the query's follow is ignored).
core::Task<LogAnswer> read_pod_log(std::shared_ptr<KubeClient> client, std::string ns, std::string pod, LogQuery query);
// The log followed (the query's follow is set) once the answer's head is in.
core::Task<LogFollow> follow_pod_log(std::shared_ptr<KubeClient> client, std::string ns, std::string pod, LogQuery query);
// The same, its body not yet cut into lines (a reader that cuts them
// itself saves a hop per line).
core::Task<LogBodyFollow> follow_pod_log_body(std::shared_ptr<KubeClient> client, std::string ns, std::string pod,
                                              LogQuery query);

}  // namespace kelmo::kube
