/*
 * Requests a pod's log and hands it back whole, as raw chunks or as lines. The three entry points
 * build their request through log_request and log_path, and report a failed connection apart from
 * an answer outside 200 to 299. Following by lines is layered on following by body: a background
 * reader takes chunks from one channel, cuts them and sends lines into a second. Closing the line
 * receiver aborts that reader.
 */
#include "kube/pod_logs.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "kube/kube_client.h"
#include "net/http_client.h"
#include "core/outside_json.h"

namespace kelmo::kube {
namespace {

// The Status object's message, else the body as it stands.
std::string message_of(std::string_view body) {
    const auto parsed = core::parse_outside_json(body).value;
    if (parsed.is_object() && parsed.contains("message") && parsed.at("message").is_string())
        return parsed.at("message").get<std::string>();
    // Limits an unstructured body to its first 200 bytes; a shorter one is returned in full.
    return std::string(body.substr(0, 200));
}

// One reader per followed log: body chunks become lines.
core::Task<void> read_lines(core::Receiver<Result<std::string>> chunks, core::Sender<Result<std::string>> out) {
    LogLineSplitter split;
    // Copies the line, because the view points into the chunk or the splitter's buffer and both
    // change before the receiver reads it. A false result makes feed stop and ends the reader.
    const auto send = [&](std::string_view line) { return out.send(std::string(line)); };
    while (auto chunk = co_await chunks.recv()) {
        if (!chunk->ok()) {
            // Returning right after the error keeps it the last item.
            out.send(std::move(*chunk).error());
            co_return;
        }
        if (!split.feed(**chunk, send)) co_return;
    }
    // A body may end without a line feed, and its last line is still held in the splitter.
    split.finish(send);
}

KubeRequest log_request(const std::string& ns, const std::string& pod, const LogQuery& query) {
    KubeRequest req;
    req.path = log_path(ns, pod, query);
    req.accept = "*/*";
    return req;
}

}  // namespace

std::string log_path(const std::string& ns, const std::string& pod, const LogQuery& q) {
    std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/log", path_segment(ns), path_segment(pod));
    std::string query;
    // The first parameter gets "?" and later ones "&": container app with 100 tail lines gives
    // "?container=app&tailLines=100". With none set the path stays bare.
    auto add = [&](std::string_view name, std::string_view value) {
        query += query.empty() ? "?" : "&";
        query += name;
        query += '=';
        query += query_value(value);
    };
    if (q.container) add("container", *q.container);
    if (q.follow) add("follow", "true");
    if (q.previous) add("previous", "true");
    if (q.since_seconds) add("sinceSeconds", std::to_string(*q.since_seconds));
    if (q.since_time) add("sinceTime", *q.since_time);
    if (q.tail_lines) add("tailLines", std::to_string(*q.tail_lines));
    if (q.timestamps) add("timestamps", "true");
    if (q.limit_bytes) add("limitBytes", std::to_string(*q.limit_bytes));
    return path + query;
}

core::Task<LogAnswer> read_pod_log(std::shared_ptr<KubeClient> client, std::string ns, std::string pod, LogQuery query) {
    // A followed log stays open while the container runs, so reading it whole would not finish.
    query.follow = false;
    auto sending = client->send(log_request(ns, pod, query));
    auto r = co_await std::move(sending);
    LogAnswer out;
    if (!r) {
        // The status stays 0 here, which tells a failed connection from a server's refusal.
        out.text = std::move(r).error();
        co_return out;
    }
    out.status = r->status;
    if (r->status < 200 || r->status >= 300) {
        out.server_message = message_of(r->body);
        out.text = Error(status_error_text(r->status, r->body));
        co_return out;
    }
    out.text = std::move(r->body);
    co_return out;
}

core::Task<LogBodyFollow> follow_pod_log_body(std::shared_ptr<KubeClient> client, std::string ns, std::string pod,
                                              LogQuery query) {
    query.follow = true;
    auto opening = client->open_stream(log_request(ns, pod, query));
    auto opened = co_await std::move(opening);
    LogBodyFollow out;
    if (!opened) {
        out.chunks = std::move(opened).error();
        co_return out;
    }
    out.status = opened->status();
    if (out.status < 200 || out.status >= 300) {
        // An error answer carries a short message instead of a log, so it is read to its end. If
        // that reading fails, the text counts as empty and the status is still reported.
        auto reading = opened->rest();
        auto body = co_await std::move(reading);
        std::string text = body ? *body : std::string();
        out.server_message = message_of(text);
        out.chunks = Error(status_error_text(out.status, text));
        co_return out;
    }
    out.chunks = std::move(*opened).into_channel();
    co_return out;
}

core::Task<LogFollow> follow_pod_log(std::shared_ptr<KubeClient> client, std::string ns, std::string pod, LogQuery query) {
    auto opening = follow_pod_log_body(std::move(client), std::move(ns), std::move(pod), std::move(query));
    auto body = co_await std::move(opening);
    LogFollow out;
    out.status = body.status;
    out.server_message = std::move(body.server_message);
    if (!body.chunks) {
        out.lines = std::move(body.chunks).error();
        co_return out;
    }
    auto [tx, rx] = core::channel<Result<std::string>>();
    auto reader = std::make_shared<core::AbortHandle>(
        core::spawn(core::background_executor(), read_lines(std::move(*body.chunks), tx)));
    // A reader waiting on a quiet log would otherwise notice the closed receiver only when it next
    // tried to send a line.
    tx.on_receiver_closed([reader] { reader->abort(); });
    out.lines = std::move(rx);
    co_return out;
}

}  // namespace kelmo::kube
