#pragma once
// A list field's text: the items joined by ", ", an empty item keeping its
// place (", b" for {"", "b"}), so what the field shows is every stored item.
#include <string>
#include <vector>

namespace kelmo::app {

std::string joined(const std::vector<std::string>& parts);

}  // namespace kelmo::app
