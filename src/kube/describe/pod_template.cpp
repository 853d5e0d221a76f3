#include "kube/describe/pod_template.h"

#include "kube/describe/container_block.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

struct VolumeType {
    const char* member;
    const char* text;
    const char* extra_label;  // null: no extra field
    const char* extra_member;
};

constexpr VolumeType kVolumeTypes[] = {
    {"secret", "Secret (a volume populated by a Secret)", "SecretName", "secretName"},
    {"emptyDir", "EmptyDir (a temporary directory that shares a pod's lifetime)", "Medium", "medium"},
    {"hostPath", "HostPath (bare host directory volume)", "Path", "path"},
    {"configMap", "ConfigMap (a volume populated by a ConfigMap)", "Name", "name"},
    {"projected", "Projected (a volume that contains injected data from multiple sources)", nullptr, nullptr},
    {"persistentVolumeClaim", "PersistentVolumeClaim (a reference to a PersistentVolumeClaim in the same namespace)",
     "ClaimName", "claimName"},
};

void describe_volume(DescribeLines& lines, const Json& volume) {
    const Json* name = volume.is_object() ? json_pointer_at(volume, "/name") : nullptr;
    push_heading(lines, 1, name && name->is_string() ? name->get<std::string>() : std::string());
    if (!volume.is_object()) return;
    for (const auto& [key, value] : volume.items()) {
        if (key == "name") continue;
        for (const auto& t : kVolumeTypes) {
            if (key != t.member) continue;
            push_field(lines, 2, "Type", t.text);
            if (t.extra_label) {
                const Json* extra = value.is_object() ? json_pointer_at(value, std::string("/") + t.extra_member) : nullptr;
                push_field(lines, 2, t.extra_label, extra && extra->is_string() ? extra->get<std::string>() : std::string());
            }
            return;
        }
        push_field(lines, 2, "Type", prettify_key(key));
        return;
    }
}

const Json* template_of(const Json& object) {
    if (const Json* t = json_pointer_at(object, "/spec/template")) return t;
    return json_pointer_at(object, "/spec/jobTemplate/spec/template");
}

}  // namespace

void describe_volumes(DescribeLines& lines, const Json& holder) {
    const Json* volumes = json_pointer_at(holder, "/spec/volumes");
    if (!volumes || !volumes->is_array() || volumes->empty()) {
        push_field(lines, 0, "Volumes", "<none>");
        return;
    }
    push_heading(lines, 0, "Volumes");
    for (const auto& v : *volumes) describe_volume(lines, v);
}

void describe_pod_template(DescribeLines& lines, const Json& object, const std::vector<ContainerInfo>& row_containers) {
    const Json* tmpl = template_of(object);
    if (!tmpl) {
        if (row_containers.empty()) return;
        push_heading(lines, 0, "Pod Template");
        push_heading(lines, 1, "Containers");
        for (const auto& c : row_containers) {
            push_heading(lines, 2, c.name);
            push_field(lines, 3, "Image", c.image);
        }
        return;
    }
    push_heading(lines, 0, "Pod Template");
    push_field(lines, 1, "Labels", map_text(json_pointer_at(*tmpl, "/metadata/labels")));
    if (auto account = json_pointer_at(*tmpl, "/spec/serviceAccountName"); account && account->is_string())
        push_field(lines, 1, "Service Account", account->get<std::string>());
    push_heading(lines, 1, "Containers");
    if (const Json* containers = json_pointer_at(*tmpl, "/spec/containers"); containers && containers->is_array()) {
        static const Json kNull;
        for (const auto& c : *containers) {
            DescribeLines block;
            describe_container(block, c, kNull, "/-", nullptr);
            append_nested(lines, std::move(block));
        }
    }
    DescribeLines volumes;
    describe_volumes(volumes, *tmpl);
    append_nested(lines, std::move(volumes));
}

}  // namespace kelmo::kube
