/*
 * Reads one container's log and sends it line by line as events on a channel.
 * stream_container_logs brackets the work with the opened and closed events and picks one of two
 * readers: one cuts lines from the body's chunks as they arrive, the other splits a text read
 * whole. Both pass lines through send_log_line, which separates the timestamp, and both stop at
 * its false. A refused request becomes a notice worded by describe_log_error.
 */
#include "kube/logs/container_log_stream.h"

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "kube/pod_logs.h"

namespace kelmo::kube {
namespace {

LogQuery query_for(const ContainerStreamSpec& spec) {
    LogQuery q;
    q.container = spec.container;
    q.previous = spec.previous;
    q.since_seconds = spec.since_seconds;
    q.tail_lines = spec.tail_lines;
    // send_log_line takes each line's time from this prefix; without it LogLine::at would stay
    // empty.
    q.timestamps = true;
    return q;
}

void notice(const core::Sender<LogEvent>& tx, std::string text) { tx.send(LogEvent{LogEvent::Notice{std::move(text)}}); }

// The spec, sender and texts are references into the frame of stream_container_logs, which awaits
// this task to its end. Spawned on its own, it could outlive them.
core::Task<void> follow_body(std::shared_ptr<KubeClient> client, const ContainerStreamSpec& spec,
                             const core::Sender<LogEvent>& tx, const SharedText& pod, const SharedText& container) {
    auto opening = follow_pod_log_body(std::move(client), spec.ns, spec.pod, query_for(spec));
    auto opened = co_await std::move(opening);
    if (!opened.chunks) {
        notice(tx, describe_log_error(spec.previous, spec.pod, spec.container, opened.status, opened.server_message,
                                      opened.chunks.error().chain()));
        co_return;
    }
    auto ended = [&](std::string_view failure) {
        notice(tx, fmt::format("{} \u00b7 {}: stream ended ({})", spec.pod, spec.container, failure));
    };
    // Lines are cut here, straight from the body's chunks.
    const auto take = [&](std::string_view line) {
        // A bad line ends the stream with a notice, but the lines before it have already been
        // sent.
        if (!core::valid_utf8(line)) {
            ended("the line is not valid UTF-8");
            return false;
        }
        return send_log_line(tx, pod, container, line);
    };
    LogLineSplitter split;
    auto& chunks = *opened.chunks;
    while (auto chunk = co_await chunks.recv()) {
        if (!chunk->ok()) {
            ended(chunk->error().chain());
            co_return;
        }
        if (!split.feed(**chunk, take)) co_return;
    }
    // Reached only when the chunks run out without an error: after a failed chunk the unfinished
    // rest is not sent as a line.
    split.finish(take);
}

core::Task<void> read_once_body(std::shared_ptr<KubeClient> client, const ContainerStreamSpec& spec,
                                const core::Sender<LogEvent>& tx, const SharedText& pod, const SharedText& container) {
    auto reading = read_pod_log(std::move(client), spec.ns, spec.pod, query_for(spec));
    auto answer = co_await std::move(reading);
    if (!answer.text) {
        notice(tx, describe_log_error(spec.previous, spec.pod, spec.container, answer.status, answer.server_message,
                                      answer.text.error().chain()));
        co_return;
    }
    const std::string& text = *answer.text;
    // Checked whole before any line goes out, so one bad byte anywhere leaves just the notice.
    if (!core::valid_utf8(text)) {
        notice(tx, fmt::format("{} \u00b7 {}: the log is not valid UTF-8", spec.pod, spec.container));
        co_return;
    }
    std::size_t start = 0;
    // For "a\r\nb" the first pass finds the newline at 2, drops the carriage return and sends "a";
    // the second starts at 3, finds no newline, sends "b" and stops. A text ending in a newline
    // yields no empty last line, since start then equals the size.
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        const auto end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + start, end - start);
        if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!send_log_line(tx, pod, container, line)) co_return;
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
}

}  // namespace

bool send_log_line(const core::Sender<LogEvent>& tx, const SharedText& pod, const SharedText& container,
                   std::string_view raw) {
    auto split = split_log_timestamp(raw);
    LogLine line;
    // Copied, because raw only views the caller's buffer. A line without a readable timestamp
    // keeps its whole text.
    line.text = std::string(split.rest);
    line.pod = pod;
    line.container = container;
    line.at = split.at;
    return tx.send(LogEvent{LogEvent::Line{std::move(line)}});
}

std::string describe_log_error(bool previous, std::string_view pod, std::string_view container, int status,
                               std::string_view server_message, std::string_view failure) {
    if (status == 0) return fmt::format("{} \u00b7 {}: {}", pod, container, failure);
    // Lowered once, so the phrases searched for below must be written in lower case.
    const auto lower = core::ascii_lower(server_message);
    if (previous && lower.find("previous terminated container") != std::string::npos)
        return fmt::format("{} \u00b7 {}: no previous container", pod, container);
    for (std::string_view waiting : {"waiting to start", "podinitializing", "containercreating"})
        if (lower.find(waiting) != std::string::npos)
            return fmt::format("{} \u00b7 {}: waiting to start", pod, container);
    return fmt::format("{} \u00b7 {}: {}", pod, container, server_message);
}

core::Task<void> stream_container_logs(std::shared_ptr<KubeClient> client, ContainerStreamSpec spec,
                                       core::Sender<LogEvent> tx) {
    tx.send(LogEvent{LogEvent::StreamOpened{spec.pod, spec.container}});
    // Made once per stream; each line then holds a pointer to the name, not a copy.
    const auto pod = shared_text(spec.pod);
    const auto container = shared_text(spec.container);
    if (spec.follow) {
        auto body = follow_body(std::move(client), spec, tx, pod, container);
        co_await std::move(body);
    } else {
        auto body = read_once_body(std::move(client), spec, tx, pod, container);
        co_await std::move(body);
    }
    // Also reached when the reader gave up early, as its co_return leaves only the reader.
    tx.send(LogEvent{LogEvent::StreamClosed{spec.pod, spec.container}});
}

}  // namespace kelmo::kube
