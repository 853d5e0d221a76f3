#include "kube/client_cache.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>

#include "core/async_mutex.h"
#include "core/siphash.h"

namespace kelmo::kube {
namespace {

struct CachedClient {
    KubeClients clients;
    std::uint64_t fingerprint = 0;
};

// The runtime never shuts down here, so a cached client never outlives the
// runtime that built it; the slot only tracks the fingerprint.
struct Slot {
    core::AsyncMutex lock;
    std::optional<CachedClient> cached;
};

struct Cache {
    std::mutex lock;
    std::map<std::pair<std::string, bool>, std::shared_ptr<Slot>> slots;
};

Cache& cache() {
    static Cache c;
    return c;
}

std::atomic<std::uint64_t> g_builds{0};

std::shared_ptr<Slot> client_cache_slot(std::pair<std::string, bool> key) {
    std::lock_guard guard(cache().lock);
    auto& slot = cache().slots[std::move(key)];
    if (!slot) slot = std::make_shared<Slot>();
    return slot;
}

void feed_path(core::SipHasher13& h, const std::string& path) {
    h.write(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    // 100-nanosecond intervals since 1601, as the kubeconfig's own platform counts file times.
    constexpr std::int64_t kEpochOffset = 116444736000000000LL;
    std::int64_t ticks = std::int64_t(st.st_mtim.tv_sec) * 10'000'000 + st.st_mtim.tv_nsec / 100 + kEpochOffset;
    h.write_u64(std::uint64_t(st.st_size));
    h.write_u64(1);
    h.write_u64(std::uint64_t(ticks));
}

}  // namespace

std::uint64_t kubeconfig_fingerprint(const Kubeconfig& kc) {
    core::SipHasher13 h(0, 0);
    for (const auto& p : kubeconfig_paths()) feed_path(h, p);
    for (const auto& c : kc.clusters)
        if (c.body && c.body->certificate_authority) feed_path(h, *c.body->certificate_authority);
    for (const auto& u : kc.users) {
        if (!u.body) continue;
        for (const auto* p : {&u.body->client_certificate, &u.body->client_key, &u.body->token_file})
            if (*p) feed_path(h, **p);
    }
    return h.finish();
}

std::vector<std::string> append_kubeconfig_entries(std::vector<std::string> paths, std::string_view value) {
#ifdef _WIN32
    for (auto& e : split_path_list_windows(value)) paths.push_back(std::move(e));
#else
    for (auto& e : split_path_list_unix(value)) paths.push_back(std::move(e));
#endif
    return paths;
}

std::unordered_map<std::string, std::string> cluster_servers(const std::vector<Named<ClusterBody>>& clusters) {
    std::unordered_map<std::string, std::string> out;
    out.reserve(clusters.size());
    for (const auto& c : clusters) out[c.name] = c.body ? c.body->server : std::string();
    return out;
}

std::uint64_t client_builds() { return g_builds.load(); }

core::Task<Result<KubeClients>> connect_context(std::string context, bool streaming) {
    auto kc = load_kubeconfig();
    if (!kc) co_return Error("could not read the kubeconfig").with_cause(kc.error().chain());
    const std::uint64_t fingerprint = kubeconfig_fingerprint(*kc);
    auto slot = client_cache_slot({context, streaming});
    auto guard = co_await slot->lock.lock();
    if (slot->cached && slot->cached->fingerprint == fingerprint) co_return slot->cached->clients;

    auto resolved = resolve_context(*kc, context);
    if (!resolved) co_return std::move(resolved).error();
    std::string server = resolved->server;
    auto client = KubeClient::create(std::move(*resolved), streaming ? kStreamingLimits : kOrdinaryLimits);
    if (!client) {
        co_return Error(streaming ? "failed to initialize streaming kube client" : "failed to initialize kube HTTP/2 client")
            .with_cause(client.error().chain());
    }
    g_builds.fetch_add(1);
    slot->cached = CachedClient{KubeClients{std::move(*client), std::move(server)}, fingerprint};
    co_return slot->cached->clients;
}

core::Task<Result<KubeClients>> client_for_context(std::string context) {
    auto connecting = connect_context(std::move(context), false);
    auto r = co_await std::move(connecting);
    co_return r;
}

core::Task<Result<KubeClients>> stream_client_for_context(std::string context) {
    auto connecting = connect_context(std::move(context), true);
    auto r = co_await std::move(connecting);
    co_return r;
}

}  // namespace kelmo::kube
