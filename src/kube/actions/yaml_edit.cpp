#include "kube/actions/yaml_edit.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/yaml.h"
#include "kube/actions/action_request.h"
#include "kube/actions/api_kinds.h"
#include "kube/client_cache.h"
#include "kube/helm_ops/object_api.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// The fields of the standard object metadata, in its record's order; the
// dynamic object form keeps these alone.
constexpr std::array<std::string_view, 15> kMetadataFields{
    "name", "generateName", "namespace", "selfLink", "uid", "resourceVersion", "generation", "creationTimestamp",
    "deletionTimestamp", "deletionGracePeriodSeconds", "labels", "annotations", "ownerReferences", "finalizers",
    "managedFields"};

enum class FieldType { Text, Integer, Flag, TextMap, TextList, OwnerList, ManagedList };

FieldType metadata_field_type(std::string_view field) {
    if (field == "generation" || field == "deletionGracePeriodSeconds") return FieldType::Integer;
    if (field == "labels" || field == "annotations") return FieldType::TextMap;
    if (field == "finalizers") return FieldType::TextList;
    if (field == "ownerReferences") return FieldType::OwnerList;
    if (field == "managedFields") return FieldType::ManagedList;
    return FieldType::Text;
}

const char* type_word(FieldType type) {
    switch (type) {
        case FieldType::Text: return "a string";
        case FieldType::Integer: return "an integer";
        case FieldType::Flag: return "a boolean";
        case FieldType::TextMap: return "a map of strings";
        case FieldType::TextList: return "a list of strings";
        case FieldType::OwnerList:
        case FieldType::ManagedList: return "a list of objects";
    }
    return "a value";
}

bool has_type(const Json& value, FieldType type) {
    switch (type) {
        case FieldType::Text: return value.is_string();
        case FieldType::Integer: return value.is_number_integer();
        case FieldType::Flag: return value.is_boolean();
        case FieldType::TextMap:
            return value.is_object() && std::ranges::all_of(value, [](const Json& v) { return v.is_string(); });
        case FieldType::TextList:
            return value.is_array() && std::ranges::all_of(value, [](const Json& v) { return v.is_string(); });
        case FieldType::OwnerList:
        case FieldType::ManagedList:
            return value.is_array() && std::ranges::all_of(value, [](const Json& v) { return v.is_object(); });
    }
    return false;
}

// The typed fields inside one entry of a list of objects; `required` ones must be present.
struct EntryField {
    std::string_view name;
    FieldType type;
    bool required;
};
constexpr std::array<EntryField, 6> kOwnerFields{{{"apiVersion", FieldType::Text, true},
                                                  {"kind", FieldType::Text, true},
                                                  {"name", FieldType::Text, true},
                                                  {"uid", FieldType::Text, true},
                                                  {"controller", FieldType::Flag, false},
                                                  {"blockOwnerDeletion", FieldType::Flag, false}}};
constexpr std::array<EntryField, 6> kManagedFields{{{"apiVersion", FieldType::Text, false},
                                                    {"fieldsType", FieldType::Text, false},
                                                    {"manager", FieldType::Text, false},
                                                    {"operation", FieldType::Text, false},
                                                    {"subresource", FieldType::Text, false},
                                                    {"time", FieldType::Text, false}}};

template <std::size_t N>
std::optional<std::string> entry_error(const std::string& where, const Json& list, const std::array<EntryField, N>& fields) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (const auto& f : fields) {
            const std::string key(f.name);
            const auto at = fmt::format("{}[{}].{}", where, i, key);
            const bool present = list[i].contains(key) && !list[i][key].is_null();
            if (!present && f.required) return fmt::format("{}: missing field", at);
            if (present && !has_type(list[i][key], f.type)) return fmt::format("{}: expected {}", at, type_word(f.type));
        }
    }
    return std::nullopt;
}

// Why the metadata cannot be read into the typed metadata record, if it cannot.
std::optional<std::string> metadata_error(const Json& metadata) {
    if (!metadata.is_object()) return "metadata: expected an object";
    for (auto field : kMetadataFields) {
        const std::string key(field);
        auto it = metadata.find(key);
        if (it == metadata.end() || it->is_null()) continue;
        const auto type = metadata_field_type(field);
        const auto where = "metadata." + key;
        if (!has_type(*it, type)) return fmt::format("{}: expected {}", where, type_word(type));
        if (type == FieldType::OwnerList) {
            if (auto e = entry_error(where, *it, kOwnerFields)) return e;
        } else if (type == FieldType::ManagedList) {
            if (auto e = entry_error(where, *it, kManagedFields)) return e;
            for (std::size_t i = 0; i < it->size(); ++i)
                if (auto f = (*it)[i].find("fieldsV1"); f != (*it)[i].end() && !f->is_null() && !f->is_object())
                    return fmt::format("{}[{}].fieldsV1: expected an object", where, i);
        }
    }
    return std::nullopt;
}

