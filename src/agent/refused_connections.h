#pragma once
// Connections answered without being served (busy, denied): the answer is
// written and the write side shut down in order, and what the client still
// sends is read and dropped until it closes. Closed at once instead, a
// client still writing its request met a broken pipe and never read why.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/agent_socket.h"

namespace kelmo::agent {

// The same for a connection its own thread answers early (a long line with
// no turn, a line too long, a request not understood): the thread reads it
// out itself, at most `patience` long.
void answer_and_read_out(int fd, std::string_view line, std::chrono::milliseconds patience);

class RefusedConnections {
public:
    // At most this many are read out at once; one more is closed after its
    // answer. Each is read at most `patience` long.
    static constexpr std::size_t kMostHeld = 64;
    static constexpr std::chrono::milliseconds kPatience{10'000};

    explicit RefusedConnections(std::chrono::milliseconds patience = kPatience);
    RefusedConnections(const RefusedConnections&) = delete;
    RefusedConnections& operator=(const RefusedConnections&) = delete;
    // Closes every connection still held.
    ~RefusedConnections();

    void answer(platform::Fd fd, std::string_view line);

private:
    struct Held {
        platform::Fd fd;
        std::chrono::steady_clock::time_point until;
    };
    void run();

    std::chrono::milliseconds patience_;
    platform::Fd wake_read_, wake_write_;
    std::mutex mutex_;
    std::vector<Held> incoming_;
    std::size_t held_ = 0;  // incoming and being read
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kelmo::agent
