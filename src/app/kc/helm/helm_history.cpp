#include "app/kc/helm/helm_history.h"

#include <charconv>

#include "app/kc/helm/demo_helm_histories.h"
#include "app/kc/helm/helm_state.h"
#include "core/executor.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/client_cache.h"
#include "kube/demo/demo_release_history.h"
#include "kube/helm_ops/release_revisions.h"

namespace kelmo::app {

namespace {

core::Task<Result<std::vector<kube::HelmRevision>>> helm_history_task(std::string context, std::string ns,
                                                                    std::string release) {
    auto connecting = kube::client_for_context(std::move(context));
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    auto listing = kube::list_release_revisions(clients->client, std::move(ns), std::move(release));
    auto listed = co_await std::move(listing);
    if (!listed) co_return std::move(listed).error();
    std::vector<kube::HelmRevision> out;
    out.reserve(listed->size());
    for (auto& s : *listed) out.push_back(std::move(s.revision));
    co_return out;
}

std::string cell(const kube::ResourceRow& row, std::size_t i) { return i < row.cells.size() ? row.cells[i] : std::string(); }

}  // namespace

std::int64_t helm_revision_count(std::string_view text) {
    // One optional sign: "+-5" is no number.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return 1;
    }
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 1;
    return n;
}

void sync_helm_history(Workspace& ws, const kube::ResourceRow& row, WorkspaceCx& cx) {
    HelmState& st = helm_state(ws);
    if (row.kind != kube::ResourceKind::HelmReleases) return;
    // Another window rolled a demo release back: this one's rows and open history are stale.
    if (ws.demo_helm && st.demo_generation_seen != ws.demo_helm->generation()) {
        st.demo_generation_seen = ws.demo_helm->generation();
        show_kept_demo_revisions(ws);
        if (ws.context_is_demo(ws.row_context_name(row.id))) st.history_key.reset();
    }
    if (st.history_key == row.id) return;
    st.history_key = row.id;
    st.history_error.reset();
    const std::uint64_t generation = ++st.history_generation;
    const std::string ns = row.ns.value_or("default");
    const std::string context = ws.row_context_name(row.id);  // a mesh row's own cluster
    if (ws.context_is_demo(context)) {
        // A rollback done in this window stays in its history when the release is selected again.
        // The program's one record: a rollback done in another window is there too.
        if (const auto* kept = ws.demo_helm ? ws.demo_helm->find(context, ns, row.name) : nullptr) {
            st.history = *kept;
        } else {
            // Dated back from the row's Updated time, not forward from 30 days ago:
            // at 61 hours a revision, a twelfth one would be deployed in the future.
            st.history = kube::demo::demo_release_history(row.name, ns, cell(row, 0), cell(row, 1),
                                                          helm_revision_count(cell(row, 2)),
                                                          std::chrono::system_clock::time_point(std::chrono::seconds(row.created)));
        }
        st.history_loading = false;
        cx.notify();
        return;
    }
    st.history_loading = true;
    st.history.clear();
    cx.spawn([load = helm_history_task(context, ns, row.name),
              generation](gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
          auto loading = core::spawn(core::background_executor(), std::move(load));
          auto result = co_await std::move(loading);
          if (!result) co_return;  // ended without a result
          self.update([&](Workspace& w, WorkspaceCx& c) { apply_helm_history(w, c, generation, std::move(*result)); });
      }).detach();
}

void apply_helm_history(Workspace& ws, WorkspaceCx& cx, std::uint64_t generation,
                        Result<std::vector<kube::HelmRevision>> result) {
    HelmState& st = helm_state(ws);
    if (st.history_generation != generation) return;
    st.history_loading = false;
    if (result)
        st.history = std::move(*result);
    else
        st.history_error = result.error().chain();
    cx.notify();
}

}  // namespace kelmo::app
