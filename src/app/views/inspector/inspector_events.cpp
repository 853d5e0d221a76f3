#include "app/views/inspector/inspector_events.h"

namespace kelmo::app {

// A plain, case-sensitive substring: a Deployment "web" is concerned by the
// events of its pods "web-7f9c…", and an empty name by every event.
bool event_concerns(const kube::ResourceRow& event, std::string_view name) {
    if (event.name.find(name) != std::string::npos) return true;
    for (const auto& cell : event.cells)
        if (cell.find(name) != std::string::npos) return true;
    return event.message && event.message->find(name) != std::string::npos;
}

std::vector<const kube::ResourceRow*> events_for_selection(const std::vector<kube::ResourceRow>& events,
                                                           const kube::ResourceRow& row) {
    std::vector<const kube::ResourceRow*> out;
    for (const auto& e : events)
        if (event_concerns(e, row.name)) out.push_back(&e);
    return out;
}

}  // namespace kelmo::app
