/*
 * Builds the visual parts of the Argo CD tree from application summaries, groups and rectangles
 * that are already laid out. An application's tone picks four shades, and the card, its pills, its
 * chips and its shadow are coloured from them. Layout numbers are pixels at 16 to the rem:
 * elements turn them into rems, while shadows and painted paths, which take raw pixels, are scaled
 * by hand. The connectors are drawn straight into the window's scene, not built as elements.
 */
#include "app/views/argo/argo_cards.h"

#include <algorithm>
#include <cmath>

#include "gui/scene.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/identifier.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using kube::AppTone;

namespace {

// Layout pixels to rems, so positions and sizes follow the window's rem size: 20 becomes 1.25 rem.
DefiniteLength lp(float px_at_16) { return rem(px_at_16 / 16.f); }

const Hsla kWhite = rgb(0xffffff);

}  // namespace

// The shades run from dark to lightest: dark is the ink, mid the slab under the card, and the two
// light ones the gradient of its face. Other leaves the switch and gets the grey set at the end,
// as would a value outside the enum.
ArgoToneShades argo_tone_shades(AppTone tone) {
    switch (tone) {
        case AppTone::Healthy: return {rgb(0x1c5a40), rgb(0x7fd5ac), rgb(0xa9ecca), rgb(0xd9fbea)};
        case AppTone::Progressing: return {rgb(0x1d4f8f), rgb(0x8dbfeb), rgb(0xb7d8f6), rgb(0xe1effc)};
        case AppTone::OutOfSync: return {rgb(0x7a3816), rgb(0xf4a77c), rgb(0xffc8a2), rgb(0xffead6)};
        case AppTone::Degraded: return {rgb(0x7c2620), rgb(0xf2968d), rgb(0xffbdb6), rgb(0xffe3e0)};
        case AppTone::Missing: return {rgb(0x2b4060), rgb(0xa7bad3), rgb(0xc9d7e9), rgb(0xe9eff7)};
        case AppTone::Other: break;
    }
    return {rgb(0x3c3c55), rgb(0xbdbdd0), rgb(0xdcdce8), rgb(0xf4f4f8)};
}

// A failed or running operation hides the sync state: an application whose last operation is
// "Failed" reads "Sync failed" even if it counts as synced. With another phase, or none, the sync
// word shows.
std::string argo_sync_text(const kube::ArgoAppSummary& app) {
    if (app.operation_phase == "Error" || app.operation_phase == "Failed") return "Sync failed";
    if (app.operation_phase == "Running" || app.operation_phase == "Terminating") return "Syncing";
    return std::string(kube::sync_word(app.sync));
}

// Leading slashes are dropped so the join has just one: "owner/repo" with "/apps/guestbook" gives
// "owner/repo/apps/guestbook". With no path the repository stands alone, without a trailing slash.
std::string argo_repo_line(const kube::ArgoAppSummary& app) {
    std::string_view path = app.source_path;
    while (path.starts_with('/')) path.remove_prefix(1);
    if (app.source_path.empty()) return app.repo;
    return app.repo + "/" + std::string(path);
}

// Directory shares the fallback icon after the switch, so a source kind without a case of its own
// still gets one.
std::string_view argo_source_icon(kube::ArgoSourceKind kind) {
    switch (kind) {
        case kube::ArgoSourceKind::Helm: return "helm";
        case kube::ArgoSourceKind::Kustomize: return "layers";
        case kube::ArgoSourceKind::Directory: break;
    }
    return "file-code";
}

std::string_view argo_group_icon(kube::ArgoGroupKey::Kind kind) {
    switch (kind) {
        case kube::ArgoGroupKey::Kind::ApplicationSet: return "stack-2";
        case kube::ArgoGroupKey::Kind::ParentApp: return "hierarchy-2";
        case kube::ArgoGroupKey::Kind::Project: break;
    }
    return "folder";
}

