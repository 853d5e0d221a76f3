// The X-ray page: the trees of one kind, flattened into a cached list with
// folding chevrons, a worst-status dot per root and the attention count.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "app/mesh/mesh_merge.h"
#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_card.h"
#include "app/kit/widgets/ssh_chip.h"
#include "app/kit/widgets/ssh_empty_state.h"
#include "app/kit/widgets/ssh_section_header.h"
#include "app/views/cluster_tools/choice_pills.h"
#include "app/views/cluster_tools/cluster_tools.h"
#include "app/views/xray/xray_rows.h"
#include "gui/context.h"
#include "gui/list.h"
#include "gui/text.h"
#include "gui/window.h"
#include "kube/xray/xray_tree.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;

namespace {

constexpr ui::TweenSpec kRowsEntrance{std::chrono::milliseconds(190), 0.16f, 1.0f, 0.3f, 1.0f};
constexpr ui::TweenSpec kChevron{std::chrono::milliseconds(140), 0.23f, 1.0f, 0.32f, 1.0f};
// Factors for the skeleton's name bars, cycled with i % 9 over its 14 rows. The first gives 60 +
// 160 * 0.62 = 159.2, and the tenth row starts the cycle again.
constexpr float kWidths[9] = {0.62f, 0.44f, 0.71f, 0.53f, 0.36f, 0.66f, 0.48f, 0.58f, 0.41f};

// Sizes are written in px at 16 px per rem and handed on as rem, so they follow the window's rem
// size: pxr(8) is 0.5 rem.
DefiniteLength pxr(float px) { return rem(px / 16.f); }

// Any code other than 0, 1 or 2 falls back to the muted colour that the kind labels and icons use.
Hsla status_color(std::uint8_t s, const ui::KelmoTheme& th) {
    switch (s) {
        case 0: return th.color(19);
        case 1: return th.color(20);
        case 2: return th.color(21);
        default: return th.color(7);
    }
}

// What the list's row callback needs, kept by value. The shared pointer keeps the view alive after
// refresh_xray_view has replaced the cached one, and the weak handle lets the callback outlive the
// workspace.
struct RowsFrame {
    std::shared_ptr<const XrayView> view;
    std::optional<std::string> selected_key;
    bool all_namespaces = true;
    float progress = 1;
    ui::KelmoTheme theme;
    WeakEntity<Workspace> ws;
};

// Draws one row by its index in the flattened view. An index past the end gives an empty div
// instead of reading outside the rows.
AnyElement render_xray_row(const RowsFrame& fr, std::size_t index, Window& window) {
    if (!fr.view || index >= fr.view->rows.size()) return div();
    const XrayRow& r = fr.view->rows[index];
    const auto& th = fr.theme;
    const bool root = r.depth == 0;
    auto row = div()
                   .id(ElementId("xray-row", static_cast<std::int64_t>(index)))
                   .flex_row()
                   .items_center()
                   .gap(pxr(8))
                   .m_x(pxr(6))
                   .p_l(pxr(10 + 22 * static_cast<float>(r.depth)))
                   .p_r(pxr(12))
                   .h(pxr(root ? 34 : 28))
                   .rounded(pxr(8));
    // The first test matters: with nothing selected, selected_key is empty too, and two empty
    // optionals compare equal, so each container and missing object would be drawn as selected.
    if (r.target && fr.selected_key == r.target)
        row.bg(th.color(1));
    else
        row.hover([bg = th.color(10)](Style& s) { s.background = bg; });
    if (r.target) {
        // The handler keeps its own copies of the kind and key, because the view that r refers to
        // may be gone by the time of the click.
        row.cursor_pointer().on_click([ws = fr.ws, kind = r.target_kind, key = *r.target](const ClickEvent&, Window&, App&) {
            ws.update([&](Workspace& w, WorkspaceCx& c) { w.open_tool_row(c, kind, key); });
        });
    } else {
        row.on_click([](const ClickEvent&, Window&, App&) {});  // containers and missing objects open nothing
    }
    auto chevron = div()
                       .id(ElementId("xray-chev-btn", static_cast<std::int64_t>(index)))
                       .size(pxr(16))
                       .flex_shrink_0()
                       .flex()
                       .items_center()
                       .justify_center()
                       .rounded(pxr(4));
    // The 16 px slot is added to leaves as well, only without icon or handler, so the dots and
    // names of siblings line up.
    if (r.has_children) {
        // At 0 the chevron points right for a folded row, at 1 it is turned by 90 degrees and
        // points down. The tween moves between the two after a toggle.
        const float target = r.collapsed ? 0.f : 1.f;
        const float t = ui::tween_value(window, ElementId("xray-chev", static_cast<std::int64_t>(index)), target, target,
                                        kChevron);
        chevron.cursor_pointer()
            .hover([bg = th.color(12)](Style& s) { s.background = bg; })
            .on_click([ws = fr.ws, key = r.key](const ClickEvent&, Window& win, App&) {
                // The chevron sits inside the row, whose own click handler opens the object.
                // Without this a fold would open it as well.
                win.stop_propagation();
                ws.update([&](Workspace& w, WorkspaceCx& c) { w.toggle_xray_collapsed(c, key); });
            })
            .child(ui::icon("chevron-right", 11, th.color(7)).rotate(90.f * t));
    }
    row.child(std::move(chevron))
        .child(div().flex_shrink_0().size(pxr(7)).rounded(ui::pill_radius()).bg(status_color(r.shown_status, th)).id("xray-dot"))
        .child(ui::icon_or_logo(r.icon, root ? 14 : 13, th.color(7)))
        .child(div().flex_shrink_0().text_size(pxr(11.5f)).text_color(th.color(7)).child(r.kind_label))
        .child(div()
                   .id("xray-name")
                   .min_w(px(0))
                   .truncate()
                   .text_size(pxr(root ? 13 : 12.5f))
                   .font_weight(root ? 500 : 400)
                   .text_color(r.missing ? th.color(21) : th.color(5))
                   .child(r.name));
    // With one namespace chosen the name would be the same on each root, so it is shown only when
    // all are listed.
    if (root && fr.all_namespaces && r.ns) row.child(ssh_text(*r.ns, th));
    // The number comes from the tree, so it does not change when branches are folded.
    if (root && r.has_children)
        row.child(div()
                      .id("xray-count")
                      .flex_shrink_0()
                      .text_size(pxr(11.5f))
                      .text_color(ui::alpha_times(th.color(7), 0.8f))
                      .child(fmt::format("{}", r.descendants)));
    row.child(div().flex_1());
    // The badge takes the place of the detail, so a missing object's detail text is not drawn.
    if (r.missing)
        row.child(ssh_badge("MISSING", rgb(0xe5484d), rgb(0xffffff)));
    else if (!r.detail.empty())
        row.child(div()
                      .id("xray-detail")
                      .flex_row()
                      .items_center()
                      .gap(pxr(6))
                      .flex_shrink_0()
                      .max_w(pxr(260))
                      .min_w(px(0))
                      .truncate()
                      .text_size(pxr(12))
                      .text_color(r.own_status == 1 ? th.color(20) : r.own_status == 2 ? th.color(21) : th.color(7))
                      .child(r.detail));
    // The extra 4 px above a root belong to the wrapper, so the row's selection and hover
    // background does not fill the gap between trees.
    auto wrapped = div().flex_col().when(root, [](Div d) { return std::move(d).p_t(pxr(4)); }).child(std::move(row));
    return ui::row_entrance_animation(std::move(wrapped), index, fr.progress);
}

Div xray_skeleton(Window& window, App& app, const ui::KelmoTheme& th) {
    static constexpr std::size_t kDepths[14] = {0, 1, 2, 2, 1, 2, 0, 1, 2, 0, 1, 2, 2, 0};
    const Hsla tint = ui::skeleton_color(th);
    auto block = div().id("xray-skeleton").flex_col().p_y(pxr(6)).opacity(ui::skeleton_pulse(window, app));
    for (std::size_t i = 0; i < 14; ++i)
        block.child(div()
                        .flex_row()
                        .items_center()
                        .gap(pxr(8))
                        .h(pxr(32))
                        .m_x(pxr(6))
                        .p_l(pxr(10 + 20 * static_cast<float>(kDepths[i])))
                        .p_r(pxr(10))
                        .opacity(1.f - 0.6f * static_cast<float>(i) / 14.f)
                        .child(ui::skeleton_line(14, 14, tint))
                        .child(ui::skeleton_line(60 + 160 * kWidths[i % 9], 9, tint))
                        .child(div().flex_1())
                        .child(ui::skeleton_line(54, 16, tint)));
    return block;
}

// The pills carry plain bytes, so each kind goes in through kind_byte and is cast back in the
// click handler. The array's size is also the number of entries read from kXrayKindChips, so the
// two must be changed together.
Div kind_chips(Workspace& ws, WorkspaceCx& cx, const ui::KelmoTheme& th) {
    std::array<ChoicePill, 8> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = {kube::kind_byte(kXrayKindChips[i].kind), kXrayKindChips[i].label};
    // Named so the narrow-window layout can be measured.
    auto bar = choice_pills("xray-root", kinds, kube::kind_byte(ws.kb.xray_root), cx,
                            [](Workspace& w, WorkspaceCx& c, std::uint8_t v) {
                                w.select_xray_kind(c, static_cast<kube::ResourceKind>(v));
                            },
                            th)
                   .id("xray-kinds");
    // A window too narrow for the eight labels scrolls the bar rather than breaking the labels.
    return div()
        .id("xray-kinds-strip")
        .flex_row()
        .self_start()
        .max_w(relative(1))
        .min_w(px(0))
        .overflow_x_scroll()
        .child(std::move(bar));
}

}  // namespace

