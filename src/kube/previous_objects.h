#pragma once
// The objects of a list's rows from the load before, found by row id. A list
// loaded again mostly holds the same objects word for word: a row whose
// entry text is the one held before takes that object over, and the text is
// held once, not once for the old rows and again for the new.
#include <string_view>
#include <unordered_map>

#include "core/shared_json.h"
#include "kube/row_list.h"

namespace kelmo::kube {

class PreviousObjects {
public:
    explicit PreviousObjects(RowList rows);

    // The object of the row `id` when it is held as exactly `text` and was
    // not read since; else none. Safe from any thread.
    const core::SharedJson* same(std::string_view id, std::string_view text) const;

private:
    const RowList rows_;  // the ids and objects the index points into (read only: an edit would copy them)
    std::unordered_map<std::string_view, const core::SharedJson*> by_id_;
};

}  // namespace kelmo::kube
