#include "kube/describe/describe_kinds.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

std::string access_modes_text(const Json& o) {
    const Json* modes = json_pointer_at(o, "/spec/accessModes");
    std::string out;
    if (modes && modes->is_array())
        for (std::size_t i = 0; i < modes->size(); ++i) out += (i ? "," : "") + json_display_text((*modes)[i]);
    return out;
}

std::string cell(const ResourceRow& row, std::size_t index) { return index < row.cells.size() ? row.cells[index] : std::string(); }

const Json* object_member(const Json& o, const char* key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it != o.end() && it->is_object() ? &*it : nullptr;
}

void data_heading(DescribeLines& lines) {
    push_text(lines, 0, "");
    push_text(lines, 0, "Data");
    push_text(lines, 0, "====");
}

}  // namespace

void describe_volume_claim(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    push_field(lines, 0, "StorageClass", json_scalar_text(o, "/spec/storageClassName").value_or(cell(row, 2)));
    push_field(lines, 0, "Status", json_scalar_text(o, "/status/phase").value_or(row.status));
    push_field(lines, 0, "Volume", json_scalar_text(o, "/spec/volumeName").value_or(cell(row, 0)));
    push_field(lines, 0, "Capacity", json_display_at(o, "/status/capacity/storage").value_or(cell(row, 1)));
    push_field(lines, 0, "Access Modes", access_modes_text(o));
    push_field(lines, 0, "VolumeMode", json_scalar_text(o, "/spec/volumeMode").value_or("Filesystem"));
}

void describe_persistent_volume(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    push_field(lines, 0, "StorageClass", json_scalar_text(o, "/spec/storageClassName").value_or(""));
    push_field(lines, 0, "Status", json_scalar_text(o, "/status/phase").value_or(row.status));
    std::string claim;
    if (const Json* ref = json_pointer_at(o, "/spec/claimRef")) {
        const auto part = [&](const char* p) {
            const Json* m = ref->is_object() ? json_pointer_at(*ref, p) : nullptr;
            return m ? json_display_text(*m) : std::string();
        };
        claim = part("/namespace") + "/" + part("/name");
    }
    push_field(lines, 0, "Claim", std::move(claim));
    push_field(lines, 0, "Reclaim Policy", json_scalar_text(o, "/spec/persistentVolumeReclaimPolicy").value_or(""));
    push_field(lines, 0, "Access Modes", access_modes_text(o));
    push_field(lines, 0, "Capacity", json_display_at(o, "/spec/capacity/storage").value_or(""));
    if (const Json* spec = object_member(o, "spec"))
        for (const auto& [key, value] : spec->items()) {
            if (key != "awsElasticBlockStore" && key != "csi" && key != "hostPath" && key != "local" && key != "nfs") continue;
            push_heading(lines, 0, "Source");
            push_field(lines, 1, "Type", prettify_key(key));
            describe_json_value(lines, 1, value);
            break;
        }
}

void describe_config_map(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    data_heading(lines);
    TextPairs entries;
    if (const Json* data = object_member(o, "data"); data && !data->empty())
        for (const auto& [k, v] : data->items()) entries.emplace_back(k, json_display_text(v));
    else
        entries = row.data;
    for (const auto& [key, value] : entries) {
        push_text(lines, 0, key + ":");
        push_text(lines, 0, "----");
        for (auto& line : split_value_lines(value)) push_text(lines, 0, std::move(line));
        push_text(lines, 0, "");
    }
    if (const Json* binary = object_member(o, "binaryData")) {
        push_text(lines, 0, "BinaryData");
        push_text(lines, 0, "====");
        for (const auto& [k, v] : binary->items())
            push_text(lines, 0, k + ": " + std::to_string(json_display_text(v).size() * 3 / 4) + " bytes");
    }
}

void describe_secret(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    push_text(lines, 0, "");
    push_field(lines, 0, "Type", json_scalar_text(o, "/type").value_or(row.cells.empty() ? std::string("Opaque") : row.cells[0]));
    data_heading(lines);
    // Only sizes: a secret's values never reach the text.
    if (const Json* data = object_member(o, "data")) {
        for (const auto& [k, v] : data->items()) {
            std::string text = json_display_text(v);
            while (!text.empty() && text.back() == '=') text.pop_back();
            push_field(lines, 0, k, std::to_string(text.size() * 3 / 4) + " bytes");
        }
    } else {
        for (const auto& [k, v] : row.data) push_field(lines, 0, k, std::to_string(v.size()) + " bytes");
    }
}

}  // namespace kelmo::kube
