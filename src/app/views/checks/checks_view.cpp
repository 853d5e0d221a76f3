// The checks page: the report of the current snapshot, cached by its inputs,
// and a virtual list of section headers and findings.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "app/mesh/mesh_merge.h"
#include "app/kit/widgets/severity_legend.h"
#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_card.h"
#include "app/kit/widgets/ssh_chip.h"
#include "app/kit/widgets/ssh_controls.h"
#include "app/kit/widgets/ssh_empty_state.h"
#include "app/kit/widgets/ssh_section_header.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "app/records/checks_page_state.h"
#include "app/views/cluster_tools/choice_pills.h"
#include "app/views/cluster_tools/cluster_tools.h"
#include "gui/context.h"
#include "gui/list.h"
#include "gui/text.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;
using kube::Severity;

namespace {

constexpr ui::TweenSpec kRowsEntrance{std::chrono::milliseconds(190), 0.16f, 1.0f, 0.3f, 1.0f};

// There is no default branch, so a compiler can warn when Severity gains a value. Info leaves the
// switch and shares the last return with any value outside the enum.
const char* badge_text(Severity s) {
    switch (s) {
        case Severity::Error: return "ERROR";
        case Severity::Warning: return "WARN";
        case Severity::Info: break;
    }
    return "INFO";
}

// The warning badge alone gets near-black text; the others are written in white on their severity
// colour.
Div severity_badge(Severity s) {
    return ssh_badge(badge_text(s), severity_color(s), s == Severity::Warning ? rgb(0x111111) : rgb(0xffffff));
}

// What one row of the list needs, captured for the list's render callback.
struct RowsFrame {
    // Shared ownership: the list calls back after render_checks has returned, and the rows must
    // stay alive even if the workspace has replaced its cache by then.
    std::shared_ptr<const CheckRowList> rows;
    // The object column: as wide as the widest object of the list asks (rem), and where names part.
    float object_rem = 17.5f;
    // May be null, in which case finding_row falls back to ui::identifier for the name.
    std::shared_ptr<const ui::SiblingNames> names{};
    std::optional<std::string> selected_key;
    // True when no namespace is selected; only then does a row carry its namespace as a prefix.
    bool all_namespaces = true;
    float progress = 1;
    ui::KelmoTheme theme;
    // Weak, so that rows held by the list or by a click handler do not keep the workspace alive.
    WeakEntity<Workspace> ws;
};

// The object column of a list of rows, measured once per list.
struct ObjectColumn {
    // The key of the cache, compared by pointer. Because the list is also owned here, its address
    // cannot be reused by a newer list while this entry exists, so equal pointers do mean the same
    // list.
    std::shared_ptr<const CheckRowList> rows;
    bool all_namespaces = true;
    float rem = 17.5f;
    std::shared_ptr<const ui::SiblingNames> names{};
};

// Width in pixels of text set as a single run. The result fits only if size and weight are those
// the row is drawn with.
float measured(gui::TextSystem& ts, std::string_view text, float px, int weight) {
    TextRun run;
    run.len = text.size();
    run.font = Font{"Suisse Intl", weight, false};
    return ts.measure_width(text, px, std::span<const TextRun>(&run, 1));
}

// Measuring each finding is too much work for each frame, so the result is kept in the workspace's
// extras until another list arrives or the namespace prefix appears or goes. The reference
// returned points into that cache and is overwritten by a later call with other arguments.
const ObjectColumn& object_column(Workspace& ws, const std::shared_ptr<const CheckRowList>& rows, bool all_namespaces,
                                  App& app) {
    auto& cache = ws.extras.get<ObjectColumn>();
    if (cache.rows == rows && cache.all_namespaces == all_namespaces) return cache;
    // The defaults are stored first, so a missing list or report leaves 17.5 rem and no names, and
    // that answer is cached as well.
    cache = ObjectColumn{rows, all_namespaces};
    if (!rows || !rows->report) return cache;
    gui::TextSystem& ts = app.text_system();
    // These views point into the findings of the report, which cache.rows keeps alive.
    std::vector<std::string_view> names;
    float widest = 0;
    for (const CheckRowRef& ref : rows->rows) {
        // Section headers have no object to measure, and a reference that does not fit the report
        // is passed over, so it can never index out of range.
        if (!ref.is_finding || ref.group >= rows->report->sections.size()) continue;
        const auto& findings = rows->report->sections[ref.group].findings;
        if (ref.item >= findings.size()) continue;
        const kube::Finding& f = findings[ref.item];
        names.push_back(f.name);
        // The sizes repeat those of finding_row at 16 px to the rem: 12.5 is its 0.78125 rem, 12
        // its 0.75 rem, and 6 the 0.375 rem gap between the parts. A change of font or gap there
        // has to be made here too, or names are cut or the column is too wide.
        float w = measured(ts, f.name, 12.5f, 500);
        if (all_namespaces && f.ns) w += measured(ts, *f.ns + "/", 12, 400) + 6;
        if (f.detail) w += measured(ts, *f.detail, 11, 400) + 16 + 6;
        // After the loop the widest row is turned into rem and limited: 400 px gives 402 / 16 =
        // 25.125 rem, 200 px gives 12.625 and is raised to 17.5, and 600 px gives 37.625 and is
        // lowered to 32.
        widest = std::max(widest, w);
    }
    // At most 32 rem: past that the titles matter more.
    cache.rem = std::clamp(std::ceil(widest + 2) / 16, 17.5f, 32.f);
    cache.names = std::make_shared<const ui::SiblingNames>(std::move(names));
    return cache;
}

// Indexes the sections without a test of its own; render_check_row has already checked ref.group.
AnyElement header_row(const RowsFrame& fr, const CheckRowRef& ref) {
    const auto& th = fr.theme;
    const auto& section = fr.rows->report->sections[ref.group];
    const Grade g = grade_of(section.score);
    auto row = div()
                   .flex_row()
                   .items_center()
                   .gap(rem(0.5f))
                   .p_t(rem(0.875f))
                   .p_b(rem(0.25f))
                   .p_x(rem(1.375f))
                   .child(ui::icon_or_logo(kind_icon(section.kind), 14, th.text_faint))
                   .child(ssh_caption(std::string(view_label(section.kind)), th))
                   .child(div()
                              .text_size(rem(0.71875f))
                              .text_color(th.text_faint)
                              .child(fmt::format("{} scanned", section.objects)))
                   .child(div().flex_1());
    // In a header row item is not used as an index into the findings; a value of zero adds the
    // green tick.
    if (ref.item == 0) row.child(ui::icon("circle-check", 14, rgb(0x16a34a)));
    // The id carries the section's index, so each grade badge in the list has its own identity.
    row.child(ssh_badge(fmt::format("{} {}", g.letter, section.score), g.background, g.text)
                  .id(ElementId("check-grade", static_cast<std::int64_t>(ref.group))));
    return row;
}

AnyElement finding_row(const RowsFrame& fr, const CheckRowRef& ref) {
    const auto& th = fr.theme;
    const auto& section = fr.rows->report->sections[ref.group];
    // render_check_row checks only the group, so the index of the finding is checked here before
    // it is used.
    if (ref.item >= section.findings.size()) return div();
    const kube::Finding& f = section.findings[ref.item];
    // The objects' column takes what its widest object asks (17.5 rem at least) and gives way, down to 12.5 rem,
    // before the titles would go below 7.5 rem: a name is not cut while the titles have room to spare.
    auto object = div()
                      .flex_basis(rem(fr.object_rem))
                      .flex_shrink(1)
                      .min_w(rem(std::min(fr.object_rem, 12.5f)))
                      .flex_row()
                      .items_center()
                      .gap(rem(0.375f));
    // With one namespace selected the prefix would be the same in each row, so it is left out. It
    // does not shrink, which leaves the name to give way when space is short.
    if (fr.all_namespaces && f.ns)
        object.child(div().flex_shrink_0().text_size(rem(0.75f)).text_color(th.text_faint).child(*f.ns + "/"));
    // The minimum width of zero lets the name become narrower than its text; without it truncate()
    // could not take effect.
    object.child(div()
                     .min_w(px(0))
                     .truncate()
                     .text_size(rem(0.78125f))
                     .font_weight(500)
                     .text_color(th.text)
                     .child(fr.names ? fr.names->text(f.name) : ui::identifier(f.name)));
    if (f.detail) object.child(ssh_text(*f.detail, th));
    // The ordinal serves as the row's identity and also as its place in the entrance animation
    // below.
    auto row = ssh_row(ElementId("finding", static_cast<std::int64_t>(ref.ordinal)), th)
                   .h(rem(2))
                   .cursor_pointer()
                   .on_click([ws = fr.ws, kind = f.kind, key = f.key](const ClickEvent&, Window&, App&) {
                       // Kind and key are copied into the handler, so a click needs neither the
                       // frame nor the report it was drawn from, and the workspace is reached
                       // through the weak handle.
                       ws.update([&](Workspace& w, WorkspaceCx& c) { w.open_tool_row(c, kind, key); });
                   })
                   .child(div().w(rem(3.375f)).flex_shrink_0().child(severity_badge(f.severity)))
                   .child(std::move(object))
                   .child(div()
                              .flex_1()
                              .min_w(rem(7.5f))
                              .truncate()
                              .text_size(rem(0.78125f))
                              .text_color(th.text_muted)
                              .child(f.title));
    // selected_key is optional; an empty one equals no key, so without a selection no row is
    // marked.
    if (fr.selected_key == f.key) row.bg(th.surface);
    return ui::row_entrance_animation(std::move(row), ref.ordinal, fr.progress);
}

}  // namespace

