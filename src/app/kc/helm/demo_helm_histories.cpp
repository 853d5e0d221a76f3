#include "app/kc/helm/demo_helm_histories.h"

#include <algorithm>

#include "gui/app.h"
#include "kube/catalog/age_text.h"

namespace kelmo::app {
namespace {

std::string release_key(std::string_view context, std::string_view ns, std::string_view name) {
    std::string key;
    key.append(context).push_back('\n');
    key.append(ns).push_back('\n');
    key.append(name);
    return key;
}

// The application's global holds the record; windows share it by pointer.
struct ProcessDemoHelm {
    std::shared_ptr<DemoHelmHistories> histories = std::make_shared<DemoHelmHistories>();
};

}  // namespace

const std::vector<kube::HelmRevision>* DemoHelmHistories::find(std::string_view context, std::string_view ns,
                                                               std::string_view name) const {
    auto it = by_release_.find(release_key(context, ns, name));
    return it == by_release_.end() || it->second.empty() ? nullptr : &it->second;
}

void DemoHelmHistories::keep(std::string_view context, std::string_view ns, std::string_view name,
                             std::vector<kube::HelmRevision> history) {
    by_release_[release_key(context, ns, name)] = std::move(history);
    ++generation_;
}

// The row follows the kept history: left at its old REV, the table would call
// a revision current that the history beside it lists as superseded, and a
// real cluster's reload after a rollback shows the new one too. Updated is the
// deployed revision's time, so the row never reads a new REV deployed days ago.
bool DemoHelmHistories::show_revision(std::string_view context, kube::ResourceRow& row) const {
    const auto* history = find(context, row.ns.value_or("default"), row.name);
    if (!history) return false;
    auto deployed = std::find_if(history->begin(), history->end(), [](const auto& r) { return r.status == "deployed"; });
    const kube::HelmRevision& shown = deployed != history->end() ? *deployed : history->front();
    const std::string version = std::to_string(shown.version);
    bool changed = false;
    if (row.cells.size() > 2 && row.cells[2] != version) {
        row.cells[2] = version;
        changed = true;
    }
    if (shown.last_deployed) {
        auto age = kube::age_text(shown.last_deployed);
        if (row.age != age.text || row.created != age.created) changed = true;
        if (row.cells.size() > 4) row.cells[4] = age.text;
        row.age = std::move(age.text);
        row.created = age.created;
    }
    if (row.object->is_object()) {
        auto field = row.object->find("version");
        if (field == row.object->end() || *field != version) {
            row.object.edit()["version"] = version;
            changed = true;
        }
    }
    return changed;
}

bool DemoHelmHistories::show_revisions(std::string_view context, kube::ClusterSnapshot& snapshot) const {
    if (by_release_.empty()) return false;
    auto it = snapshot.lists.find(kube::ResourceKind::HelmReleases);
    if (it == snapshot.lists.end()) return false;
    bool changed = false;
    for (auto& row : it->second) changed = show_revision(context, row) || changed;
    return changed;
}

std::shared_ptr<DemoHelmHistories> process_demo_helm(gui::App& app) {
    if (!app.has_global<ProcessDemoHelm>()) app.set_global(ProcessDemoHelm{});
    return app.global<ProcessDemoHelm>().histories;
}

}  // namespace kelmo::app
