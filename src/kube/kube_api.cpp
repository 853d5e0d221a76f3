#include "kube/kube_api.h"

#include <fmt/format.h>

#include "kube/list_answer_scanner.h"
#include "kube/object_key_order.h"
#include "net/errors.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// A listed item as a typed object (the list's apiVersion and kind when it
// lacks either), its keys in the order its row shows them.
Json typed_item(Json item, const std::string& api_version, const std::string& kind) {
    if (!item.contains("apiVersion") || !item.contains("kind")) {
        item["apiVersion"] = api_version;
        item["kind"] = kind;
    }
    // The built-in kinds are read as typed objects, which have no null fields;
    // the metrics and Argo CD lists keep what the server sent.
    const bool typed = !api_version.starts_with("metrics.k8s.io/") && !api_version.starts_with("argoproj.io/");
    order_object_keys(item, typed);
    return item;
}

std::string with_article(const std::string& word) {
    const bool vowel = !word.empty() && std::string_view("AEIOUaeiou").find(word.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + word;
}

// One list's answer as it arrives: its items, and what they hold of the budget.
// The client's sink owns it, so it outlives a call that gave up waiting.
struct ListIntake {
    ListIntake(std::string version, std::string kind_name, ListLimits limits)
        : api_version(std::move(version)), kind(std::move(kind_name)), object_limit(limits.object_bytes),
          charge(std::move(limits.budget)),
          scanner({[this](ListAnswerScanner::Member m) {
                       if (m == ListAnswerScanner::Member::Items) items.clear();
                   },
                   [this](ListAnswerScanner::Member m, Json& entry) {
                       if (m == ListAnswerScanner::Member::Items && entry.is_object())
                           items.push_back(typed_item(std::move(entry), api_version, kind));
                   }},
                  {object_limit, object_limit}) {}
    ListIntake(const ListIntake&) = delete;
    ListIntake& operator=(const ListIntake&) = delete;

    Status take(std::string_view piece) {
        if (!charge.add(piece.size()))
            return Error(fmt::format("the cluster's lists together are larger than {}",
                                     net::format_size(charge.budget()->limit())));
        if (!scanner.feed(piece)) return refusal();
        return {};
    }

    Error refusal() const {
        switch (scanner.fault()) {
        case ListAnswerScanner::Fault::TooDeep: return Error("the server's answer nests too deeply");
        case ListAnswerScanner::Fault::EntryTooLarge:
            return Error(fmt::format("{} in the server's answer is larger than {}", with_article(kind),
                                     net::format_size(object_limit)));
        case ListAnswerScanner::Fault::RestTooLarge:
            return Error(fmt::format("the server's answer holds more than {} beside its items",
                                     net::format_size(object_limit)));
        case ListAnswerScanner::Fault::None:
        case ListAnswerScanner::Fault::Malformed: break;
        }
        return Error("the server's answer is not JSON");
    }

    std::string api_version, kind;
    std::size_t object_limit;
    AnswerCharge charge;
    std::vector<Json> items;
    ListAnswerScanner scanner;
};

}  // namespace

core::Task<ApiResponse> KubeApi::get_streamed(std::string path, std::optional<std::chrono::milliseconds> timeout,
                                              BodySink sink) {
    auto request = get_json(std::move(path), timeout);
    ApiResponse r = co_await std::move(request);
    if (!r.body.ok()) co_return r;
    if (auto fed = sink(r.body->dump(-1, ' ', false, Json::error_handler_t::replace)); !fed)
        co_return ApiResponse{std::move(fed).error(), 0};
    co_return ApiResponse{Json(), r.status};
}

core::Task<ListResult> list_objects(std::shared_ptr<KubeApi> api, std::string path, std::string api_version,
                                    std::string kind, ListLimits limits) {
    auto intake = std::make_shared<ListIntake>(std::move(api_version), std::move(kind), std::move(limits));
    auto request = api->get_streamed(std::move(path), std::nullopt,
                                     [intake](std::string_view piece) { return intake->take(piece); });
    ApiResponse r = co_await std::move(request);
    if (!r.body.ok()) co_return ListResult{std::move(r.body).error(), r.status, {}};
    // The answer is in: the sink is done with the intake.
    auto rest = intake->scanner.finish();
    if (!rest) co_return ListResult{intake->refusal(), r.status, {}};
    auto items = rest->find("items");
    if (!rest->is_object() || items == rest->end() || !(items->is_array() || items->is_null()))
        co_return ListResult{Error("the server's answer is not a list"), r.status, {}};
    co_return ListResult{std::move(intake->items), r.status, std::move(intake->charge)};
}

}  // namespace kelmo::kube
