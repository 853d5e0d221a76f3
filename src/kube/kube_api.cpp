/*
 * Reads a cluster's list answer piece by piece and returns it as objects or as rows. Both public
 * list calls go through list_through, which shares one ListIntake with the sink it gives to
 * get_streamed. Each piece is first charged to the budget and then fed to the scanner, which hands
 * item texts to ListedItems. After the read the items are finished before the scanner, and the
 * results are moved out last. When several things went wrong, a refused item is reported first.
 */
#include "kube/kube_api.h"

#include <fmt/format.h>

#include <mutex>

#include "core/outside_json.h"
#include "kube/list_answer_scanner.h"
#include "kube/listed_items.h"
#include "net/errors.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// The built-in kinds are read as typed objects, which have no null fields;
// the metrics and Argo CD lists keep what the server sent.
bool typed_kind(std::string_view api_version) {
    // The slash is part of each prefix, so a group whose name merely begins the same way does not
    // match. "apps/v1" and "v1" are typed, "metrics.k8s.io/v1beta1" is not.
    return !api_version.starts_with("metrics.k8s.io/") && !api_version.starts_with("argoproj.io/");
}

// There is no default case, so a compiler can warn when a new refusal is not handled; whatever
// falls out of the switch counts as Malformed.
ListAnswerScanner::Fault fault_of(core::JsonRefusal refusal) {
    switch (refusal) {
    case core::JsonRefusal::None: return ListAnswerScanner::Fault::None;
    case core::JsonRefusal::TooDeep: return ListAnswerScanner::Fault::TooDeep;
    case core::JsonRefusal::Malformed: break;
    }
    return ListAnswerScanner::Fault::Malformed;
}

// Goes by the first letter: "Pod" gives "a Pod", "Ingress" gives "an Ingress". The empty check
// must precede front().
std::string with_article(const std::string& word) {
    const bool vowel = !word.empty() && std::string_view("AEIOUaeiou").find(word.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + word;
}

// One list's answer as it arrives: its items, and what they hold of the budget.
// The client's sink owns it, so it outlives a call that gave up waiting; the
// lock keeps such a late piece apart from the call's own ending.
struct ListIntake {
    using Member = ListAnswerScanner::Member;
    using Fault = ListAnswerScanner::Fault;

    // Members are built in the order they are declared, not in the order of this list. items reads
    // the kind member and scanner reads object_limit, so both must stay declared ahead of them.
    ListIntake(std::string version, std::string kind_name, ListLimits limits, ListedItems::RowMaker make_row,
               std::shared_ptr<const PreviousObjects> previous)
        : kind(std::move(kind_name)), object_limit(limits.object_bytes), charge(std::move(limits.budget)),
          items(version, kind, typed_kind(version), std::move(make_row), std::move(previous)),
          scanner({[this](Member m) {
                       // Starting over here keeps a repeated "items" key from adding to the
                       // entries of an earlier one.
                       if (m == Member::Items) items.restart();
                   },
                   {},
                   [this](Member m, std::string_view text) { return take_text(m, text); }},
                  {object_limit, object_limit}) {}
    // The scanner's callbacks hold this object's address, so a copy would feed the wrong intake.
    ListIntake(const ListIntake&) = delete;
    ListIntake& operator=(const ListIntake&) = delete;

    Status take(std::string_view piece) {
        std::lock_guard lock(mutex);
        // Charged before the scanner sees the piece, so bytes past the budget are not parsed.
        if (!charge.add(piece.size())) {
            // An entry refused before this piece tells first.
            if (items.finish() != core::JsonRefusal::None) return refusal();
            return Error(fmt::format("the cluster's lists together are larger than {}",
                                     net::format_size(charge.budget()->limit())));
        }
        if (!scanner.feed(piece)) {
            // refusal() may be asked once the items are finished, since an earlier entry may still
            // be in parsing when the scanner stops.
            items.finish();
            return refusal();
        }
        // Entries are parsed beside the read, so a refusal can surface pieces later; looking after
        // each piece ends the read early.
        if (items.refusal() != core::JsonRefusal::None) return refusal();
        return {};
    }

    Fault take_text(Member m, std::string_view text) {
        if (m == Member::Items) {
            // Reports no fault here, because the entry's verdict comes later through
            // items.refusal().
            items.add(text);
            return Fault::None;
        }
        // A table's rows are not kept, but are JSON all the same.
        return fault_of(core::parse_outside_json(text, {2, false}).refusal);
    }

    // What the answer is refused for: an entry parsed beside the read stood
    // before wherever the scanner stopped. Once the items are finished.
    Error refusal() {
        const Fault entry = fault_of(items.refusal());
        switch (entry != Fault::None ? entry : scanner.fault()) {
        case Fault::TooDeep: return Error("the server's answer nests too deeply");
        case Fault::EntryTooLarge:
            return Error(fmt::format("{} in the server's answer is larger than {}", with_article(kind),
                                     net::format_size(object_limit)));
        case Fault::RestTooLarge:
            return Error(fmt::format("the server's answer holds more than {} beside its items",
                                     net::format_size(object_limit)));
        case Fault::None:
        case Fault::Malformed: break;
        }
        return Error("the server's answer is not JSON");
    }

    // Held by take for each piece and by list_through from the end of the read until its results
    // are moved out.
    std::mutex mutex;
    std::string kind;
    std::size_t object_limit;
    AnswerCharge charge;
    ListedItems items;
    ListAnswerScanner scanner;
};

}  // namespace

