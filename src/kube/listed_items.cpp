#include "kube/listed_items.h"

#include <iterator>
#include <utility>

#include "kube/object_key_order.h"

namespace kelmo::kube {
namespace {

// A row's object held as its entry's text: the object held before when that
// text is the same, else a copy of its own when a load before is there (the
// answer's block would stay alive for its unchanged neighbours), else the piece.
core::SharedJson held_object(std::string_view id, core::TextPiece piece,
                             const std::shared_ptr<const core::JsonTextReader>& reader, const PreviousObjects* previous) {
    if (!previous) return core::SharedJson::from_text(std::move(piece), reader);
    if (const core::SharedJson* same = previous->same(id, piece.text)) return *same;
    return core::SharedJson::from_text(std::string(piece.text), reader);
}

}  // namespace

ListedItems::ListedItems(std::string api_version, std::string kind, bool drop_nulls, RowMaker make_row,
                         std::shared_ptr<const PreviousObjects> previous)
    : typing_(std::make_shared<const Typing>(std::move(api_version), std::move(kind), drop_nulls, std::move(make_row))),
      previous_(std::move(previous)) {}

nlohmann::ordered_json ListedItems::Typing::read(std::string_view text) const {
    return parse_listed_entry(text, ListedType{api_version, kind, drop_nulls}).value;
}

void ListedItems::parse(Batch& batch, const std::shared_ptr<const Typing>& typing, const PreviousObjects* previous) {
    const ListedType type{typing->api_version, typing->kind, typing->drop_nulls};
    if (typing->make_row) {
        batch.rows.reserve(batch.ends.size());
    } else {
        batch.items.reserve(batch.ends.size());
        batch.item_texts.reserve(batch.ends.size());
    }
    // The texts stay as one block, shared by the pieces of the objects kept
    // (with a load before, each row holds its own text and the block goes).
    // Grown by appending, the block can be nearly twice its texts.
    if (!previous && batch.texts.capacity() > batch.texts.size() + batch.texts.size() / 8) batch.texts.shrink_to_fit();
    auto block = std::make_shared<const std::string>(std::move(batch.texts));
    const std::string_view texts = *block;
    std::size_t begin = 0;
    for (std::size_t end : batch.ends) {
        const std::string_view text = texts.substr(begin, end - begin);
        auto entry = parse_listed_entry(text, type);
        begin = end;
        if (!entry) {
            batch.refusal = entry.refusal;
            break;
        }
        if (!entry.value.is_object()) continue;
        if (typing->make_row) {
            ResourceRow row = typing->make_row(std::move(entry.value));
            if (!row.object->is_null()) row.object = held_object(row.id, core::TextPiece{block, text}, typing, previous);
            batch.rows.push_back(std::move(row));
            continue;
        }
        batch.items.push_back(std::move(entry.value));
        batch.item_texts.push_back(core::TextPiece{block, text});
    }
    batch.texts = {};
}

void ListedItems::add(std::string_view text) {
    if (refusal_ != core::JsonRefusal::None) return;  // nothing after a refused entry counts
    filling_.texts.append(text);
    filling_.ends.push_back(filling_.texts.size());
    if (filling_.texts.size() >= kBatchBytes) launch();
}

void ListedItems::launch() {
    collect_finished();
    while (running_.size() >= kBatchesInFlight) {
        // Full: this thread parses a batch no pool thread took yet, or waits
        // for the oldest.
        bool ran = false;
        for (auto it = running_.rbegin(); it != running_.rend() && !ran; ++it) ran = it->job.try_run();
        if (!ran) running_.front().job.finish();
        collect_finished();
    }
    auto batch = std::make_shared<Batch>(std::exchange(filling_, {}));
    PoolJob job([batch, typing = typing_, previous = previous_] { parse(*batch, typing, previous.get()); });
    running_.push_back(Running{std::move(batch), std::move(job)});
}

void ListedItems::collect(Batch& batch) {
    if (refusal_ != core::JsonRefusal::None) return;
    refusal_ = batch.refusal;
    if (items_.empty()) items_ = std::move(batch.items);
    else std::move(batch.items.begin(), batch.items.end(), std::back_inserter(items_));
    if (texts_.empty()) texts_ = std::move(batch.item_texts);
    else std::move(batch.item_texts.begin(), batch.item_texts.end(), std::back_inserter(texts_));
    if (!batch.rows.empty()) row_batches_.push_back(std::move(batch.rows));
    batch.items = {};
    batch.item_texts = {};
    batch.rows = {};
}

// The batches at the front that have ended, in the answer's order.
void ListedItems::collect_finished() {
    while (!running_.empty() && running_.front().job.finished()) {
        running_.front().job.finish();
        collect(*running_.front().batch);
        running_.pop_front();
    }
}

core::JsonRefusal ListedItems::refusal() {
    collect_finished();
    return refusal_;
}

void ListedItems::finish_batches() {
    for (; !running_.empty(); running_.pop_front()) {
        running_.front().job.finish();
        collect(*running_.front().batch);
    }
    if (!filling_.ends.empty()) {
        // The last texts (a small answer's all) are parsed here.
        Batch last = std::exchange(filling_, {});
        parse(last, typing_, previous_.get());
        collect(last);
    }
}

core::JsonRefusal ListedItems::finish() {
    finish_batches();
    previous_.reset();
    join_row_batches();
    return refusal_;
}

void ListedItems::join_row_batches() {
    std::size_t count = rows_.size();
    for (const auto& b : row_batches_) count += b.size();
    rows_.reserve(count);
    for (auto& b : row_batches_) {
        std::move(b.begin(), b.end(), std::back_inserter(rows_));
        BatchRows().swap(b);  // each batch's block goes as soon as its rows moved
    }
    row_batches_.clear();
}

void ListedItems::restart() {
    finish_batches();
    items_.clear();
    texts_.clear();
    rows_.clear();
    row_batches_.clear();
}

}  // namespace kelmo::kube
