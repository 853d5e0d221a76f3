#include "app/views/inspector/inspector_events.h"

namespace kelmo::app {

namespace {

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

bool contains_whole_name(std::string_view text, std::string_view name) {
    if (name.empty()) return true;
    for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const auto end = at + name.size();
        const bool before = at == 0 || !name_char(text[at - 1]);
        const bool after = end == text.size() || !name_char(text[end]);
        if (before && after) return true;
    }
    return false;
}

bool event_concerns(const kube::ResourceRow& event, std::string_view name) {
    if (contains_whole_name(event.name, name)) return true;
    for (const auto& cell : event.cells)
        if (contains_whole_name(cell, name)) return true;
    return event.message && contains_whole_name(*event.message, name);
}

std::vector<const kube::ResourceRow*> events_for_selection(const std::vector<kube::ResourceRow>& events,
                                                           const kube::ResourceRow& row) {
    std::vector<const kube::ResourceRow*> out;
    for (const auto& e : events)
        if (event_concerns(e, row.name)) out.push_back(&e);
    return out;
}

}  // namespace kelmo::app