core::Task<ApiResponse> KubeApi::get_streamed(std::string path, std::optional<std::chrono::milliseconds> timeout,
                                              BodySink sink) {
    // Stands in for clients without a streaming read: the whole answer is parsed, then written out
    // again as a single piece.
    auto request = get_json(std::move(path), timeout);
    ApiResponse r = co_await std::move(request);
    if (!r.body.ok()) co_return r;
    // The replace handler swaps invalid UTF-8 for the replacement character, where dump would
    // otherwise throw. A sink's failure is returned with status 0.
    if (auto fed = sink(r.body->dump(-1, ' ', false, Json::error_handler_t::replace)); !fed)
        co_return ApiResponse{std::move(fed).error(), 0};
    co_return ApiResponse{Json(), r.status};
}

namespace {

core::Task<ListResult> list_through(std::shared_ptr<KubeApi> api, std::string path, std::string api_version,
                                    std::string kind, ListLimits limits, ListedItems::RowMaker make_row,
                                    std::shared_ptr<const PreviousObjects> previous) {
    auto intake = std::make_shared<ListIntake>(std::move(api_version), std::move(kind), std::move(limits),
                                               std::move(make_row), std::move(previous));
    auto request = api->get_streamed(std::move(path), std::nullopt,
                                     [intake](std::string_view piece) { return intake->take(piece); });
    ApiResponse r = co_await std::move(request);
    // Nothing below suspends, so the lock is not held across a co_await. A late piece waits until
    // the results are out.
    std::unique_lock lock(intake->mutex);
    // An entry refused before the read ended tells first, as it ends the read.
    const bool entries_refused = intake->items.finish() != core::JsonRefusal::None;
    if (!r.body.ok() && !entries_refused) co_return ListResult{std::move(r.body).error(), r.status, {}, {}, {}};
    if (entries_refused) co_return ListResult{intake->refusal(), r.status, {}, {}, {}};
    auto rest = intake->scanner.finish();
    if (!rest) co_return ListResult{intake->refusal(), r.status, {}, {}, {}};
    // find gives end() on a value that is not an object, so calling it before the is_object test
    // does no harm. A null items is accepted as an empty list.
    auto items = rest->find("items");
    if (!rest->is_object() || items == rest->end() || !(items->is_array() || items->is_null()))
        co_return ListResult{Error("the server's answer is not a list"), r.status, {}, {}, {}};
    // The charge moves along with the items, so their bytes stay counted for as long as the result
    // keeps it. On the failure paths above it stays with the intake.
    co_return ListResult{intake->items.take(), r.status, std::move(intake->charge), intake->items.take_texts(),
                         intake->items.text_reader(), intake->items.take_rows()};
}

}  // namespace

core::Task<ListResult> list_objects(std::shared_ptr<KubeApi> api, std::string path, std::string api_version,
                                    std::string kind, ListLimits limits) {
    // The empty RowMaker is what makes this call yield objects instead of rows.
    return list_through(std::move(api), std::move(path), std::move(api_version), std::move(kind), std::move(limits), {},
                        {});
}

core::Task<ListResult> list_rows(std::shared_ptr<KubeApi> api, std::string path, std::string api_version,
                                 std::string kind, ListLimits limits, ListedItems::RowMaker make_row,
                                 std::shared_ptr<const PreviousObjects> previous) {
    return list_through(std::move(api), std::move(path), std::move(api_version), std::move(kind), std::move(limits),
                        std::move(make_row), std::move(previous));
}

}  // namespace kelmo::kube