// The pill keeps its size when the row is tight, and its background is thinned to 78% of its
// alpha, so the card's gradient shows through a little.
Div argo_card_pill(Hsla background, Hsla text_color, std::string text) {
    return div()
        .flex_shrink_0()
        .rounded(px(999))
        .p_x(lp(6))
        .p_y(lp(1.5f))
        .bg(ui::alpha_times(background, 0.78f))
        .font_weight(700)
        .text_size(lp(10.5f))
        .line_height(lp(13))
        .text_color(text_color)
        .child(std::move(text));
}

Div argo_card_chip(Hsla color, std::string_view icon, std::string text, bool monospace) {
    // Monospace text and text of up to four bytes keep their full width; other chips shrink and
    // truncate. In a narrow card a long namespace therefore gives way while the revision and a
    // count such as "128" stay readable.
    const bool rigid = monospace || text.size() <= 4;
    auto chip = div().flex_row().items_center().gap(lp(3)).min_w(px(0));
    if (rigid) chip.flex_shrink_0();
    return std::move(chip.child(ui::icon(icon, 11, color))
                         .child(div()
                                    .min_w(px(0))
                                    .truncate()
                                    .font_family(monospace ? "Consolas" : "Suisse Intl")
                                    .text_size(lp(11))
                                    .line_height(lp(14))
                                    .text_color(color)
                                    .child(std::move(text))));
}

// Takes the rem size because a BoxShadow is in raw pixels and would not grow with the rem-sized
// card. At 20 px to the rem the factor is 1.25, giving an offset of 15, a blur of 27.5 and a
// spread of -7.5. A dark theme uses plain black, a light one the card's own mid shade.
BoxShadow argo_card_shadow(Hsla mid, bool dark, float rem_size) {
    const float s = rem_size / 16.f;
    return BoxShadow{dark ? Hsla{0, 0, 0, 0.55f} : ui::alpha_times(mid, 0.55f), {0, 12 * s}, 22 * s, -6 * s};
}

