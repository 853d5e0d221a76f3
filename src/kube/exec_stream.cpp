#include "kube/exec_stream.h"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "core/sleep.h"
#include "kube/exec_flow.h"
#include "kube/kube_client.h"
#include "net/http_client.h"
#include "net/websocket.h"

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
    bool exited = false;

    // Takes the message's bytes: output keeps them, without the channel byte.
    std::optional<ExecEvent> decode(std::string data) {
        if (data.empty() || exited) return std::nullopt;
        const char channel = data[0];
        std::string payload = std::move(data);
        payload.erase(0, 1);
        switch (channel) {
            case kStdout: return ExecEvent{ExecEvent::Kind::Stdout, std::move(payload), std::nullopt};
            case kStderr: return ExecEvent{ExecEvent::Kind::Stderr, std::move(payload), std::nullopt};
            case kError:
                exited = true;
                return exit_event(payload);
            default: return std::nullopt;
        }
    }
};

void send_ended(const ExecDecoder& d, const core::Sender<ExecEvent>& events) {
    if (!d.exited)
        events.send(ExecEvent{ExecEvent::Kind::Error, "the exec stream ended without an exit status", std::nullopt});
}

bool is_output(const ExecEvent& ev) { return ev.kind == ExecEvent::Kind::Stdout || ev.kind == ExecEvent::Kind::Stderr; }

// A batch's messages as events, the output of one stream in a row joined into
// one: bulk output then costs one hand-off per batch, not one per message.
std::vector<ExecEvent> batch_events(ExecDecoder& d, std::vector<net::WsMessage>& batch) {
    std::vector<ExecEvent> decoded;
    for (auto& m : batch)
        if (auto ev = d.decode(std::move(m.data))) decoded.push_back(std::move(*ev));
    std::vector<ExecEvent> out;
    for (std::size_t i = 0; i < decoded.size();) {
        std::size_t end = i + 1, bytes = decoded[i].data.size();
        if (is_output(decoded[i]))
            for (; end < decoded.size() && decoded[end].kind == decoded[i].kind; ++end) bytes += decoded[end].data.size();
        ExecEvent joined = std::move(decoded[i]);
        joined.data.reserve(bytes);
        for (std::size_t j = i + 1; j < end; ++j) joined.data += decoded[j].data;
        out.push_back(std::move(joined));
        i = end;
    }
    return out;
}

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
            if (!d.exited) events.send(ExecEvent{ExecEvent::Kind::Error, batch.error().message(), std::nullopt});
            co_return;
        }
        if (batch->empty()) break;
        for (auto& ev : batch_events(d, *batch)) {
            if (is_output(ev)) {
                auto taking = flow->take(ev.data.size());
                co_await std::move(taking);
                if (credits) ev.credit = ExecFlow::credit(flow, ev.data.size());
            }
            if (!events.send(std::move(ev))) co_return;
        }
    }
    send_ended(d, events);
}

}  // namespace

std::string exec_path(const ExecRequest& r) {
    std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/exec?", path_segment(r.ns), path_segment(r.pod));
    for (const auto& c : r.command) path += "command=" + query_value(c) + "&";
    if (r.container) path += "container=" + query_value(*r.container) + "&";
    auto flag = [](bool on) { return on ? "true" : "false"; };
    path += fmt::format("stdin={}&stdout={}&stderr={}&tty={}", flag(r.stdin), flag(r.stdout), flag(r.stderr), flag(r.tty));
    return path;
}

std::string attach_path(const AttachRequest& r) {
    std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/attach?", path_segment(r.ns), path_segment(r.pod));
    if (r.container) path += "container=" + query_value(*r.container) + "&";
    auto flag = [](bool on) { return on ? "true" : "false"; };
    path += fmt::format("stdin={}&stdout={}&stderr={}&tty={}", flag(r.stdin), flag(r.stdout), flag(r.stderr && !r.tty),
                        flag(r.tty));
    return path;
}

