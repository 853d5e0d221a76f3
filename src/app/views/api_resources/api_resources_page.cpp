// The API resources page: every type the cluster serves, grouped by API
// group, filtered by the workspace filter; a row opens its type.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "app/kit/columns/column_header.h"
#include "app/kit/columns/column_widths.h"
#include "app/kit/widgets/ssh_card.h"
#include "app/kit/widgets/ssh_chip.h"
#include "app/kit/widgets/ssh_controls.h"
#include "app/kit/widgets/ssh_empty_state.h"
#include "app/kit/widgets/ssh_section_header.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "app/views/api_resources/api_resources_page.h"
#include "app/views/cluster_tools/cluster_tools.h"
#include "app/workspace/pane_layout.h"
#include "core/whitespace.h"
#include "gui/app.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using kube::ApiResourceEntry;
using kube::ResourceKind;

// Lowers ASCII letters only, whatever the locale, and leaves the other bytes, such as those of
// UTF-8 text, alone: "  Deploy " becomes "deploy".
std::string api_query(std::string_view filter) {
    std::string q(core::trim_whitespace(filter));
    for (char& c : q)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return q;
}

// The query must already have gone through api_query, since an upper-case letter in it could not
// match the lowered kind. Matching is by substring, so "deploy" finds the kind "Deployment"
// through its lowered copy, and an empty query keeps the entry.
bool api_resource_matches(std::string_view query, const ApiResourceEntry& e) {
    if (query.empty()) return true;
    std::string kind = e.kind;
    for (char& c : kind)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (kind.find(query) != std::string::npos || e.plural.find(query) != std::string::npos ||
        e.group.find(query) != std::string::npos)
        return true;
    for (const auto& s : e.short_names)
        if (s.find(query) != std::string::npos) return true;
    return false;
}

// The group is part of the key because two groups can serve the same plural: "events" of the core
// group and "events.events.k8s.io" stay distinct. The row's element id is built from it.
std::string api_row_key(const ApiResourceEntry& e) { return e.group.empty() ? e.plural : e.plural + "." + e.group; }

// The count picks the plural form, and the separator goes in only once something is joined, so no
// "; " leads or trails.
std::string skipped_groups_note(const std::vector<std::string>& failed) {
    std::string joined;
    for (const auto& f : failed) joined += (joined.empty() ? "" : "; ") + f;
    return fmt::format("Skipped {} unavailable API group{}: {}", failed.size(), failed.size() == 1 ? "" : "s", joined);
}

// Compares each entry with the last group only, so the input has to arrive with a group's entries
// side by side: groups a, a, b give two blocks, while a, b, a give three. The rows keep the
// caller's pointers, so the entries must outlive the result.
std::vector<ApiGroupRows> group_api_matches(const std::vector<const ApiResourceEntry*>& matches) {
    std::vector<ApiGroupRows> groups;
    for (const auto* e : matches) {
        if (groups.empty() || groups.back().name != e->group) groups.push_back({e->group, e->version, {}});
        groups.back().entries.push_back(e);
    }
    return groups;
}

