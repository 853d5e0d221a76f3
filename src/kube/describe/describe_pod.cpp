/*
 * Writes the describe text of a pod, from its general fields through its containers to conditions,
 * volumes and tolerations. Containers have two paths: entries of the object's spec go to
 * describe_container along with the matching row record, while an incomplete spec makes the row's
 * records the only source, in a shorter form. Other fields read the JSON first and then use the
 * row, a fixed text, or no line at all.
 */
#include "kube/describe/container_block.h"
#include "kube/describe/describe_kinds.h"
#include "kube/describe/describe_lists.h"
#include "kube/describe/pod_template.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

const char* const kDash = "\u2014";

// Writes a container from the row's record alone, for pods whose object does not list its
// containers in full.
void compact_container(DescribeLines& lines, const ContainerInfo& c) {
    push_text(lines, 1, c.name + ":");
    push_field(lines, 2, "Image", c.image);
    if (!c.ports.empty()) {
        std::string ports;
        for (std::size_t i = 0; i < c.ports.size(); ++i) ports += (i ? ", " : "") + c.ports[i];
        push_field(lines, 2, "Ports", std::move(ports));
    }
    push_field(lines, 2, "State", c.state);
    // The detail is shown only when it adds something; one equal to the state would just repeat
    // the line above.
    if (!c.state_detail.empty() && c.state_detail != c.state) push_field(lines, 3, "Reason", c.state_detail);
    push_field(lines, 2, "Ready", c.ready ? "True" : "False");
    push_field(lines, 2, "Restart Count", std::to_string(c.restarts));
    // Writes nothing when both amounts are empty. If only one is set, the other shows a dash: cpu
    // "500m" without memory gives "500m" and a dash.
    const auto pair = [&](const char* heading, const std::string& cpu, const std::string& memory) {
        if (cpu.empty() && memory.empty()) return;
        push_heading(lines, 2, heading);
        push_field(lines, 3, "cpu", cpu.empty() ? kDash : cpu);
        push_field(lines, 3, "memory", memory.empty() ? kDash : memory);
    };
    pair("Limits", c.cpu_limit, c.memory_limit);
    pair("Requests", c.cpu_request, c.memory_request);
}

}  // namespace

void describe_pod(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    push_field(lines, 0, "Name", row.name);
    if (row.ns) push_field(lines, 0, "Namespace", *row.ns);
    if (auto priority = json_display_at(o, "/spec/priority")) push_field(lines, 0, "Priority", *priority);
    push_field(lines, 0, "Service Account", json_scalar_text(o, "/spec/serviceAccountName").value_or("default"));
    std::string node = json_scalar_text(o, "/spec/nodeName").value_or("<none>");
    // The host IP is appended to the node name after a slash, as "worker-1/" followed by the IP.
    if (auto host = json_scalar_text(o, "/status/hostIP")) node += "/" + *host;
    push_field(lines, 0, "Node", std::move(node));
    if (auto start = json_scalar_text(o, "/status/startTime")) push_field(lines, 0, "Start Time", *start);
    push_field(lines, 0, "Labels", map_text(json_pointer_at(o, "/metadata/labels"), row.labels));
    push_field(lines, 0, "Annotations", map_text(json_pointer_at(o, "/metadata/annotations"), row.annotations));
    push_field(lines, 0, "Status", json_scalar_text(o, "/status/phase").value_or(row.status));
    if (auto reason = json_scalar_text(o, "/status/reason")) push_field(lines, 0, "Reason", *reason);
    push_field(lines, 0, "IP", json_scalar_text(o, "/status/podIP").value_or("<none>"));
    // The owner reference in the object wins over the row's owner; without either the line is left
    // out.
    if (auto owner = controller_text(o) ? controller_text(o) : row.owner) push_field(lines, 0, "Controlled By", *owner);

    if (const Json* init = json_pointer_at(o, "/spec/initContainers"); init && init->is_array() && !init->empty()) {
        push_heading(lines, 0, "Init Containers");
        // Init containers have their own status list. They get no row record, as row.containers is
        // matched only against the main containers below.
        for (const auto& c : *init) describe_container(lines, c, o, "/status/initContainerStatuses", nullptr);
    }
    push_heading(lines, 0, "Containers");
    const Json* spec = json_pointer_at(o, "/spec/containers");
    // The spec is used only if it lists at least as many containers as the row knows. With two in
    // the spec and three in the row, the row's records are written instead, so that no container
    // goes missing.
    if (spec && spec->is_array() && !spec->empty() && spec->size() >= row.containers.size()) {
        for (const auto& c : *spec) {
            // Matched by name, not by position, so the two lists may differ in order. The first
            // record with the name is taken, and the pointer stays null when there is none.
            const ContainerInfo* record = nullptr;
            if (const Json* name = c.is_object() ? json_pointer_at(c, "/name") : nullptr; name && name->is_string())
                for (const auto& rc : row.containers)
                    if (rc.name == name->get_ref<const std::string&>()) {
                        record = &rc;
                        break;
                    }
            describe_container(lines, c, o, "/status/containerStatuses", record);
        }
    } else {
        for (const auto& rc : row.containers) compact_container(lines, rc);
    }
    describe_conditions(lines, o, row.conditions);
    describe_volumes(lines, o);
    if (auto qos = json_scalar_text(o, "/status/qosClass")) push_field(lines, 0, "QoS Class", *qos);
    push_field(lines, 0, "Node-Selectors", map_text(json_pointer_at(o, "/spec/nodeSelector")));
    push_field(lines, 0, "Tolerations", joined_element_texts(o, "/spec/tolerations", "\n", "<none>", toleration_text));
}

}  // namespace kelmo::kube
