#include "kube/logs/log_event.h"

#include "core/whitespace.h"
#include "kube/demo/demo_logs.h"

namespace kelmo::kube {

SharedText shared_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

const SharedText& empty_shared_text() {
    static const SharedText empty = std::make_shared<const std::string>();
    return empty;
}

SplitLine split_log_timestamp(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        auto t = core::parse_rfc3339(core::trim_whitespace(line));
        if (t.ok()) return {*t, line.substr(line.size())};
        return {std::nullopt, line};
    }
    if (space >= 19 && space <= 40) {
        auto t = core::parse_rfc3339(line.substr(0, space));
        if (t.ok()) return {*t, line.substr(space + 1)};
    }
    return {std::nullopt, line};
}

std::vector<LogLine> demo_log_lines(const std::string& pod, const std::string& container) {
    std::uint64_t h = 7;
    for (unsigned char b : pod) h = h * 31 + b;
    const auto offset = std::chrono::milliseconds(h % 9000);
    auto pod_text = shared_text(pod);
    auto container_text = shared_text(container);
    std::vector<LogLine> out;
    for (const auto& raw : demo::demo_pod_log_lines(pod)) {
        auto split = split_log_timestamp(raw);
        LogLine line;
        line.text = std::string(split.rest);
        line.pod = pod_text;
        line.container = container_text;
        if (split.at) line.at = *split.at + offset;
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace kelmo::kube