namespace {

// Design pixels at 16 px to the rem. These are the starting widths, used where the user has
// dragged nothing and no rows have been measured.
struct Widths {
    float resource = 250, short_names = 150, scope = 96;
    float kind_min = 150;  // what KIND keeps when the others give way
};

// One run covers the whole text, so it is measured in a single font. Rounding up keeps a fraction
// of a pixel from cutting off the last letter.
float text_px(App& app, std::string_view text, const char* family, float size, int weight) {
    TextRun run;
    run.len = text.size();
    run.font = Font{family, weight, false};
    return std::ceil(app.text_system().measure_width(text, size, std::span<const TextRun>(&run, 1)));
}

// In a narrow page the RESOURCE and SHORT NAMES columns give way (header and rows alike, so they stay in line)
// before KIND goes below what its widest kind needs.
constexpr float kResourceMin = 90, kShortNamesMin = 60;
// Beside the cells: the page's margins (14 each side), the rows' padding (16 each side) and three gaps.
constexpr float kRowChrome = 2 * 14 + 2 * 16 + 3 * 10;
// KIND's floor when even that does not fit.
constexpr float kKindFloor = 120;

// The widths, and KIND and RESOURCE measured over the shown kinds: RESOURCE no wider than its widest resource
// (unless dragged), KIND keeping its widest kind (at most 220 px) before the others give way, and giving way
// itself, down to 120 px, once they are at their least in a page `page_width` wide (0: not known yet), so
// SCOPE is never pushed out of the row.
Widths column_widths(App& app, const std::vector<const ApiResourceEntry*>& shown = {}, float page_width = 0) {
    Widths w;
    // Kept apart from w.resource so the later cap can tell a dragged width from the default one.
    std::optional<float> user_resource;
    if (const ColumnWidths* cw = app.try_global<ColumnWidths>()) {
        user_resource = cw->width("api-resources", "RESOURCE");
        w.resource = user_resource.value_or(w.resource);
        w.short_names = cw->width("api-resources", "SHORT NAMES").value_or(w.short_names);
        w.scope = cw->width("api-resources", "SCOPE").value_or(w.scope);
    }
    // With no rows there is nothing to measure, so the header over the loading skeleton gets the
    // default or dragged widths.
    if (shown.empty()) return w;
    // RESOURCE starts from the width of its own title, so a list of short names cannot shrink the
    // column below its heading.
    float kind = 0, resource = text_px(app, "RESOURCE", "Suisse Intl", 11, 500);
    for (const auto* e : shown) {
        kind = std::max(kind, text_px(app, e->kind, "Suisse Intl", 13, 500) + 22);  // the icon and its gap
        resource = std::max(resource, text_px(app, e->plural, "Consolas", 11.5f, 400));
    }
    w.kind_min = std::min(kind, 220.f);
    // Two pixels of slack over the widest name. A width the user dragged is left as it is, even
    // when wider than the content.
    if (!user_resource) w.resource = std::min(w.resource, resource + 2);
    if (page_width > 0) {
        // The least the other columns can take: RESOURCE and SHORT NAMES at their minimum, or less
        // if dragged narrower, and SCOPE in full because it does not shrink.
        const float others = std::min(w.resource, kResourceMin) + std::min(w.short_names, kShortNamesMin) + w.scope;
        // With default columns the others need 90 + 60 + 96 = 246 and the chrome 90. A 500 px page
        // leaves KIND 164 of a wanted 200; a 400 px page leaves 64, which is raised to 120. The
        // inner min keeps the lower bound from passing the upper one when the widest kind needs
        // less than 120, as std::clamp requires.
        w.kind_min = std::clamp(page_width - kRowChrome - others, std::min(kKindFloor, w.kind_min), w.kind_min);
    }
    return w;
}

// Turns design pixels into rems, so the page scales with the window's rem size: 8 becomes half a
// rem.
DefiniteLength pxr(float px) { return rem(px / 16.f); }

// A column that may shrink from `width` down to `minimum`. The min matters for a column dragged
// below its minimum: at 70 with a minimum of 90 it stays 70 instead of being forced wider. Passing
// the same value twice makes a column that does not shrink.
Div sized(float width, float minimum) { return div().w(pxr(width)).flex_shrink(1).min_w(pxr(std::min(width, minimum))); }

// Padding, gap, widths and minimums have to match those of entry_row and the skeleton rows, or the
// titles drift away from their cells. KIND takes the space left over, so it is the one column
// without a resize handle.
Div header_row(const Widths& w, const ui::KelmoTheme& th, App& app) {
    auto cell = [&](float width, float minimum, const char* title) {
        return resizable_column_header(sized(width, minimum).relative_pos().child(div().min_w(px(0)).truncate().child(title)),
                                       "api-resources", title, th, app);
    };
    return div()
        .id("api-res-header")
        .flex_row()
        .items_center()
        .h(pxr(30))
        .p_x(pxr(16))
        .gap(pxr(10))
        .bg(th.surface)
        .text_size(pxr(11))
        .font_weight(500)
        .text_color(th.text_faint)
        .child(div().flex_1().min_w(pxr(w.kind_min)).child("KIND"))
        .child(cell(w.resource, kResourceMin, "RESOURCE"))
        .child(cell(w.short_names, kShortNamesMin, "SHORT NAMES"))
        .child(cell(w.scope, w.scope, "SCOPE"));
}

Div entry_row(const ApiResourceEntry& e, const Widths& w, const ui::KelmoTheme& th, WorkspaceCx& cx) {
    // Other means the type is not one of the built-in kinds; such a row gets the generic table
    // icon in a fainter colour.
    const ResourceKind builtin = kube::builtin_kind_for(e.group, e.plural);
    const bool is_builtin = builtin != ResourceKind::Other;
    // The click handler captures a copy of the entry, because `e` refers into the workspace's
    // list, which a finished discovery can replace before the click comes.
    return ssh_row(ElementId("api-kind-" + api_row_key(e)), th)
        .h(pxr(34))
        .flex_shrink_0()
        .cursor_pointer()
        .on_click(cx.listener([entry = e](Workspace& ws, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
            ws.open_resource_type(c, entry);
        }))
        .child(div()
                   .flex_1()
                   .min_w(pxr(w.kind_min))
                   .flex_row()
                   .items_center()
                   .gap(pxr(8))
                   .child(ui::icon_or_logo(is_builtin ? kind_icon(builtin) : "table", 14,
                                           is_builtin ? th.text_muted : th.text_faint))
                   .child(div().min_w(px(0)).truncate().text_size(pxr(13)).font_weight(500).text_color(th.text).child(
                       ui::identifier(e.kind))))
        .child(sized(w.resource, kResourceMin)
                   .truncate()
                   .font_family("Consolas")
                   .text_size(pxr(11.5f))
                   .text_color(th.text_faint)
                   .child(ui::identifier(e.plural)))
        .child(sized(w.short_names, kShortNamesMin).overflow_hidden().child(ssh_tag_row(e.short_names, 3, th)))
        .child(sized(w.scope, w.scope)
                   .text_size(pxr(12))
                   .text_color(th.text_faint)
                   .child(e.namespaced ? "Namespaced" : "Cluster"));
}

}  // namespace

