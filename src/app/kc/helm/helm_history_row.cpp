/*
 * Builds one line of a release's revision list out of small pieces that can also be used alone.
 * The row puts the version number first, then the status badge, chart and app version above the
 * time line, and last the rollback button if the caller passed one. Whether a button is offered is
 * decided apart from drawing it, so the caller asks helm_offers_rollback, attaches the click to
 * the button and hands it over. Nothing here keeps state: what is drawn follows from the revision,
 * the index, the newest version and the theme.
 */
#include "app/kc/helm/helm_history_row.h"

#include <ctime>
#include <fmt/format.h>

#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_button.h"
#include "gui/text.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

// Dashes become spaces and a first letter from a to z is raised by plain ASCII arithmetic, so the
// result doesn't depend on the locale. An empty status stays empty, and a first character outside
// that range is left alone.
std::string helm_status_label(std::string_view status) {
    std::string out(status);
    for (char& c : out)
        if (c == '-') c = ' ';
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

Div helm_status_badge(std::string_view status, const ui::KelmoTheme& theme) {
    // The neutral grey stands for each status not matched below, such as "superseded", so an
    // unknown status still gets a badge.
    Hsla fill = theme.dark ? rgb(0x3a3a40) : rgb(0x5c6358);
    Hsla text = rgb(0xffffff);
    if (status == "failed") {
        fill = rgb(0xe5484d);
    } else if (status == "deployed") {
        fill = rgb(0x16a34a);
    } else if (status.starts_with("pending") || status == "uninstalling") {
        // The prefix test takes in "pending-install", "pending-upgrade" and "pending-rollback"
        // alike. Yellow is the one light fill, so the text turns dark with it.
        fill = rgb(0xf5c518);
        text = rgb(0x111111);
    }
    return ssh_badge(helm_status_label(status), fill, text);
}

std::string helm_revision_time_line(const kube::HelmRevision& revision) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string out;
    if (revision.last_deployed) {
        // The stored time may have another resolution than the system clock, and to_time_t takes
        // the clock's own, hence the cast.
        const std::time_t secs = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(*revision.last_deployed));
        // localtime_r writes into this local struct, not into the static buffer that localtime
        // shares between threads.
        std::tm local{};
        localtime_r(&secs, &local);
        // tm_mon counts from 0 and so indexes the table directly; tm_year counts from 1900, so 125
        // prints as 2025.
        out = fmt::format("{} {} {}, {:02}:{:02}", kMonths[local.tm_mon], local.tm_mday, local.tm_year + 1900,
                          local.tm_hour, local.tm_min);
    }
    if (!revision.description.empty()) out += " \u00b7 " + revision.description;
    return out;
}

bool helm_offers_rollback(const kube::HelmRevision& revision, std::optional<std::int64_t> newest, bool read_only) {
    // Without a known newest version no revision counts as current, and read-only alone decides.
    return !(newest && *newest == revision.version) && !read_only;
}

// The index keeps the ids of the buttons in one list apart.
Div helm_rollback_button(std::size_t index, const ui::KelmoTheme& theme) {
    return ssh_button(ElementId("kc-helm-rollback", static_cast<std::int64_t>(index)), "Roll back", "arrow-back-up",
                      SshButtonVariant::Secondary, true, theme)
        .h(rem(1.625f))
        .p_x(rem(0.625f));
}

// Console text colours (slots 16 and 17) rather than the theme's text and muted
// text: the row sits on the always-dark release panel, where the light theme's
// dark text would be unreadable.
Div helm_history_row(const kube::HelmRevision& revision, std::size_t index, std::optional<std::int64_t> newest,
                     const ui::KelmoTheme& theme, std::optional<Div> rollback) {
    const bool current = newest && *newest == revision.version;
    auto first = div()
                     .flex_row()
                     .items_center()
                     .gap(rem(0.5f))
                     .child(helm_status_badge(revision.status, theme))
                     .child(div()
                                .min_w(px(0))
                                .truncate()
                                .font_family("Suisse Intl")
                                .font_weight(500)
                                .text_size(rem(0.78125f))
                                .text_color(theme.color(16))
                                .child(revision.chart));
    // child() changes the element in place, so the returned reference can be dropped; the same
    // holds for the calls on row below.
    if (!revision.app_version.empty())
        first.child(div()
                        .flex_shrink_0()
                        .font_family("Suisse Intl")
                        .text_size(rem(0.75f))
                        .text_color(theme.color(17))
                        .child("app " + revision.app_version));
    auto row = div()
                   .id(ElementId("kc-helm-rev", static_cast<std::int64_t>(index)))
                   .flex_row()
                   .items_center()
                   .gap(rem(0.75f))
                   .flex_shrink_0()
                   .p_x(rem(0.625f))
                   .p_y(rem(0.5f))
                   .rounded(rem(0.5f))
                   .child(div()
                              .w(rem(1.875f))
                              .flex_shrink_0()
                              .font_family("Consolas")
                              .font_weight(500)
                              .text_size(rem(0.8125f))
                              .text_color(theme.color(16))
                              .child(std::to_string(revision.version)))
                   .child(div()
                              .flex_1()
                              .min_w(px(0))
                              .flex_col()
                              .gap(rem(0.1875f))
                              .child(std::move(first))
                              .child(div()
                                         .truncate()
                                         .font_family("Suisse Intl")
                                         .text_size(rem(0.71875f))
                                         .text_color(theme.color(17))
                                         .child(helm_revision_time_line(revision))));
    if (rollback) row.child(std::move(*rollback));
    // A faint tint marks the current revision, the same one that helm_offers_rollback refuses.
    if (current) row.bg(ui::alpha_times(theme.color(16), 0.06f));
    return row;
}

}  // namespace kelmo::app
