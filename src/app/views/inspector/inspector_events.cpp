#include "app/views/inspector/inspector_events.h"

#include "kube/describe/describe_events.h"

namespace kelmo::app {

// Not a substring of the name in any text of the event: that let a Service's
// tab list the events of its Deployment and pods beside a Describe with one.
std::vector<const kube::ResourceRow*> events_for_selection(const std::vector<kube::ResourceRow>& events,
                                                           const kube::ResourceRow& row) {
    return kube::events_about(row, events);
}

}  // namespace kelmo::app
