#include "kube/agent_ops/agent_events.h"

#include <algorithm>

#include "kube/agent_ops/api_discovery.h"
#include "kube/agent_ops/api_failure.h"
#include "kube/agent_ops/object_cleaning.h"
#include "kube/agent_ops/text_table.h"
#include "kube/agent_ops/type_paths.h"
#include "kube/event_text_rows.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

std::string age_text(const std::optional<std::string>& timestamp) { return short_age_text(timestamp); }

std::optional<std::string> event_time_key(const Json& event) { return event_time_text(event); }

void sort_events(std::vector<Json>& events) {
    std::stable_sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
        return event_time_key(a) < event_time_key(b);  // no key sorts first
    });
    for (auto& e : events) strip_managed_fields(e);
}

core::Task<OpResult<std::vector<Json>>> list_agent_events(std::shared_ptr<KubeClient> client,
                                                         std::optional<std::string> ns,
                                                         std::optional<std::string> field_selector) {
    std::string path = ns ? "/api/v1/namespaces/" + percent_encode(*ns) + "/events" : "/api/v1/events";
    if (field_selector) path += "?fieldSelector=" + percent_encode(*field_selector);
    auto call_4 = fetch_api_json(std::move(client), std::move(path), "events", false);
    auto reply = co_await std::move(call_4);
    if (!reply) co_return std::move(reply).error();
    std::vector<Json> events;
    if (reply->is_object())
        if (auto items = reply->find("items"); items != reply->end() && items->is_array())
            events.assign(items->begin(), items->end());
    sort_events(events);
    co_return events;
}

std::string render_events_table(const std::vector<Json>& events, bool all_namespaces) {
    std::vector<std::string> titles;
    if (all_namespaces) titles.push_back("NAMESPACE");
    for (const char* t : {"LAST SEEN", "TYPE", "REASON", "OBJECT", "MESSAGE"}) titles.push_back(t);
    std::vector<TextRow> rows;
    for (const auto& e : events) event_row_fields(Json::array({e}), all_namespaces, rows);
    return render_text_table(titles, rows);
}

core::Task<OpResult<OpReply>> agent_events(std::shared_ptr<KubeClient> client, std::string context, std::string ns,
                                           bool all_namespaces, std::optional<std::string> for_object) {
    std::optional<std::string> selector;
    if (for_object) {
        const auto slash = for_object->find('/');
        if (slash == std::string::npos) {
            selector = "involvedObject.name=" + *for_object;
        } else {
            auto call_5 = resolve_resource_type(client, context, for_object->substr(0, slash));
            auto type = co_await std::move(call_5);
            if (!type) co_return std::move(type).error();
            selector = "involvedObject.kind=" + type->kind + ",involvedObject.name=" + for_object->substr(slash + 1);
        }
    }
    auto call_6 = list_agent_events(client, all_namespaces ? std::nullopt : std::optional<std::string>(ns),
                                             selector);
    auto events = co_await std::move(call_6);
    if (!events) co_return std::move(events).error();
    std::string text = !events->empty() ? render_events_table(*events, all_namespaces)
                       : all_namespaces ? std::string("No events found.\n")
                                        : "No events in namespace " + ns + ".\n";
    Json data = Json::object();
    data["apiVersion"] = "v1";
    data["kind"] = "List";
    data["items"] = Json(std::move(*events));
    co_return OpReply{std::move(text), std::move(data)};
}

}  // namespace kelmo::kube
