/*
 * Asks a Kubernetes API server which resources it serves and builds a sorted catalogue of those
 * that can be listed. The core versions under /api are read one after another, then the groups
 * under /apis are requested together. The answers collect in one vector of lists, which
 * entries_of_resource_list turns into entries at the end. Failing to read either index ends the
 * discovery, while a failed single list only adds an error text, so a broken group does not hide
 * the others.
 */
#include "kube/catalog/api_discovery.h"

#include <optional>

#include "core/sleep.h"
#include "kube/client_cache.h"
#include "kube/filter/text_fold.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Gives an empty string for a missing key, a value of another type or a non-object, so callers
// test for empty only.
std::string text_of(const Json& v, const char* key) {
    if (!v.is_object()) return {};
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> texts_of(const Json& v, const char* key) {
    std::vector<std::string> out;
    if (!v.is_object()) return out;
    auto it = v.find(key);
    if (it == v.end() || !it->is_array()) return out;
    for (const auto& s : *it)
        if (s.is_string()) out.push_back(s.get<std::string>());
    return out;
}

// A list that was read, kept with the group and version it was asked for; the core group has an
// empty name.
struct RememberedList {
    std::string group;
    std::string group_version;
    Json list;
};

// The group version a group is read at: its preferred one, else its first listed one.
std::optional<std::string> chosen_group_version(const Json& group) {
    if (!group.is_object()) return std::nullopt;
    // An empty or missing preferred version falls through to the first listed one. A group with
    // neither is skipped by the caller.
    if (auto pref = group.find("preferredVersion"); pref != group.end() && pref->is_object()) {
        auto gv = text_of(*pref, "groupVersion");
        if (!gv.empty()) return gv;
    }
    if (auto versions = group.find("versions"); versions != group.end() && versions->is_array() && !versions->empty()) {
        auto gv = text_of(versions->front(), "groupVersion");
        if (!gv.empty()) return gv;
    }
    return std::nullopt;
}

// Takes api and path by value, so a spawned request owns both and does not depend on the caller's
// variables.
core::Task<ApiResponse> read_document(std::shared_ptr<KubeApi> api, std::string path) {
    auto t = api->get_json(std::move(path), std::nullopt);
    co_return co_await std::move(t);
}

// Only for a response whose body is not ok, as it reads the error side.
std::string error_text(const ApiResponse& r) { return r.body.error().chain(); }

}  // namespace

std::vector<ApiResourceEntry> entries_of_resource_list(const Json& list, const std::string& group,
                                                       const std::string& group_version) {
    std::vector<ApiResourceEntry> out;
    const auto slash = group_version.rfind('/');
    // apps/v1 gives v1; the core group's v1 has no slash and is used whole.
    const std::string list_version = slash == std::string::npos ? group_version : group_version.substr(slash + 1);
    // A non-object yields end() here, and the next line tests is_object again before the iterator
    // is used.
    auto resources = list.is_object() ? list.find("resources") : list.end();
    if (!list.is_object() || resources == list.end() || !resources->is_array()) return out;
    for (const auto& r : *resources) {
        if (!r.is_object()) continue;
        const auto name = text_of(r, "name");
        if (name.find('/') != std::string::npos) continue;  // subresources such as pods/log
        auto verbs = texts_of(r, "verbs");
        // Without the list verb there would be no rows to fetch, so the resource is left out.
        if (std::find(verbs.begin(), verbs.end(), "list") == verbs.end()) continue;
        ApiResourceEntry e;
        e.group = group;
        auto version = r.find("version");
        // A version on the resource itself goes before that of the list.
        e.version = version != r.end() && version->is_string() ? version->get<std::string>() : list_version;
        e.kind = text_of(r, "kind");
        e.plural = name;
        e.singular = text_of(r, "singularName");
        // Some servers leave the singular name empty; the lower-case kind fills in, so Deployment
        // gives deployment.
        if (e.singular.empty()) e.singular = ascii_lower(e.kind);
        e.short_names = texts_of(r, "shortNames");
        e.verbs = std::move(verbs);
        auto ns = r.find("namespaced");
        e.namespaced = ns != r.end() && ns->is_boolean() && ns->get<bool>();
        out.push_back(std::move(e));
    }
    return out;
}

core::Task<Result<DiscoveryResult>> discover_api_resources(std::shared_ptr<KubeApi> api) {
    DiscoveryResult result;
    std::vector<RememberedList> lists;

    auto versions_task = read_document(api, "/api");
    auto versions = co_await std::move(versions_task);
    if (!versions.body.ok()) co_return Error("could not list core API versions").with_cause(error_text(versions));
    for (const auto& v : texts_of(*versions.body, "versions")) {
        auto t = read_document(api, "/api/" + v);
        auto list = co_await std::move(t);
        if (list.body.ok()) lists.push_back({"", v, std::move(*list.body)});
        else result.errors.push_back("core/" + v + ": " + error_text(list));
    }

    auto groups_task = read_document(api, "/apis");
    auto groups = co_await std::move(groups_task);
    if (!groups.body.ok()) co_return Error("could not list API groups").with_cause(error_text(groups));

    // Keeps the names next to the handle, so an answer or its error can be labelled when it
    // arrives.
    struct Pending {
        std::string group;
        std::string group_version;
        core::JoinHandle<ApiResponse> answer;
    };
    std::vector<Pending> pending;
    core::Executor& executor = co_await core::this_executor();
    // All requests are started before the first is awaited, so they can overlap and the wait is
    // not the sum of all of them.
    if (auto g = groups.body->find("groups"); g != groups.body->end() && g->is_array()) {
        for (const auto& group : *g) {
            auto gv = chosen_group_version(group);
            if (!gv) continue;
            // The path is built from gv before the next line moves it.
            auto handle = core::spawn(executor, read_document(api, "/apis/" + *gv));
            pending.push_back({text_of(group, "name"), std::move(*gv), std::move(handle)});
        }
    }
    // Awaited in the order they were started, so lists and errors keep the server's group order
    // whichever answer comes first.
    for (auto& p : pending) {
        auto answer = co_await std::move(p.answer);
        // An empty answer means the task was cancelled, which is different from a request that
        // came back with an error.
        if (!answer) {
            result.errors.push_back(p.group_version + ": request cancelled");
        } else if (!answer->body.ok()) {
            result.errors.push_back(p.group_version + ": " + error_text(*answer));
        } else {
            lists.push_back({p.group, p.group_version, std::move(*answer->body)});
        }
    }

    for (const auto& l : lists) {
        auto entries = entries_of_resource_list(l.list, l.group, l.group_version);
        result.resources.insert(result.resources.end(), std::make_move_iterator(entries.begin()),
                                std::make_move_iterator(entries.end()));
    }
    sort_catalogue_order(result.resources);
    co_return result;
}

core::Task<Result<DiscoveryResult>> discover_context_api_resources(std::string context, bool demo) {
    // Demo mode returns the built-in list and opens no connection.
    if (demo) co_return DiscoveryResult{builtin_api_resources(), {}};
    auto connect = client_for_context(std::move(context));
    auto clients = co_await std::move(connect);
    // A failed connection is passed on unchanged, before any discovery request is made.
    if (!clients.ok()) co_return std::move(clients).error();
    auto discovery = discover_api_resources(std::shared_ptr<KubeApi>(clients->client));
    co_return co_await std::move(discovery);
}

}  // namespace kelmo::kube
