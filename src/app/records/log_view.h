#pragma once
// What the logs panel shows: a time-ordered buffer of at most 200,000 lines
// known by absolute numbers that are never reused, the numbers of the lines
// that pass the search, one entry per pod, and the panel's options. Late
// lines are merged in time order and the visible list is patched, not
// rebuilt; the list state is told about every range that changes.
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/log_matcher.h"
#include "core/rfc3339.h"
#include "gui/list.h"
#include "kube/logs/log_event.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {
struct ResourceRow;
}

namespace kelmo::app {

// Lines per container asked from the server; the order of the settings' choice index.
enum class LogTail : std::uint8_t { Lines100, Lines500, Lines1000, Lines5000, All };
enum class LogSince : std::uint8_t { All, Min1, Min5, Min15, Hour1, Hour6 };

std::optional<std::int64_t> tail_lines(LogTail tail);
std::string_view tail_label(LogTail tail);  // "100", "500", "1k", "5k", "All"
std::optional<std::int64_t> since_seconds(LogSince since);
std::string_view since_label(LogSince since);  // "All", "1m", "5m", "15m", "1h", "6h"

struct LogSource {
    std::string name;
    std::string label;
    std::size_t index = 0;
    std::uint32_t streams = 0;
    bool ended = false;
    bool hidden = false;
};

struct LogFilterKey {
    std::string text;
    std::vector<std::string> hidden;
    bool regex = false;
    bool only_matching = true;
    friend bool operator==(const LogFilterKey&, const LogFilterKey&) = default;
};

// Escape sequences (CSI, OSC, two-byte ones) out of a log text.
std::string strip_ansi(std::string text);

// The tag of a pod's lines: the whole name for a Pod or a StatefulSet
// target, else the part after the workload's name and its last hyphen.
std::string log_source_label(std::string_view pod, std::string_view target_name, kube::ResourceKind target_kind);

class LogView {
public:
    static constexpr std::size_t kMaxLines = 200'000;

    LogMatcher matcher;
    std::optional<LogFilterKey> applied;
    std::optional<std::string> target_uid;
    std::string target_name;
    kube::ResourceKind target_kind = kube::ResourceKind::Pods;
    bool all_containers = false;
    std::deque<kube::LogLine> lines;
    std::uint64_t first_line = 0;
    std::deque<std::uint64_t> visible;
    std::uint64_t scanned_to = 0;
    std::uint64_t match_count = 0;
    std::uint64_t longest_line = 0;
    float h_offset = 0;
    std::uint64_t request_id = 0;
    std::vector<LogSource> sources;
    std::set<std::string> containers_seen;
    gui::ListState list{0, gui::ListAlignment::Bottom, 600};
    std::optional<std::string> error;
    std::optional<std::chrono::steady_clock::time_point> started_at;
    bool wrap = false;
    bool regex = false;
    bool only_matching = true;
    LogTail tail = LogTail::Lines500;
    LogSince since = LogSince::All;

    void set_target(const kube::ResourceRow& row);
    // Empties the view for a new request; numbers go on from where they were.
    void clear();
    // The panel's "Clear": the lines go while the stream runs on; the pods,
    // containers seen and the request's error stay.
    void clear_lines();
    // Flips wrapping; every row is measured again, and a list that was not
    // following stays off the end, with its top line kept.
    void toggle_wrap();
    LogSource& source_for(const std::string& pod);
    void append(std::vector<kube::LogLine> batch);
    void extend_visible(bool tell_list);
    void apply_filter(std::string_view text);
    void push_notice(std::string message);
    bool matches(std::string_view text) const { return matcher.matches(text); }

    // The buffered line of an absolute number (first_line <= n < end_line()).
    const kube::LogLine& line(std::uint64_t n) const { return lines[n - first_line]; }
    std::uint64_t end_line() const { return first_line + lines.size(); }
    // List terms: the top item, and whether the list follows the newest line.
    std::size_t top() const;
    bool at_end() const { return top() >= list.item_count(); }

private:
    // Matching pod lines among [from, to) of the scanned buffer, by their `hit` marks.
    std::uint64_t count_matches(std::uint64_t from, std::uint64_t to) const;
};

}  // namespace kelmo::app
