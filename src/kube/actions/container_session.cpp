#include "kube/actions/container_session.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/utf8.h"
#include "kube/actions/write_guard.h"
#include "kube/client_cache.h"
#include "kube/exec_relay.h"
#include "kube/exec_stream.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t kStderrRead = 4096;

std::string notice_line(std::string_view text) { return fmt::format("\x1b[38;2;142;142;148m{}\x1b[0m\r\n", text); }

const Json* container_in(const Json& pod, const char* pointer, const std::string& name) {
    const Json::json_pointer p(pointer);
    if (!pod.is_object() || !pod.contains(p) || !pod[p].is_array()) return nullptr;
    for (const auto& c : pod[p])
        if (c.is_object() && c.contains("name") && c["name"].is_string() && c["name"].get<std::string>() == name) return &c;
    return nullptr;
}

// The user reads what the API server said, without the HTTP status beside it.
Error refusal_text(const ExecRefusal& refused) {
    if (refused.http_status != 0 && refused.status_message) return Error(*refused.status_message);
    return refused.error;
}

struct Opened {
    ExecStream stream;
    bool stdin = false;
    bool tty = false;
};

core::Task<Result<Opened>> open_session(std::shared_ptr<KubeClient> client, std::string ns, std::string pod,
                                        std::optional<std::string> container, const SessionMode& mode) {
    if (const auto* attach = std::get_if<session_mode::Attach>(&mode)) {
        AttachRequest request;
        request.ns = std::move(ns);
        request.pod = std::move(pod);
        request.container = std::move(container);
        request.stdin = attach->stdin;
        request.stdout = true;
        request.stderr = !attach->tty;
        request.tty = attach->tty;
        auto opening = ExecStream::open_attach(std::move(client), std::move(request));
        auto opened = co_await std::move(opening);
        if (auto* refused = std::get_if<ExecRefusal>(&opened)) co_return refusal_text(*refused);
        co_return Opened{std::get<ExecStream>(std::move(opened)), attach->stdin, attach->tty};
    }
    ExecRequest request;
    request.ns = std::move(ns);
    request.pod = std::move(pod);
    request.container = std::move(container);
    request.command = std::get<session_mode::Command>(mode).argv;
    request.stdin = true;
    request.stdout = true;
    request.stderr = false;
    request.tty = true;
    auto opening = ExecStream::open_exec(std::move(client), std::move(request));
    auto opened = co_await std::move(opening);
    if (auto* refused = std::get_if<ExecRefusal>(&opened)) co_return refusal_text(*refused);
    co_return Opened{std::get<ExecStream>(std::move(opened)), true, true};
}

// Standard error in reads of at most kStderrRead bytes, each ending before a
// character rather than inside one, so a cut never shows as a replacement.
bool send_stderr(core::Sender<ShellEvent>& events, std::string_view bytes, const std::shared_ptr<const void>& credit) {
    auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; };
    while (!bytes.empty()) {
        std::size_t cut = std::min(bytes.size(), kStderrRead);
        for (std::size_t back = 0; cut < bytes.size() && back < 3 && continuation(cut - back); ++back)
            if (!continuation(cut - back - 1)) {
                cut -= back + 1;
                break;
            }
        if (!send_shell_output(events, terminal_stderr_text(bytes.substr(0, cut)), credit)) return false;
        bytes.remove_prefix(cut);
    }
    return true;
}

