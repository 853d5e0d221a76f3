#include "kube/exec_stream.h"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/executor.h"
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

// One reader per stream: socket messages become events until the exit Status.
core::Task<void> read_exec(core::Receiver<Result<net::WsMessage>> messages, core::Sender<ExecEvent> events) {
    bool exited = false;
    while (auto m = co_await messages.recv()) {
        if (!m->ok()) {
            if (!exited) events.send(ExecEvent{ExecEvent::Kind::Error, m->error().message(), std::nullopt});
            co_return;
        }
        const std::string& data = (*m)->data;
        if (data.empty() || exited) continue;
        std::string payload = data.substr(1);
        switch (data[0]) {
            case kStdout: events.send(ExecEvent{ExecEvent::Kind::Stdout, std::move(payload), std::nullopt}); break;
            case kStderr: events.send(ExecEvent{ExecEvent::Kind::Stderr, std::move(payload), std::nullopt}); break;
            case kError:
                events.send(exit_event(payload));
                exited = true;
                break;
            default: break;
        }
    }
    if (!exited) events.send(ExecEvent{ExecEvent::Kind::Error, "the exec stream ended without an exit status", std::nullopt});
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
    std::optional<core::Receiver<ExecEvent>> events;
    core::JoinHandle<void> reader;
};

ExecStream::ExecStream(std::unique_ptr<State> state) : s_(std::move(state)) {}
ExecStream::ExecStream(ExecStream&&) noexcept = default;
ExecStream& ExecStream::operator=(ExecStream&&) noexcept = default;
ExecStream::~ExecStream() = default;

core::Task<Result<ExecStream>> ExecStream::open(std::shared_ptr<KubeClient> client, ExecRequest request,
                                                std::vector<std::string> protocols) {
    auto opening = open_path(std::move(client), exec_path(request), std::move(protocols), "exec");
    co_return co_await std::move(opening);
}

core::Task<Result<ExecStream>> ExecStream::attach(std::shared_ptr<KubeClient> client, AttachRequest request,
                                                  std::vector<std::string> protocols) {
    auto opening = open_path(std::move(client), attach_path(request), std::move(protocols), "attach");
    co_return co_await std::move(opening);
}

core::Task<Result<ExecStream>> ExecStream::open_path(std::shared_ptr<KubeClient> client, std::string path,
                                                     std::vector<std::string> protocols, const char* what) {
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
    auto reading = read_exec(state->socket->messages(), std::move(tx));
    state->reader = core::spawn(core::background_executor(), std::move(reading));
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