AnyElement render_check_row(const RowsFrame& fr, std::size_t index);

namespace {

// refresh_check_rows casts the chosen number to Severity as the lowest level to show, so 0, 1 and
// 2 have to match Info, Warning and Error in that enum.
Div severity_selector(Workspace& ws, WorkspaceCx& cx, const ui::KelmoTheme& th) {
    static constexpr ChoicePill kSeverities[] = {{0, "All"}, {1, "Warnings"}, {2, "Errors"}};
    return choice_pills("checks-sev", kSeverities, ws.kb.checks_severity, cx,
                        [](Workspace& w, WorkspaceCx& c, std::uint8_t v) {
                            // Only the number changes here. The next render finds that the minimum
                            // differs from the cached one and rebuilds the rows, while the report
                            // stays as it is.
                            w.kb.checks_severity = v;
                            c.notify();
                        },
                        th);
}

// The block at the top copies the score card: the same padding and gap, and a 42 px square with
// the same corners as the 2.625 rem grade. The content therefore does not jump when the real page
// takes its place.
Div cold_skeleton(Window& window, App& app, const ui::KelmoTheme& th) {
    const Hsla sk = ui::skeleton_color(th);
    ui::SkeletonRowShape shape;
    shape.row_height = 52;
    shape.mark_size = 15;
    shape.two_lines = true;
    shape.pill_widths = {58};
    return div()
        .id("checks-skeleton")
        .flex_col()
        .opacity(ui::skeleton_pulse(window, app))
        .child(div()
                   .flex_row()
                   .items_center()
                   .gap(rem(0.875f))
                   .p_y(rem(0.75f))
                   .p_x(rem(1))
                   .child(ui::skeleton_line(42, 42, sk).rounded(rem(0.625f)))
                   .child(div()
                              .flex_col()
                              .gap(rem(0.375f))
                              .child(ui::skeleton_line(96, 11, sk))
                              .child(ui::skeleton_line(230, 8, sk))))
        .child(ssh_divider(th))
        .child(ui::skeleton_card(9, shape, sk));
}

}  // namespace

