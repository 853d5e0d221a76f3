#include "kube/event_text_rows.h"

#include <cstdint>

#include "core/ascii.h"
#include "core/rfc3339.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

std::string text_at(const Json& v, std::initializer_list<std::string_view> path) { return json_string(v, path).value_or(""); }

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

std::optional<std::string> event_time_text(const Json& event) {
    for (auto path : {std::initializer_list<std::string_view>{"lastTimestamp"}, {"eventTime"}, {"firstTimestamp"},
                      {"metadata", "creationTimestamp"}})
        if (auto text = json_string(event, path)) return text;
    return std::nullopt;
}

std::string short_age_text(const std::optional<std::string>& time, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    if (!time) return "<unknown>";
    auto at = core::parse_rfc3339(*time);
    if (!at.ok()) return "<unknown>";
    std::int64_t s = duration_cast<seconds>(time_point_cast<nanoseconds>(now) - *at).count();
    if (s < 0) s = 0;
    if (s <= 119) return std::to_string(s) + "s";
    if (s <= 7199) return std::to_string(s / 60) + "m";
    if (s <= 172799) return std::to_string(s / 3600) + "h";
    return std::to_string(s / 86400) + "d";
}

void event_row_fields(const Json& events, bool all_namespaces, std::vector<TextRow>& out,
                      std::chrono::system_clock::time_point now) {
    if (!events.is_array()) return;
    for (const auto& e : events) {
        TextRow row;
        if (all_namespaces) row.push_back(text_at(e, {"metadata", "namespace"}));
        row.push_back(short_age_text(event_time_text(e), now));
        row.push_back(text_at(e, {"type"}));
        row.push_back(text_at(e, {"reason"}));
        row.push_back(core::ascii_lower(text_at(e, {"involvedObject", "kind"})) + "/" + text_at(e, {"involvedObject", "name"}));
        row.push_back(one_line(text_at(e, {"message"})));
        out.push_back(std::move(row));
    }
}

void condition_table_rows(const std::vector<ConditionInfo>& conditions, std::vector<TextRow>& out) {
    for (const auto& c : conditions) out.push_back({c.type, c.status, c.reason});
}

}  // namespace kelmo::kube
