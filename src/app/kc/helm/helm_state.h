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
    bool history_loading = false;
    std::optional<HelmReselect> reselect;  // until the reload after an action lands
    // Demo histories changed by a rollback, by context, namespace and name: the demo has no cluster to
    // keep them, and one made again from the row would forget the rollback.
    std::map<std::string, std::vector<kube::HelmRevision>> demo_histories;
};

// The key of a release in `demo_histories`.
std::string demo_history_key(std::string_view context, std::string_view ns, std::string_view name);

// Every demo release row whose history a rollback changed shows that history's deployed revision: the
// card promised it, and the demo has no cluster to keep it, so a reloaded demo snapshot gets it again.
void show_kept_demo_revisions(Workspace& ws);

// Made on first use, with KELMO_KC_TAB and KELMO_KC_ALL_VALUES applied.
HelmState& helm_state(Workspace& ws);

}  // namespace kelmo::app
