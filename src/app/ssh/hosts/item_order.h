#pragma once
// The order the workspace keeps the vault's items in: by sort name (a host's
// label, a group's name, every other item's leading text), ASCII letters
// folded, ties by item id, so every load gives the same order.
#include "app/ssh/hosts/host_rows.h"

namespace kelmo::app {

bool vault_item_order(const VaultItems::value_type& a, const VaultItems::value_type& b);

}  // namespace kelmo::app
