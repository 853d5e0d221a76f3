#pragma once
// A command in a container over the remote-command WebSocket protocol
// (v5.channel.k8s.io preferred, v4.channel.k8s.io): every message starts
// with its channel byte, 0 stdin, 1 stdout, 2 stderr, 3 the exit Status,
// 4 terminal sizes; v5 adds the stdin close signal (255, 0).
//
//   auto stream = co_await ExecStream::open(client, request);
//   auto events = stream->events();
//   co_await stream->write("ls\n");
//   while (auto ev = co_await events.recv()) ...
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::net {
class WebSocket;
}

namespace kelmo::kube {

class KubeClient;
class ExecFlow;

inline constexpr const char* kExecProtocolV5 = "v5.channel.k8s.io";
inline constexpr const char* kExecProtocolV4 = "v4.channel.k8s.io";

struct ExecRequest {
    std::string ns;
    std::string pod;
    std::optional<std::string> container;
    std::vector<std::string> command;
    bool stdin = true;
    bool stdout = true;
    bool stderr = true;
    bool tty = false;
    // When set, output waits for room in it before it is handed on (the
    // consumer releases what it has written out). Otherwise the stream keeps
    // a flow of its own (kStreamInFlight) and each output event carries the
    // credit that gives its room back once the event is dropped.
    std::shared_ptr<ExecFlow> flow;
};

// What a stream without a flow of the caller's lets wait ahead of its
// consumer, beyond the socket's own read-ahead.
inline constexpr std::size_t kStreamInFlight = 4u << 20;

// The exec subresource path with its query, every part percent-encoded.
std::string exec_path(const ExecRequest& request);

// Attaching to the running process of a container: the same channels.
struct AttachRequest {
    std::string ns;
    std::string pod;
    std::optional<std::string> container;
    bool stdin = true;
    bool stdout = true;
    bool stderr = true;  // a terminal merges it into stdout, so it is off with tty
    bool tty = false;
};
std::string attach_path(const AttachRequest& request);

struct ExecEvent {
    enum class Kind { Stdout, Stderr, Exit, Error };
    Kind kind = Kind::Stdout;
    // Output bytes; for Exit the Status message when the command failed;
    // for Error what went wrong with the stream.
    std::string data;
    // Exit: 0 on success, the command's code for a non-zero exit, none when
    // the Status names no code.
    std::optional<int> exit_code;
    // Exit: the Status as the server sent it, for callers with rules of their own.
    std::string status;
    // Output of a stream with its own flow: its room comes back when the
    // last copy of this is dropped (hand it on with the bytes).
    std::shared_ptr<const void> credit = nullptr;
};

// The outcome of an exit Status (the JSON of channel 3). Members of another
// type than a Status has read as absent; it never throws.
ExecEvent exit_event(std::string_view status_json);

// Why an exec stream did not open: the server's refusal of the upgrade (its
// HTTP status and the Status message) or another failure (connection, TLS,
// protocol), whose text is in `error`.
struct ExecRefusal {
    int http_status = 0;  // 0 when the server did not answer the upgrade
    std::optional<std::string> status_message;
    std::string detail;   // the client's own text of a failure other than a refusal
    Error error;          // the whole text, as open() gives it
};

// The text of an Error event for a stream that closed before its exit Status.
inline constexpr std::string_view kExecEndedWithoutStatus = "the exec stream ended without an exit status";

// The stdin side of an open stream: it holds the socket itself, so a task of
// its own can write while the stream's owner reads the output.
class ExecInput {
public:
    // Sends the bytes as stdin messages of at most `piece` bytes each.
    core::Task<Status> write(std::string bytes, std::size_t piece = 256u << 10) const;
    // The end of stdin; only v5 can say it.
    core::Task<Status> close() const;

private:
    friend class ExecStream;
    std::shared_ptr<net::WebSocket> socket_;
    std::string protocol_;
};

class ExecStream {
public:
    // Opens the WebSocket; a refused upgrade gives the answer's Status text.
    static core::Task<Result<ExecStream>> open(std::shared_ptr<KubeClient> client, ExecRequest request,
                                               std::vector<std::string> protocols = {kExecProtocolV5, kExecProtocolV4});
    // The same, with the refusal's parts kept apart.
    static core::Task<std::variant<ExecStream, ExecRefusal>> open_exec(
        std::shared_ptr<KubeClient> client, ExecRequest request,
        std::vector<std::string> protocols = {kExecProtocolV5, kExecProtocolV4});
    static core::Task<Result<ExecStream>> attach(std::shared_ptr<KubeClient> client, AttachRequest request,
                                                 std::vector<std::string> protocols = {kExecProtocolV5, kExecProtocolV4});
    static core::Task<std::variant<ExecStream, ExecRefusal>> open_attach(
        std::shared_ptr<KubeClient> client, AttachRequest request,
        std::vector<std::string> protocols = {kExecProtocolV5, kExecProtocolV4});

    ExecStream(ExecStream&&) noexcept;
    ExecStream& operator=(ExecStream&&) noexcept;
    // Dropping the stream stops its reader and closes the socket.
    ~ExecStream();

    const std::string& protocol() const { return protocol_; }

    // Output in order, then one Exit or Error; the channel closes after it.
    // The one receiver: later calls give a closed one.
    core::Receiver<ExecEvent> events();
    // Output bytes read from the socket and not yet given back (released, or
    // their credits dropped): what waits ahead of the consumer.
    std::size_t buffered() const;

    core::Task<Status> write(std::string bytes);
    core::Task<Status> resize(std::uint16_t columns, std::uint16_t rows);
    // The end of stdin; only v5 can say it.
    core::Task<Status> close_stdin();
    ExecInput input() const;

private:
    struct State;
    explicit ExecStream(std::unique_ptr<State> state);
    static core::Task<std::variant<ExecStream, ExecRefusal>> open_path(std::shared_ptr<KubeClient> client,
                                                                       std::string path,
                                                                       std::vector<std::string> protocols,
                                                                       std::shared_ptr<ExecFlow> flow, bool credits);
    core::Task<Status> send_frame(std::string frame);
    std::unique_ptr<State> s_;
    std::string protocol_;
};

}  // namespace kelmo::kube
