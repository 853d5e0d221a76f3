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

// The list a table get answers with, taken as the answer arrives: each row
// gives its cells' texts to the table and its cleaned object to the data,
// written as compact JSON on the go; neither the answer's text nor a tree of
// it is held. A server that cannot make a table answers with the list: its
// items are taken the same way.
class StreamedTableList {
public:
    using Member = ListAnswerScanner::Member;

    StreamedTableList(const ApiResourceInfo& type, const std::optional<std::string>& ns, bool wide, bool show_secrets)
        : type_(type), ns_(ns), wide_(wide), show_secrets_(show_secrets),
          rows_(!ns && type.namespaced),
          scanner_({[this](Member m) { begin(m); }, [this](Member m, Json& entry) { take(m, entry); }}) {}
    StreamedTableList(const StreamedTableList&) = delete;
    StreamedTableList& operator=(const StreamedTableList&) = delete;

    bool feed(std::string_view piece) { return scanner_.feed(piece); }
    bool broken() const { return scanner_.broken(); }
    // Why the answer was refused (no limits are set here, so it is its text).
    std::string refusal() const {
        return answer_refusal_text(scanner_.fault() == ListAnswerScanner::Fault::TooDeep ? core::JsonRefusal::TooDeep
                                                                                         : core::JsonRefusal::Malformed);
    }

    OpResult<OpReply> finish() {
        const auto rest = scanner_.finish();
        if (!rest) return plain_error(refusal());
        const bool table = rest->is_object() && rest->contains("rows");
        std::string data = R"({"apiVersion":"v1","kind":"List","items":[)";
        data += table ? row_objects_ : list_items_;
        data += "]}";
        OpReply reply;
        reply.text = rows_.reply(*rest, type_, ns_, wide_);  // no rows: the no-objects message
        reply.data_json = std::move(data);
        return reply;
    }

private:
    // A repeated member replaces the first, as in a tree.
    void begin(Member m) {
        if (m == Member::Rows) {
            rows_.clear();
            row_objects_.clear();
        } else {
            list_items_.clear();
        }
    }

    void take(Member m, Json& entry) {
        if (m == Member::Rows) {
            rows_.add(entry);
            if (entry.is_object())
                if (auto o = entry.find("object"); o != entry.end()) add_object(row_objects_, std::move(*o));
        } else {
            add_object(list_items_, std::move(entry));
        }
    }

    void add_object(std::string& to, Json object) {
        if (object.is_null()) return;
        clean_listed_object(object, type_, show_secrets_);
        if (!to.empty()) to += ',';
        // Items sit two levels deep in the data: the List and its items.
        core::append_json_compact(to, object, 2);
    }

    ApiResourceInfo type_;
    std::optional<std::string> ns_;
    bool wide_, show_secrets_;
    TableTextRows rows_;
    std::string row_objects_, list_items_;  // the cleaned objects, comma-joined
    ListAnswerScanner scanner_;
};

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

    // A table is one fetch rather than the objects' and then the table's:
    // includeObject=Object makes its rows carry the whole objects the data is
    // made of, so the server is asked and read once.
    const bool table = request.output == OutputFormat::Table || request.output == OutputFormat::Wide;
    const std::string fetch_path = table
                                       ? path + (path.find('?') == std::string::npos ? "?" : "&") + "includeObject=Object"
                                       : path;
    if (table && !request.name) {
        // The rows are taken as the answer is read; it stops at the first sign of broken JSON.
        auto list = std::make_shared<StreamedTableList>(*type, ns, request.output == OutputFormat::Wide,
                                                        request.show_secrets);
        auto call_10 = fetch_api_body(client, fetch_path, what, true, [list](std::string_view piece) -> Status {
            if (list->feed(piece)) return {};
            return Error(list->refusal());
        });
        auto fetched = co_await std::move(call_10);
        if (list->broken()) co_return plain_error(list->refusal());
        if (!fetched) co_return std::move(fetched).error();
        co_return list->finish();
    }
    auto call_9 = fetch_api_json(client, fetch_path, what, table);
    auto fetched = co_await std::move(call_9);
    if (!fetched) co_return std::move(fetched).error();
    std::string text;
    if (table) text = table_reply(*fetched, *type, ns, request.output == OutputFormat::Wide);
    // The objects: the list's items, or the table rows' objects (a server
    // that cannot make a table answers with the list).
    const bool rows = table && fetched->is_object() && fetched->contains("rows");
    const char* const items_key = rows ? "rows" : "items";
    const auto take = [&](Json& from) -> Json {
        if (!rows) return std::move(from);
        if (auto o = from.find("object"); o != from.end()) return std::move(*o);
        return Json();
    };
    Json value;
    if (request.name) {
        if (rows) {
            auto& found = (*fetched)["rows"];
            if (found.is_array() && !found.empty()) value = take(found.front());
        } else {
            value = std::move(*fetched);
        }
        clean_listed_object(value, *type, request.show_secrets);
    } else {
        Json items = Json::array();
        if (auto it = fetched->find(items_key); it != fetched->end() && it->is_array()) {
            for (auto& entry : *it) {
                Json item = take(entry);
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
                                            std::nullopt);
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
