/*
 * Turns manifest YAML into a flat list of objects and works out how one of them differs from its
 * live counterpart. split_manifest parses the text and feeds each document to
 * collect_manifest_object, which calls itself for lists. The stamping, policy and patch functions
 * then work on single JSON objects and share no state.
 */
#include "kube/helm_ops/manifest_objects.h"

#include "core/ascii.h"
#include "core/whitespace.h"
#include "core/yaml.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// The pointer leads into the given object and holds only while that object is unchanged. A key
// whose value is JSON null still gives a pointer, not nullptr.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing value, one of another type and an empty string all come back as "", so callers need a
// single test.
std::string nonempty_text(const Json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A bare "labels:" in YAML parses as null and is replaced by an object here; an existing object
// keeps its entries.
void ensure_object_member(Json& metadata, const char* key) {
    auto it = metadata.find(key);
    if (it == metadata.end() || !it->is_object()) metadata[key] = Json::object();
}

}  // namespace

Status collect_manifest_object(const Json& value, std::vector<ManifestObject>& out) {
    if (!value.is_object()) return {};
    const std::string kind = nonempty_text(member(value, "kind"));
    if (kind.empty()) return {};
    // Both the suffix and an items array are needed. A kind such as AllowList without items falls
    // through and is treated as an ordinary object.
    if (kind.size() >= 4 && kind.ends_with("List"))
        if (const Json* items = member(value, "items"); items && items->is_array()) {
            for (const auto& item : *items)
                if (auto added = collect_manifest_object(item, out); !added) return added;
            return {};
        }
    const std::string api_version = nonempty_text(member(value, "apiVersion"));
    const Json* metadata = member(value, "metadata");
    const std::string name = metadata ? nonempty_text(member(*metadata, "name")) : std::string();
    // Unlike a missing kind, this fails the whole manifest; entries collected earlier stay in out.
    if (api_version.empty() || name.empty())
        return Error("manifest object " + kind + " is missing apiVersion or metadata.name");
    ManifestObject m{api_version, kind, name, std::nullopt, value};
    if (const Json* ns = metadata ? member(*metadata, "namespace") : nullptr; ns && ns->is_string())
        m.ns = ns->get<std::string>();
    out.push_back(std::move(m));
    return {};
}

Result<std::vector<ManifestObject>> split_manifest(std::string_view text) {
    std::vector<ManifestObject> out;
    if (text.empty()) return out;
    auto documents = core::parse_yaml_documents(text);
    if (!documents) return Error("manifest is not valid YAML").with_cause(documents.error().chain());
    for (const auto& doc : *documents) {
        // A document holding nothing but comments between two "---" lines parses as null.
        if (doc.is_null()) continue;
        if (auto added = collect_manifest_object(doc, out); !added) return std::move(added).error();
    }
    return out;
}

bool kept_by_policy(const Json& object) {
    const Json* at = &object;
    // The last entry is one key with a slash in its name, not two levels.
    for (const char* key : {"metadata", "annotations", "helm.sh/resource-policy"}) {
        if (!at->is_object()) return false;
        auto it = at->find(key);
        if (it == at->end()) return false;
        at = &*it;
    }
    return at->is_string() && core::ascii_lower(core::trim_whitespace(at->get_ref<const std::string&>())) == "keep";
}

void stamp_release_ownership(Json& object, std::string_view release, std::string_view ns) {
    if (!object.is_object()) return;
    auto metadata = object.find("metadata");
    if (metadata == object.end() || !metadata->is_object()) return;
    ensure_object_member(*metadata, "labels");
    (*metadata)["labels"]["app.kubernetes.io/managed-by"] = "Helm";
    ensure_object_member(*metadata, "annotations");
    (*metadata)["annotations"]["meta.helm.sh/release-name"] = std::string(release);
    (*metadata)["annotations"]["meta.helm.sh/release-namespace"] = std::string(ns);
}

// For old {a:1,b:2}, desired {a:1,c:3} and live {a:5,b:2,d:4} the patch is {a:1,c:3,b:null}; d is
// left out, so the merge leaves it as it is.
Json three_way_merge_patch(const Json* old, const Json& desired, const Json* live) {
    if (!desired.is_object()) return desired;
    if (old && !old->is_object()) old = nullptr;
    if (live && !live->is_object()) live = nullptr;
    Json patch = Json::object();
    for (auto it = desired.begin(); it != desired.end(); ++it) {
        const Json* l = live ? member(*live, it.key().c_str()) : nullptr;
        if (!l) {
            patch[it.key()] = it.value();
        } else if (it.value().is_object() && l->is_object()) {
            const Json* o = old ? member(*old, it.key().c_str()) : nullptr;
            Json sub = three_way_merge_patch(o && o->is_object() ? o : nullptr, it.value(), l);
            // An empty sub-patch is dropped, so that objects without differences give an empty
            // patch at the top and the caller can skip the request.
            if (!sub.empty()) patch[it.key()] = std::move(sub);
        } else if (it.value() != *l) {
            // A merge patch cannot edit inside an array, so one differing element sends the whole
            // array.
            patch[it.key()] = it.value();
        }
    }
    // Null deletes a key in a merge patch. Keys already gone from live get none, which keeps the
    // patch empty when nothing is left to remove.
    if (old && live)
        for (auto it = old->begin(); it != old->end(); ++it)
            if (!desired.contains(it.key()) && live->contains(it.key())) patch[it.key()] = nullptr;
    return patch;
}

}  // namespace kelmo::kube
