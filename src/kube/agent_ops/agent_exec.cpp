#include "kube/agent_ops/agent_exec.h"

#include <charconv>

#include "core/executor.h"
#include "kube/agent_ops/api_failure.h"
#include "core/sleep.h"
#include "kube/exec_stream.h"
#include "kube/kube_client.h"
#include "core/outside_json.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

std::vector<std::string> stdin_limited_command(const std::vector<std::string>& command, std::uint64_t n) {
    std::vector<std::string> out = {"sh", "-c", "head -c " + std::to_string(n) + " | \"$@\"", "sh"};
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

namespace {

// A decimal signed 32-bit number with an optional sign and nothing around it.
std::optional<std::int32_t> exit_number(std::string_view text) {
    std::string_view number = text;
    const bool plus = !number.empty() && number.front() == '+';
    if (plus) number.remove_prefix(1);
    const std::string_view digits = !plus && !number.empty() && number.front() == '-' ? number.substr(1) : number;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// The first cause whose reason is exactly "ExitCode".
const Json* exit_code_cause(const Json& status) {
    static const Json::json_pointer kCauses("/details/causes");
    if (!status.is_object() || !status.contains(kCauses) || !status.at(kCauses).is_array()) return nullptr;
    for (const auto& cause : status.at(kCauses))
        if (cause.is_object() && cause.value("reason", Json()) == "ExitCode") return &cause;
    return nullptr;
}

}  // namespace

std::int32_t exec_exit_code(const std::optional<Json>& status) {
    if (!status) return 0;
    if (status->is_object() && status->value("status", Json()) == "Success") return 0;
    const Json* cause = exit_code_cause(*status);
    if (!cause) return 1;
    auto message = cause->find("message");
    if (message == cause->end() || !message->is_string()) return 1;
    return exit_number(message->get<std::string>()).value_or(1);
}

namespace {

std::string where(const std::string& ns, const std::string& pod) { return ns + "/" + pod; }

core::Task<> feed_stdin(ExecInput input, std::string bytes) {
    // A failed write is not the run's failure: the command then sees less input.
    auto writing = input.write(std::move(bytes));
    (void)co_await std::move(writing);
    auto closing = input.close();  // only v5 can say it; the wrapper ends the input either way
    (void)co_await std::move(closing);
}

core::Task<> feed_stdin_pieces(ExecInput input, core::Receiver<std::string> pieces) {
    bool writing_ok = true;
    while (auto piece = co_await pieces.recv()) {
        if (!writing_ok) continue;  // keep taking them, so the sender never waits on us
        auto writing = input.write(std::move(*piece));
        writing_ok = static_cast<bool>(co_await std::move(writing));
    }
    auto closing = input.close();
    (void)co_await std::move(closing);
}

}  // namespace

// A finished pod has no running container to run in: kubectl refuses it before
// it opens a stream, with this reason, and so do we.
core::Task<std::optional<OpError>> exec_pod_refusal(std::shared_ptr<KubeClient> client, std::string ns,
                                                    std::string pod) {
    const std::string path = "/api/v1/namespaces/" + path_segment(ns) + "/pods/" + path_segment(pod);
    auto reading = fetch_api_json(std::move(client), path, "pod \"" + pod + "\"", false);
    auto read = co_await std::move(reading);
    if (!read) co_return std::nullopt;
    static const Json::json_pointer kPhase("/status/phase");
    if (!read->is_object() || !read->contains(kPhase) || !read->at(kPhase).is_string()) co_return std::nullopt;
    const std::string phase = read->at(kPhase).get<std::string>();
    if (phase != "Succeeded" && phase != "Failed") co_return std::nullopt;
    co_return plain_error("cannot exec into a container in a completed pod; current phase is " + phase);
}

OpError exec_error_text(const std::string& pod, const std::string& ns, const ExecRefusal& refusal) {
    if (refusal.http_status == 404) return not_found_error("pod \"" + pod + "\" not found in " + ns);
    if (refusal.http_status != 0)
        return plain_error(refusal.status_message ? *refusal.status_message : refusal.error.message());
    return plain_error("exec in " + where(ns, pod) + " failed: " + refusal.detail);
}

OpResult<std::int32_t> exec_status_outcome(std::string_view status_json, const std::string& pod, const std::string& ns) {
    // Bytes that are no object at all are not a status, and must not read as
    // "no status" (0); any object reads by the exit code rule, odd members and all.
    const Json s = core::parse_outside_json(status_json).value;
    if (!s.is_object())
        return plain_error("exec in " + where(ns, pod) + " ended with a status Kelmo can't read (not a JSON object)");
    return exec_exit_code(s);
}

core::Task<OpResult<std::int32_t>> run_agent_exec_task(std::shared_ptr<KubeClient> client, AgentExecRequest request,
                                                       ExecChunkSink out) {
    ExecRequest exec;
    exec.ns = request.ns && !request.ns->empty() ? *request.ns : client->default_namespace();
    exec.pod = request.pod;
    exec.container = request.container;
    const std::optional<std::uint64_t> input_size =
        request.stdin_bytes ? std::optional<std::uint64_t>(request.stdin_bytes->size()) : request.stdin_size;
    exec.command = input_size ? stdin_limited_command(request.command, *input_size) : request.command;
    exec.stdin = input_size.has_value();
    exec.flow = request.flow;
    std::vector<std::string> protocols{kExecProtocolV5, kExecProtocolV4};
    auto opening = ExecStream::open_exec(client, exec, std::move(protocols));
    auto opened = co_await std::move(opening);
    if (auto* refused = std::get_if<ExecRefusal>(&opened)) co_return exec_error_text(exec.pod, exec.ns, *refused);
    ExecStream stream = std::get<ExecStream>(std::move(opened));
    auto events = stream.events();
    core::JoinHandle<> feeding;
    core::Executor& here = co_await core::this_executor();
    if (request.stdin_bytes) {
        feeding = core::spawn(here, feed_stdin(stream.input(), std::move(*request.stdin_bytes)));
    } else if (request.stdin_pieces) {
        feeding = core::spawn(here, feed_stdin_pieces(stream.input(), std::move(*request.stdin_pieces)));
    }
    // One chunk per read of at most 32 KiB, as the command's output comes:
    // never joined, so the agent sees output as soon as the container makes it.
    constexpr std::size_t kReadBytes = 32'768;
    const auto pump = [&out](std::uint8_t fd, std::string bytes) {
        if (bytes.size() <= kReadBytes) return (void)out(ExecChunk{fd, std::move(bytes)});
        for (std::size_t at = 0; at < bytes.size(); at += kReadBytes) out(ExecChunk{fd, bytes.substr(at, kReadBytes)});
    };
    while (auto ev = co_await events.recv()) {
        switch (ev->kind) {
        case ExecEvent::Kind::Stdout: pump(1, std::move(ev->data)); break;
        case ExecEvent::Kind::Stderr: pump(2, std::move(ev->data)); break;
        case ExecEvent::Kind::Exit: co_return exec_status_outcome(ev->status, exec.pod, exec.ns);
        case ExecEvent::Kind::Error:
            if (ev->data == kExecEndedWithoutStatus) break;
            co_return plain_error(Error("the connection to " + where(exec.ns, exec.pod) +
                                        " ended before the command finished")
                                      .with_cause(ev->data));
        }
    }
    co_return plain_error("the connection to " + where(exec.ns, exec.pod) + " ended before the command finished");
}

}  // namespace kelmo::kube
