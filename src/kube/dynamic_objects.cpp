#include "kube/dynamic_objects.h"
#include "kube/catalog/age_text.h"

namespace kelmo::kube {

std::vector<CrdInstanceRow> crd_instance_rows(std::vector<nlohmann::ordered_json> objects) {
    std::vector<CrdInstanceRow> rows;
    rows.reserve(objects.size());
    for (auto& o : objects) {
        CrdInstanceRow row;
        row.name = json_string(o, {"metadata", "name"}).value_or("unnamed");
        row.ns = json_string(o, {"metadata", "namespace"});
        row.age = age_text(read_timestamp(json_string(o, {"metadata", "creationTimestamp"}))).text;
        row.object = std::move(o);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<nlohmann::ordered_json> argo_objects_to_json(std::vector<nlohmann::ordered_json> objects) {
    std::vector<nlohmann::ordered_json> out;
    out.reserve(objects.size());
    for (auto& o : objects)
        if (o.is_object()) out.push_back(std::move(o));
    return out;
}

}  // namespace kelmo::kube