// Entry point for the list's callback. An index or section that does not fit the captured rows
// gives an empty element, so the helpers can rely on a valid group.
AnyElement render_check_row(const RowsFrame& fr, std::size_t index) {
    if (!fr.rows || index >= fr.rows->rows.size()) return div();
    const CheckRowRef& ref = fr.rows->rows[index];
    if (ref.group >= fr.rows->report->sections.size()) return div();
    return ref.is_finding ? finding_row(fr, ref) : header_row(fr, ref);
}

namespace {

// In a table of several clusters each cluster's objects are checked against
// its own snapshot and budgets (a cluster whose budgets are not loaded skips
// that check), under the joined rows' keys.
kube::ChecksReport checks_report_of(const Workspace& ws) {
    // Gives null for a context whose budgets are not held. The pointer leads into the workspace's
    // own map, so it is good only while that map is unchanged, which covers the run of the checks
    // below.
    const auto budgets_of = [&ws](const std::string& context) -> const kube::PdbList* {
        auto it = ws.kb.checks.pdbs.find(context);
        return it != ws.kb.checks.pdbs.end() ? &it->second : nullptr;
    };
    // With fewer than two clusters, or without row origins to form joined keys, the current
    // snapshot is checked by itself and its keys stay as they are.
    if (ws.mesh_contexts.size() < 2 || !ws.mesh.row_origins)
        return kube::run_cluster_checks(ws.snapshot, budgets_of(ws.current_context_name()), ws.namespace_selection);
    std::vector<kube::ChecksCluster> clusters;
    for (const std::size_t i : ws.mesh_contexts) {
        auto it = ws.mesh.snapshots.find(i);
        // The index is compared with contexts before the name is read from it, and a cluster
        // without a snapshot is left out. budget_presence repeats this test and must go on
        // matching it, so that its entries stand for the clusters checked here.
        if (i >= ws.contexts.size() || it == ws.mesh.snapshots.end() || !it->second) continue;
        const std::string& name = ws.contexts[i].name;
        // The key function takes origins, index and name by value, since name is a reference that
        // ends with this turn of the loop.
        clusters.push_back({it->second.get(), budgets_of(name),
                            [origins = ws.mesh.row_origins, i, name](const std::string& key) {
                                return joined_row_key(*origins, i, name, key);
                            }});
    }
    return kube::run_joined_cluster_checks(clusters, ws.namespace_selection);
}

// For each cluster that checks_report_of checks, whether its budgets are held.
std::vector<bool> budget_presence(const Workspace& ws) {
    // Serves as part of the report's cache key. With two clusters and budgets for the first only
    // it gives {true, false}; once the second's arrive it gives {true, true}, and
    // refresh_check_rows builds a new report although the snapshot is the same.
    const auto& held = ws.kb.checks.pdbs;
    if (ws.mesh_contexts.size() < 2 || !ws.mesh.row_origins) return {held.contains(ws.current_context_name())};
    std::vector<bool> out;
    for (const std::size_t i : ws.mesh_contexts) {
        auto it = ws.mesh.snapshots.find(i);
        if (i >= ws.contexts.size() || it == ws.mesh.snapshots.end() || !it->second) continue;
        out.push_back(held.contains(ws.contexts[i].name));
    }
    return out;
}

}  // namespace

