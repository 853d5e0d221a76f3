#include "kube/demo/demo_logs.h"

#include <algorithm>

#include "core/rfc3339.h"

namespace kelmo::kube::demo {
namespace {

using std::chrono::milliseconds;

struct Line {
    bool startup;        // timed from the start, else back from the last line
    std::int64_t at_ms;  // after the start, or before the last line
    const char* text;    // level in five characters, a blank, the message
};

constexpr Line kApp[] = {
    {true, 0, nullptr},  // the booting line names the pod
    {true, 114, "INFO  loaded TLS certificates from /var/run/secrets/kubernetes.io/serviceaccount"},
    {true, 306, "INFO  listening on 0.0.0.0:8443 (h2 + http/1.1) metrics=:9102"},
    {false, 261988, "INFO  GET  /v1/sessions                    200  11.4ms"},
    {false, 261149, "INFO  POST /v1/multiplexer/attach          200   8.1ms"},
    {false, 208762, "WARN  slow query sessions_by_cluster        312.8ms"},
    {false, 164079, "INFO  GET  /v1/healthz                     200   0.9ms"},
    {false, 132551, "INFO  POST /v1/sync/stream                 200  19.2ms"},
    {false, 91220, "WARN  upstream retry attempt=1/3 target=postgres-primary:5432"},
    {false, 91087, "INFO  upstream recovered latency=4.2ms"},
    {false, 18909, "ERROR failed to acquire stripe idempotency lock: context deadline exceeded"},
    {false, 17681, "INFO  backoff retry succeeded batch_size=24 duration=14.6ms"},
    {false, 0, "INFO  ready=true active_streams=148 rss=84.2MiB"},
};

constexpr Line kSidecar[] = {
    {true, 0, "INFO  initializing epoch 0 (base-id=0, hot restart version=11.104)"},
    {true, 41, "INFO  admin address: 127.0.0.1:15000"},
    {true, 97, "INFO  listener 'inbound' listening on 0.0.0.0:15001"},
    {false, 240512, "INFO  cds: add 4 cluster(s), remove 0 cluster(s)"},
    {false, 91310, "WARN  upstream reset: connection timeout, cluster=postgres-primary"},
    {false, 0, "INFO  stats: downstream_cx_active=148 upstream_rq_2xx=9824"},
};

std::string time_text(std::chrono::system_clock::time_point t) {
    return core::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(t), core::Rfc3339Fraction::Millis);
}

}  // namespace

std::vector<std::string> demo_pod_log_lines(const std::string& pod, const std::string& container,
                                            std::chrono::system_clock::time_point started,
                                            std::chrono::system_clock::time_point until) {
    const bool sidecar = container == "envoy-sidecar";
    const Line* begin = sidecar ? std::begin(kSidecar) : std::begin(kApp);
    const Line* end = sidecar ? std::end(kSidecar) : std::end(kApp);
    using Clock = std::chrono::system_clock;
    started = std::chrono::time_point_cast<Clock::duration>(std::chrono::floor<milliseconds>(started));
    until = std::max(Clock::time_point(std::chrono::floor<milliseconds>(until)), started);
    std::vector<std::string> out;
    Clock::time_point last{};
    for (const Line* l = begin; l != end; ++l) {
        auto at = l->startup ? started + milliseconds(l->at_ms) : until - milliseconds(l->at_ms);
        // A container younger than its story tells the later lines closer together.
        if (!out.empty()) at = std::max(at, last + milliseconds(1));
        last = at;
        const std::string text = l->text ? l->text : "INFO  booting " + pod + " pid=1 arch=arm64 runtime=tokio-1.41.1";
        out.push_back(time_text(at) + " " + text);
    }
    return out;
}

}  // namespace kelmo::kube::demo
