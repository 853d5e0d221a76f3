#include "app/workspace/yaml_edit_cluster.h"

#include <fmt/format.h>

#include "app/workspace/dialog_contents.h"
#include "core/yaml.h"
#include "kube/actions/write_guard.h"
#include "kube/client_cache.h"
#include "kube/kube_client.h"

namespace kelmo::app {

namespace {

std::string text_at(const nlohmann::ordered_json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The message of a Status answer, else the HTTP status.
std::string status_message(const kube::KubeResponse& r) {
    auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
    if (body.is_object()) {
        if (std::string m = text_at(body, "message"); !m.empty()) return m;
    }
    return fmt::format("the server answered HTTP {}", r.status);
}

}  // namespace

std::string edit_yaml_text(nlohmann::ordered_json object) {
    if (object.is_object()) {
        object.erase("kelmo.slim");
        if (auto meta = object.find("metadata"); meta != object.end() && meta->is_object()) meta->erase("managedFields");
    }
    return core::to_yaml(object);
}

std::variant<EditTarget, EditError> read_edit_target(std::string_view text, const std::optional<EditTarget>& expected) {
    auto invalid = [](std::string m) { return EditError{EditErrorKind::Invalid, std::move(m)}; };
    auto parsed = core::parse_yaml(text);
    if (!parsed) return invalid(parsed.error().chain());
    if (!parsed->is_object()) return invalid("The text is not one object");
    EditTarget t;
    t.api_version = text_at(*parsed, "apiVersion");
    t.kind = text_at(*parsed, "kind");
    auto meta = parsed->find("metadata");
    if (meta != parsed->end() && meta->is_object()) {
        t.name = text_at(*meta, "name");
        if (std::string ns = text_at(*meta, "namespace"); !ns.empty()) t.ns = ns;
    }
    if (t.api_version.empty() || t.kind.empty() || t.name.empty())
        return invalid("apiVersion, kind and metadata.name are required");
    if (expected && (t.kind != expected->kind || t.name != expected->name || t.ns != expected->ns))
        return invalid(fmt::format("Kind and name can't change while editing (expected {} {})", expected->kind,
                                   expected->name));
    t.object = std::move(*parsed);
    return t;
}

core::Task<Result<std::string>> fetch_edit_text(EditFetchRequest request) {
    // Rows are slimmed copies: only the demo cluster edits the row's own object.
    if (request.demo) co_return edit_yaml_text(std::move(request.row_object));
    const auto path = object_path(request.kind, request.ns, request.name);
    if (!path) co_return Error(fmt::format("{} can't be edited", kube::view_title(request.kind)));
    auto connecting = kube::client_for_context(request.context);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return clients.error();
    auto getting = clients->client->get_json(*path, std::nullopt);
    auto answer = co_await std::move(getting);
    if (!answer.body) co_return answer.body.error();
    co_return edit_yaml_text(std::move(*answer.body));
}

core::Task<EditApplyResult> apply_edit_text(EditApplyRequest request) {
    auto read = read_edit_target(request.text, request.expected);
    if (auto* e = std::get_if<EditError>(&read)) co_return *e;
    EditTarget target = std::move(std::get<EditTarget>(read));
    if (request.demo) co_return EditApplyOutcome::DemoOnly;
    const auto path = object_path(request.kind, target.ns, target.name);
    if (!path)
        co_return EditError{EditErrorKind::NotApplied, fmt::format("{} can't be edited", kube::view_title(request.kind))};
    auto connecting = kube::client_for_context(request.context);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return EditError{EditErrorKind::NotApplied, clients.error().chain()};
    std::string sent_version;
    if (auto meta = target.object.find("metadata"); meta != target.object.end() && meta->is_object())
        sent_version = text_at(*meta, "resourceVersion");
    // The same gate as every other change to a cluster, asked just before sending.
    if (auto allowed = kube::check_write(request.context); !allowed)
        co_return EditError{EditErrorKind::NotApplied, allowed.error().chain()};
    kube::KubeRequest put;
    put.method = "PUT";
    put.path = *path;
    put.body = target.object.dump();
    auto sending = clients->client->send(std::move(put));
    auto answer = co_await std::move(sending);
    if (!answer) co_return EditError{EditErrorKind::NotApplied, answer.error().chain()};
    const int status = answer->status;
    if (status == 409) co_return EditError{EditErrorKind::Conflict, status_message(*answer)};
    if (status == 400 || status == 422) co_return EditError{EditErrorKind::Invalid, status_message(*answer)};
    if (status < 200 || status >= 300) co_return EditError{EditErrorKind::NotApplied, status_message(*answer)};
    auto stored = nlohmann::ordered_json::parse(answer->body, nullptr, false);
    std::string new_version;
    if (stored.is_object())
        if (auto meta = stored.find("metadata"); meta != stored.end() && meta->is_object())
            new_version = text_at(*meta, "resourceVersion");
    if (!sent_version.empty() && new_version == sent_version) co_return EditApplyOutcome::Unchanged;
    co_return EditApplyOutcome::Applied;
}

}  // namespace kelmo::app