ExecEvent exit_event(std::string_view status_json) {
    ExecEvent ev{ExecEvent::Kind::Exit, {}, std::nullopt};
    Json s = Json::parse(status_json, nullptr, false);
    if (!s.is_object()) {
        ev.data = "unreadable exit status";
        return ev;
    }
    if (s.value("status", "") == "Success") {
        ev.exit_code = 0;
        return ev;
    }
    ev.data = s.value("message", "the command failed");
    if (s.value("reason", "") == "NonZeroExitCode" && s.contains("details") && s["details"].contains("causes")) {
        for (const auto& cause : s["details"]["causes"]) {
            if (cause.value("reason", "") != "ExitCode") continue;
            const std::string text = cause.value("message", "");
            char* end = nullptr;
            long code = std::strtol(text.c_str(), &end, 10);
            if (!text.empty() && end && *end == '\0') ev.exit_code = int(code);
        }
    }
    return ev;
}

struct ExecStream::State {
    std::shared_ptr<net::WebSocket> socket;
    std::shared_ptr<ExecFlow> flow;
    std::optional<core::Receiver<ExecEvent>> events;
    core::JoinHandle<void> reader;
};

ExecStream::ExecStream(std::unique_ptr<State> state) : s_(std::move(state)) {}
ExecStream::ExecStream(ExecStream&&) noexcept = default;
ExecStream& ExecStream::operator=(ExecStream&&) noexcept = default;
ExecStream::~ExecStream() = default;

core::Task<Result<ExecStream>> ExecStream::open(std::shared_ptr<KubeClient> client, ExecRequest request,
                                                std::vector<std::string> protocols) {
    const bool credits = !request.flow;
    auto flow = credits ? std::make_shared<ExecFlow>(kStreamInFlight) : request.flow;
    auto opening = open_path(std::move(client), exec_path(request), std::move(protocols), "exec", std::move(flow), credits);
    co_return co_await std::move(opening);
}

core::Task<Result<ExecStream>> ExecStream::attach(std::shared_ptr<KubeClient> client, AttachRequest request,
                                                  std::vector<std::string> protocols) {
    auto opening = open_path(std::move(client), attach_path(request), std::move(protocols), "attach",
                             std::make_shared<ExecFlow>(kStreamInFlight), true);
    co_return co_await std::move(opening);
}

core::Task<Result<ExecStream>> ExecStream::open_path(std::shared_ptr<KubeClient> client, std::string path,
                                                     std::vector<std::string> protocols, const char* what,
                                                     std::shared_ptr<ExecFlow> flow, bool credits) {
    auto opening = client->open_websocket(std::move(path), protocols);
    auto upgrade = co_await std::move(opening);
    if (!upgrade) co_return Error(fmt::format("could not open the {} stream", what)).with_cause(upgrade.error().chain());
    if (!upgrade->accepted())
        co_return Error(status_error_text(upgrade->response.status, upgrade->response.body));
    std::string protocol = upgrade->socket.subprotocol();
    if (std::find(protocols.begin(), protocols.end(), protocol) == protocols.end())
        co_return Error(fmt::format("the server chose no remote-command protocol we speak (\"{}\")", protocol));

    auto state = std::make_unique<State>();
    state->socket = std::make_shared<net::WebSocket>(std::move(upgrade->socket));
    auto [tx, rx] = core::channel<ExecEvent>();
    state->events.emplace(std::move(rx));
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
    auto [tx, rx] = core::channel<ExecEvent>();
    return std::move(rx);
}

std::size_t ExecStream::buffered() const { return s_->flow ? s_->flow->held() : 0; }

core::Task<Status> ExecStream::send_frame(std::string frame) {
    auto socket = s_->socket;  // kept alive for the whole send
    net::WsMessage message(true, std::move(frame));
    auto sending = socket->send(std::move(message));
    auto sent = co_await std::move(sending);
    co_return sent;
}

core::Task<Status> ExecStream::write(std::string bytes) {
    auto sending = send_frame(framed(kStdin, bytes));
    co_return co_await std::move(sending);
}

core::Task<Status> ExecStream::resize(std::uint16_t columns, std::uint16_t rows) {
    std::string size = Json{{"Width", columns}, {"Height", rows}}.dump();
    auto sending = send_frame(framed(kResize, size));
    co_return co_await std::move(sending);
}

core::Task<Status> ExecStream::close_stdin() {
    if (protocol_ != kExecProtocolV5)
        co_return Error(fmt::format("closing stdin needs {} (the server speaks {})", kExecProtocolV5, protocol_));
    std::string signal{kClose, kStdin};
    auto sending = send_frame(std::move(signal));
    co_return co_await std::move(sending);
}

}  // namespace kelmo::kube
