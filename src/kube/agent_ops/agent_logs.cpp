/*
 * Builds the path of a pod log request and streams the answer to a sink, in order and in bounded
 * pieces. A non-2xx answer is read to its end and turned into an error instead. A 2xx body passes
 * through a buffer that holds less than one full piece between reads.
 */
#include "kube/agent_ops/agent_logs.h"

#include "kube/agent_ops/api_failure.h"
#include "kube/agent_ops/type_paths.h"
#include "kube/kube_client.h"
#include "net/http_client.h"

namespace kelmo::kube {

std::string agent_log_path(const AgentLogRequest& r) {
    std::string path = "/api/v1/namespaces/" + percent_encode(r.ns) + "/pods/" + percent_encode(r.pod) + "/log";
    std::string query;
    const auto add = [&query](const std::string& key, const std::string& value) {
        // The first parameter gets "?" and later ones "&": a tail of 5 with previous set gives
        // "?tailLines=5&previous=true".
        query += query.empty() ? "?" : "&";
        query += key + "=" + percent_encode(value);
    };
    if (r.container) add("container", *r.container);
    if (r.tail) add("tailLines", std::to_string(*r.tail));
    if (r.since_seconds) add("sinceSeconds", std::to_string(*r.since_seconds));
    if (r.previous) add("previous", "true");
    if (r.timestamps) add("timestamps", "true");
    return path + query;
}

core::Task<OpResult<bool>> agent_logs(std::shared_ptr<KubeClient> client, AgentLogRequest request, LogPieceSink piece) {
    KubeRequest get;
    get.path = agent_log_path(request);
    get.accept = "*/*";
    auto call_13 = client->open_stream(std::move(get));
    auto opened = co_await std::move(call_13);
    if (!opened) co_return plain_error(opened.error().chain());
    net::ResponseStream stream = std::move(*opened);
    if (stream.status() < 200 || stream.status() > 299) {
        auto body = co_await stream.rest();
        const ApiFailure failure = status_failure(stream.status(), body ? *body : std::string());
        if (failure.code == 404)
            co_return not_found_error("pod \"" + request.pod + "\" not found in " + request.ns);
        co_return plain_error(failure.message);
    }
    std::string pending;
    for (;;) {
        auto next = co_await stream.next();
        if (!next) co_return plain_error(next.error().chain());
        if (!*next) break;
        pending += **next;
        // `from` moves past the pieces already handed on, and the buffer is erased once per read.
        // With 600,000 bytes pending, two pieces (524,288 bytes) go out and 75,712 stay.
        std::size_t from = 0;
        while (pending.size() - from >= kLogPieceBytes) {
            auto taking = piece(pending.substr(from, kLogPieceBytes));
            if (!co_await std::move(taking)) co_return true;
            from += kLogPieceBytes;
        }
        pending.erase(0, from);
    }
    // The sink's answer is ignored here because nothing is left to read.
    if (!pending.empty()) {
        auto taking = piece(std::move(pending));
        (void)co_await std::move(taking);
    }
    co_return true;
}

}  // namespace kelmo::kube
