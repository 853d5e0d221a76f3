#include "app/main/probe.h"

#include <fmt/format.h>

#include <cstdio>

#include "kube/context_list.h"

namespace kelmo::app {
namespace {
constexpr const char* kDemoProbeName = "demo";

Result<kube::ClusterSnapshot> last_snapshot(core::Receiver<kube::SnapshotResult>& rx) {
    std::optional<kube::ClusterSnapshot> last;
    for (auto item = rx.try_recv(); item.has_value(); item = rx.try_recv()) {
        if (!item->ok()) return item->error();
        last = std::move(**item);
    }
    if (!last) return Error("no cluster snapshot produced");
    return std::move(*last);
}
}  // namespace

std::string probe_context_name(const std::vector<kube::ContextInfo>& contexts) {
    // The list's first entry: the kubeconfig's current context when it names one, the context
    // the user works in (another one sorting first may point at a cluster that is gone). The
    // probe's own description calls this list sorted by name alone; the list's own rule puts the
    // current context first, and the list's rule is followed here as everywhere it is shown.
    return contexts.empty() ? std::string(kDemoProbeName) : contexts.front().name;
}

std::string probe_context_name(const std::optional<std::string>& argument) {
    if (argument) return *argument;
    return probe_context_name(kube::list_contexts());
}

core::Task<Result<kube::ClusterSnapshot>> run_probe(std::string context, bool demo, kube::SnapshotDeps deps) {
    auto [tx, rx] = core::channel<kube::SnapshotResult>();
    auto loading = kube::load_snapshot(context, std::move(tx), demo, std::move(deps));
    co_await std::move(loading);
    // The load has ended, so everything it sent is queued: drain without waiting.
    co_return last_snapshot(rx);
}

std::string probe_ok_line(const kube::ClusterSnapshot& snap) {
    const auto& s = snap.summary;
    std::string line = fmt::format(
        "OK context={} version={} latency={}ms nodes={}/{} pods={}/{} deploys={}/{} services={} helm={} crds={} events={} "
        "warnings={}",
        s.context, s.version, s.latency_ms, s.nodes_ready, s.nodes, s.pods_running, s.pods, s.deployments_ready,
        s.deployments, s.services, s.helm_releases, s.crds, snap.rows(kube::ResourceKind::Events).size(), s.warnings);
    // A failed list's zero counts nothing: the line says so itself.
    if (!snap.errors.empty()) line += fmt::format(" failed={}: {}", snap.errors.size(), snap.errors.front());
    return line + "\n";
}

std::string probe_error_line(const std::string& context, const Error& error) {
    return fmt::format("ERR context={}: {}\n", context, error.chain());
}

std::optional<Error> probe_list_failure(const kube::ClusterSnapshot& snap) {
    const std::size_t total = kube::snapshot_list_count();
    const bool pods = snap.list_errors.contains(kube::ResourceKind::Pods);
    if (!pods && snap.errors.size() * 2 <= total) return std::nullopt;
    std::string cause = snap.errors.front();
    if (pods)
        for (const auto& e : snap.errors)
            if (e.starts_with("Pods: ")) cause = e;
    return Error(fmt::format("{} of the cluster's {} lists failed to load", snap.errors.size(), total))
        .with_cause(std::move(cause));
}

int probe_main(const std::optional<std::string>& argument, const kube::SnapshotDeps& deps) {
    const std::string context = probe_context_name(argument);
    // Without any real context the first entry is the built-in demo context: probe that too.
    const bool demo = context == kDemoProbeName || (!argument && context == kube::kDemoContextName);
    auto result = core::block_on(run_probe(context, demo, deps));
    std::optional<Error> failure;
    if (!result) failure = result.error();
    else failure = probe_list_failure(*result);
    if (failure) {
        std::string line = probe_error_line(context, *failure);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
    std::string line = probe_ok_line(*result);
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) return 1;
    return 0;
}

}  // namespace kelmo::app
