#pragma once
// Sections and element texts that several describe texts share: the
// conditions table, the controlling owner, label selectors and the one-line
// texts of tolerations, taints, addresses, autoscaler metrics, TLS entries
// and binding subjects.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kube/describe/describe_text.h"

namespace kelmo::kube {

// The object's "/status/conditions" as a table, else the row's; nothing without either.
void describe_conditions(DescribeLines& lines, const nlohmann::ordered_json& object,
                         const std::vector<ConditionInfo>& row_conditions);
// "ReplicaSet/web-5d4f" of the controlling (else first) owner reference.
std::optional<std::string> controller_text(const nlohmann::ordered_json& object);
// "app=web,tier in (a,b),!legacy"; "<none>" for a missing or empty selector.
std::string selector_text(const nlohmann::ordered_json* selector);
std::string toleration_text(const nlohmann::ordered_json& toleration);
std::string taint_text(const nlohmann::ordered_json& taint);
std::string address_text(const nlohmann::ordered_json& address);
std::string hpa_metric_text(const nlohmann::ordered_json& metric);
std::string tls_text(const nlohmann::ordered_json& tls);
std::vector<std::string> subject_row(const nlohmann::ordered_json& subject);
// The element texts of the array at the pointer joined by separator; fallback when there are none.
template <class F>
std::string joined_element_texts(const nlohmann::ordered_json& object, std::string_view pointer, std::string_view separator,
                                 std::string_view fallback, F text) {
    const auto* list = json_pointer_at(object, pointer);
    if (!list || !list->is_array() || list->empty()) return std::string(fallback);
    std::string out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (i) out += separator;
        out += text((*list)[i]);
    }
    return out;
}

}  // namespace kelmo::kube