// Erase reports whether the key was there, so one call both tests and unfolds. The generation has
// to move with the set: refresh_xray_view compares only that number and would otherwise keep
// drawing the old rows.
void Workspace::toggle_xray_collapsed(WorkspaceCx& cx, const std::string& key) {
    auto& st = kb.xray;
    if (!st.collapsed.erase(key)) st.collapsed.insert(key);
    ++st.collapse_generation;
    cx.notify();
}

// Folds belong to the trees of one kind, so they are dropped here. Both counters are needed:
// collapse_generation makes refresh_xray_view rebuild even when the same kind is clicked with
// nothing folded, and chip_clicks then tells it to go to the top and makes the rows enter again.
void Workspace::select_xray_kind(WorkspaceCx& cx, ResourceKind kind) {
    kb.xray_root = kind;
    kb.xray.collapsed.clear();
    ++kb.xray.collapse_generation;
    ++kb.xray.chip_clicks;
    cx.notify();
}

namespace {

// Rewrites the targets in place, down the whole tree. Nodes without a target need nothing, since
// their row key starts with the parent's. It must run before the view is built, which looks the
// roots up by target among the joined snapshot's row ids.
void rekey_xray_nodes(std::vector<kube::XrayNode>& nodes, const RowOrigins& origins, std::size_t index,
                      const std::string& context) {
    for (auto& node : nodes) {
        if (node.target) node.target = joined_row_key(origins, index, context, *node.target);
        rekey_xray_nodes(node.children, origins, index, context);
    }
}

// In a table of several clusters each cluster's trees are built from its own
// snapshot, so objects of different clusters that share a name are never
// linked; their keys are those of the joined rows.
std::vector<kube::XrayNode> xray_roots_of(const Workspace& ws, ResourceKind kind) {
    // With a single cluster, or before the joined rows' origins are known, the trees come straight
    // from the workspace's snapshot and keep their keys.
    if (ws.mesh_contexts.size() < 2 || !ws.mesh.row_origins)
        return kube::build_xray_roots(ws.snapshot, kind, ws.namespace_selection);
    std::vector<kube::XrayNode> roots;
    for (const std::size_t i : ws.mesh_contexts) {
        auto it = ws.mesh.snapshots.find(i);
        // A cluster whose snapshot is not there yet adds no roots and does not hold up the others.
        // The bounds test also guards the lookup of the context's name below.
        if (i >= ws.contexts.size() || it == ws.mesh.snapshots.end() || !it->second) continue;
        auto part = kube::build_xray_roots(*it->second, kind, ws.namespace_selection);
        rekey_xray_nodes(part, *ws.mesh.row_origins, i, ws.contexts[i].name);
        std::move(part.begin(), part.end(), std::back_inserter(roots));
    }
    // The order of one cluster's roots: namespace (none first), then name; clusters in mesh order on ties.
    std::stable_sort(roots.begin(), roots.end(), [](const kube::XrayNode& a, const kube::XrayNode& b) {
        // Only differing namespaces are decided here: no namespace goes before "a", and "a" before
        // "b". The names are compared when both sides match, including two roots without a
        // namespace.
        if (a.ns != b.ns) return !a.ns || (b.ns && *a.ns < *b.ns);
        return a.name < b.name;
    });
    return roots;
}

}  // namespace

