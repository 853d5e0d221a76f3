#pragma once
// The rows of one kind in a snapshot, held by a list that copies of it share:
// the first snapshot of a load and the complete one point at the same rows
// instead of each holding its own. It reads like the vector it holds; a
// change to a list another copy holds too changes a copy of its own.
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

class RowList {
public:
    using Rows = std::vector<ResourceRow>;
    using value_type = ResourceRow;
    using size_type = std::size_t;
    using reference = ResourceRow&;
    using const_reference = const ResourceRow&;
    using iterator = Rows::iterator;
    using const_iterator = Rows::const_iterator;

    RowList() = default;
    RowList(Rows rows) : rows_(rows.empty() ? nullptr : std::make_shared<Rows>(std::move(rows))) {}
    RowList(std::initializer_list<ResourceRow> rows) : RowList(Rows(rows)) {}

    const Rows& rows() const { return rows_ ? *rows_ : none(); }
    operator const Rows&() const { return rows(); }
    // Whether both hold the very same rows, not copies.
    bool shares_with(const RowList& other) const { return rows_ && rows_ == other.rows_; }

    std::size_t size() const { return rows().size(); }
    bool empty() const { return rows().empty(); }
    const_iterator begin() const { return rows().begin(); }
    const_iterator end() const { return rows().end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const ResourceRow& operator[](std::size_t i) const { return rows()[i]; }
    const ResourceRow& at(std::size_t i) const { return rows().at(i); }
    const ResourceRow& front() const { return rows().front(); }
    const ResourceRow& back() const { return rows().back(); }
    const ResourceRow* data() const { return rows().data(); }

    // The rows to change: copied first when another list holds them too.
    Rows& edit() {
        if (!rows_) {
            rows_ = std::make_shared<Rows>();
        } else if (rows_.use_count() != 1) {
            rows_ = std::make_shared<Rows>(*rows_);
        } else {
            // The last other holder let go on its own thread: see its writes.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *rows_;
    }
    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    ResourceRow& operator[](std::size_t i) { return edit()[i]; }
    ResourceRow& at(std::size_t i) { return edit().at(i); }
    ResourceRow& front() { return edit().front(); }
    ResourceRow& back() { return edit().back(); }
    ResourceRow* data() { return edit().data(); }
    void push_back(ResourceRow row) { edit().push_back(std::move(row)); }
    template <class... Args>
    ResourceRow& emplace_back(Args&&... args) {
        return edit().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { edit().pop_back(); }
    iterator erase(iterator at) { return edit().erase(at); }
    iterator erase(iterator first, iterator last) { return edit().erase(first, last); }
    void resize(std::size_t n) { edit().resize(n); }
    void reserve(std::size_t n) { edit().reserve(n); }
    void clear() { rows_.reset(); }

private:
    static const Rows& none() {
        static const Rows empty;
        return empty;
    }
    std::shared_ptr<Rows> rows_;  // null while empty
};

}  // namespace kelmo::kube
