#include "kube/logs/log_event.h"

#include <algorithm>

#include "core/whitespace.h"
#include "kube/demo/demo_logs.h"
#include "kube/resource_row.h"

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

std::vector<LogLine> demo_log_lines(const ResourceRow& pod, const std::string& container) {
    std::uint64_t h = 7;
    for (unsigned char b : pod.name) h = h * 31 + b;
    const auto offset = std::chrono::milliseconds(h % 9000);
    const auto named = std::find_if(pod.containers.begin(), pod.containers.end(),
                                    [&](const ContainerInfo& c) { return c.name == container; });
    const std::string state = named != pod.containers.end() ? named->state : std::string();
    // A container that never started has told nothing, nor has any of a pod
    // still waiting for its node; one that keeps crashing ends at its error
    // rather than reporting itself ready.
    if (state == "Pending" || pod.status == "Pending") return {};
    // The sidecar tells its own story beside the app's, not the app's lines a
    // second time at the same instants.
    const bool sidecar = named != pod.containers.end() && named != pod.containers.begin();
    // A completed pod's app finished its work: it never reports itself ready.
    const bool done = pod.status == "Completed" || pod.status == "Succeeded";
    std::vector<std::string> raw;
    if (sidecar) {
        raw = demo::demo_sidecar_log_lines(pod.containers.front().state == "CrashLoopBackOff" ? demo::DemoAppRun::Crashing
                                           : done                                            ? demo::DemoAppRun::Done
                                                                                             : demo::DemoAppRun::Running);
    } else {
        raw = demo::demo_pod_log_lines(pod.name);
        if (state == "CrashLoopBackOff") {
            raw.resize(raw.size() - 2);
            raw.push_back(demo::demo_crash_log_line());
        } else if (done) {
            raw.back() = demo::demo_done_log_line();
        }
    }
    auto pod_text = shared_text(pod.name);
    auto container_text = shared_text(container);
    std::vector<LogLine> out;
    for (const auto& text : raw) {
        auto split = split_log_timestamp(text);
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
