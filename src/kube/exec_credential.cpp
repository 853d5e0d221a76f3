#include "kube/exec_credential.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/async_mutex.h"
#include "core/base64.h"
#include "core/blocking.h"
#include "core/rfc3339.h"
#include "platform/process.h"
#include "core/outside_json.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

std::string string_of(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string plugin_name(const ExecConfig& c) { return c.command; }

// Where a bare command name would be started from; none when PATH has no such program.
std::optional<std::string> find_program(const std::string& command) {
    if (command.find('/') != std::string::npos)
        return ::access(command.c_str(), X_OK) == 0 ? std::optional<std::string>(command) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate = fmt::format("{}/{}", dir.empty() ? std::string_view(".") : dir, command);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

Error not_found(const ExecConfig& c) {
    std::string text = fmt::format("credential plugin \"{}\" not found", c.command);
    if (!c.install_hint.empty()) text += ": " + c.install_hint;
    return Error(std::move(text));
}

Result<std::string> pem_field(const Json& status, const char* key) {
    auto it = status.find(key);
    if (it == status.end() || it->is_null()) return std::string();
    if (!it->is_string()) return Error(fmt::format("status.{} is not text", key));
    return it->get<std::string>();
}

}  // namespace

Result<ExecConfig> parse_exec_config(const Json& exec) {
    if (!exec.is_object()) return Error("the exec entry is not a mapping");
    ExecConfig c;
    c.api_version = string_of(exec, "apiVersion");
    if (c.api_version != kExecCredentialV1 && c.api_version != kExecCredentialV1Beta1)
        return Error(fmt::format("exec plugin: invalid apiVersion \"{}\"", c.api_version));
    c.command = string_of(exec, "command");
    if (c.command.empty()) return Error("exec plugin: no command given");
    if (auto args = exec.find("args"); args != exec.end() && args->is_array())
        for (const auto& a : *args)
            if (a.is_string()) c.args.push_back(a.get<std::string>());
    if (auto env = exec.find("env"); env != exec.end() && env->is_array())
        for (const auto& e : *env)
            if (e.is_object()) c.env.emplace_back(string_of(e, "name"), string_of(e, "value"));
    c.install_hint = string_of(exec, "installHint");
    if (auto p = exec.find("provideClusterInfo"); p != exec.end() && p->is_boolean()) c.provide_cluster_info = p->get<bool>();
    const std::string mode = string_of(exec, "interactiveMode");
    if (mode.empty()) {
        if (c.api_version == kExecCredentialV1)
            return Error(fmt::format("exec plugin: interactiveMode must be specified for {} to use exec authentication plugin",
                                     c.command));
        c.interactive = InteractiveMode::IfAvailable;
    } else if (mode == "Never") {
        c.interactive = InteractiveMode::Never;
    } else if (mode == "IfAvailable") {
        c.interactive = InteractiveMode::IfAvailable;
    } else if (mode == "Always") {
        c.interactive = InteractiveMode::Always;
    } else {
        return Error(fmt::format("exec plugin: invalid interactiveMode \"{}\"", mode));
    }
    return c;
}

std::string exec_info(const ExecConfig& config, const ExecClusterInfo& cluster) {
    Json spec = Json::object();
    if (config.provide_cluster_info) {
        Json c{{"server", cluster.server}};
        if (!cluster.tls_server_name.empty()) c["tls-server-name"] = cluster.tls_server_name;
        if (cluster.insecure) c["insecure-skip-tls-verify"] = true;
        if (!cluster.ca_pem.empty()) c["certificate-authority-data"] = core::base64_encode(std::string_view(cluster.ca_pem));
        if (cluster.proxy_url) c["proxy-url"] = *cluster.proxy_url;
        c["config"] = cluster.config.value_or(Json());
        spec["cluster"] = std::move(c);
    }
    spec["interactive"] = false;
    return Json{{"kind", "ExecCredential"}, {"apiVersion", config.api_version}, {"spec", std::move(spec)}}.dump();
}

Result<ExecCredential> parse_exec_credential(std::string_view output, const ExecConfig& config) {
    const std::string name = plugin_name(config);
    auto fail = [&](std::string why) { return Error(fmt::format("credential plugin \"{}\" gave no usable answer: {}", name, why)); };
    const Json o = core::parse_outside_json(output).value;
    if (!o.is_object()) return fail("its output is not a JSON object");
    if (string_of(o, "kind") != "ExecCredential") return fail("the kind is not ExecCredential");
    const std::string version = string_of(o, "apiVersion");
    if (version != config.api_version)
        return fail(fmt::format("it answered with version \"{}\" where \"{}\" was asked for", version, config.api_version));
    auto status = o.find("status");
    if (status == o.end() || !status->is_object()) return fail("the answer has no status");
    ExecCredential cred;
    if (auto token = status->find("token"); token != status->end() && token->is_string() && !token->get<std::string>().empty())
        cred.token = token->get<std::string>();
    auto cert = pem_field(*status, "clientCertificateData");
    if (!cert) return fail(cert.error().message());
    auto key = pem_field(*status, "clientKeyData");
    if (!key) return fail(key.error().message());
    if (cert->empty() != key->empty()) return fail("a client certificate needs its key and a key its certificate");
    cred.client_cert_pem = std::move(*cert);
    cred.client_key_pem = std::move(*key);
    if (!cred.token && cred.client_cert_pem.empty()) return fail("the status holds neither a token nor a client certificate");
    if (auto exp = status->find("expirationTimestamp"); exp != status->end() && !exp->is_null()) {
        if (!exp->is_string()) return fail("expirationTimestamp is not text");
        auto at = core::parse_rfc3339(exp->get<std::string>());
        if (!at) return fail("expirationTimestamp: " + at.error().message());
        cred.expires = std::chrono::time_point_cast<std::chrono::system_clock::duration>(*at);
    }
    return cred;
}

Result<ExecCredential> run_exec_plugin(const ExecConfig& config, const ExecClusterInfo& cluster,
                                       std::chrono::milliseconds limit) {
    if (config.interactive == InteractiveMode::Always)
        return Error(fmt::format("credential plugin \"{}\" needs an interactive terminal (interactiveMode Always), "
                                 "which a background refresh cannot give it",
                                 config.command));
    auto program = find_program(config.command);
    if (!program) return not_found(config);
    platform::ProcessSpec spec;
    spec.argv.push_back(*program);
    spec.argv.insert(spec.argv.end(), config.args.begin(), config.args.end());
    spec.env = config.env;
    spec.env.emplace_back("KUBERNETES_EXEC_INFO", exec_info(config, cluster));
    spec.pipe_stdin = false;  // unattended: never a terminal
    // An answer is a few kilobytes; a plugin that writes without end is stopped.
    constexpr std::size_t kOutputLimit = 1u << 20;
    auto ran = platform::run_process(spec, {}, limit, kOutputLimit);
    if (!ran) return Error(fmt::format("credential plugin \"{}\" could not be started", config.command)).with_cause(ran.error().chain());
    if (ran->too_much_output)
        return Error(fmt::format("credential plugin \"{}\" wrote more than 1 MiB and was stopped", config.command));
    if (ran->timed_out)
        return Error(fmt::format("credential plugin \"{}\" gave no answer within {} s", config.command, limit.count() / 1000));
    if (!ran->status.success()) {
        std::string how = ran->status.code ? fmt::format("exit code {}", *ran->status.code)
                                           : fmt::format("signal {}", ran->status.signal.value_or(0));
        Error e(fmt::format("credential plugin \"{}\" failed ({})", config.command, how));
        std::string err = ran->err;
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
        if (!err.empty()) e.with_cause(err.substr(0, 2000));
        return e;
    }
    return parse_exec_credential(ran->out, config);
}

struct ExecCredentialSource::State {
    ExecConfig config;
    ExecClusterInfo cluster;
    core::AsyncMutex lock;
    std::mutex mu;  // guards cached and runs
    std::shared_ptr<const ExecCredential> cached;
    int runs = 0;
};

ExecCredentialSource::ExecCredentialSource(ExecConfig config, ExecClusterInfo cluster) : s_(std::make_shared<State>()) {
    s_->config = std::move(config);
    s_->cluster = std::move(cluster);
}
ExecCredentialSource::~ExecCredentialSource() = default;

int ExecCredentialSource::runs() const {
    std::lock_guard g(s_->mu);
    return s_->runs;
}

namespace {

// The cached answer unless it expired or is the one the server refused.
std::shared_ptr<const ExecCredential> usable(std::mutex& mu, std::shared_ptr<const ExecCredential>& cached,
                                             const std::shared_ptr<const ExecCredential>& refused) {
    std::lock_guard g(mu);
    if (refused && cached == refused) cached.reset();
    if (cached && cached->expires && std::chrono::system_clock::now() >= *cached->expires) cached.reset();
    return cached;
}

}  // namespace

core::Task<Result<std::shared_ptr<const ExecCredential>>> ExecCredentialSource::get(std::shared_ptr<const ExecCredential> refused) {
    std::shared_ptr<State> s = s_;
    std::shared_ptr<const ExecCredential> cred = usable(s->mu, s->cached, refused);
    if (cred) co_return cred;
    // One plugin run at a time; waiters take what it stored.
    auto guard = co_await s->lock.lock();
    cred = usable(s->mu, s->cached, refused);
    if (cred) co_return cred;
    {
        std::lock_guard g(s->mu);
        ++s->runs;
    }
    auto running = core::spawn_blocking([s] { return run_exec_plugin(s->config, s->cluster); });
    Result<ExecCredential> ran = co_await std::move(running);
    if (!ran) co_return std::move(ran).error();
    cred = std::make_shared<const ExecCredential>(std::move(*ran));
    {
        std::lock_guard g(s->mu);
        s->cached = cred;
    }
    co_return cred;
}

}  // namespace kelmo::kube
