/*
 * Keeps an id index and a cached row list for the workspace's items in its `extras`. A reload
 * rebuilds the index and raises the generation, which makes the cached rows stale at their next
 * request. Lookups check the index against the live items and fall back to a scan.
 */
#include "app/ssh/hosts/items_generation.h"

#include "app/ssh/ssh_workspace.h"

namespace kelmo::app {

void note_items_reloaded(SshWorkspace& ws) {
    ItemsGeneration& g = ws.extras.get<ItemsGeneration>();
    g.index.clear();
    for (std::size_t i = 0; i < ws.items.size(); ++i) g.index[ws.items[i].first] = i;
    ++g.generation;
}

std::uint64_t items_generation(const SshWorkspace& ws) {
    const ItemsGeneration* g = ws.extras.find<ItemsGeneration>();
    return g ? g->generation : 0;
}

std::optional<std::size_t> item_position(const SshWorkspace& ws, const vault::Uuid& id) {
    if (const ItemsGeneration* g = ws.extras.find<ItemsGeneration>()) {
        const auto it = g->index.find(id);
        // The index names this generation's positions; a position that no longer holds the id is not trusted.
        if (it != g->index.end() && it->second < ws.items.size() && ws.items[it->second].first == id) return it->second;
    }
    // Backwards, so the last of two items sharing an id wins, as it does in the index.
    for (std::size_t i = ws.items.size(); i-- > 0;)
        if (ws.items[i].first == id) return i;
    return std::nullopt;
}

std::shared_ptr<const std::vector<HostListRow>> cached_host_rows(SshWorkspace& ws) {
    ItemsGeneration& g = ws.extras.get<ItemsGeneration>();
    std::string search = ws.input(SshField::HostFilter).read().content();
    auto& c = g.host_rows;
    if (!c || c->generation != g.generation || c->count != ws.items.size() || c->search != search || c->vault != ws.vault_filter ||
        c->collapsed != ws.collapsed_groups) {
        // Replacing the entry leaves row lists handed out earlier intact, since their holders
        // share ownership.
        c = ItemsGeneration::Rows{g.generation, ws.items.size(), std::move(search), ws.vault_filter, ws.collapsed_groups,
                                  std::make_shared<const std::vector<HostListRow>>(ws.grouped_hosts())};
    }
    return c->rows;
}

}  // namespace kelmo::app
