/*
 * Opens a remote command or attach session over a WebSocket and turns its channel-tagged messages
 * into events. Both ways in build a path and meet in open_path(), which checks the upgrade and the
 * chosen protocol, then spawns a reader task. That task decodes each message, takes room in the
 * flow for output and sends the event into a channel whose receiver events() hands out once.
 * Writing goes the other way without the flow: each call puts a channel byte before its payload
 * and sends it on the shared socket. The socket and flow are held by shared pointers, because the
 * reader and any ExecInput use them beside the stream.
 */
#include "kube/exec_stream.h"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "core/sleep.h"
#include "kube/exec_flow.h"
#include "kube/kube_client.h"
#include "net/http_client.h"
#include "net/websocket.h"
#include "core/outside_json.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kStdin = 0;
constexpr char kStdout = 1;
constexpr char kStderr = 2;
constexpr char kError = 3;
constexpr char kResize = 4;
constexpr char kClose = char(255);

std::string framed(char channel, std::string_view payload) {
    std::string frame(1, channel);
    frame.append(payload);
    return frame;
}

// Turns one socket message into its event; false once nothing more is wanted.
struct ExecDecoder {
    // Set by the first message on the error channel; whatever arrives later is dropped, so the
    // exit is the last event a consumer sees.
    bool exited = false;

    // Takes the message's bytes: output keeps them, without the channel byte.
    std::optional<ExecEvent> decode(std::string data) {
        // An empty message has no channel byte to read, so it is skipped before data[0] is looked
        // at.
        if (data.empty() || exited) return std::nullopt;
        const char channel = data[0];
        // Moving and then erasing the first byte reuses the message's own buffer instead of
        // copying the output into a second one.
        std::string payload = std::move(data);
        payload.erase(0, 1);
        switch (channel) {
            case kStdout: return ExecEvent{ExecEvent::Kind::Stdout, std::move(payload), std::nullopt, {}, nullptr};
            case kStderr: return ExecEvent{ExecEvent::Kind::Stderr, std::move(payload), std::nullopt, {}, nullptr};
            case kError:
                exited = true;
                return exit_event(payload);
            default: return std::nullopt;
        }
    }
};

// Called when the socket ends in good order. If the exit was already decoded nothing is added, so
// the consumer gets either an Exit or an Error, not both.
void send_ended(const ExecDecoder& d, const core::Sender<ExecEvent>& events) {
    if (!d.exited)
        events.send(ExecEvent{ExecEvent::Kind::Error, std::string(kExecEndedWithoutStatus), std::nullopt, {}, nullptr});
}

bool is_output(const ExecEvent& ev) { return ev.kind == ExecEvent::Kind::Stdout || ev.kind == ExecEvent::Kind::Stderr; }

// The bounded form: the socket reads ahead only a little, and output waits
// for room in the flow first, so nothing queues up ahead of it.
core::Task<void> read_exec_bounded(std::shared_ptr<net::WebSocket> socket, std::shared_ptr<ExecFlow> flow, bool credits,
                                   core::Sender<ExecEvent> events) {
    constexpr std::size_t kReadAhead = 1u << 20;
    // A waiting reader is woken once this much is in, or the socket runs dry.
    constexpr std::size_t kWakeAt = 256u << 10;
    ExecDecoder d;
    for (;;) {
        auto receiving = socket->next_batch(kReadAhead, kWakeAt);
        auto batch = co_await std::move(receiving);
        if (!batch) {
            // A socket that breaks after the exit Status is not reported, as the command's outcome
            // is already known.
            if (!d.exited) events.send(ExecEvent{ExecEvent::Kind::Error, batch.error().chain(), std::nullopt, {}, nullptr});
            co_return;
        }
        if (batch->empty()) break;
        for (auto& m : *batch) {
            auto decoded = d.decode(std::move(m.data));
            if (!decoded) continue;
            ExecEvent& ev = *decoded;
            if (is_output(ev)) {
                // Room is taken before the event is sent. While the consumer is behind, this wait
                // keeps the loop from asking the socket for another batch. Exit and Error events
                // skip it, since nobody gives room back for them.
                auto taking = flow->take(ev.data.size());
                co_await std::move(taking);
                // Attached after the take, so it returns only what was really held, and before the
                // send, which moves the event away. Without credits the flow is the caller's, who
                // releases the bytes; a credit as well would give the same room back twice.
                if (credits) ev.credit = ExecFlow::credit(flow, ev.data.size());
            }
            // A failed send means the receiver is gone, so the reader stops without an ending
            // event.
            if (!events.send(std::move(ev))) co_return;
        }
    }
    send_ended(d, events);
}

}  // namespace