// Works in two cached stages: the trees, then the filtered and folded rows made from them. A fold
// or a typed filter redoes only the second, while a new snapshot, kind or namespace redoes both.
// It also keeps the list's item count in step with the rows, so it must run before the list is
// drawn.
void Workspace::refresh_xray_view() {
    auto& st = kb.xray;
    const ResourceKind kind = kb.xray_root;
    auto& rc = st.roots_cache;
    // Anything else the trees are built from shows up only once snapshot_counter moves.
    if (!rc || rc->generation != snapshot_counter || rc->kind != kind || rc->ns != namespace_selection)
        rc = XrayRootsCache{snapshot_counter, kind, namespace_selection,
                            std::make_shared<const std::vector<kube::XrayNode>>(xray_roots_of(*this, kind))};
    auto& vc = st.view_cache;
    // chip_clicks is not compared here; a chip click gets past this test through
    // collapse_generation, which select_xray_kind raises too.
    if (vc && vc->filter == filter_text && vc->ns == namespace_selection && vc->generation == snapshot_counter &&
        vc->kind == kind && vc->collapse_generation == st.collapse_generation)
        return;
    // Only a new snapshot or a fold keeps the place; a chip click, even on
    // the chosen kind, returns to the top (the entrance replays with it).
    const bool keep_place = vc && vc->kind == kind && vc->ns == namespace_selection && vc->filter == filter_text &&
                            vc->chip_clicks == st.chip_clicks;
    auto view = std::make_shared<const XrayView>(build_xray_view(*rc->roots, snapshot, kind, filter_text, st.collapsed));
    const std::size_t count = view->rows.size();
    if (keep_place) {
        // The position is read before the reset and put back after it, held to the last row: at
        // item 40 with 12 rows left after a fold, the list goes to item 11. An empty list is not
        // scrolled, as count - 1 would wrap around.
        const gui::ListOffset top = st.list.logical_scroll_top();
        st.list.reset(count);
        if (count > 0) st.list.scroll_to({std::min(top.item, count - 1), top.offset});
    } else {
        st.list.reset(count);
    }
    // The generations and inputs stored here are those the rows were built from, and the next call
    // compares against them. The row count was taken earlier because the view is moved away here.
    vc = XrayViewCache{filter_text, namespace_selection, snapshot_counter, kind, st.collapse_generation,
                       st.chip_clicks, std::move(view)};
}

