#include "kube/actions/yaml_edit.h"

#include <array>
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

// apiVersion and kind first, the known metadata, then the other fields as sent.
Json dynamic_object_form(const Json& object) {
    if (!object.is_object()) return object;
    Json out = Json::object();
    for (const char* key : {"apiVersion", "kind"})
        if (object.contains(key)) out[key] = object[key];
    if (auto m = object.find("metadata"); m != object.end() && m->is_object()) {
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

ApplyError invalid(std::string message) { return ApplyError{ApplyErrorKind::Invalid, std::move(message)}; }

std::string group_version_path(std::string_view group, std::string_view version) {
    return group.empty() ? fmt::format("/api/{}", version) : fmt::format("/apis/{}/{}", group, version);
}

}  // namespace

std::string edit_yaml_text(const Json& object) {
    Json copy = object;
    // Erased in place, so the keys the user sees keep the server's order.
    if (copy.is_object()) {
        copy.erase("status");
        if (auto m = copy.find("metadata"); m != copy.end() && m->is_object()) m->erase("managedFields");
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
    Json object = dynamic_object_form(*r.body);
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
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return ApplyError{ApplyErrorKind::Other, clients.error().chain()};

    const std::string& api_version = edit.identity.api_version;
    const auto slash = api_version.find('/');
    const std::string group = slash == std::string::npos ? "" : api_version.substr(0, slash);
    const std::string version = slash == std::string::npos ? api_version : api_version.substr(slash + 1);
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
    KubeRequest put;
    put.method = "PUT";
    put.path = group_version_path(group, version) + (ns ? "/namespaces/" + path_segment(*ns) : std::string()) + "/" +
               plural + "/" + path_segment(edit.identity.name) + "?fieldManager=kelmo-ide";
    put.body = dynamic_object_form(edit.object).dump();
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