namespace {

// The stream flags the session asks for; an unrequested one is left out.
void append_stream_flags(std::string& path, bool in, bool out, bool err, bool tty,
                         const std::optional<std::string>& container) {
    for (auto [name, on] : {std::pair{"stdin", in}, {"stdout", out}, {"stderr", err}, {"tty", tty}})
        if (on) path += fmt::format("{}=true&", name);
    if (container) path += "container=" + query_value(*container) + "&";
    // The path must arrive ending in "?" or "&", because one character is removed whatever it is.
    path.pop_back();  // the last "&", or the "?" when nothing follows
}

}  // namespace

// Each argument becomes a command parameter of its own, in order, so no shell splitting is
// involved. For command {"ls", "tmp"} with only stdout on, the query is
// "command=ls&command=tmp&stdout=true".
std::string exec_path(const ExecRequest& r) {
    std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/exec?", path_segment(r.ns), path_segment(r.pod));
    for (const auto& c : r.command) path += "command=" + query_value(c) + "&";
    append_stream_flags(path, r.stdin, r.stdout, r.stderr, r.tty, r.container);
    return path;
}

std::string attach_path(const AttachRequest& r) {
    std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/attach?", path_segment(r.ns), path_segment(r.pod));
    // With a terminal the remote side merges standard error into the output.
    append_stream_flags(path, r.stdin, r.stdout, r.stderr && !r.tty, r.tty, r.container);
    return path;
}

namespace {

// A member of the expected type, else none: a hostile Status must not throw.
const Json* member(const Json& o, const char* key, Json::value_t type) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    if (it == o.end()) return nullptr;
    if (type == Json::value_t::string ? !it->is_string() : it->type() != type) return nullptr;
    return &*it;
}

std::string text_member(const Json& o, const char* key) {
    const Json* v = member(o, key, Json::value_t::string);
    return v ? v->get<std::string>() : std::string();
}

