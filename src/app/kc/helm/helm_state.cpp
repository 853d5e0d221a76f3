/*
 * Holds the Release tab's state on the workspace and refreshes demo release rows. helm_state makes
 * the state on first use and hands out that same object afterwards, so tab and values mode outlast
 * a single render. show_kept_demo_revisions works on the snapshot's rows in place instead.
 */
#include "app/kc/helm/helm_state.h"

#include <algorithm>

#include "app/kc/helm/demo_helm_histories.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"

namespace kelmo::app {

std::string_view helm_section_label(HelmSection section) {
    switch (section) {
        case HelmSection::Values: return "Values";
        case HelmSection::Manifest: return "Manifest";
        case HelmSection::Notes: return "Notes";
        case HelmSection::History: break;
    }
    // Shared by History and a value outside the enum.
    return "History";
}

std::optional<HelmSection> helm_section_from_word(std::string_view word) {
    if (word == "values") return HelmSection::Values;
    if (word == "manifest") return HelmSection::Manifest;
    if (word == "notes") return HelmSection::Notes;
    if (word == "history") return HelmSection::History;
    return std::nullopt;
}

void show_kept_demo_revisions(Workspace& ws) {
    if (!ws.demo_helm || ws.demo_helm->empty()) return;
    auto it = ws.snapshot.lists.find(kube::ResourceKind::HelmReleases);
    if (it == ws.snapshot.lists.end()) return;
    bool changed = false;
    for (auto& row : it->second) {
        const std::string context = ws.row_context_name(row.id);  // a mesh row's own cluster
        // The call stands before `|| changed` so that short-circuiting can't skip the rows after
        // the first changed one.
        if (ws.context_is_demo(context)) changed = ws.demo_helm->show_revision(context, row) || changed;
    }
    if (changed) ++ws.snapshot_counter;
}

HelmState& helm_state(Workspace& ws) {
    if (!ws.helm) {
        ws.helm = std::make_shared<HelmState>();
        // KELMO_KC_ALL_VALUES is read only when KELMO_KC_TAB names a section; later changes to
        // either variable have no effect on this workspace.
        if (auto section = helm_section_from_word(env_value("KELMO_KC_TAB").value_or(""))) {
            ws.helm->section = *section;
            // A value that is not valid text counts as unset, as for the other start-up switches.
            if (auto all = env_value("KELMO_KC_ALL_VALUES"); all && !all->empty()) ws.helm->all_values = true;
        }
    }
    return *ws.helm;
}

}  // namespace kelmo::app
