#pragma once
// The one layout of every text table in agent replies: left-aligned columns
// measured in code points, three spaces between them, no trailing blanks.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::kube {

using TextRow = std::vector<std::string>;

std::string render_text_table(const TextRow& titles, const std::vector<TextRow>& rows);
// One line without its line end.
std::string table_line(const std::vector<std::size_t>& widths, const TextRow& cells);

std::size_t code_point_count(std::string_view text);

}  // namespace kelmo::kube
