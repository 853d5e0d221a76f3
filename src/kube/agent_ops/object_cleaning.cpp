/*
 * Edits listed objects in place before they are shown. Cleaning strips the server's bookkeeping,
 * fills in the type fields and then redacts, deciding by the discovered type and not by what the
 * object says of itself. Members that are missing or of an unexpected shape are passed over
 * without an error.
 */
#include "kube/agent_ops/object_cleaning.h"

#include <string>

#include "core/base64.h"
#include "kube/agent_ops/type_paths.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

std::string placeholder(std::size_t n) { return "<redacted: " + std::to_string(n) + " bytes>"; }

// "YWJj" counts as 3 bytes, the size of "abc"; text that doesn't decode counts by its own length.
std::size_t decoded_size(const std::string& text) {
    auto decoded = core::base64_decode(text);
    return decoded ? decoded->size() : text.size();
}

// Keeps the member names and replaces each value, whatever its type; a value that isn't a string
// is shown as 0 bytes.
void redact_members(Json& object, const char* key, bool base64) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_object() || it->empty()) return;
    for (auto& [name, value] : it->items()) {
        (void)name;
        std::size_t n = 0;
        if (value.is_string()) n = base64 ? decoded_size(value.get<std::string>()) : value.get<std::string>().size();
        value = placeholder(n);
    }
}

}  // namespace

// Removing b from {a, b, c, d} gives {a, d, c}. A missing key or a value that isn't an object
// changes nothing.
void erase_member_keeping_order(Json& object, const std::string& key) {
    if (!object.is_object()) return;
    auto it = object.find(key);
    if (it == object.end()) return;
    const bool last = std::next(it) == object.end();
    if (last) {
        object.erase(it);
        return;
    }
    // Move the last member into the removed one's place.
    Json rebuilt = Json::object();
    const auto last_it = std::prev(object.end());
    const std::string last_key = last_it.key();
    // Taken out before the loop, because the removed member's place comes up before the last
    // member does.
    Json last_value = std::move(last_it.value());
    for (auto m = object.begin(); m != object.end(); ++m) {
        if (m.key() == key) {
            rebuilt[last_key] = std::move(last_value);
        } else if (m.key() != last_key) {
            rebuilt[m.key()] = std::move(m.value());
        }
    }
    object = std::move(rebuilt);
}

// The values go first, so the early returns for missing metadata or annotations can't skip them.
void redact_secret(Json& object) {
    if (!object.is_object()) return;
    redact_members(object, "data", true);
    redact_members(object, "stringData", false);
    auto meta = object.find("metadata");
    if (meta == object.end() || !meta->is_object()) return;
    auto notes = meta->find("annotations");
    if (notes == meta->end() || !notes->is_object()) return;
    // kubectl stores the whole applied manifest in this annotation, Secret values included, so it
    // is replaced as a whole.
    auto applied = notes->find("kubectl.kubernetes.io/last-applied-configuration");
    if (applied != notes->end()) *applied = "<redacted>";
}

void strip_managed_fields(Json& object) {
    if (!object.is_object()) return;
    auto meta = object.find("metadata");
    if (meta == object.end() || !meta->is_object()) return;
    erase_member_keeping_order(*meta, "managedFields");
}

void clean_listed_object(Json& object, const ApiResourceInfo& type, bool show_secrets) {
    strip_managed_fields(object);
    if (object.is_object()) {
        // Items inside a Kubernetes list answer often lack both fields, which the list itself
        // carries.
        if (!object.contains("apiVersion")) object["apiVersion"] = api_version_of(type);
        if (!object.contains("kind")) object["kind"] = type.kind;
    }
    if (type.group.empty() && type.kind == "Secret" && !show_secrets) redact_secret(object);
}

}  // namespace kelmo::kube