// Refreshes the cached view first, then builds the header and one of three bodies from it: the
// rows, a skeleton while the list is awaited, or an empty state.
AnyElement Workspace::render_xray(Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme th = ui::KelmoTheme::global(cx);
    refresh_xray_view();
    // The cache is filled on each path out of the refresh, so it can be read without a test. The
    // copied pointer holds this view for the whole frame.
    const auto view = kb.xray.view_cache->view;
    const ResourceKind kind = kb.xray_root;
    // Nothing has been loaded yet, so the subtitle is left out rather than claiming a count of 0.
    const bool cold = loading && snapshot.rows(ResourceKind::Nodes).empty() && snapshot.rows(ResourceKind::Pods).empty();
    std::optional<std::string> subtitle;
    const std::string label(view_label(kind));
    // Without filtered roots this reads "12" and the label; with 3 of 12 passing it reads "3 / 12"
    // and the label.
    if (!cold)
        subtitle = view->shown_roots == view->total_roots
                       ? fmt::format("{} {}", view->total_roots, label)
                       : fmt::format("{} / {} {}", view->shown_roots, view->total_roots, label);
    std::optional<AnyElement> attention;
    if (view->attention > 0)
        attention = AnyElement(ssh_badge(fmt::format("{} need attention", view->attention), rgb(0xf5c518), rgb(0x111111),
                                         "alert-triangle")
                                   .id("xray-attention"));
    auto controls = collect_present_elements(std::move(attention), tool_namespace_chip(*this, cx, th),
                                             std::optional<AnyElement>(tool_filter_field(*this, cx, 240, th)));
    auto header = div()
                      .flex_col()
                      .gap(pxr(10))
                      .child(ssh_section_header("Xray", std::move(subtitle), std::move(controls), th))
                      .child(kind_chips(*this, cx, th));

    AnyElement body = div();
    if (!view->rows.empty()) {
        // The rows enter again on a new kind and on every chip click, the
        // chosen kind's too, as the list then starts again at its top.
        const std::uint64_t entrance = kube::kind_byte(kind) | (kb.xray.chip_clicks << 8);
        RowsFrame fr{view, selected_key, !namespace_selection.has_value(),
                     ui::entrance_progress(window, ElementId("xray-rows"), entrance, kRowsEntrance), th,
                     cx.weak_entity()};
        // The list state got its item count from the same view the callback holds, so the indices
        // it asks for match the rows.
        body = list("xray-rows", kb.xray.list,
                    [fr = std::move(fr)](std::size_t i, Window& w, App&) { return render_xray_row(fr, i, w); })
                   .size_full();
    } else {
        // A cold start shows the skeleton even with an error. Later loads and refreshes show it
        // only while this kind's list has not arrived and no error is set; otherwise the empty
        // state is the answer.
        bool skeleton = false;
        if (loading && cold) skeleton = true;
        else if (loading || refresh_in_flight) skeleton = !snapshot_error && !snapshot.lists.contains(kind);
        // When roots exist but no row is left, the filter removed them all, so the text says that
        // nothing matches instead of that there are none.
        if (skeleton)
            body = xray_skeleton(window, cx, th);
        else
            body = ssh_empty_state("hierarchy-2", view->total_roots > 0 ? std::string("Nothing matches") : "No " + label,
                                   std::nullopt, std::nullopt, th);
    }
    return ssh_card(std::move(header), std::move(body), th).id("xray-page");
}

}  // namespace kelmo::app
