#pragma once
// The real Prometheus server as a test peer: Debian's prometheus package
// (prometheus and promtool, installed by scripts/setup). The series a test
// wants are backfilled with promtool into a temporary data folder, then the
// server runs on a loopback port of its own choosing with nothing to scrape.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace kelmo::test {

// Why a test that needs Prometheus skips without it.
inline constexpr const char* kNoPrometheus =
    "prometheus is not installed: scripts/setup installs Debian's prometheus package (prometheus and promtool)";

struct PrometheusPrograms {
    std::string prometheus;
    std::string promtool;
};

// Both programs from the first absolute PATH entry holding each, else /usr/bin.
std::optional<PrometheusPrograms> find_test_prometheus();

// A series with a straight-line value: start at the backfill's first second,
// growing by per_second (a counter's rate, or 0 for a steady gauge).
struct BackfillSeries {
    std::string name;
    std::map<std::string, std::string> labels;
    double start = 0;
    double per_second = 0;
};

// Samples from `from` to `to` (Unix seconds, both included) every `spacing`.
struct BackfillWindow {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t spacing = 60;
};

// The value a backfilled series holds at Unix second t: that of its latest
// sample at or before t.
double backfilled_value(const BackfillSeries& series, const BackfillWindow& window, std::int64_t t);

class PrometheusPeer {
public:
    // Backfills, starts the server and waits until it is ready. Fails with
    // the step that failed and the tail of the program's output.
    static Result<std::unique_ptr<PrometheusPeer>> start(const PrometheusPrograms& programs,
                                                         const std::vector<BackfillSeries>& series,
                                                         const BackfillWindow& window);
    // Stops the server (SIGTERM, SIGKILL after 10 s) and removes its folder.
    ~PrometheusPeer();
    PrometheusPeer(const PrometheusPeer&) = delete;
    PrometheusPeer& operator=(const PrometheusPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // The server's own output so far, for failure messages.
    std::string log() const;

private:
    struct Started {};

public:
    explicit PrometheusPeer(Started) {}

private:

    std::string dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace kelmo::test
