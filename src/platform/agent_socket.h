#pragma once
// The agent link's local socket: a Unix domain socket named after the agent
// pipe name, in a folder only this user can enter, served by one process per
// user (a lock on a sibling file), with the peer's user checked by the kernel.
#include <sys/types.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.h"

namespace kelmo::platform {

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// $XDG_RUNTIME_DIR/kelmo when the runtime folder is set, else the data
// folder; /tmp/kelmo-<uid> when the socket path would not fit in sun_path.
// The folder is created with mode 0700; one not owned by us is refused.
Result<std::filesystem::path> agent_socket_path(std::string_view pipe_name);

struct PeerCredentials {
    uid_t uid = 0;
    pid_t pid = 0;
};

class AgentListener {
public:
    // Takes the per-user lock, then binds and listens. A lock held by another
    // process fails with "another copy of Kelmo is already serving <name>".
    // Sockets of this folder whose lock no process holds are removed first.
    static Result<AgentListener> bind(std::string_view pipe_name);
    AgentListener(AgentListener&& o) noexcept = default;
    AgentListener& operator=(AgentListener&& o) noexcept;
    AgentListener(const AgentListener&) = delete;
    AgentListener& operator=(const AgentListener&) = delete;
    // Removes the socket and its lock file while the lock is still held.
    ~AgentListener();
    // The next connection; fails once `shutdown` was called.
    Result<Fd> accept() const;
    // Wakes a blocked accept; later accepts fail.
    void shutdown() const;
    const std::filesystem::path& path() const { return path_; }

private:
    AgentListener() = default;
    void remove_files();
    Fd lock_, socket_;
    std::filesystem::path path_;
};

// Removes each "kelmo-agent-*" socket of `dir` and its lock file when no
// process holds the lock (its owner ended without removing them).
void remove_stale_agent_sockets(const std::filesystem::path& dir);

// The kernel's record of who is at the other end.
Result<PeerCredentials> peer_credentials(int fd);

// One attempt to connect to the Unix socket at `path` that never waits: a full
// listen backlog answers EAGAIN at once, where a blocking connect would sleep
// until the server accepts. On success the descriptor is in blocking mode;
// otherwise `error` holds the errno.
struct UnixConnectAttempt {
    Fd fd;
    int error = 0;
    bool busy() const { return error == EAGAIN; }
};
UnixConnectAttempt connect_unix_once(const std::filesystem::path& path);

// Tries and spacing of the agent link's connect: the first attempt and 50
// retries while the backlog stays full.
inline constexpr int kAgentSocketTries = 51;
inline constexpr std::chrono::milliseconds kAgentSocketSpacing{20};

// Connects to the server of that name. A full backlog is tried again 20 ms
// apart, 51 attempts in all; other failures, and the last busy answer, come
// back with the system's text.
Result<Fd> connect_agent_socket(std::string_view pipe_name);

// Writes all bytes; false on failure (the peer went away).
bool write_all(int fd, std::string_view bytes);
// Writes the pieces in order without joining them first (a bulk frame's head,
// text and tail); false on failure.
bool write_all_pieces(int fd, std::span<const std::string_view> pieces);

}  // namespace kelmo::platform
