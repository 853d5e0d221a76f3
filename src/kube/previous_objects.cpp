/*
 * Indexes the earlier rows' unread objects by id, so same() can offer one for reuse when its text
 * matches exactly.
 */
#include "kube/previous_objects.h"

namespace kelmo::kube {

PreviousObjects::PreviousObjects(RowList rows) : rows_(std::move(rows)) {
    by_id_.reserve(rows_.size());
    // With a repeated id the first unread row stays, since emplace does not replace.
    for (const auto& row : rows_)
        if (row.object.unread()) by_id_.emplace(row.id, &row.object);
}

const core::SharedJson* PreviousObjects::same(std::string_view id, std::string_view text) const {
    const auto it = by_id_.find(id);
    if (it == by_id_.end() || !it->second->holds_text(text)) return nullptr;
    return it->second;
}

}  // namespace kelmo::kube
