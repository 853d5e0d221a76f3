#pragma once
// The calls the snapshot load and its arms make of a connected cluster,
// behind an interface so the client (or a test's fake) stands behind it.
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/shared_json.h"
#include "core/task.h"
#include "kube/answer_budget.h"
#include "kube/listed_items.h"

namespace kelmo::kube {

// A JSON answer, or an error with the HTTP status of the answer (0 when
// the request never got one: connection, time limit, unreadable body).
struct ApiResponse {
    Result<nlohmann::ordered_json> body = Error("no answer");
    int status = 0;
};

class KubeApi {
public:
    virtual ~KubeApi() = default;
    // GET of an API path ("/api/v1/pods", "/version"); timeout bounds the whole exchange.
    virtual core::Task<ApiResponse> get_json(std::string path, std::optional<std::chrono::milliseconds> timeout) = 0;
    // The same, a 2xx answer's body handed to `sink` piece by piece as it is
    // read and never held whole (the response's body is null then); a failure
    // the sink returns ends the read and is the response's error. The sink runs
    // on a runtime worker and may outlive a timed-out call: it owns its state.
    // By default the answer of get_json, written out as one piece.
    using BodySink = std::function<Status(std::string_view piece)>;
    virtual core::Task<ApiResponse> get_streamed(std::string path, std::optional<std::chrono::milliseconds> timeout,
                                                 BodySink sink);
    // The server address as text.
    virtual std::string server() const = 0;
};

struct ListResult {
    Result<std::vector<nlohmann::ordered_json>> items = Error("no answer");
    int status = 0;
    // The budget's bytes the items hold (none after a failure).
    AnswerCharge charge{};
    // Each item's text as the answer gave it, in the items' order, and what
    // reads such a text back into its item (for rows that hold the text).
    std::vector<core::TextPiece> texts{};
    std::shared_ptr<const core::JsonTextReader> text_reader{};
    // The items' rows instead of the items, from list_rows.
    std::vector<ResourceRow> rows{};
};

// Well above what an API server stores in one object (etcd keeps them under
// about 1.5 MiB), and what the lists of one snapshot load hold together.
inline constexpr std::size_t kListedObjectLimit = std::size_t(16) << 20;
inline constexpr std::size_t kSnapshotAnswerLimit = std::size_t(1) << 30;

// What a list may hold: each object (and the answer beside its items) at
// most `object_bytes`, and every byte of the answer charged to `budget`,
// which the lists of one load share.
struct ListLimits {
    std::size_t object_bytes = kListedObjectLimit;
    std::shared_ptr<AnswerBudget> budget;  // none: no shared total
};

// A cluster-wide list: the "items" of the answer, each given apiVersion and
// kind when the list's items lack them (list answers leave them out). The
// answer is read object by object as it arrives (never held as one text or
// tree); past a limit the list fails with "a {kind} in the server's answer is
// larger than {limit}", or "the cluster's lists together are larger than {limit}".
core::Task<ListResult> list_objects(std::shared_ptr<KubeApi> api, std::string path, std::string api_version,
                                    std::string kind, ListLimits limits = {});
// The same list as rows: each object is made into its row beside the read,
// where it was parsed, and goes there (ListedItems::RowMaker); the rows hold
// their objects as the answer's text. `items` is empty then. With
// `previous` (the list's rows from the load before) an object whose text is
// the same takes the object held before over (see ListedItems).
core::Task<ListResult> list_rows(std::shared_ptr<KubeApi> api, std::string path, std::string api_version,
                                 std::string kind, ListLimits limits, ListedItems::RowMaker make_row,
                                 std::shared_ptr<const PreviousObjects> previous = {});

}  // namespace kelmo::kube
