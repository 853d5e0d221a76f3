#pragma once
// One row of the Release tab's History: the revision, its status badge,
// chart, app version, time and description.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/div.h"
#include "kube/helm_revision.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// "pending-rollback" → "Pending rollback".
std::string helm_status_label(std::string_view status);
gui::Div helm_status_badge(std::string_view status, const ui::KelmoTheme& theme);
// "Mar 3 2025, 16:05" in the machine's local zone, then " · " and the description.
std::string helm_revision_time_line(const kube::HelmRevision& revision);
// Not the current revision (the newest version), and not read-only.
bool helm_offers_rollback(const kube::HelmRevision& revision, std::optional<std::int64_t> newest, bool read_only);
// "kc-helm-rollback" with the row's index; the caller attaches the click.
gui::Div helm_rollback_button(std::size_t index, const ui::KelmoTheme& theme);
// `rollback` goes at the row's end when the row offers one.
gui::Div helm_history_row(const kube::HelmRevision& revision, std::size_t index, std::optional<std::int64_t> newest,
                          const ui::KelmoTheme& theme, std::optional<gui::Div> rollback = std::nullopt);

}  // namespace kelmo::app
