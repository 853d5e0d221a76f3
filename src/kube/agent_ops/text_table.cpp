#include "kube/agent_ops/text_table.h"

#include <algorithm>

#include "core/whitespace.h"

namespace kelmo::kube {

std::size_t code_point_count(std::string_view text) {
    // Every byte that does not continue a sequence starts a code point.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string table_line(const std::vector<std::size_t>& widths, const TextRow& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += cells[i];
        if (i + 1 == cells.size()) break;
        // Cells past the titles have no column of their own: they get the gap only.
        const std::size_t width = i < widths.size() ? widths[i] : 0;
        const std::size_t used = code_point_count(cells[i]);
        line.append((width > used ? width - used : 0) + 3, ' ');
    }
    line.resize(core::trim_whitespace_end(line).size());
    return line;
}

std::string render_text_table(const TextRow& titles, const std::vector<TextRow>& rows) {
    std::vector<std::size_t> widths;
    widths.reserve(titles.size());
    for (const auto& t : titles) widths.push_back(code_point_count(t));
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], code_point_count(row[i]));
    std::string out = table_line(widths, titles);
    out += '\n';
    for (const auto& row : rows) {
        out += table_line(widths, row);
        out += '\n';
    }
    return out;
}

}  // namespace kelmo::kube
