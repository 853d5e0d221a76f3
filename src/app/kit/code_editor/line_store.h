#pragma once
// The editor's lines in chunks shared between copies: a copy (an undo
// snapshot) costs a pointer per chunk, and an edit copies only the chunks
// it touches, so a long history of a large text shares its unchanged lines.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::app::code_editor {

class LineStore {
public:
    // One empty line.
    LineStore();
    explicit LineStore(std::vector<std::string> lines);

    std::size_t size() const { return size_; }
    const std::string& operator[](std::size_t i) const;
    const std::string& back() const { return (*this)[size_ - 1]; }
    std::string& mutable_line(std::size_t i);
    void set(std::size_t i, std::string line) { mutable_line(i) = std::move(line); }
    // Puts `lines` before index `at` (at == size() appends).
    void insert(std::size_t at, std::vector<std::string> lines);
    void erase(std::size_t first, std::size_t count);

    // f(const std::string&) for every line in order.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& chunk : chunks_)
            for (const std::string& line : *chunk) f(line);
    }
    // The lines joined by "\n", none after the last.
    std::string joined() const;
    std::vector<std::string> to_vector() const;

    // Chunks this store shares with others (for the history's accounting).
    std::size_t chunk_count() const { return chunks_.size(); }

private:
    using Chunk = std::vector<std::string>;
    static constexpr std::size_t kChunk = 256;

    struct Place {
        std::size_t chunk, offset;
    };
    Place locate(std::size_t i) const;
    Chunk& own(std::size_t chunk);
    void split_large(std::size_t chunk);
    void reindex();

    std::vector<std::shared_ptr<Chunk>> chunks_;
    std::vector<std::size_t> starts_;  // first line index of each chunk
    std::size_t size_ = 0;
};

}  // namespace kelmo::app::code_editor