// Two caches build on each other: the report depends on namespace, snapshot and budgets, and the
// rows depend on the report plus severity and query. Typing in the filter thus rebuilds only the
// rows and does not run the checks again. After the call both caches are filled.
void Workspace::refresh_check_rows() {
    auto& st = kb.checks;
    auto& rc = st.report_cache;
    std::vector<bool> has_pdbs = budget_presence(*this);
    // All three inputs are compared, because a change in any of them can change the findings.
    if (!rc || rc->ns != namespace_selection || rc->generation != snapshot_counter || rc->has_pdbs != has_pdbs) {
        rc = ChecksReportCache{namespace_selection, snapshot_counter, std::move(has_pdbs),
                               std::make_shared<const kube::ChecksReport>(checks_report_of(*this))};
    }
    // Limits the stored number before the cast, so 7 becomes 2 and never a value outside Severity.
    const auto minimum = static_cast<Severity>(std::min<std::uint8_t>(kb.checks_severity, 2));
    // The normalised form is what gets compared and cached, so edits that normalise to the same
    // query keep the current rows.
    std::string query = normalise_check_query(filter_text);
    auto& rows = st.rows_cache;
    if (rows && rows->ns == rc->ns && rows->generation == rc->generation && rows->has_pdbs == rc->has_pdbs &&
        rows->min_severity == minimum && rows->query == query)
        return;
    // Has to be worked out before rows is replaced at the end. Generation and budgets are left out
    // on purpose of the comparison: if only they differ, the user is still looking at the same
    // view.
    const bool same_view = rows && rows->ns == rc->ns && rows->min_severity == minimum && rows->query == query;
    auto list = std::make_shared<const CheckRowList>(build_check_rows(rc->report, minimum, query));
    const std::size_t count = list->rows.size();
    if (same_view) {
        // Only the report changed: keep the list's place.
        const gui::ListOffset top = st.list.logical_scroll_top();
        // The position was read first because reset drops it. It is then limited to the new
        // length: with item 40 on top and 25 rows left, the list goes to item 24. The test for
        // zero matters since count is unsigned and count - 1 would wrap around.
        st.list.reset(count);
        if (count > 0) st.list.scroll_to({std::min(top.item, count - 1), top.offset});
    } else {
        // Another namespace, severity or query is a different list, so the old place means nothing
        // and is not restored.
        st.list.reset(count);
    }
    // Written last, since query is compared above and moved away here. The inputs are stored
    // beside the rows so that the next call can tell whether they still hold.
    rows = ChecksRowsCache{rc->ns, rc->generation, rc->has_pdbs, minimum, std::move(query), std::move(list)};
}

