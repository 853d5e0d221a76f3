/*
 * Keeps text lines in reference-counted chunks, so copied stores share them until one is edited.
 * Reads and edits turn a line index into a chunk and offset through starts_, and edits go through
 * own() first, which detaches a shared chunk. Whatever changes the number of lines or chunks must
 * end in reindex(), because lookups and size_ rely on its results.
 */
#include "app/kit/code_editor/line_store.h"

#include <algorithm>
#include <iterator>

namespace kelmo::app::code_editor {

LineStore::LineStore() : LineStore(std::vector<std::string>{std::string()}) {}

LineStore::LineStore(std::vector<std::string> lines) {
    // An empty vector still becomes one empty line, which back() relies on.
    if (lines.empty()) lines.emplace_back();
    size_ = lines.size();
    chunks_.reserve(size_ / kChunk + 1);
    for (std::size_t i = 0; i < lines.size(); i += kChunk) {
        const std::size_t end = std::min(lines.size(), i + kChunk);
        chunks_.push_back(std::make_shared<Chunk>(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(i)),
                                                  std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    reindex();
}

void LineStore::reindex() {
    starts_.resize(chunks_.size());
    std::size_t n = 0;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        starts_[c] = n;
        n += chunks_[c]->size();
    }
    size_ = n;
}

LineStore::Place LineStore::locate(std::size_t i) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
    const auto c = static_cast<std::size_t>(std::distance(starts_.begin(), it)) - 1;
    return {c, i - starts_[c]};
}

const std::string& LineStore::operator[](std::size_t i) const {
    const Place p = locate(i);
    return (*chunks_[p.chunk])[p.offset];
}

LineStore::Chunk& LineStore::own(std::size_t chunk) {
    auto& ptr = chunks_[chunk];
    // Other stores hold the same pointer, so writing without this copy would change their text
    // too.
    if (ptr.use_count() > 1) ptr = std::make_shared<Chunk>(*ptr);
    return *ptr;
}

std::string& LineStore::mutable_line(std::size_t i) {
    const Place p = locate(i);
    return own(p.chunk)[p.offset];
}

// Moves the strings out of the chunk, so the caller must already own it. 600 lines become 256, 256
// and 88; up to 512 stay whole, so small inserts seldom split.
void LineStore::split_large(std::size_t chunk) {
    Chunk& big = *chunks_[chunk];
    if (big.size() <= 2 * kChunk) return;
    std::vector<std::shared_ptr<Chunk>> pieces;
    for (std::size_t i = 0; i < big.size(); i += kChunk) {
        const std::size_t end = std::min(big.size(), i + kChunk);
        pieces.push_back(std::make_shared<Chunk>(std::make_move_iterator(big.begin() + static_cast<std::ptrdiff_t>(i)),
                                                 std::make_move_iterator(big.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk), pieces.begin(), pieces.end());
}

void LineStore::insert(std::size_t at, std::vector<std::string> lines) {
    if (lines.empty()) return;
    Place p;
    if (chunks_.empty()) {
        chunks_.push_back(std::make_shared<Chunk>());
        p = {0, 0};
    } else if (at >= size_) {
        p = {chunks_.size() - 1, chunks_.back()->size()};
    } else {
        p = locate(at);
    }
    Chunk& chunk = own(p.chunk);
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(p.offset), std::make_move_iterator(lines.begin()),
                 std::make_move_iterator(lines.end()));
    split_large(p.chunk);
    reindex();
}

void LineStore::erase(std::size_t first, std::size_t count) {
    // The inner min keeps the unsigned subtraction from wrapping: with 10 lines, first 8 and count
    // 5 give 2, and first 20 gives 0.
    count = std::min(count, size_ - std::min(first, size_));
    while (count > 0) {
        // first stays fixed, since later lines move down to it once reindex() has run.
        const Place p = locate(first);
        const std::size_t n = std::min(count, chunks_[p.chunk]->size() - p.offset);
        if (p.offset == 0 && n == chunks_[p.chunk]->size()) {
            // A wholly covered chunk is just released, with no copy; stores sharing it keep it.
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(p.chunk));
        } else {
            Chunk& chunk = own(p.chunk);
            chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(p.offset),
                        chunk.begin() + static_cast<std::ptrdiff_t>(p.offset + n));
        }
        count -= n;
        reindex();
    }
    if (chunks_.empty()) {
        chunks_.push_back(std::make_shared<Chunk>(1));
        reindex();
    }
}

std::string LineStore::joined() const {
    // One newline between neighbours, so three lines add two bytes.
    std::size_t bytes = size_ > 0 ? size_ - 1 : 0;
    for_each([&](const std::string& l) { bytes += l.size(); });
    std::string out;
    out.reserve(bytes);
    bool first = true;
    for_each([&](const std::string& l) {
        if (!first) out.push_back('\n');
        first = false;
        out.append(l);
    });
    return out;
}

std::vector<std::string> LineStore::to_vector() const {
    std::vector<std::string> out;
    out.reserve(size_);
    for_each([&](const std::string& l) { out.push_back(l); });
    return out;
}

}  // namespace kelmo::app::code_editor