// apiVersion and kind first, the known metadata, then the other fields as
// sent; fails with the reader's text when the metadata has the wrong shape.
Result<Json> dynamic_object_form(const Json& object) {
    if (!object.is_object()) return object;
    Json out = Json::object();
    for (const char* key : {"apiVersion", "kind"})
        if (object.contains(key)) out[key] = object[key];
    if (auto m = object.find("metadata"); m != object.end() && !m->is_null()) {
        if (auto error = metadata_error(*m)) return Error(*error);
        Json metadata = Json::object();
        for (auto field : kMetadataFields) {
            const std::string key(field);
            if (m->contains(key) && !(*m)[key].is_null()) metadata[key] = (*m)[key];
        }
        out["metadata"] = std::move(metadata);
    }
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() != "apiVersion" && it.key() != "kind" && it.key() != "metadata") out[it.key()] = *it;
    return out;
}

// Removes `key`, moving the object's last key into its place.
void swap_remove(Json& object, const std::string& key) {
    if (!object.contains(key)) return;
    const auto last = std::prev(object.end()).key();
    if (last == key) {
        object.erase(key);
        return;
    }
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == last) continue;
        if (it.key() == key)
            out[last] = std::move(object[last]);
        else
            out[it.key()] = std::move(it.value());
    }
    object = std::move(out);
}

ApplyError invalid(std::string message) { return ApplyError{ApplyErrorKind::Invalid, std::move(message)}; }

std::string group_version_path(std::string_view group, std::string_view version) {
    // Both come from the typed apiVersion: encoded, so they cannot add path parts or a query.
    return group.empty() ? fmt::format("/api/{}", path_segment(version))
                         : fmt::format("/apis/{}/{}", path_segment(group), path_segment(version));
}

// A DNS-style group name ("apps", "networking.k8s.io") and a version word
// ("v1beta1"); anything else would not name a group version at all.
bool valid_group(std::string_view group) {
    if (group.empty()) return true;
    std::size_t start = 0;
    while (start <= group.size()) {
        const auto dot = std::min(group.find('.', start), group.size());
        const auto label = group.substr(start, dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        if (!std::ranges::all_of(label, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }))
            return false;
        start = dot + 1;
    }
    return true;
}

