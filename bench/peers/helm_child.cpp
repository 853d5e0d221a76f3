// Our side of the runner's Helm rows, as a process of its own that holds only
// the kube module: its start-up is what a run of ours costs, not the runner's.
//
//   bench_peers_helm_child history CONTEXT   prints the stored revisions of shop/web as `helm history -o json`
//                                            does: oldest first, the last 256
//   bench_peers_helm_child rollback CONTEXT  rolls shop/web back to revision 1
//
// The cluster is the kubeconfig's (KUBECONFIG). Exits 0 when done; otherwise
// says why on stderr.
#include <cstdio>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/task.h"
#include "kube/actions/write_guard.h"
#include "kube/client_cache.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_ops/release_rollback.h"

namespace {

using namespace kelmo;

int failed(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

int history(const std::string& context) {
    auto clients = core::block_on(kube::client_for_context(context));
    if (!clients) return failed(clients.error().chain());
    auto r = core::block_on(kube::list_release_revisions(clients->client, "shop", "web"));
    if (!r) return failed(r.error().chain());
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    const std::size_t first = r->size() > 256 ? r->size() - 256 : 0;
    for (std::size_t i = r->size(); i-- > first;) {
        const auto& rev = (*r)[i].revision;
        const auto& info = rev.release.value("info", nlohmann::ordered_json::object());
        out.push_back({{"revision", rev.version},
                       {"updated", info.value("last_deployed", "")},
                       {"status", rev.status},
                       {"chart", rev.chart},
                       {"app_version", rev.app_version},
                       {"description", rev.description}});
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

int rollback(const std::string& context) {
    kube::set_write_rules({});
    auto r = core::block_on(kube::rollback_release(context, "shop", "web", 1));
    if (std::holds_alternative<kube::ReleaseActionOutcome>(r)) return 0;
    if (const auto* e = std::get_if<Error>(&r)) return failed(e->chain());
    return failed(std::get<kube::NeedsHelm>(r).text);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc >= 2 ? argv[1] : "";
    if (what == "history" && argc >= 3) return history(argv[2]);
    if (what == "rollback" && argc >= 3) return rollback(argv[2]);
    std::fprintf(stderr, "usage: %s history CONTEXT | rollback CONTEXT\n", argv[0]);
    return 2;
}
