#pragma once
// What the workspace derives from its copy of the vault's items: an index
// from item id to position and the host list's rows. Both are keyed by the
// items' generation, which every reload raises, so a frame that changed
// nothing reuses them instead of walking every item again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ssh/hosts/host_rows.h"
#include "vault/uuid.h"

namespace kelmo::app {

class SshWorkspace;

struct ItemsGeneration {
    std::uint64_t generation = 0;
    std::map<vault::Uuid, std::size_t> index;  // a later item wins when two share an id
    struct Rows {
        std::uint64_t generation = 0;
        std::size_t count = 0;  // of `items`, a guard for code that fills them without a reload
        std::string search;
        std::optional<vault::Uuid> vault;
        std::set<GroupKey> collapsed;
        std::shared_ptr<const std::vector<HostListRow>> rows;
    };
    std::optional<Rows> host_rows;
};

// After `items` was replaced: a new index and the next generation.
void note_items_reloaded(SshWorkspace& ws);
std::uint64_t items_generation(const SshWorkspace& ws);
// The item's position in `items`; none when no stored item has that id.
std::optional<std::size_t> item_position(const SshWorkspace& ws, const vault::Uuid& id);
// The host list's rows for this generation, search, vault and collapsed groups; built again only when one changed.
std::shared_ptr<const std::vector<HostListRow>> cached_host_rows(SshWorkspace& ws);

}  // namespace kelmo::app
