/*
 * Picks the events that concern one object out of a list and lays them out as a table. The
 * object's kind and uid come from its JSON, its name and namespace from the row, and
 * event_concerns_object decides on each event. The matches are pointers into the caller's list,
 * which are then sorted by creation and turned into text cells.
 */
#include "kube/describe/describe_events.h"

#include <algorithm>

#include "kube/catalog/object_matching.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// A missing or non-string value becomes an empty string, so get is not called on a wrong type,
// which would throw.
std::string text_at(const Json& object, const char* pointer) {
    const Json* v = json_pointer_at(object, pointer);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

bool event_matches(const ResourceRow& event_row, const ResourceRow& row, std::string_view kind_text) {
    return event_concerns_object(event_row,
                                 EventTarget{row.name, row.ns, std::string(kind_text), text_at(row.object, "/metadata/uid")});
}

// The pointers refer to elements of the events argument and are valid only while that vector lives
// and is not changed.
std::vector<const ResourceRow*> events_about(const ResourceRow& row, const std::vector<ResourceRow>& events) {
    const std::string kind_text = text_at(row.object, "/kind");
    std::vector<const ResourceRow*> out;
    for (const auto& e : events)
        if (event_matches(e, row, kind_text)) out.push_back(&e);
    return out;
}

std::vector<std::string> event_table_row(const ResourceRow& e) {
    const Json& o = e.object;
    std::string from;
    // The component under source wins; reportingController is read only when that is absent, and
    // the cell stays empty without either.
    if (auto component = json_display_at(o, "/source/component")) from = *component;
    else if (auto controller = json_display_at(o, "/reportingController")) from = *controller;
    return {json_scalar_text(o, "/type").value_or(e.status),
            json_scalar_text(o, "/reason").value_or(e.cells.empty() ? std::string() : e.cells[0]),
            e.age,
            std::move(from),
            json_scalar_text(o, "/message").value_or(e.message.value_or(""))};
}

void describe_events(DescribeLines& lines, const ResourceRow& row, const ClusterSnapshot& snapshot) {
    auto matching = events_about(row, snapshot.rows(ResourceKind::Events));
    // Only pointers are moved, so the snapshot keeps its order. The sort is stable, so events with
    // equal creation values stay in list order.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const ResourceRow* a, const ResourceRow* b) { return a->created > b->created; });
    if (matching.empty()) {
        push_field(lines, 0, "Events", "<none>");
        return;
    }
    push_heading(lines, 0, "Events");
    std::vector<std::vector<std::string>> rows;
    for (const auto* e : matching) rows.push_back(event_table_row(*e));
    push_table(lines, {"Type", "Reason", "Age", "From", "Message"}, rows);
}

}  // namespace kelmo::kube
