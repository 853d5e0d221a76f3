#pragma once
// Plain row records the sheets' host lists are drawn from, and the host
// search match behind the connection picker's filter.
#include <optional>
#include <string>
#include <string_view>

#include "vault/uuid.h"
#include "vault/store_file.h"

namespace kelmo::app {

// One host in a full list (tunnel sheet, SFTP browser).
struct HostRow {
    std::string title;   // the label unless blank, else the address
    std::string target;  // host_target_label
    std::string_view icon;
    vault::Uuid id;
    std::optional<std::string> color;
    friend bool operator==(const HostRow&, const HostRow&) = default;
};

// One host in a compact list (snippet runner): no target.
struct HostPickRow {
    std::string title;
    std::string_view icon;
    vault::Uuid id;
    std::optional<std::string> color;
    friend bool operator==(const HostPickRow&, const HostPickRow&) = default;
};

struct HostSearchMatch {
    vault::Uuid id;
    bool prefix = false;  // the lowered label starts with the whole query
};

std::optional<HostRow> host_row_model(const vault::Uuid& id, const vault::LocalItem& item);
std::optional<HostPickRow> host_picker_row_model(const vault::Uuid& id, const vault::LocalItem& item);
// `query` is trimmed and ASCII-lowered by the caller. Every white-space
// separated word must occur in label, address, user name and tags.
std::optional<HostSearchMatch> host_search_text(std::string_view query, const vault::Uuid& id,
                                                const vault::LocalItem& item);

}  // namespace kelmo::app