core::Task<void> run_container_session(std::string context, std::string ns, std::string pod,
                                       std::optional<std::string> container, SessionMode mode, TerminalSize size,
                                       core::OneshotReceiver<std::monostate> stop, core::Receiver<std::string> input,
                                       core::Receiver<TerminalSize> sizes, core::Sender<ShellEvent> events) {
    auto connecting = stream_client_for_context(context);
    auto clients = co_await std::move(connecting);
    if (!clients) {
        events.send(ShellEnded{clients.error().chain()});
        co_return;
    }
    // Opening exec or attach is a change like any other: the guard decides.
    if (auto allowed = check_write(context); !allowed) {
        events.send(ShellEnded{fmt::format("{}/{}: {}", ns, pod, allowed.error().message())});
        co_return;
    }
    const bool attach = std::holds_alternative<session_mode::Attach>(mode);
    auto opening = open_session(clients->client, ns, pod, std::move(container), mode);
    auto opened = co_await std::move(opening);
    if (!opened) {
        events.send(ShellEnded{fmt::format("{}/{}: {}", ns, pod, opened.error().chain())});
        co_return;
    }
    ExecStream stream = std::move(opened->stream);
    const bool has_stdin = opened->stdin;
    const bool has_sizes = opened->tty;
    if (has_sizes) {
        auto sizing = stream.resize(std::max<std::uint16_t>(size.first, 2), std::max<std::uint16_t>(size.second, 2));
        Status ignored = co_await std::move(sizing);
        (void)ignored;
    }
    events.send(ShellConnected{});
    if (attach) events.send(ShellOutput{notice_line(has_stdin ? kAttachedNotice : kAttachedReadOnlyNotice)});
    auto relaying = relay_exec(std::move(stream), ExecRelayMode{has_stdin, has_sizes, &send_stderr}, std::move(stop),
                               std::move(input), std::move(sizes), std::move(events));
    co_await std::move(relaying);
}

}  // namespace

std::pair<bool, bool> container_stdio_flags(const Json& pod, const std::string& container) {
    const Json* c = container_in(pod, "/spec/containers", container);
    if (!c) c = container_in(pod, "/spec/ephemeralContainers", container);
    if (!c) return {false, false};
    auto flag = [&](const char* name) { return c->contains(name) && (*c)[name].is_boolean() && (*c)[name].get<bool>(); };
    return {flag("tty"), flag("stdin")};
}

namespace {

// The length of the well-formed prefix of a UTF-8 sequence at the start of
// bytes (0 for a byte that starts none), and whether it is complete: a
// cut-off or broken sequence is replaced as one unit, the usual maximal subpart.
std::pair<std::size_t, bool> utf8_prefix(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return {0, false};
    std::size_t n = 1;
    for (; n < length && n < bytes.size(); ++n) {
        const auto b = static_cast<unsigned char>(bytes[n]);
        if (n == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) break;
    }
    return {n, n == length};
}

}  // namespace

std::string terminal_stderr_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            if (lead == '\n') out += "\r\n";
            else out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        const auto [length, complete] = utf8_prefix(bytes.substr(i));
        if (complete) out.append(bytes.substr(i, length));
        else core::append_utf8(out, 0xFFFD);
        i += std::max<std::size_t>(length, 1);
    }
    return out;
}

ShellSession start_container_session(std::string context, bool demo, std::string ns, std::string pod,
                                     std::optional<std::string> container, SessionMode mode, std::uint16_t columns,
                                     std::uint16_t rows) {
    auto [stop_tx, stop_rx] = core::oneshot<std::monostate>();
    auto [in_tx, in_rx] = core::channel<std::string>();
    auto [size_tx, size_rx] = core::channel<TerminalSize>();
    auto [ev_tx, ev_rx] = core::channel<ShellEvent>();
    if (demo) {
        const char* what = std::holds_alternative<session_mode::Attach>(mode) ? "Attach" : "This session";
        ev_tx.send(ShellEnded{fmt::format("{} isn't available on the demo cluster", what)});
        // The receiving ends and the sender go now: the events hold the one refusal and are closed.
        return ShellSession{std::move(stop_tx), std::move(in_tx), std::move(size_tx), std::move(ev_rx)};
    }
    auto task = run_container_session(std::move(context), std::move(ns), std::move(pod), std::move(container),
                                      std::move(mode), {columns, rows}, std::move(stop_rx), std::move(in_rx),
                                      std::move(size_rx), std::move(ev_tx));
    core::spawn(core::background_executor(), std::move(task)).detach();
    return ShellSession{std::move(stop_tx), std::move(in_tx), std::move(size_tx), std::move(ev_rx)};
}

}  // namespace kelmo::kube