AnyElement Workspace::render_checks(Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme th = ui::KelmoTheme::global(cx);
    // Cold means loading with neither nodes nor pods present yet; with either of them there is
    // something to check, and the page is drawn during the load.
    const bool cold = loading && snapshot.rows(ResourceKind::Nodes).empty() && snapshot.rows(ResourceKind::Pods).empty();
    std::optional<std::string> subtitle;
    // refresh_check_rows fills rows_cache, which is read without a test both here and further
    // down. On a cold start it is not called, so the function has to return before the later use.
    if (!cold) {
        refresh_check_rows();
        // Adds up the objects of all sections, so the subtitle does not change with the severity
        // or the filter text.
        std::uint64_t scanned = 0;
        for (const auto& s : kb.checks.rows_cache->rows->report->sections) scanned += s.objects;
        subtitle = fmt::format("{} resources", scanned);
    }
    // The namespace chip can be absent; the other two are wrapped as optionals only so that all
    // three fit the same call.
    auto controls = collect_present_elements(tool_namespace_chip(*this, cx, th),
                                             std::optional<AnyElement>(severity_selector(*this, cx, th)),
                                             std::optional<AnyElement>(tool_filter_field(*this, cx, 220, th)));
    auto header = ssh_section_header("Checks", std::move(subtitle), std::move(controls), th);
    if (cold) return ssh_card(std::move(header), cold_skeleton(window, cx, th), th).id("checks-page");

    const auto rows = kb.checks.rows_cache->rows;
    const kube::ChecksReport& report = *rows->report;
    // Indexed by the numeric value of Severity, which therefore has to stay within 0 to 2. The
    // whole report is counted and not the visible rows, so choosing "Errors" leaves the tally
    // unchanged.
    std::size_t counts[3] = {0, 0, 0};
    for (const auto& s : report.sections)
        for (const auto& f : s.findings) ++counts[static_cast<std::size_t>(f.severity)];
    const Grade g = grade_of(report.score);
    auto tally = div().flex_row().items_center().gap(rem(0.75f)).text_size(rem(0.75f)).text_color(th.text_faint);
    const std::pair<Severity, const char*> kTally[3] = {
        {Severity::Error, "Errors"}, {Severity::Warning, "Warnings"}, {Severity::Info, "Info"}};
    for (const auto& [sev, label] : kTally)
        tally.child(severity_legend_entry({label, counts[static_cast<std::size_t>(sev)], severity_color(sev)}, th.text_faint));
    auto score_card = div()
                          .id("checks-score")
                          .flex_row()
                          .items_center()
                          .p_y(rem(0.75f))
                          .p_x(rem(1))
                          .gap(rem(0.875f))
                          .child(div()
                                     .id("checks-grade")
                                     .size(rem(2.625f))
                                     .rounded(rem(0.625f))
                                     .bg(g.background)
                                     .flex()
                                     .items_center()
                                     .justify_center()
                                     .text_size(rem(1.375f))
                                     .font_weight(700)
                                     .text_color(g.text)
                                     .child(std::string(1, g.letter)))
                          .child(div()
                                     .flex_col()
                                     .gap(rem(0.1875f))
                                     .child(div()
                                                .text_size(rem(0.9375f))
                                                .font_weight(500)
                                                .text_color(th.text)
                                                .child(fmt::format("Score {}", report.score)))
                                     .child(std::move(tally)))
                          .child(div().flex_1())
                          .child(div().text_size(rem(0.75f)).text_color(th.text_faint).child(
                              namespace_selection ? "Namespace " + *namespace_selection : std::string("All namespaces")));

    const ObjectColumn& objects = object_column(*this, rows, !namespace_selection.has_value(), cx.app());
    // The members are filled by position, so this list must follow the order of the fields in
    // RowsFrame. The column's values are copied out of the cache, which a later render may
    // overwrite.
    RowsFrame fr{rows, objects.rem, objects.names, selected_key, !namespace_selection.has_value(),
                 ui::entrance_progress(window, ElementId("checks-rows"), kb.checks_severity, kRowsEntrance), th,
                 cx.weak_entity()};
    auto body = div().flex_col().size_full().child(std::move(score_card)).child(ssh_divider(th));
    // This is reached both when the checks found nothing and when severity or filter hide all
    // there is; the score card above still shows the totals.
    if (rows->rows.empty()) {
        body.child(ssh_empty_state("shield-check", "Nothing to show", std::nullopt, std::nullopt, th));
    } else {
        // The list asks for rows by index, and its length was set by reset in refresh_check_rows,
        // so it agrees with the rows captured here. The frame is moved into the callback and lives
        // as long as that does.
        body.child(div().flex_1().min_h(px(0)).child(
            list("checks-list", kb.checks.list,
                 [fr = std::move(fr)](std::size_t i, Window&, App&) { return render_check_row(fr, i); })
                .size_full()));
    }
    return ssh_card(std::move(header), std::move(body), th).id("checks-page");
}

}  // namespace kelmo::app
