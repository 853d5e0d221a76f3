#pragma once
// An object as the inspector shows and copies it: YAML without the internal
// "kelmo.slim" key and, when clean, without metadata.managedFields.
#include <string>
#include <string_view>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::app {

std::string resource_yaml(const kube::ResourceRow& row, bool clean);
// Lines end at "\n" (a "\r" before it is dropped); a final "\n" starts no line.
std::vector<std::string> split_text_lines(std::string_view text);
// "   1\n   2\n...": numbers right-aligned in four characters.
std::string yaml_gutter(std::size_t lines);

inline constexpr std::size_t kYamlShownLines = 1200;

}  // namespace kelmo::app
