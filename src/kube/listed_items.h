#pragma once
// The objects of one list answer, parsed from their entry texts as the answer
// is read. A big answer's texts are parsed in batches on the blocking pool
// beside the read (a cluster's whole pod list comes in one answer, seconds of
// parsing on one thread), with a few batches at most in flight so the texts
// held stay small; the objects keep the answer's order, and the first entry
// refused is the one the answer is refused for, as parsed one by one.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mapped_allocator.h"
#include "core/outside_json.h"
#include "core/shared_json.h"
#include "kube/pool_job.h"
#include "kube/previous_objects.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

class ListedItems {
public:
    // Builds an object's row on the thread that parsed it, taking the object
    // over; the parsed object goes there, so a big list is never held parsed
    // whole, and the row holds its object as the entry's text.
    using RowMaker = std::function<ResourceRow(nlohmann::ordered_json&& object)>;

    // Texts gathered before a batch is handed to the pool, and the batches in flight at most.
    static constexpr std::size_t kBatchBytes = std::size_t(512) << 10;
    static constexpr std::size_t kBatchesInFlight = 8;

    // Objects lacking apiVersion or kind are given these; with `drop_nulls`
    // null members are left out (see parse_listed_entry).
    // With `make_row` the entries become rows, not objects; with `previous`
    // a row whose text is the one held before takes that object over, and
    // the other rows hold their own texts, not pieces of the answer's blocks
    // that an unchanged neighbour would keep alive.
    ListedItems(std::string api_version, std::string kind, bool drop_nulls, RowMaker make_row = {},
                std::shared_ptr<const PreviousObjects> previous = {});
    ListedItems(const ListedItems&) = delete;
    ListedItems& operator=(const ListedItems&) = delete;

    // One entry's text of the answer's "items" array; an entry that is no
    // object is checked and left out.
    void add(std::string_view text);
    // The "items" member begins again and replaces what came before; an
    // entry refused before still refuses the answer.
    void restart();
    // The first entry refused among the batches already parsed.
    core::JsonRefusal refusal();
    // Every entry parsed (waiting for the batches in flight); the first refused.
    core::JsonRefusal finish();
    // The objects, once finished.
    std::vector<nlohmann::ordered_json> take() { return std::move(items_); }
    // The rows, once finished, when made with a RowMaker.
    std::vector<ResourceRow> take_rows() { return std::move(rows_); }
    // Each object's entry text, in the objects' order, once finished.
    std::vector<core::TextPiece> take_texts() { return std::move(texts_); }
    // Reads such a text back into its object as it was parsed here.
    std::shared_ptr<const core::JsonTextReader> text_reader() const { return typing_; }

private:
    // A batch's rows, each block mapped on its own: freed as they are joined,
    // they leave the memory they held, not keep it beside the joined block.
    using BatchRows = std::vector<ResourceRow, core::MappedAllocator<ResourceRow>>;
    struct Typing : core::JsonTextReader {
        Typing(std::string version, std::string kind_name, bool nulls, RowMaker row_maker)
            : api_version(std::move(version)), kind(std::move(kind_name)), drop_nulls(nulls),
              make_row(std::move(row_maker)) {}
        nlohmann::ordered_json read(std::string_view text) const override;
        std::string api_version, kind;
        bool drop_nulls = false;
        RowMaker make_row;
    };
    struct Batch {
        std::string texts;
        std::vector<std::size_t> ends;  // where each text ends in `texts`
        std::vector<nlohmann::ordered_json> items;
        std::vector<core::TextPiece> item_texts;
        BatchRows rows;
        core::JsonRefusal refusal = core::JsonRefusal::None;
    };
    struct Running {
        std::shared_ptr<Batch> batch;
        PoolJob job;
    };

    static void parse(Batch& batch, const std::shared_ptr<const Typing>& typing, const PreviousObjects* previous);
    void finish_batches();
    void launch();
    void collect(Batch& batch);
    void collect_finished();
    void join_row_batches();

    std::shared_ptr<const Typing> typing_;
    // Let go when finished: the rows of the load before go as soon as the app drops them.
    std::shared_ptr<const PreviousObjects> previous_;
    std::vector<nlohmann::ordered_json> items_;
    std::vector<core::TextPiece> texts_;
    std::vector<ResourceRow> rows_;
    // Each batch's rows until the end, then joined in one block of their
    // count: appended as they came, the rows' block grew by doubling, its
    // old and new blocks held together and up to half of the last unused.
    std::vector<BatchRows> row_batches_;
    core::JsonRefusal refusal_ = core::JsonRefusal::None;
    Batch filling_;
    // Last, so their jobs end (or are dropped) before what they fill goes.
    std::deque<Running> running_;
};

}  // namespace kelmo::kube
