#pragma once
// The YAML tab's line helpers; the object's text itself is kube::resource_yaml.
#include <string>
#include <string_view>
#include <vector>

#include "kube/describe/object_yaml.h"

namespace kelmo::app {

using kube::resource_yaml;
// Lines end at "\n" (a "\r" before it is dropped); a final "\n" starts no line.
std::vector<std::string> split_text_lines(std::string_view text);
// "   1\n   2\n...": numbers right-aligned in four characters.
std::string yaml_gutter(std::size_t lines);

inline constexpr std::size_t kYamlShownLines = 1200;

}  // namespace kelmo::app
