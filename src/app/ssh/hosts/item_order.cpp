/*
 * Compares two vault items by case-folded name, then by id, so distinct ids never tie.
 */
#include "app/ssh/hosts/item_order.h"

#include <algorithm>
#include <string_view>

namespace kelmo::app {

namespace {

// The view points into the item's own string, so the item must outlive it.
std::string_view sort_name(const vault::VaultItem& item) {
    return std::visit(
        [](const auto& v) -> std::string_view {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, vault::HostGroup>) return v.name;
            else if constexpr (std::is_same_v<T, vault::KnownHost>) return v.host;
            else return v.label;
        },
        item);
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool vault_item_order(const VaultItems::value_type& a, const VaultItems::value_type& b) {
    const std::string_view na = sort_name(a.second.item), nb = sort_name(b.second.item);
    const auto [ia, ib] = std::mismatch(na.begin(), na.end(), nb.begin(), nb.end(),
                                        [](char x, char y) { return fold(x) == fold(y); });
    // Unsigned bytes put non-ASCII text after "z"; with a signed char it would come before "A".
    if (ia != na.end() && ib != nb.end())
        return static_cast<unsigned char>(fold(*ia)) < static_cast<unsigned char>(fold(*ib));
    // For "web" and "Web1" the first name runs out, so it sorts first; reversed, the result is
    // false.
    if (ia != na.end() || ib != nb.end()) return ia == na.end();  // a prefix comes first
    return a.first < b.first;
}

}  // namespace kelmo::app
