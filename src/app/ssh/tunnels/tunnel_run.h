#pragma once
// The run record of one started tunnel and the window's map of them. The
// record owns the forward's stop sender and the task that applies its events:
// dropping a record (replaced, removed or cleared) stops both.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/oneshot.h"
#include "core/task.h"
#include "vault/uuid.h"

namespace kelmo::app {

// The first five count as live.
enum class TunnelStatus : std::uint8_t { Resolving = 0, Connecting, VerifyingHostKey, Authenticating, Forwarding, Ended };

inline bool is_live(TunnelStatus s) { return s != TunnelStatus::Ended; }
// Still on its way up: the rows show a spinner.
inline bool is_busy(TunnelStatus s) { return s != TunnelStatus::Ended && s != TunnelStatus::Forwarding; }

struct TunnelRun {
    std::optional<core::OneshotSender<bool>> stop;
    TunnelStatus status = TunnelStatus::Resolving;
    std::string ended_text;  // with `Ended`: the error, or empty for a normal end
    std::optional<std::string> listen;
    std::optional<std::string> error;
    core::JoinHandle<> watcher;  // dropping it cancels the event task
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint32_t connections = 0;
    // Which launch made this run: a step of an earlier launch that completes late leaves it alone.
    std::uint64_t launch = 0;

    TunnelRun() = default;
    TunnelRun(TunnelRun&&) = default;
    TunnelRun& operator=(TunnelRun&& other) noexcept {
        if (this != &other) {
            send_stop();
            stop = std::move(other.stop);
            status = other.status;
            ended_text = std::move(other.ended_text);
            listen = std::move(other.listen);
            error = std::move(other.error);
            watcher = std::move(other.watcher);
            bytes_sent = other.bytes_sent;
            bytes_received = other.bytes_received;
            connections = other.connections;
            launch = other.launch;
        }
        return *this;
    }
    ~TunnelRun() { send_stop(); }

    // Harmless when the forward has already ended.
    void send_stop() {
        if (stop) stop->send(true);
        stop.reset();
    }
};

// Held in the SSH workspace's extras: at most one run per tunnel id.
struct TunnelRuns {
    std::map<vault::Uuid, TunnelRun> runs;
    // Launches so far; each run keeps the number of its own.
    std::uint64_t launches = 0;
};

}  // namespace kelmo::app