bool valid_version(std::string_view version) {
    return !version.empty() &&
           std::ranges::all_of(version, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

bool kind_can_be_edited(ResourceKind kind) {
    return kind != ResourceKind::Events && api_resource_for_kind(kind).has_value();
}

std::string edit_yaml_text(const Json& object) {
    Json copy = object;
    if (copy.is_object()) {
        swap_remove(copy, "status");
        if (auto m = copy.find("metadata"); m != copy.end() && m->is_object()) swap_remove(*m, "managedFields");
    }
    try {
        return core::to_yaml(copy);
    } catch (const std::exception& e) {
        return fmt::format("# YAML serialization error: {}", e.what());
    }
}

ValidateResult validate_edit(const std::string& text, const std::optional<EditIdentity>& expected) {
    // Every document is read: a second one would pass unseen and never be sent.
    auto parsed = core::parse_yaml_documents(text);
    if (!parsed) return invalid("YAML: " + parsed.error().chain());
    // Empty documents (a leading or trailing "---") carry nothing to lose.
    std::erase_if(*parsed, [](const Json& doc) { return doc.is_null(); });
    if (parsed->size() > 1)
        return invalid(fmt::format("YAML must be a single document (this text holds {})", parsed->size()));
    Json value = parsed->empty() ? Json(nullptr) : std::move(parsed->front());
    if (!value.is_object()) return invalid("YAML must be a single object");
    auto text_at = [&](const char* pointer) -> std::optional<std::string> {
        const Json::json_pointer p(pointer);
        if (!value.contains(p) || !value[p].is_string()) return std::nullopt;
        return value[p].get<std::string>();
    };
    EditIdentity identity;
    auto api_version = text_at("/apiVersion");
    if (!api_version) return invalid("apiVersion is missing");
    auto kind = text_at("/kind");
    if (!kind) return invalid("kind is missing");
    auto name = text_at("/metadata/name");
    if (!name) return invalid("metadata.name is missing");
    identity = EditIdentity{*api_version, *kind, *name, text_at("/metadata/namespace")};
    if (expected) {
        if (identity.kind != expected->kind || identity.name != expected->name)
            return invalid(fmt::format("Kind and name can't change while editing (expected {} {})", expected->kind,
                                       expected->name));
        if (identity.ns && expected->ns && *identity.ns != *expected->ns)
            return invalid("Namespace can't change while editing");
    }
    return ValidatedEdit{std::move(value), std::move(identity)};
}

core::Task<Result<std::string>> fetch_edit_yaml(std::string context, std::optional<std::string> ns, std::string name,
                                                ResourceKind kind, bool demo, Json stored) {
    if (demo) co_return edit_yaml_text(stored);
    auto api = api_resource_for_kind(kind);
    if (!api) co_return Error(fmt::format("{} can't be edited", view_title(kind)));
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    if (kind_is_cluster_scoped(kind)) ns.reset();
    KubeRequest req;
    req.path = collection_path(*api, ns) + "/" + path_segment(name);
    auto reading = send_action(clients->client, std::move(req));
    ApiResponse r = co_await std::move(reading);
    if (!r.body) co_return std::move(r.body).error();
    auto form = dynamic_object_form(*r.body);
    if (!form) co_return std::move(form).error();
    Json object = std::move(*form);
    if (object.is_object()) {
        if (!object.contains("apiVersion")) object["apiVersion"] = api->api_version;
        if (!object.contains("kind")) object["kind"] = api->kind;
    }
    co_return edit_yaml_text(object);
}

core::Task<ApplyResult> replace_object(std::string context, std::string text, std::optional<EditIdentity> expected,
                                       bool demo) {
    auto validated = validate_edit(text, expected);
    if (auto* error = std::get_if<ApplyError>(&validated)) co_return *error;
    auto& edit = std::get<ValidatedEdit>(validated);
    if (demo) co_return ApplyOutcome::DemoValidated;
    const std::string& api_version = edit.identity.api_version;
    const auto slash = api_version.find('/');
    const std::string group = slash == std::string::npos ? "" : api_version.substr(0, slash);
    const std::string version = slash == std::string::npos ? api_version : api_version.substr(slash + 1);
    if (!valid_group(group) || !valid_version(version))
        co_return invalid(fmt::format("apiVersion \"{}\" is not a group/version such as apps/v1", api_version));
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return ApplyError{ApplyErrorKind::Other, clients.error().chain()};

    KubeRequest discover;
    discover.path = group_version_path(group, version);
    auto discovering = send_action(clients->client, std::move(discover));
    ApiResponse list = co_await std::move(discovering);
    if (!list.body) co_return ApplyError{ApplyErrorKind::Other, list.body.error().chain()};
    const auto listed = discovered_resource_of_kind(*list.body, edit.identity.kind);
    if (!listed)
        co_return ApplyError{ApplyErrorKind::Other,
                             fmt::format("the server doesn't have a resource type \"{}\" in {}", edit.identity.kind, api_version)};

    std::optional<std::string> ns;
    const std::string plural = listed->first;
    const bool namespaced = listed->second;
    if (namespaced) ns = edit.identity.ns ? *edit.identity.ns : expected && expected->ns ? *expected->ns : "default";
    std::optional<std::string> sent_version;
    if (auto rv = edit.object.find("metadata"); rv != edit.object.end() && rv->is_object()) {
        if (auto v = rv->find("resourceVersion"); v != rv->end() && v->is_string()) sent_version = v->get<std::string>();
    }
    auto form = dynamic_object_form(edit.object);
    if (!form) co_return invalid(form.error().chain());
    KubeRequest put;
    put.method = "PUT";
    put.path = group_version_path(group, version) + (ns ? "/namespaces/" + path_segment(*ns) : std::string()) + "/" +
               path_segment(plural) + "/" + path_segment(edit.identity.name) + "?fieldManager=kelmo-ide";
    put.body = form->dump();
    auto replacing = send_write(clients->client, std::move(context), std::move(put));
    ApiResponse answer = co_await std::move(replacing);
    if (!answer.body) {
        const auto kind = answer.status == 409                          ? ApplyErrorKind::Conflict
                          : answer.status == 400 || answer.status == 422 ? ApplyErrorKind::Invalid
                                                                         : ApplyErrorKind::Other;
        co_return ApplyError{kind, answer.body.error().chain()};
    }
    std::optional<std::string> returned_version;
    if (auto m = answer.body->find("metadata"); m != answer.body->end() && m->is_object()) {
        if (auto v = m->find("resourceVersion"); v != m->end() && v->is_string()) returned_version = v->get<std::string>();
    }
    if (sent_version && returned_version && *sent_version == *returned_version) co_return ApplyOutcome::Unchanged;
    co_return ApplyOutcome::Applied;
}

}  // namespace kelmo::kube
