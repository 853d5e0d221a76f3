/*
 * Hands out canned log text for one scripted run, told from the app's side and from its envoy
 * sidecar's. Nothing here reads a clock or keeps state, so equal arguments give equal text. Times,
 * port 8443 and the count of 148 are typed out in several literals and agree only because they
 * were written to match, so a changed app line has to be checked against the crash, done and
 * sidecar lines.
 */
#include "kube/demo/demo_logs.h"

namespace kelmo::kube::demo {

std::vector<std::string> demo_pod_log_lines(const std::string& pod) {
    return {
        "2026-12-03T16:14:02.104Z INFO  booting " + pod + " pid=1 arch=arm64 runtime=tokio-1.41.1",
        "2026-12-03T16:14:02.218Z INFO  loaded TLS certificates from /var/run/secrets/kubernetes.io/serviceaccount",
        "2026-12-03T16:14:02.410Z INFO  listening on 0.0.0.0:8443 (h2 + http/1.1) metrics=:9102",
        "2026-12-03T16:15:11.003Z INFO  GET  /v1/sessions                    200  11.4ms",
        "2026-12-03T16:15:11.842Z INFO  POST /v1/multiplexer/attach          200   8.1ms",
        "2026-12-03T16:16:04.229Z WARN  slow query sessions_by_cluster        312.8ms",
        "2026-12-03T16:16:48.912Z INFO  GET  /v1/healthz                     200   0.9ms",
        "2026-12-03T16:17:20.440Z INFO  POST /v1/sync/stream                 200  19.2ms",
        "2026-12-03T16:18:01.771Z WARN  upstream retry attempt=1/3 target=postgres-primary:5432",
        "2026-12-03T16:18:01.904Z INFO  upstream recovered latency=4.2ms",
        "2026-12-03T16:19:14.082Z ERROR failed to acquire stripe idempotency lock: context deadline exceeded",
        "2026-12-03T16:19:15.310Z INFO  backoff retry succeeded batch_size=24 duration=14.6ms",
        "2026-12-03T16:19:32.991Z INFO  ready=true active_streams=148 rss=84.2MiB",
    };
}

// Falls 35 ms after the lock error at 16:19:14.082, so the times still rise once the two later
// lines are dropped.
std::string demo_crash_log_line() { return "2026-12-03T16:19:14.117Z ERROR fatal: giving up after 3 retries, exit status 1"; }

std::string demo_done_log_line() { return "2026-12-03T16:19:32.991Z INFO  reconciliation done, exit status 0"; }

// A request's proxy line comes 11 to 23 ms after the app's own and shows a slightly longer
// duration: GET /v1/sessions takes 11.4ms in the app and 12ms here.
std::vector<std::string> demo_sidecar_log_lines(DemoAppRun app) {
    std::vector<std::string> lines = {
        "2026-12-03T16:14:01.962Z INFO  envoy 1.31.2 starting admin=127.0.0.1:15000",
        "2026-12-03T16:14:02.027Z INFO  listener 0.0.0.0:15001 ready",
        "2026-12-03T16:14:02.466Z INFO  cluster local_app 127.0.0.1:8443 healthy",
        "2026-12-03T16:15:11.016Z INFO  \"GET /v1/sessions HTTP/2\" 200 upstream=local_app 12ms",
        "2026-12-03T16:15:11.853Z INFO  \"POST /v1/multiplexer/attach HTTP/2\" 200 upstream=local_app 9ms",
        "2026-12-03T16:17:20.463Z INFO  \"POST /v1/sync/stream HTTP/2\" 200 upstream=local_app 20ms",
    };
    // Without a default case, a value outside the three enumerators would get the six common lines
    // alone.
    switch (app) {
        case DemoAppRun::Crashing:
            // Timed 22 ms after the app's fatal line at 16:19:14.117, so the refusal follows the
            // exit.
            lines.push_back("2026-12-03T16:19:14.139Z WARN  cluster local_app 127.0.0.1:8443 unhealthy: connection refused");
            lines.push_back("2026-12-03T16:19:24.140Z WARN  upstream connect error before headers: connection refused");
            break;
        case DemoAppRun::Done:
            lines.push_back("2026-12-03T16:19:33.006Z INFO  local_app exited, envoy shutting down");
            break;
        case DemoAppRun::Running:
            lines.push_back("2026-12-03T16:19:33.006Z INFO  proxy ready=true downstream_cx_active=148 upstream=local_app");
            break;
    }
    return lines;
}

}  // namespace kelmo::kube::demo
