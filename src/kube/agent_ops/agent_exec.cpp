#include "kube/agent_ops/agent_exec.h"

#include <charconv>

#include "kube/exec_stream.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

std::vector<std::string> stdin_limited_command(const std::vector<std::string>& command, std::uint64_t n) {
    std::vector<std::string> out = {"sh", "-c", "head -c " + std::to_string(n) + " | \"$@\"", "sh"};
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

std::int32_t exec_exit_code(const std::optional<Json>& status) {
    if (!status) return 0;
    if (status->is_object() && status->value("status", Json()) == "Success") return 0;
    const Json* causes = nullptr;
    if (status->is_object()) {
        static const Json::json_pointer kCauses("/details/causes");
        if (status->contains(kCauses) && status->at(kCauses).is_array()) causes = &status->at(kCauses);
    }
    if (!causes || causes->empty()) return 1;
    for (const auto& cause : *causes) {
        if (!cause.is_object() || cause.value("reason", Json()) != "ExitCode") continue;
        auto message = cause.find("message");
        if (message == cause.end() || !message->is_string()) return 1;
        const std::string text = message->get<std::string>();
        std::string_view number = text;
        const bool plus = !number.empty() && number.front() == '+';
        if (plus) number.remove_prefix(1);
        std::string_view digits = !plus && !number.empty() && number.front() == '-' ? number.substr(1) : number;
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 1;
        std::int32_t value = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec != std::errc() || end != number.data() + number.size()) return 1;
        return value;
    }
    return 1;
}

core::Task<OpResult<std::int32_t>> run_agent_exec_task(std::shared_ptr<KubeClient> client, AgentExecRequest request,
                                                       ExecChunkSink out) {
    ExecRequest exec;
    exec.ns = request.ns && !request.ns->empty() ? *request.ns : client->default_namespace();
    exec.pod = request.pod;
    exec.container = request.container;
    exec.command = request.stdin_bytes ? stdin_limited_command(request.command, request.stdin_bytes->size())
                                       : request.command;
    exec.stdin = request.stdin_bytes.has_value();
    exec.flow = request.flow;
    std::vector<std::string> protocols{kExecProtocolV5, kExecProtocolV4};
    auto opening = ExecStream::open(client, exec, std::move(protocols));
    auto opened = co_await std::move(opening);
    if (!opened) co_return plain_error(opened.error());
    ExecStream stream = std::move(*opened);
    auto events = stream.events();
    if (request.stdin_bytes) {
        if (!request.stdin_bytes->empty()) {
            auto call_7 = stream.write(std::move(*request.stdin_bytes));
            auto written = co_await std::move(call_7);
            if (!written) co_return plain_error(written.error());
        }
        // Only v5 can say it; the head -c wrapper ends the input either way.
        if (stream.protocol() == kExecProtocolV5) (void)co_await stream.close_stdin();
    }
    while (auto ev = co_await events.recv()) {
        switch (ev->kind) {
        case ExecEvent::Kind::Stdout: out(ExecChunk{1, std::move(ev->data)}); break;
        case ExecEvent::Kind::Stderr: out(ExecChunk{2, std::move(ev->data)}); break;
        case ExecEvent::Kind::Exit: co_return ev->exit_code.value_or(1);
        case ExecEvent::Kind::Error: co_return plain_error(ev->data);
        }
    }
    co_return 0;
}

}  // namespace kelmo::kube