AnyElement Workspace::render_api_resources(Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme th = ui::KelmoTheme::global(cx);
    const auto& disc = kb.discovery;
    const std::string query = api_query(filter_text);
    // Pointers into kb.api_resources, good only while that list is unchanged; they are used within
    // this render, and click handlers take copies.
    std::vector<const ApiResourceEntry*> matches;
    for (const auto& e : kb.api_resources)
        if (api_resource_matches(query, e)) matches.push_back(&e);
    std::optional<std::string> subtitle;
    // No count is shown during a first load, where it would read "0 kinds". After that the text is
    // "57 kinds" when everything matches and "3 / 57 kinds" when the filter hides some.
    if (!(kb.api_resources.empty() && disc.loading))
        subtitle = matches.size() == kb.api_resources.size()
                       ? fmt::format("{} kinds", kb.api_resources.size())
                       : fmt::format("{} / {} kinds", matches.size(), kb.api_resources.size());
    auto header = ssh_section_header(
        "API Resources", std::move(subtitle),
        collect_present_elements(tool_namespace_chip(*this, cx, th),
                                 std::optional<AnyElement>(tool_filter_field(*this, cx, 240, th))),
        th);
    // Without a PaneRoom the width goes in as 0, which column_widths takes as unknown, and KIND
    // then keeps its full measured minimum.
    const PaneRoom* room = extras.find<PaneRoom>();
    const Widths w = column_widths(cx, matches, room ? room->main_width : 0.f);
    auto body = div().flex_col().size_full();
    // The order of the branches sets what wins. Matching rows stay on screen during a reload or
    // after an error; with none, loading comes before the error, and the error before the plain
    // "No kinds match".
    if (!matches.empty()) {
        body.child(header_row(w, th, cx));
        // Some groups can fail while others are listed, so the skipped ones are noted above the
        // rows instead of replacing them.
        if (!disc.errors.empty())
            body.child(div().id("api-res-note").p_x(pxr(12)).p_y(pxr(6)).child(ssh_error_text(skipped_groups_note(disc.errors))));
        // The zero minimum height lets this flex child become shorter than its content, which is
        // what makes it scroll instead of stretching the card.
        auto scroll = div().id("api-res-scroll").flex_1().min_h(px(0)).overflow_y_scroll().flex_col().p_y(pxr(4));
        // The matches keep the order of kb.api_resources, so the grouping relies on that list
        // holding each group's entries together.
        for (const auto& g : group_api_matches(matches)) {
            scroll.child(div()
                             .flex_shrink_0()
                             .flex_row()
                             .items_center()
                             .gap(pxr(8))
                             .p_x(pxr(16))
                             .p_t(pxr(12))
                             .p_b(pxr(4))
                             .child(ssh_caption(g.name.empty() ? std::string("core") : g.name, th))
                             .child(ssh_mono_value(g.version, th))
                             .child(div()
                                        .text_size(pxr(11.5f))
                                        .text_color(th.text_faint)
                                        .child(fmt::format("{}", g.entries.size()))));
            // The rows go straight into the scroll area after their caption, and all share one set
            // of widths, so columns line up across groups.
            for (const auto* e : g.entries) scroll.child(entry_row(*e, w, th, cx));
        }
        body.child(std::move(scroll));
    } else if (disc.loading) {
        body.child(header_row(w, th, cx));
        // The widths are captured by value, so the row builder does not depend on this function's
        // locals. Each placeholder row repeats the geometry of entry_row, which keeps the columns
        // in place when the real rows arrive.
        body.child(ui::skeleton_table(cx, window, [w](std::size_t i, Hsla c) -> AnyElement {
            // Uneven lengths make the rows look like text; the index wraps, so the tenth row
            // repeats the first.
            static constexpr float kW[9] = {0.62f, 0.44f, 0.71f, 0.53f, 0.36f, 0.66f, 0.48f, 0.58f, 0.41f};
            return div()
                .flex_row()
                .items_center()
                .h(pxr(34))
                .p_x(pxr(16))
                .gap(pxr(10))
                .child(div().flex_1().min_w(pxr(w.kind_min)).child(ui::skeleton_line_relative(kW[i % 9] * 0.6f, 9, c)))
                .child(sized(w.resource, kResourceMin).overflow_hidden().child(ui::skeleton_line(w.resource * 0.5f, 8, c)))
                .child(sized(w.short_names, kShortNamesMin).overflow_hidden().child(ui::skeleton_line(36, 14, c)))
                .child(sized(w.scope, w.scope).child(ui::skeleton_line(56, 8, c)));
        }));
    } else if (disc.error) {
        body.child(ssh_empty_state("alert-triangle", "Discovery failed", *disc.error, std::nullopt, th));
    } else {
        body.child(ssh_empty_state("search", "No kinds match", std::nullopt, std::nullopt, th));
    }
    return ssh_card(std::move(header), std::move(body), th).id("api-page");
}

}  // namespace kelmo::app
