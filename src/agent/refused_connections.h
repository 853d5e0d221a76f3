#pragma once
// Connections answered without being served (busy, denied): the answer is
// written and the write side shut down in order, and what the client still
// sends is read and dropped until it closes, goes quiet for kQuiet or has
// been read kPatience long. Closed at once instead, a client still writing
// its request met a broken pipe and never read why; held until it closed,
// a client that answered nothing kept its place for the whole patience.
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
// out itself, at most `patience` long and until it is quiet `quiet` long.
void answer_and_read_out(int fd, std::string_view line, std::chrono::milliseconds patience,
                         std::chrono::milliseconds quiet);

class RefusedConnections {
public:
    // At most this many are read out at once; one more is closed after its
    // answer. Each is read at most `patience` long, and no longer than
    // `quiet` after the last bytes it sent (a console writes its request in
    // one go, so a longer pause means it is not writing any more).
    static constexpr std::size_t kMostHeld = 64;
    static constexpr std::chrono::milliseconds kPatience{10'000};
    static constexpr std::chrono::milliseconds kQuiet{1'000};

    explicit RefusedConnections(std::chrono::milliseconds patience = kPatience,
                                std::chrono::milliseconds quiet = kQuiet);
    RefusedConnections(const RefusedConnections&) = delete;
    RefusedConnections& operator=(const RefusedConnections&) = delete;
    // Closes every connection still held.
    ~RefusedConnections();

    void answer(platform::Fd fd, std::string_view line);

private:
    struct Held {
        platform::Fd fd;
        std::chrono::steady_clock::time_point until;        // the patience's end
        std::chrono::steady_clock::time_point quiet_until;  // moved on by each read
    };
    void run();

    std::chrono::milliseconds patience_, quiet_;
    platform::Fd wake_read_, wake_write_;
    std::mutex mutex_;
    std::vector<Held> incoming_;
    std::size_t held_ = 0;  // incoming and being read
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kelmo::agent
