#include "app/kc/helm/helm_state.h"

#include <cstdlib>

#include "app/workspace/workspace.h"

namespace kelmo::app {

std::string_view helm_section_label(HelmSection section) {
    switch (section) {
        case HelmSection::Values: return "Values";
        case HelmSection::Manifest: return "Manifest";
        case HelmSection::Notes: return "Notes";
        case HelmSection::History: break;
    }
    return "History";
}

std::optional<HelmSection> helm_section_from_word(std::string_view word) {
    if (word == "values") return HelmSection::Values;
    if (word == "manifest") return HelmSection::Manifest;
    if (word == "notes") return HelmSection::Notes;
    if (word == "history") return HelmSection::History;
    return std::nullopt;
}

HelmState& helm_state(Workspace& ws) {
    if (!ws.helm) {
        ws.helm = std::make_shared<HelmState>();
        const char* tab = std::getenv("KELMO_KC_TAB");
        if (auto section = helm_section_from_word(tab ? tab : "")) {
            ws.helm->section = *section;
            const char* all = std::getenv("KELMO_KC_ALL_VALUES");
            if (all && *all) ws.helm->all_values = true;
        }
    }
    return *ws.helm;
}

}  // namespace kelmo::app