Div render_argo_app_card(const kube::ArgoAppSummary& app, kube::ArgoRect rect, bool selected,
                         const ui::KelmoTheme& theme, float rem_size) {
    const ArgoToneShades shade = argo_tone_shades(app.tone());
    const Hsla ink = shade.dark;
    const Hsla soft = ui::alpha_times(shade.dark, 0.72f);
    // Face and slab are both 9 shorter than the rectangle, and the slab sits 9 lower. In a card
    // 100 high the face covers 0 to 91 and the slab 9 to 100, so a strip of 9 shows below as the
    // block's edge.
    const float face_h = rect.h - 9;
    auto card = div()
                    .id("argo-app-" + app.id)
                    .group("argo-block")
                    .absolute()
                    .left(lp(rect.x))
                    .top(lp(rect.y))
                    .w(lp(rect.w))
                    .h(lp(rect.h))
                    .cursor_pointer();
    // The ring lies 4 outside the card on every side, hence the 8 added to its size and a radius
    // of 24 around corners of 20. It is added first, so slab and face are painted over it.
    if (selected)
        card.child(div()
                       .id("argo-selected")
                       .absolute()
                       .left(lp(-4))
                       .top(lp(-4))
                       .w(lp(rect.w + 8))
                       .h(lp(rect.h + 8))
                       .rounded(lp(24))
                       .border(2)
                       .border_color(theme.text));
    // The gradient starts at 55% because the face hides the upper part of the slab; the change of
    // colour falls in the lower part.
    card.child(div()
                   .absolute()
                   .left(px(0))
                   .top(lp(9))
                   .w(lp(rect.w))
                   .h(lp(face_h))
                   .rounded(lp(20))
                   .bg(LinearGradient{180, {{0.55f, shade.mid}, {1, ui::mix_hsla(shade.mid, shade.dark, 0.12f)}}})
                   .shadow({argo_card_shadow(shade.mid, theme.dark, rem_size)}));

    // The name is the part that truncates: it takes the free width and may shrink to nothing,
    // while the icons stay beside it.
    auto title = div()
                     .flex_row()
                     .items_center()
                     .gap(lp(6))
                     .child(ui::icon(argo_source_icon(app.source_kind), 15, ink))
                     .child(div()
                                .flex_1()
                                .min_w(px(0))
                                .truncate()
                                .font_weight(600)
                                .text_size(lp(14))
                                .line_height(lp(18))
                                .text_color(ink)
                                .child(ui::identifier(app.name)));
    if (app.automated) title.child(ui::icon("refresh", 12, soft));
    // The destination is the namespace, or the cluster when no namespace is set. The revision chip
    // is left out when empty, so no bare tag icon appears.
    auto chips = div()
                     .flex_row()
                     .items_center()
                     .gap(lp(8))
                     .child(argo_card_chip(soft, "arrow-right",
                                           app.dest_namespace.empty() ? app.dest_cluster : app.dest_namespace, false));
    if (!app.revision.empty()) chips.child(argo_card_chip(soft, "tag", app.revision, true));
    chips.child(argo_card_chip(soft, "cube", std::to_string(app.resource_count), false));
    // The empty flexible child takes up the free width and so pushes the last activity, when there
    // is one, to the right edge.
    auto status = div()
                      .flex_row()
                      .items_center()
                      .gap(lp(4))
                      .child(argo_card_pill(kWhite, ink, argo_sync_text(app)))
                      .child(argo_card_pill(kWhite, ink, std::string(kube::health_word(app.health))))
                      .child(div().flex_1());
    if (app.last_activity)
        status.child(div().flex_shrink_0().text_size(lp(10.5f)).text_color(soft).child(*app.last_activity));
    // Spreads title, chips and status over the full height of the face, with the free space
    // between them, so cards of the same size line up.
    auto content = div()
                       .relative_pos()
                       .size_full()
                       .p_y(lp(10))
                       .p_x(lp(12))
                       .flex_col()
                       .justify_between()
                       .child(div()
                                  .flex_col()
                                  .gap(lp(2))
                                  .child(std::move(title))
                                  .child(div()
                                             .truncate()
                                             .font_family("Consolas")
                                             .text_size(lp(10.5f))
                                             .line_height(lp(14))
                                             .text_color(soft)
                                             .child(ui::identifier(argo_repo_line(app)))))
                       .child(std::move(chips))
                       .child(std::move(status));
    // Children paint in the order they are added: a white gloss over the top 60%, a mid-shade tint
    // over the bottom 35%, the hover veil, then the content, which must come last to stay
    // unveiled. The veil listens to the "argo-block" group set on the outer card, so pointing at
    // the slab's edge lights the face too.
    card.child(div()
                   .absolute()
                   .left(px(0))
                   .top(px(0))
                   .w(lp(rect.w))
                   .h(lp(face_h))
                   .rounded(lp(20))
                   .overflow_hidden()
                   .bg(LinearGradient{160, {{0, shade.lightest}, {1, shade.light}}})
                   .border(1)
                   .border_color(ui::alpha_times(kWhite, 0.7f))
                   .child(div()
                              .absolute()
                              .left(px(0))
                              .top(px(0))
                              .w_full()
                              .h(lp(face_h * 0.6f))
                              .rounded_t(lp(20))
                              .bg(LinearGradient{180, {{0, ui::alpha_times(kWhite, 0.55f)}, {1, ui::alpha_times(kWhite, 0)}}}))
                   .child(div()
                              .absolute()
                              .left(px(0))
                              .bottom(px(0))
                              .w_full()
                              .h(lp(face_h * 0.35f))
                              .rounded_b(lp(20))
                              .bg(LinearGradient{180, {{0, ui::alpha_times(shade.mid, 0)}, {1, ui::alpha_times(shade.mid, 0.28f)}}}))
                   .child(div()
                              .absolute()
                              .left(px(0))
                              .top(px(0))
                              .size_full()
                              .rounded(lp(20))
                              .group_hover("argo-block", [](Style& s) { s.background = ui::alpha_times(rgb(0xffffff), 0.18f); }))
                   .child(std::move(content)));
    return card;
}

