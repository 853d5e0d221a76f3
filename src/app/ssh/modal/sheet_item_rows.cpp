/*
 * Turns vault items into the rows and search matches of the sheets' host lists. Items of other
 * types give none, so callers can pass any item.
 */
#include "app/ssh/modal/sheet_item_rows.h"

#include "app/kit/host_icon_name.h"
#include "app/ssh/hosts/host_rows.h"
#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::app {

namespace {

std::string host_title(const vault::Host& h) {
    return core::trim_whitespace(h.label).empty() ? h.address : h.label;
}

}  // namespace

std::optional<HostRow> host_row_model(const vault::Uuid& id, const vault::LocalItem& item) {
    const auto* h = std::get_if<vault::Host>(&item.item);
    if (!h) return std::nullopt;
    return HostRow{host_title(*h), host_target_label(*h), host_icon_name(h->icon, h->os), id, h->color};
}

std::optional<HostPickRow> host_picker_row_model(const vault::Uuid& id, const vault::LocalItem& item) {
    const auto* h = std::get_if<vault::Host>(&item.item);
    if (!h) return std::nullopt;
    return HostPickRow{host_title(*h), host_icon_name(h->icon, h->os), id, h->color};
}

std::optional<HostSearchMatch> host_search_text(std::string_view query, const vault::Uuid& id,
                                                const vault::LocalItem& item) {
    const auto* h = std::get_if<vault::Host>(&item.item);
    if (!h) return std::nullopt;
    // Spaces between the fields keep a word from matching across two of them. Label "Web", user
    // "root" and tag "prod" are all searched, so "prod web" matches in any order.
    std::string text = h->label + " " + h->address + " " + h->username + " ";
    for (std::size_t i = 0; i < h->tags.size(); ++i) text += (i ? " " : "") + h->tags[i];
    text = core::ascii_lower(text);
    for (std::string_view word : core::split_whitespace(query))
        if (text.find(word) == std::string::npos) return std::nullopt;
    // Only the label counts for prefix, against the unsplit query: for label "Web", "we" sets it
    // and "prod web" does not.
    return HostSearchMatch{id, core::ascii_lower(h->label).starts_with(query)};
}

}  // namespace kelmo::app
