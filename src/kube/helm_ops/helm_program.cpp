/*
 * Finds a helm executable, runs it on the blocking pool and turns its raw output into valid UTF-8
 * text. run_helm does the search, passes the kubeconfig on through the environment and hands over
 * to run_helm_program, which folds exceptions, timeouts and non-zero exits into one Result. The
 * argument builders give vectors for run_helm, without the program's name. No state is kept
 * between calls.
 */
#include "kube/helm_ops/helm_program.h"

#include <cstdlib>
#include <system_error>

#include "core/blocking.h"
#include "core/utf8.h"
#include "core/whitespace.h"
#include "kube/catalog/object_matching.h"
#include "kube/kubeconfig.h"
#include "platform/process.h"

namespace kelmo::kube {

namespace {

bool is_plain_file(const std::filesystem::path& p) {
    std::error_code ec;
    const auto st = std::filesystem::status(p, ec);
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// The length of the well-formed sequence at the front, or 0.
std::size_t valid_prefix(std::string_view s) {
    // UTF-8 needs at most four bytes a character, and trying the shortest length first takes
    // exactly one: for C3 A9 length 1 fails and length 2 passes.
    for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n)
        if (core::valid_utf8(s.substr(0, n))) return n;
    return 0;
}

}  // namespace

std::optional<std::filesystem::path> find_helm_in(std::string_view path_value,
                                                  const std::vector<std::filesystem::path>& fixed) {
    // Unix builds: the program has no ".exe" suffix here.
    if (auto found = first_file_on_path(path_value, "helm")) return found;
    for (const auto& p : fixed)
        if (is_plain_file(p)) return p;
    return std::nullopt;
}

std::optional<std::filesystem::path> find_helm_executable() {
    // getenv gives null when PATH is unset, and a string_view must not be built from null.
    const char* path = std::getenv("PATH");
    return find_helm_in(path ? path : "", {"/opt/homebrew/bin/helm", "/usr/local/bin/helm"});
}

std::string helm_output_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        if (const std::size_t n = valid_prefix(bytes)) {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            // One byte is dropped per failure, so reading resumes at the very next byte: 61 FF 62
            // becomes a, U+FFFD, b, and a cut-off E2 82 gives two U+FFFD.
            core::append_utf8(out, 0xFFFD);
            bytes.remove_prefix(1);
        }
    }
    return std::string(core::trim_whitespace(out));
}

core::Task<Result<std::string>> run_helm_program(std::filesystem::path program, std::vector<std::string> args,
                                                 std::vector<std::pair<std::string, std::string>> env,
                                                 std::chrono::milliseconds limit) {
    platform::ProcessSpec spec;
    spec.argv.push_back(program.string());
    for (auto& a : args) spec.argv.push_back(std::move(a));
    spec.env = std::move(env);
    auto job = core::spawn_blocking([spec = std::move(spec), limit] { return platform::run_process(spec, {}, limit); });
    // Declared outside the try so the checks below can read it; the error it starts with is
    // replaced once the await returns.
    Result<platform::ProcessOutput> ran = Error("running helm");
    try {
        ran = co_await std::move(job);
    } catch (const std::exception& e) {
        co_return Error("running helm").with_cause(e.what());
    }
    if (!ran) co_return Error("running helm").with_cause(ran.error().chain());
    // Tested before the exit status, or a timeout could be reported as an ordinary failed exit.
    // The cast drops fractions: 1500 ms reads as 1 s.
    if (ran->timed_out)
        co_return Error("helm did not finish within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
    if (!ran->status.success()) co_return Error(helm_output_text(ran->err));
    co_return helm_output_text(ran->out);
}

core::Task<Result<std::string>> run_helm(std::vector<std::string> args) {
    auto program = find_helm_executable();
    if (!program) co_return Error("helm is not installed");
    // helm resolves --kube-context through the same files our contexts came from.
    std::vector<std::pair<std::string, std::string>> env;
    // With an empty path the variable is left out instead of being set to an empty string.
    if (std::string kubeconfig = primary_kubeconfig_path(); !kubeconfig.empty())
        env.emplace_back("KUBECONFIG", std::move(kubeconfig));
    auto running = run_helm_program(std::move(*program), std::move(args), std::move(env), kHelmLimit);
    co_return co_await std::move(running);
}

std::vector<std::string> helm_rollback_args(const std::string& release, std::int64_t revision, const std::string& ns,
                                            const std::string& context) {
    // Each element is one argument, so web, 3, prod and dev give: helm rollback web 3 -n prod
    // --kube-context dev.
    return {"rollback", release, std::to_string(revision), "-n", ns, "--kube-context", context};
}

std::vector<std::string> helm_uninstall_args(const std::string& release, const std::string& ns,
                                             const std::string& context) {
    return {"uninstall", release, "-n", ns, "--kube-context", context};
}

}  // namespace kelmo::kube
