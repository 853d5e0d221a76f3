/*
 * Turns manifest text into server-side apply requests, sent one at a time in manifest order. The
 * whole text is parsed and checked before the first request, so a malformed object late in the
 * manifest stops the run while nothing has been applied. Each object is then matched to a
 * discovered type, read, patched and given a result word by comparing the two answers. The first
 * failure ends the run; objects applied before it stay applied.
 */
#include "kube/agent_ops/manifest_apply.h"

#include "core/yaml.h"
#include "kube/agent_ops/api_discovery.h"
#include "kube/agent_ops/api_failure.h"
#include "kube/agent_ops/type_paths.h"
#include "kube/field_readers.h"
#include "kube/kube_client.h"
#include "core/outside_json.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

bool string_member(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string();
}

// A missing version reads as an empty string, so two objects without one compare as equal.
std::string resource_version(const Json& o) { return metadata_str(o, "resourceVersion").value_or(""); }

}  // namespace

// Flattens the documents into one list of objects, keeping their order. Later code reads
// apiVersion, kind and metadata.name without checking, so those three must be proved here.
OpResult<std::vector<Json>> parse_manifest(std::string_view text) {
    auto docs = core::parse_yaml_documents(text);
    if (!docs) return plain_error(Error("the manifest isn't valid YAML or JSON").with_cause(docs.error().chain()));
    std::vector<Json> objects;
    for (auto& doc : *docs) {
        // An empty document, such as one left by a trailing "---", is skipped and not refused.
        if (doc.is_null()) continue;
        // A List is replaced by its items, one level deep. A List without an items array adds
        // nothing, so alone it ends in the no-objects error.
        if (doc.is_object() && doc.value("kind", Json()) == "List") {
            if (auto items = doc.find("items"); items != doc.end() && items->is_array())
                for (auto& item : *items) objects.push_back(std::move(item));
            continue;
        }
        objects.push_back(std::move(doc));
    }
    if (objects.empty()) return plain_error("the manifest has no objects");
    for (const auto& o : objects) {
        if (!o.is_object() || !string_member(o, "apiVersion") || !string_member(o, "kind"))
            return plain_error("every object needs apiVersion and kind");
        if (!metadata_str(o, "name"))
            return plain_error("every object needs metadata.name (generateName isn't supported by apply)");
    }
    return objects;
}

// Parse errors are swallowed here; agent_apply parses the same text again and reports them.
std::vector<std::string> manifest_object_labels(std::string_view text) {
    auto objects = parse_manifest(text);
    std::vector<std::string> labels;
    if (!objects) return labels;
    for (const auto& o : *objects) labels.push_back(object_ref_text(o));
    return labels;
}

core::Task<AgentApplyOutcome> agent_apply(std::shared_ptr<KubeClient> client, std::string context, std::string manifest,
                                     std::string ns, bool dry_run) {
    AgentApplyOutcome out;
    auto objects = parse_manifest(manifest);
    if (!objects) {
        out.reply = std::move(objects).error();
        co_return out;
    }
    auto call_21 = discover_api_resources(client, context, false);
    auto types = co_await std::move(call_21);
    if (!types) {
        out.reply = std::move(types).error();
        co_return out;
    }
    std::string text;
    Json results = Json::array();
    for (const auto& object : *objects) {
        const std::string api_version = object["apiVersion"].get<std::string>();
        const std::string kind = object["kind"].get<std::string>();
        // The result is a copy, so replacing the type list below doesn't leave it dangling.
        auto type = find_type_by_api_version(**types, api_version, kind);
        if (!type) {
            // An earlier object in this manifest may be a CustomResourceDefinition that adds the
            // kind, so an unknown type gets a second discovery. If that fails, the old list stays
            // and the object is refused below.
            auto call_22 = discover_api_resources(client, context, true);
            auto fresh = co_await std::move(call_22);
            if (fresh) {
                types = std::move(fresh);
                type = find_type_by_api_version(**types, api_version, kind);
            }
        }
        // Keeps the lines collected so far beside the error, so the caller can tell what had
        // already changed.
        const auto fail = [&](OpError e) {
            out.reply = std::move(e);
            out.applied_lines = text;
            return out;
        };
        if (!type) co_return fail(plain_error("the server doesn't serve " + kind + " in " + api_version));
        const std::string name = *metadata_str(object, "name");
        // The object's own namespace wins over the caller's; a cluster-scoped object gets none,
        // even if its metadata names one.
        const std::optional<std::string> object_ns =
            type->namespaced ? std::optional<std::string>(metadata_str(object, "namespace").value_or(ns)) : std::nullopt;
        const std::string path = object_path(*type, object_ns, name);

        auto call_23 = send_api_request(client, "GET", path, {}, "application/json", kJsonAccept);
        auto current = co_await std::move(call_23);
        std::optional<Json> before;
        if (auto* failure = std::get_if<ApiFailure>(&current)) {
            // NotFound only means that the patch will create the object; another failure stops
            // before anything is written.
            if (failure->reason != "NotFound") co_return fail(map_api_error(*failure, name));
        } else {
            before = core::parse_outside_json(std::get<std::string>(current)).value;
        }
        // With force, the apply takes over fields that another manager owns instead of failing
        // with a conflict.
        std::string query = "?fieldManager=kelmo&force=true";
        if (dry_run) query += "&dryRun=All";
        auto call_24 = send_api_request(client, "PATCH", path + query, object.dump(),
                                                 "application/apply-patch+yaml", kJsonAccept);
        auto applied = co_await std::move(call_24);
        if (auto* failure = std::get_if<ApiFailure>(&applied)) co_return fail(map_api_error(*failure, kind + "/" + name));
        const Json after = core::parse_outside_json(std::get<std::string>(applied)).value;
        // The missing case must come first, since the next test dereferences the earlier object.
        // Version "41" before and after gives "unchanged"; "41" then "42" gives "configured".
        const char* word = !before ? "created" : resource_version(*before) == resource_version(after) ? "unchanged"
                                                                                                      : "configured";
        text += type_display_name(*type) + "/" + name + " " + word + (dry_run ? " (server dry run)" : "") + "\n";
        Json record = Json::object();
        record["kind"] = kind;
        record["apiVersion"] = api_version;
        record["name"] = name;
        record["namespace"] = object_ns ? Json(*object_ns) : Json(nullptr);
        record["action"] = word;
        record["dryRun"] = dry_run;
        results.push_back(std::move(record));
    }
    out.reply = OpReply{std::move(text), std::move(results)};
    co_return out;
}

}  // namespace kelmo::kube
