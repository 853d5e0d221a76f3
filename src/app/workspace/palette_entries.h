#pragma once
// The palette's word filter, shared by the entry list and its tests.
#include <string_view>
#include <vector>

#include "app/workspace/palette_item.h"

namespace kelmo::app {

// Entries whose lowered "title detail section" contains every word of the
// query (split on Unicode white space); an empty query keeps all, in order.
std::vector<PaletteItem> filter_palette_items(std::vector<PaletteItem> items, std::string_view query,
                                              const PaletteRowFacts& facts);

}  // namespace kelmo::app
