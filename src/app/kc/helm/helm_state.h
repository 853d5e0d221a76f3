#pragma once
// What the workspace keeps for the Release tab: the section and values mode,
// and the revision history of the release row it was loaded for.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/helm_revision.h"

namespace kelmo::app {

class Workspace;

enum class HelmSection : std::uint8_t { Values = 0, Manifest = 1, Notes = 2, History = 3 };
std::string_view helm_section_label(HelmSection section);
// "values", "manifest", "notes", "history"; none for anything else.
std::optional<HelmSection> helm_section_from_word(std::string_view word);

// The release row selected when an action ended. The reload writes a new
// newest revision Secret, which gives the row a new key: the release is
// found again by its cluster, namespace and name.
struct HelmReselect {
    std::string key;
    std::string context;
    std::optional<std::string> ns;
    std::string name;
};

struct HelmState {
    HelmSection section = HelmSection::Values;
    bool all_values = false;
    std::vector<kube::HelmRevision> history;  // newest first
    std::optional<std::string> history_key;   // the release row it belongs to
    std::optional<std::string> history_error;
    std::uint64_t history_generation = 0;
    std::uint64_t demo_generation_seen = 0;  // of the program's kept demo histories
    bool history_loading = false;
    std::optional<HelmReselect> reselect;  // until the reload after an action lands
};

// Every shown demo release row whose history a rollback changed shows that history's deployed revision
// (demo_helm_histories.h): for rows taken from snapshots built before the rollback (a mesh's join).
void show_kept_demo_revisions(Workspace& ws);

// Made on first use, with KELMO_KC_TAB and KELMO_KC_ALL_VALUES applied.
HelmState& helm_state(Workspace& ws);

}  // namespace kelmo::app
