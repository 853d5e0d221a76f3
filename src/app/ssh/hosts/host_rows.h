#pragma once
// The rows of the host list, shared by the row and card layouts: group
// headers by full path, then their hosts; hosts without an existing group
// under "Ungrouped", last.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gui/color.h"
#include "ui/hex_color.h"
#include "vault/store_file.h"
#include "vault/uuid.h"
#include "vault/vault_item.h"

namespace kelmo::app {

// A group bucket; none is "Ungrouped".
using GroupKey = std::optional<vault::Uuid>;

struct HostGroupHeader {
    std::string label;
    std::size_t count = 0;  // hosts in the bucket after filtering, collapsed or not
    std::optional<gui::Hsla> color;
    GroupKey key;
    bool collapsed = false;
};

struct HostListEntry {
    std::vector<std::string> tags;
    std::optional<std::string> os, icon;
    std::string title, target;
    vault::Uuid id;
    std::size_t index_in_group = 0;
    std::optional<gui::Hsla> color;
    bool in_group = false, last_in_group = false, has_group = false;
    vault::Uuid group_id;
};

using HostListRow = std::variant<HostGroupHeader, HostListEntry>;

using VaultItems = std::vector<std::pair<vault::Uuid, vault::LocalItem>>;

// Host and group colours share the one hex reader.
using ui::parse_hex_color;
// "user@address:port"; the user part only when set, the port unless 0 or 22.
std::string host_target_label(const vault::Host& host);
// Root first, joined by " / "; a loop stops at the first repeated group. Empty for an unknown id.
std::string group_path_labels(const vault::Uuid& id, const std::map<vault::Uuid, const vault::HostGroup*>& groups);

struct HostRowQuery {
    std::optional<vault::Uuid> vault;  // only hosts stored there
    std::string search;                // every word must match
    const std::set<GroupKey>* collapsed = nullptr;
};
std::vector<HostListRow> build_host_rows(const VaultItems& items, const HostRowQuery& query);
// "Dec 3, 2026": the date rows and known hosts show.
using UtcDate = std::chrono::sys_time<std::chrono::nanoseconds>;
std::string format_host_date(UtcDate at);
// Hosts counted for the header: all of them, or those of the chosen vault.
std::size_t count_hosts(const VaultItems& items, const std::optional<vault::Uuid>& vault);

}  // namespace kelmo::app
