/*
 * Builds the rows of the host list from the vault's items. build_host_rows indexes the groups,
 * filters the hosts by vault and search words, sorts them, and then returns either a flat list or
 * one header per group followed by its hosts. Between these steps it works with pointers into the
 * items and into its own vectors, so neither may change until the rows, which own their data, are
 * finished. The other functions make the texts and the host count that the list and its header
 * show.
 */
#include "app/ssh/hosts/host_rows.h"

#include <algorithm>
#include <cctype>

#include "core/whitespace.h"

namespace kelmo::app {

using namespace vault;

namespace {

// Folds A to Z only and leaves other bytes alone, so UTF-8 text stays intact but "É" and "é"
// remain different. Search, sorting and group order all use this folding.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string> search_words(std::string_view text) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : text) {
        // The cast matters: isspace is undefined for negative char values, which UTF-8 bytes can
        // be. "  Web  prod " gives "web" and "prod"; blank text gives no words, which
        // build_host_rows takes as no search.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty()) words.push_back(lower_ascii(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) words.push_back(lower_ascii(cur));
    return words;
}

struct Listed {
    Uuid id;
    // Points into the items passed to build_host_rows and is valid only while they are unchanged.
    const Host* host;
    GroupKey key;  // the existing group, or none
    std::string path;
};

}  // namespace

std::string host_target_label(const Host& host) {
    std::string out = host.username.empty() ? "" : host.username + "@";
    out += host.address;
    // User "ada", address "box" and port 2222 give "ada@box:2222"; with port 22 it is "ada@box".
    if (host.port != 0 && host.port != 22) out += ":" + std::to_string(host.port);
    return out;
}

std::string group_path_labels(const Uuid& id, const std::map<Uuid, const HostGroup*>& groups) {
    std::vector<std::string> names;
    std::set<Uuid> seen;
    std::optional<Uuid> cur = id;
    // Walks from the group up to its root. If A has parent B and B has parent A, the walk from A
    // collects A and B, stops at the second A, and the result is "B / A". A parent that is not in
    // the map ends the path there.
    while (cur && !seen.contains(*cur)) {
        auto it = groups.find(*cur);
        if (it == groups.end()) break;
        seen.insert(*cur);
        names.push_back(it->second->name);
        cur = it->second->parent;
    }
    std::string out;
    for (auto n = names.rbegin(); n != names.rend(); ++n) out += (out.empty() ? "" : " / ") + *n;
    return out;
}

std::string format_host_date(UtcDate at) {
    // floor rounds towards the past, so a time before 1970 keeps its own UTC day, where truncation
    // would move it to the next one.
    const auto days = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day ymd{days};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return std::string(kMonths[static_cast<unsigned>(ymd.month()) - 1]) + " " +
           std::to_string(static_cast<unsigned>(ymd.day())) + ", " + std::to_string(static_cast<int>(ymd.year()));
}

// Ignores the search and collapsed groups, so it serves as the total that the visible rows are
// compared with.
std::size_t count_hosts(const VaultItems& items, const std::optional<Uuid>& vault) {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [&](const auto& it) {
        return std::holds_alternative<Host>(it.second.item) && (!vault || it.second.vault_id == *vault);
    }));
}