// The count comes from the caller and is shown as given, not taken from the group. The box draws
// only its frame and a title strip 34 high; the cards are not its children, so they have to be
// placed over it by their own rectangles.
Div render_argo_group_box(const kube::ArgoAppGroup& group, std::size_t count, kube::ArgoRect rect,
                          const ui::KelmoTheme& theme) {
    return div()
        .absolute()
        .left(lp(rect.x))
        .top(lp(rect.y))
        .w(lp(rect.w))
        .h(lp(rect.h))
        .rounded(lp(24))
        .bg(ui::alpha_times(theme.text, theme.dark ? 0.035f : 0.025f))
        .border(1)
        .border_color(theme.border)
        .child(div()
                   .h(lp(34))
                   .p_x(lp(16))
                   .flex_row()
                   .items_center()
                   .gap(lp(7))
                   .child(ui::icon(argo_group_icon(group.key.kind), 13, theme.text_faint))
                   .child(div()
                              .min_w(px(0))
                              .truncate()
                              .font_weight(500)
                              .text_size(lp(12.5f))
                              .text_color(theme.text)
                              .child(group.key.key))
                   .child(div().flex_shrink_0().text_size(lp(12)).text_color(theme.text_faint).child(std::to_string(count))));
}

void paint_argo_tree_edges(const std::vector<kube::ArgoTreeEdge>& edges, Hsla color, Bounds bounds, Window& window) {
    // Edge coordinates are layout pixels relative to the bounds' origin; `at` scales them and
    // moves them into the window, which keeps the lines on the rem-sized cards.
    const float s = window.rem_size() / 16.f;
    auto at = [&](float x, float y) { return Point{bounds.origin.x + x * s, bounds.origin.y + y * s}; };
    for (const auto& e : edges) {
        // Finds the nearest target among the edges leaving the same point, so siblings share one
        // vertical run. From x 100 to targets at 200 and 260, m is 200 and both edges turn at 150.
        // Siblings are recognised by an exactly equal start point, and the scan repeats for each
        // edge, so the cost grows with the square of their number.
        float m = e.to.x;
        for (const auto& other : edges)
            if (other.from == e.from) m = std::min(m, other.to.x);
        const float bx = e.from.x + (m - e.from.x) * 0.5f;
        Path path;
        path.move_to(at(e.from.x, e.from.y));
        // Two rounded corners of 10 need 20 of height, so a smaller step gets square corners. At
        // equal heights the vertical piece is skipped, as it would have no length.
        if (std::abs(e.to.y - e.from.y) < 20) {
            path.line_to(at(bx, e.from.y));
            if (e.to.y != e.from.y) path.line_to(at(bx, e.to.y));
            path.line_to(at(e.to.x, e.to.y));
        } else {
            // The sign bends the corners up or down. Going from y 0 to 100, the line curves into
            // the run at 10, leaves it at 90 and ends the second curve 10 to the right of it.
            const float d = e.to.y > e.from.y ? 10.f : -10.f;
            path.line_to(at(bx - 10, e.from.y));
            path.quadratic_to(at(bx, e.from.y), at(bx, e.from.y + d));
            path.line_to(at(bx, e.to.y - d));
            path.quadratic_to(at(bx, e.to.y), at(bx + 10, e.to.y));
            path.line_to(at(e.to.x, e.to.y));
        }
        // Width and dash lengths are raw pixels, so they are scaled like the points; otherwise the
        // dashes would look finer as the rem size grows.
        Stroke stroke;
        stroke.width = 1.5f * s;
        stroke.paint = color;
        stroke.dash = {5 * s, 4 * s};
        window.scene().add_path(PathPrimitive{std::move(path), std::nullopt, stroke});
        // The end dots are a path of their own because they are filled, while the connector is
        // only stroked. They are added after it and so cover the ends of the line.
        Path dots;
        dots.circle(at(e.from.x, e.from.y), 3 * s);
        dots.circle(at(e.to.x, e.to.y), 3.5f * s);
        window.scene().add_path(PathPrimitive{std::move(dots), Fill(color), std::nullopt});
    }
}

}  // namespace kelmo::app
