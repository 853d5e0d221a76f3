#include "app/views/table/page_measure.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "app/views/table/row_data_cells.h"
#include "app/views/table/table_style.h"
#include "gui/text_system.h"

namespace kelmo::app {

namespace {

float name_width(gui::TextSystem& ts, std::string_view text, int weight) {
    gui::TextRun run;
    run.len = text.size();
    run.font = gui::Font{"Suisse Intl", weight, false};
    return std::ceil(ts.measure_width(text, 13, std::span<const gui::TextRun>(&run, 1)));
}

// Beside the name: the status dot and its gap, and a little air; with a
// namespace in front, its share (at most 140 px, at least 44) and the "/".
constexpr float kDot = 6.5f + 8 + 2;
constexpr float kNamespaceGaps = 5 + 5 + 5;

}  // namespace

PageMeasure measure_page(std::shared_ptr<const TableItems> entries, const std::vector<TableViewColumn>& columns,
                         bool show_namespace, std::string_view sorted_title, gui::TextSystem& ts) {
    PageMeasure m;
    m.content.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        m.content[i] = column_header_width(columns[i].title, columns[i].title == sorted_title, ts);
    // The header asks for its label and the sorted column's arrow only: the
    // hide button lies over the label's end where it has no room of its own.
    m.essential = m.content;
    std::vector<std::string_view> names;
    if (entries)
        for (const auto& item : *entries)
            if (item.row) names.push_back(item.row->name);
    m.column_names.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!is_name_column(columns[i].title) || !entries) continue;
        std::vector<std::string_view> cells;
        for (const auto& item : *entries)
            if (item.row && columns[i].index < item.row->cells.size()) cells.push_back(item.row->cells[columns[i].index]);
        m.column_names[i] = std::make_shared<const ui::SiblingNames>(std::move(cells));
    }
    const bool any = !names.empty();
    auto siblings = std::make_shared<ui::SiblingNames>(std::move(names));
    if (!any) {
        m.siblings = std::move(siblings);
        return m;
    }
    m.name = {0, 0};
    for (const auto& item : *entries) {
        if (!item.row) continue;
        const kube::ResourceRow& row = *item.row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const CellWidth w = row_data_cell_width(columns[i], row, ts);
            if (w.whole <= 0) {
                m.content[i] = m.essential[i] = 0;  // fills its width: not measured
            } else if (m.content[i] > 0) {
                m.content[i] = std::max(m.content[i], w.whole);
                m.essential[i] = std::max(m.essential[i], w.essential);
            }
        }
        float ns = 0, ns_min = 0;
        if (show_namespace && row.ns && !row.ns->empty()) {
            // As the row draws it: 44 px at least, even for a short namespace.
            ns = std::clamp(name_width(ts, *row.ns, 400), kNamespaceMin, kNamespaceMax) + kNamespaceGaps;
            ns_min = kNamespaceMin + kNamespaceGaps;
        }
        // A selected row draws its name at weight 500: the wider of the two.
        m.name.desire = std::max(m.name.desire, name_width(ts, row.name, 500) + kDot + ns);
        const std::string shortest =
            shortest_name(row.name, siblings->keep_from(row.name), siblings->keep_to(row.name));
        m.name.minimum = std::max(m.name.minimum, name_width(ts, shortest, 500) + kDot + ns_min);
    }
    m.siblings = std::move(siblings);
    return m;
}

}  // namespace kelmo::app
