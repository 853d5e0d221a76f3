#include "app/views/inspector/describe_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/views/inspector/inspector_events.h"
#include "kube/describe_lines.h"
#include "kube/event_text_rows.h"

namespace kelmo::app {

namespace {

using json = nlohmann::ordered_json;

void field(std::string& out, std::string_view label, std::string_view value) {
    out += fmt::format("{:<16}{}\n", std::string(label) + ":", value.empty() ? "<none>" : value);
}

void pairs(std::string& out, std::string_view label, const kube::TextPairs& list) {
    if (list.empty()) {
        field(out, label, "<none>");
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i)
        out += fmt::format("{:<16}{}={}\n", i == 0 ? std::string(label) + ":" : std::string(), list[i].first,
                           list[i].second);
}

// Rows of cells as aligned columns, two spaces apart, each line indented.
void table(std::string& out, const std::vector<std::vector<std::string>>& rows, std::string_view indent) {
    std::vector<std::size_t> widths;
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], r[c].size());
        }
    for (const auto& r : rows) {
        std::string line(indent);
        for (std::size_t c = 0; c < r.size(); ++c)
            line += c + 1 == r.size() ? r[c] : fmt::format("{:<{}}  ", r[c], widths[c]);
        out += line + "\n";
    }
}

const json* pod_spec(const kube::ResourceRow& row) {
    const json& o = row.object;
    const char* pointer = row.kind == kube::ResourceKind::Pods       ? "/spec"
                          : row.kind == kube::ResourceKind::CronJobs ? "/spec/jobTemplate/spec/template/spec"
                                                                     : "/spec/template/spec";
    const json::json_pointer p(pointer);
    return o.is_object() && o.contains(p) && o.at(p).is_object() ? &o.at(p) : nullptr;
}

void containers(std::string& out, const kube::ResourceRow& row) {
    const json* spec = pod_spec(row);
    if (!spec || !spec->contains("containers") || !(*spec)["containers"].is_array()) return;
    out += "Containers:\n";
    for (const auto& c : (*spec)["containers"]) {
        if (!c.is_object()) continue;
        out += fmt::format("  {}:\n", c.value("name", std::string("<unnamed>")));
        if (c.contains("image") && c["image"].is_string()) out += fmt::format("    Image:        {}\n", c["image"].get<std::string>());
        if (c.contains("env") && c["env"].is_array()) {
            out += "    Environment:\n";
            for (const auto& e : c["env"]) out += "      " + kube::env_var_source_text(e) + "\n";
        }
        if (c.contains("volumeMounts") && c["volumeMounts"].is_array()) {
            out += "    Mounts:\n";
            for (const auto& m : c["volumeMounts"]) out += "      " + kube::volume_mount_text(m) + "\n";
        }
    }
}

}  // namespace

// Built from the row's own parts; a fuller describe text per kind replaces
// this body without changing its callers.
std::string describe_object(const kube::ResourceRow& row, const kube::ClusterSnapshot& snapshot) {
    std::string out;
    field(out, "Name", row.name);
    if (row.ns) field(out, "Namespace", *row.ns);
    pairs(out, "Labels", row.labels);
    pairs(out, "Annotations", row.annotations);
    if (!row.status.empty()) field(out, "Status", row.status);
    if (row.owner) field(out, "Controlled By", *row.owner);
    if (row.message) field(out, "Message", *row.message);
    containers(out, row);
    if (!row.conditions.empty()) {
        out += "Conditions:\n";
        std::vector<kube::TextRow> rows{{"Type", "Status", "Reason"}};
        kube::condition_table_rows(row.conditions, rows);
        table(out, rows, "  ");
    }
    const auto events = events_for_selection(snapshot.rows(kube::ResourceKind::Events), row);
    if (events.empty()) {
        out += "Events:         <none>\n";
    } else {
        out += "Events:\n";
        std::vector<kube::TextRow> rows{{"Type", "Age", "Message"}};
        for (const auto* e : events) rows.push_back({e->status, e->age, e->message.value_or(e->name)});
        table(out, rows, "  ");
    }
    return out;
}

}  // namespace kelmo::app