// A decimal signed 32-bit number with an optional sign, nothing around it.
std::optional<int> exit_number(std::string_view text) {
    // from_chars accepts a minus sign but not a plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Every path returns an Exit event, and exit_code stays empty unless the Status says Success or
// names a readable code. A reason of "NonZeroExitCode" with a cause
// {"reason":"ExitCode","message":"3"} gives 3. A failure for another reason keeps only its
// message, so callers must not read a missing code as success.
ExecEvent exit_event(std::string_view status_json) {
    ExecEvent ev{ExecEvent::Kind::Exit, {}, std::nullopt, std::string(status_json)};
    Json s = core::parse_outside_json(status_json).value;
    if (!s.is_object()) {
        ev.data = "unreadable exit status";
        return ev;
    }
    if (text_member(s, "status") == "Success") {
        ev.exit_code = 0;
        return ev;
    }
    const Json* message = member(s, "message", Json::value_t::string);
    ev.data = message ? message->get<std::string>() : "the command failed";
    if (text_member(s, "reason") != "NonZeroExitCode") return ev;
    const Json* details = member(s, "details", Json::value_t::object);
    const Json* causes = details ? member(*details, "causes", Json::value_t::array) : nullptr;
    if (!causes) return ev;
    for (const auto& cause : *causes) {
        if (text_member(cause, "reason") != "ExitCode") continue;
        if (auto code = exit_number(text_member(cause, "message"))) ev.exit_code = *code;
        // The first ExitCode cause decides, even when its number cannot be read; later ones are
        // not tried.
        break;
    }
    return ev;
}

// What the stream owns behind its pointer. The receiver waits here until events() moves it out,
// and the reader's handle ties the task to the stream. A moved-from stream has no State, so it may
// only be destroyed or assigned to.
struct ExecStream::State {
    std::shared_ptr<net::WebSocket> socket;
    std::shared_ptr<ExecFlow> flow;
    std::optional<core::Receiver<ExecEvent>> events;
    core::JoinHandle<void> reader;
};

ExecStream::ExecStream(std::unique_ptr<State> state) : s_(std::move(state)) {}
ExecStream::ExecStream(ExecStream&&) noexcept = default;
ExecStream& ExecStream::operator=(ExecStream&&) noexcept = default;
// These are defaulted here, not in the header, because deleting the State needs its complete type.
ExecStream::~ExecStream() = default;

namespace {

// Folds a refusal into a plain error for callers that need only the text; the HTTP status and
// separate message are lost.
core::Task<Result<ExecStream>> as_result(core::Task<std::variant<ExecStream, ExecRefusal>> opening) {
    auto opened = co_await std::move(opening);
    if (auto* refused = std::get_if<ExecRefusal>(&opened)) co_return std::move(refused->error);
    co_return std::get<ExecStream>(std::move(opened));
}

}  // namespace

core::Task<Result<ExecStream>> ExecStream::open(std::shared_ptr<KubeClient> client, ExecRequest request,
                                                std::vector<std::string> protocols) {
    auto opening = as_result(open_exec(std::move(client), std::move(request), std::move(protocols)));
    co_return co_await std::move(opening);
}

core::Task<std::variant<ExecStream, ExecRefusal>> ExecStream::open_exec(std::shared_ptr<KubeClient> client,
                                                                        ExecRequest request,
                                                                        std::vector<std::string> protocols) {
    // Read before the flow is chosen: a stream with a flow of its own must return room through
    // credits, as its consumer has no handle on that flow.
    const bool credits = !request.flow;
    auto flow = credits ? std::make_shared<ExecFlow>(kStreamInFlight) : request.flow;
    auto opening = open_path(std::move(client), exec_path(request), std::move(protocols), std::move(flow), credits);
    co_return co_await std::move(opening);
}

core::Task<Result<ExecStream>> ExecStream::attach(std::shared_ptr<KubeClient> client, AttachRequest request,
                                                  std::vector<std::string> protocols) {
    auto opening = as_result(open_attach(std::move(client), std::move(request), std::move(protocols)));
    co_return co_await std::move(opening);
}

core::Task<std::variant<ExecStream, ExecRefusal>> ExecStream::open_attach(std::shared_ptr<KubeClient> client,
                                                                          AttachRequest request,
                                                                          std::vector<std::string> protocols) {
    auto opening = open_path(std::move(client), attach_path(request), std::move(protocols),
                             std::make_shared<ExecFlow>(kStreamInFlight), true);
    co_return co_await std::move(opening);
}

core::Task<std::variant<ExecStream, ExecRefusal>> ExecStream::open_path(std::shared_ptr<KubeClient> client,
                                                                        std::string path,
                                                                        std::vector<std::string> protocols,
                                                                        std::shared_ptr<ExecFlow> flow, bool credits) {
    // The protocols are copied, not moved, since the server's choice is checked against them
    // below.
    auto opening = client->open_websocket(std::move(path), protocols);
    auto upgrade = co_await std::move(opening);
    // A failure reads as its own text; a refusal as the Status message and
    // the answer's HTTP status.
    if (!upgrade) co_return ExecRefusal{0, std::nullopt, upgrade.error().chain(), upgrade.error()};
    if (!upgrade->accepted()) {
        // Starts with text made from the status and body, then prefers the Status message when the
        // body has one: a 404 with the message "no such pod" reads "no such pod (404)".
        ExecRefusal refused{upgrade->response.status, std::nullopt, {},
                            Error(status_error_text(upgrade->response.status, upgrade->response.body))};
        const Json body = core::parse_outside_json(upgrade->response.body).value;
        if (const Json* message = member(body, "message", Json::value_t::string)) {
            refused.status_message = message->get<std::string>();
            refused.error = Error(fmt::format("{} ({})", *refused.status_message, refused.http_status));
        }
        co_return refused;
    }
    // Copied out before the socket is moved into the State; close_stdin() and ExecInput::close()
    // later depend on it.
    std::string protocol = upgrade->socket.subprotocol();
    if (std::find(protocols.begin(), protocols.end(), protocol) == protocols.end()) {
        auto text = fmt::format("the server chose no remote-command protocol we speak (\"{}\")", protocol);
        // The HTTP status is 0 here too, although the server accepted the upgrade.
        co_return ExecRefusal{0, std::nullopt, text, Error(text)};
    }

    auto state = std::make_unique<State>();
    state->socket = std::make_shared<net::WebSocket>(std::move(upgrade->socket));
    auto [tx, rx] = core::channel<ExecEvent>();
    state->events.emplace(std::move(rx));
    // The State keeps its own reference for buffered(), as the reader takes over the other one
    // below.
    state->flow = flow;
    // Every stream is bounded: the socket reads ahead a little and output
    // waits for room in the flow. On the caller's executor: a consumer on a
    // strand then takes the events without a hand-off between threads.
    core::Executor& here = co_await core::this_executor();
    auto reading = read_exec_bounded(state->socket, std::move(flow), credits, std::move(tx));
    state->reader = core::spawn(here, std::move(reading));
    ExecStream stream(std::move(state));
    stream.protocol_ = std::move(protocol);
    co_return stream;
}

core::Receiver<ExecEvent> ExecStream::events() {
    if (s_->events) {
        auto rx = std::move(*s_->events);
        s_->events.reset();
        return rx;
    }
    // The sender of this new channel is dropped on return, so a second caller sees a closed
    // channel instead of waiting forever.
    auto [tx, rx] = core::channel<ExecEvent>();
    return std::move(rx);
}

// This is the whole flow's count, so with a caller's flow it includes whatever else was taken from
// it.
std::size_t ExecStream::buffered() const { return s_->flow ? s_->flow->held() : 0; }

core::Task<Status> ExecStream::send_frame(std::string frame) {
    auto socket = s_->socket;  // kept alive for the whole send
    net::WsMessage message(true, std::move(frame));
    auto sending = socket->send(std::move(message));
    auto sent = co_await std::move(sending);
    co_return sent;
}

// Sends everything as one message, however large, and even an empty string goes out as a lone
// channel byte. ExecInput::write() splits its bytes and sends nothing for an empty string.
core::Task<Status> ExecStream::write(std::string bytes) {
    auto sending = send_frame(framed(kStdin, bytes));
    co_return co_await std::move(sending);
}

core::Task<Status> ExecStream::resize(std::uint16_t columns, std::uint16_t rows) {
    // A terminal of 80 by 24 is sent as {"Width":80,"Height":24} after the channel byte.
    std::string size = Json{{"Width", columns}, {"Height", rows}}.dump();
    auto sending = send_frame(framed(kResize, size));
    co_return co_await std::move(sending);
}

ExecInput ExecStream::input() const {
    ExecInput in;
    in.socket_ = s_->socket;
    in.protocol_ = protocol_;
    return in;
}

core::Task<Status> ExecInput::write(std::string bytes, std::size_t piece) const {
    auto socket = socket_;
    // A piece of 0 would never advance the loop, so it counts as 1. With the default size, 600 KiB
    // goes out as 256, 256 and 88 KiB.
    piece = std::max<std::size_t>(piece, 1);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        net::WsMessage message(true, framed(kStdin, std::string_view(bytes).substr(at, piece)));
        auto sending = socket->send(std::move(message));
        auto sent = co_await std::move(sending);
        // Stops at the first failure; the pieces before it have already been sent, so repeating
        // the whole call would send them twice.
        if (!sent) co_return sent;
    }
    co_return Status{};
}

core::Task<Status> ExecInput::close() const {
    if (protocol_ != kExecProtocolV5)
        co_return Error(fmt::format("closing stdin needs {} (the server speaks {})", kExecProtocolV5, protocol_));
    auto socket = socket_;
    net::WsMessage message(true, std::string{kClose, kStdin});
    auto sending = socket->send(std::move(message));
    co_return co_await std::move(sending);
}

core::Task<Status> ExecStream::close_stdin() {
    // Under v4 nothing is sent and the caller gets an error, while the session itself stays
    // usable.
    if (protocol_ != kExecProtocolV5)
        co_return Error(fmt::format("closing stdin needs {} (the server speaks {})", kExecProtocolV5, protocol_));
    // The close byte comes first and the channel it closes second, so this has no payload and does
    // not go through framed().
    std::string signal{kClose, kStdin};
    auto sending = send_frame(std::move(signal));
    co_return co_await std::move(sending);
}

}  // namespace kelmo::kube
