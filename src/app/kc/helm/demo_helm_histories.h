#pragma once
// The demo cluster's Helm state: the release histories a rollback changed.
// The demo has no cluster to keep them, so the program keeps them once, for
// every window: each window's Release tab and each demo snapshot built read
// the same histories.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kube/cluster_snapshot.h"
#include "kube/helm_revision.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::app {

class DemoHelmHistories {
public:
    // None: the release was never rolled back; its history is made from its row.
    const std::vector<kube::HelmRevision>* find(std::string_view context, std::string_view ns,
                                                std::string_view name) const;
    void keep(std::string_view context, std::string_view ns, std::string_view name,
              std::vector<kube::HelmRevision> history);
    bool empty() const { return by_release_.empty(); }
    // Counts the histories kept: a window that saw another count reads its
    // release and its rows again (a rollback done in another window).
    std::uint64_t generation() const { return generation_; }
    // The release row of `context` shows its kept history's deployed revision (REV, Updated and the
    // object's "version"); true when the row changed.
    bool show_revision(std::string_view context, kube::ResourceRow& row) const;
    // Every release row of a demo snapshot of `context`; true when one changed.
    bool show_revisions(std::string_view context, kube::ClusterSnapshot& snapshot) const;

private:
    std::map<std::string, std::vector<kube::HelmRevision>, std::less<>> by_release_;
    std::uint64_t generation_ = 0;
};

// The program's one record, made on first use.
std::shared_ptr<DemoHelmHistories> process_demo_helm(gui::App& app);

}  // namespace kelmo::app