std::vector<HostListRow> build_host_rows(const VaultItems& items, const HostRowQuery& query) {
    // Groups are indexed from all vaults before any host is looked at, because a host may come
    // before its group in the items and the vault filter applies to hosts only.
    std::map<Uuid, const HostGroup*> groups;
    for (const auto& [id, item] : items)
        if (const auto* g = std::get_if<HostGroup>(&item.item)) groups.emplace(id, g);
    const auto words = search_words(query.search);

    std::vector<Listed> listed;
    for (const auto& [id, item] : items) {
        const auto* h = std::get_if<Host>(&item.item);
        if (!h || (query.vault && item.vault_id != *query.vault)) continue;
        Listed l{id, h, std::nullopt, {}};
        // A reference to a group that is not in the items leaves the key empty, so the host is
        // listed as ungrouped. Later groups.at calls rely on this check.
        if (h->group && groups.contains(*h->group)) {
            l.key = h->group;
            l.path = group_path_labels(*h->group, groups);
        }
        if (!words.empty()) {
            // Label, address, user, tags and group path: never the port, the notes or the system.
            std::string hay = lower_ascii(h->label + "\n" + h->address + "\n" + h->username + "\n" + l.path);
            // The line breaks keep a word from matching across two fields: label "web" and address
            // "prod" do not match "webprod". Words hold no whitespace, so they cannot match the
            // separator itself.
            for (const auto& t : h->tags) hay += "\n" + lower_ascii(t);
            if (!std::all_of(words.begin(), words.end(), [&](const auto& w) { return hay.find(w) != std::string::npos; }))
                continue;
        }
        listed.push_back(std::move(l));
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        const std::string la = lower_ascii(a.host->label), lb = lower_ascii(b.host->label);
        // Sorts by the stored label, not by the title shown, so hosts with an empty label come
        // first. The id settles equal labels and keeps the order the same from call to call.
        return la != lb ? la < lb : a.id < b.id;
    });

    auto entry_of = [&](const Listed& l) {
        HostListEntry e;
        e.tags = l.host->tags;
        e.os = l.host->os;
        e.icon = l.host->icon;
        e.title = core::trim_whitespace(l.host->label).empty() ? l.host->address : l.host->label;
        e.target = host_target_label(*l.host);
        e.id = l.id;
        e.color = parse_hex_color(l.host->color);
        if (l.key) {
            e.has_group = true;
            e.group_id = *l.key;
            // The host's own readable colour wins; the group's is used only when there is none.
            if (!e.color) e.color = parse_hex_color(groups.at(*l.key)->color);
        }
        return e;
    };

    std::vector<HostListRow> rows;
    const bool any_group = std::any_of(listed.begin(), listed.end(), [](const Listed& l) { return l.key.has_value(); });
    // Without any grouped host there are no headers, not even "Ungrouped". This is decided after
    // filtering, so a search that leaves only ungrouped hosts also gives a flat list.
    if (!any_group) {
        for (const auto& l : listed) rows.emplace_back(entry_of(l));
        return rows;
    }
    // One pass into buckets; buckets by lower-cased path label, ties by id; "Ungrouped" last.
    struct Bucket {
        std::string path, folded;
        std::vector<const Listed*> members;
    };
    std::map<GroupKey, Bucket> buckets;
    for (const auto& l : listed) {
        Bucket& b = buckets[l.key];
        if (b.members.empty()) {
            b.path = l.path;
            b.folded = lower_ascii(l.path);
        }
        // The pointer stays valid because listed is neither grown nor sorted again from here on.
        b.members.push_back(&l);
    }
    std::vector<const std::pair<const GroupKey, Bucket>*> order;
    order.reserve(buckets.size());
    for (const auto& kv : buckets) order.push_back(&kv);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        // The empty key sorts after every group. It can occur in one bucket only, so the
        // comparison below always has two real ids.
        if (!a->first || !b->first) return a->first.has_value() && !b->first.has_value();
        return a->second.folded != b->second.folded ? a->second.folded < b->second.folded : *a->first < *b->first;
    });
    const bool searching = !words.empty();
    for (const auto* bucket : order) {
        const GroupKey& key = bucket->first;
        const std::vector<const Listed*>& members = bucket->second.members;
        HostGroupHeader h;
        h.key = key;
        h.label = key ? bucket->second.path : "Ungrouped";
        if (key) h.color = parse_hex_color(groups.at(*key)->color);
        h.count = members.size();
        // A search shows its matches even inside collapsed groups, without changing the stored
        // set; the groups close again when the search is cleared.
        h.collapsed = !searching && query.collapsed && query.collapsed->contains(key);
        const bool collapsed = h.collapsed;
        rows.emplace_back(std::move(h));
        if (collapsed) continue;
        for (std::size_t i = 0; i < members.size(); ++i) {
            HostListEntry e = entry_of(*members[i]);
            // Also set for the hosts under "Ungrouped", whose has_group stays false;
            // host_entry_row tells the two apart by that.
            e.in_group = true;
            e.index_in_group = i;
            e.last_in_group = i + 1 == members.size();
            rows.emplace_back(std::move(e));
        }
    }
    return rows;
}

}  // namespace kelmo::app
