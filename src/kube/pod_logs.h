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
#include "kube/watch_stream_lines.h"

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

// What ends a log line that was cut at the line limit.
inline constexpr std::string_view kLogLineCutMarker = " \u2026 (line cut at 16 MiB)";

// Cuts body chunks into lines without their line feed (nor a carriage
// return before it). A line inside one chunk is passed as a view into it.
// A line longer than the watch line limit is passed cut there, at a
// character's start, with kLogLineCutMarker after it; the rest of that line
// is skipped and the lines after it come as usual, so a stream without line
// feeds cannot make the pending line grow without bound.
class LogLineSplitter {
public:
    explicit LogLineSplitter(std::size_t limit = kMaxWatchLine) : limit_(limit) {}

    // Calls take(std::string_view) for every line the chunk completes;
    // false as soon as take returns false.
    template <class Take>
    bool feed(std::string_view chunk, Take&& take) {
        while (!chunk.empty()) {
            const auto nl = chunk.find('\n');
            if (skipping_) {
                if (nl == std::string_view::npos) return true;
                skipping_ = false;
                chunk.remove_prefix(nl + 1);
                continue;
            }
            const std::string_view piece = nl == std::string_view::npos ? chunk : chunk.substr(0, nl);
            if (pending_.size() + piece.size() > limit_) {
                if (!take_cut(piece, take)) return false;
                if (nl == std::string_view::npos) {
                    skipping_ = true;
                    return true;
                }
                chunk.remove_prefix(nl + 1);
                continue;
            }
            if (nl == std::string_view::npos) {
                pending_.append(chunk);
                return true;
            }
            std::string_view line = piece;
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
        skipping_ = false;
        if (pending_.empty()) return true;
        std::string_view line = pending_;
        if (line.back() == '\r') line.remove_suffix(1);
        const bool go_on = take(line);
        pending_.clear();
        return go_on;
    }
    std::size_t pending_bytes() const { return pending_.size(); }

private:
    template <class Take>
    bool take_cut(std::string_view piece, Take&& take) {
        pending_.append(piece.substr(0, limit_ - pending_.size()));
        // Back to the start of a character, so the cut text stays UTF-8.
        std::size_t end = pending_.size();
        std::size_t back = 0;
        while (back < 3 && end > back && (static_cast<unsigned char>(pending_[end - back - 1]) & 0xC0) == 0x80) ++back;
        if (end > back && static_cast<unsigned char>(pending_[end - back - 1]) >= 0xC0) {
            const auto lead = static_cast<unsigned char>(pending_[end - back - 1]);
            const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (back + 1 < need) end -= back + 1;
        }
        pending_.resize(end);
        pending_.append(kLogLineCutMarker);
        const bool go_on = take(std::string_view(pending_));
        std::string().swap(pending_);
        return go_on;
    }

    std::size_t limit_;
    std::string pending_;
    bool skipping_ = false;  // inside the rest of a line that was cut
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
