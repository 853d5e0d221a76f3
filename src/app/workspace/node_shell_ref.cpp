#include "app/workspace/node_shell_ref.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/executor.h"
#include "core/log.h"
#include "core/runtime.h"
#include "kube/actions/node_shell.h"

namespace kelmo::app {

namespace {

std::string delete_failure(const NodeShellPodRef& ref, const Error& error) {
    return fmt::format("Couldn't delete node shell pod {}/{}: {}", ref.ns, ref.name, error.chain());
}

}  // namespace

void spawn_exec_cleanup(NodeShellPodRef ref) {
    auto cleanup = [](NodeShellPodRef ref) -> core::Task<> {
        auto deleting = kube::delete_node_shell_pod(ref.context, ref.ns, ref.name, ref.demo);
        Status done = co_await std::move(deleting);
        if (!done) KELMO_LOG_WARN("kelmo::actions", "{}", delete_failure(ref, done.error()));
    };
    core::spawn(core::background_executor(), cleanup(std::move(ref))).detach();
}

void delete_node_shells_at_quit(std::vector<NodeShellPodRef> pods, std::chrono::milliseconds limit) {
    std::vector<core::JoinHandle<Status>> going;
    going.reserve(pods.size());
    for (const auto& ref : pods)
        going.push_back(core::spawn(core::background_executor(),
                                    kube::delete_node_shell_pod_with_timeout(ref.context, ref.ns, ref.name, ref.demo, limit)));
    for (std::size_t i = 0; i < going.size(); ++i) {
        std::optional<Status> done = going[i].wait();
        if (done && !*done) std::fprintf(stderr, "%s\n", delete_failure(pods[i], done->error()).c_str());
    }
}

}  // namespace kelmo::app
