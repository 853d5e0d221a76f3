#include "kube/agent_ops/agent_get.h"

#include "kube/agent_ops/api_failure.h"
#include "kube/agent_ops/get_output.h"
#include "kube/list_answer_scanner.h"
#include "kube/agent_ops/object_cleaning.h"
#include "kube/agent_ops/type_paths.h"
#include "core/json_writer.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;
using OutputFormat = AgentOutput;

namespace {

// A listing's answer, taken as it arrives: the rows' cell texts go to the
// table, the items' cleaned objects to the data, written as compact JSON on
// the go; neither the answer's text nor a tree of it is held.
class StreamedListing {
public:
    using Member = ListAnswerScanner::Member;

    StreamedListing(const ApiResourceInfo& type, const std::optional<std::string>& ns, bool show_secrets)
        : type_(type), show_secrets_(show_secrets), rows_(!ns && type.namespaced),
          scanner_({[this](Member m) { begin(m); }, [this](Member m, Json& entry) { take(m, entry); }}) {}
    StreamedListing(const StreamedListing&) = delete;
    StreamedListing& operator=(const StreamedListing&) = delete;

    bool feed(std::string_view piece) { return scanner_.feed(piece); }
    bool broken() const { return scanner_.broken(); }
    // Why the answer was refused (no limits are set here, so it is its text).
    std::string refusal() const {
        return answer_refusal_text(scanner_.fault() == ListAnswerScanner::Fault::TooDeep ? core::JsonRefusal::TooDeep
                                                                                         : core::JsonRefusal::Malformed);
    }

    // The answer without its rows and items, once it has all come.
    OpResult<Json> finish() {
        auto rest = scanner_.finish();
        if (!rest) return plain_error(refusal());
        return std::move(*rest);
    }
    std::string data_json() const { return R"({"apiVersion":"v1","kind":"List","items":[)" + items_ + "]}"; }
    // The table form's text, or the no-objects message when there are no rows.
    std::string text(const Json& rest, const std::optional<std::string>& ns, bool wide) const {
        return rows_.reply(rest, type_, ns, wide);
    }

private:
    // A repeated member replaces the first, as in a tree.
    void begin(Member m) {
        if (m == Member::Rows) rows_.clear();
        else items_.clear();
    }

    void take(Member m, Json& entry) {
        if (m == Member::Rows) {
            rows_.add(entry);
            return;
        }
        if (entry.is_null()) return;
        clean_listed_object(entry, type_, show_secrets_);
        if (!items_.empty()) items_ += ',';
        // Items sit two levels deep in the data: the List and its items.
        core::append_json_compact(items_, entry, 2);
    }

    ApiResourceInfo type_;
    bool show_secrets_;
    TableTextRows rows_;
    std::string items_;  // the cleaned objects, comma-joined
    ListAnswerScanner scanner_;
};

// Reads a listing's answer as it arrives; the answer less its rows and items.
core::Task<OpResult<Json>> fetch_listing(std::shared_ptr<KubeClient> client, std::string path, std::string what,
                                         bool table, std::shared_ptr<StreamedListing> listing) {
    // The read stops at the first sign of broken JSON.
    auto call = fetch_api_body(client, path, what, table, [listing](std::string_view piece) -> Status {
        if (listing->feed(piece)) return {};
        return Error(listing->refusal());
    });
    auto fetched = co_await std::move(call);
    if (listing->broken()) co_return plain_error(listing->refusal());
    if (!fetched) co_return std::move(fetched).error();
    co_return listing->finish();
}

}  // namespace

core::Task<OpResult<OpReply>> agent_get(std::shared_ptr<KubeClient> client, AgentGetRequest request) {
    auto call_8 = resolve_resource_type(client, request.context, request.kind);
    auto type = co_await std::move(call_8);
    if (!type) co_return std::move(type).error();
    // A name reads the one object in the request's namespace, -A or not.
    const std::optional<std::string> ns =
        request.all_namespaces && !request.name ? std::nullopt : std::optional<std::string>(request.ns);
    std::string path = request.name ? object_path(*type, ns, *request.name) : collection_path(*type, ns);
    if (request.selector && !request.name) path += "?labelSelector=" + percent_encode(*request.selector);
    const std::string what = request.name ? object_description(*type, *request.name) : type->plural;

    // The table form asks twice: the objects themselves for the data, then the
    // server's Table for the text, so the data is the one the other forms give.
    const bool table = request.output == OutputFormat::Table || request.output == OutputFormat::Wide;
    const bool wide = request.output == OutputFormat::Wide;
    if (table && !request.name) {
        auto objects = std::make_shared<StreamedListing>(*type, ns, request.show_secrets);
        auto call_10 = fetch_listing(client, path, what, false, objects);
        if (auto fetched = co_await std::move(call_10); !fetched) co_return std::move(fetched).error();
        auto rows = std::make_shared<StreamedListing>(*type, ns, request.show_secrets);
        auto call_13 = fetch_listing(client, path, what, true, rows);
        auto rest = co_await std::move(call_13);
        if (!rest) co_return std::move(rest).error();
        OpReply reply;
        reply.text = rows->text(*rest, ns, wide);
        reply.data_json = objects->data_json();
        co_return reply;
    }
    auto call_9 = fetch_api_json(client, path, what, false);
    auto fetched = co_await std::move(call_9);
    if (!fetched) co_return std::move(fetched).error();
    Json value;
    if (request.name) {
        value = std::move(*fetched);
        clean_listed_object(value, *type, request.show_secrets);
    } else {
        Json items = Json::array();
        if (auto it = fetched->find("items"); it != fetched->end() && it->is_array()) {
            for (auto& item : *it) {
                if (item.is_null()) continue;
                clean_listed_object(item, *type, request.show_secrets);
                items.push_back(std::move(item));
            }
        }
        value = Json::object();
        value["apiVersion"] = "v1";
        value["kind"] = "List";
        value["items"] = std::move(items);
    }

    std::string text;
    if (table) {
        auto call_14 = fetch_api_json(client, path, what, true);
        auto answer = co_await std::move(call_14);
        if (!answer) co_return std::move(answer).error();
        text = table_reply(*answer, *type, ns, wide);
    }
    switch (request.output) {
    case OutputFormat::Table:
    case OutputFormat::Wide: break;
    case OutputFormat::Json: text = pretty_json(value); break;
    case OutputFormat::Yaml: text = object_yaml(value); break;
    case OutputFormat::Name: text = name_lines(value, *type, !request.name); break;
    }
    co_return OpReply{std::move(text), std::move(value)};
}

core::Task<OpResult<OpReply>> agent_delete(std::shared_ptr<KubeClient> client, std::string context, std::string kind,
                                           std::string ns, std::string name) {
    auto call_11 = resolve_resource_type(client, context, kind);
    auto type = co_await std::move(call_11);
    if (!type) co_return std::move(type).error();
    const std::string what = object_description(*type, name);
    auto call_12 = send_api_request(client, "DELETE", object_path(*type, ns, name), {}, "application/json",
                                            kJsonAccept);
    auto answer = co_await std::move(call_12);
    if (auto* failure = std::get_if<ApiFailure>(&answer)) co_return map_api_error(*failure, what);
    Json data = Json::object();
    data["kind"] = type->kind;
    data["name"] = name;
    data["namespace"] = type->namespaced ? Json(ns) : Json(nullptr);
    data["deleted"] = true;
    co_return OpReply{what + " deleted\n", std::move(data)};
}

}  // namespace kelmo::kube
