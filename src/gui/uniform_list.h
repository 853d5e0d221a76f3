#pragma once
// uniform_list: a vertical list of rows of one height that builds only the
// rows in view. The row height is given, or measured from the first item at
// the list's width. The scroll offset lives in the container's ScrollState
// (under the list's id), so the wheel and a tracked ScrollHandle move it.
//
//   uniform_list("pods", pods.size(), [&](std::size_t begin, std::size_t end, Window&, App&) {
//       std::vector<AnyElement> rows;
//       for (auto i = begin; i < end; ++i) rows.emplace_back(div().id(ElementId("pod", i)).child(pods[i]));
//       return rows;
//   }).h_full().track_scroll(handle)
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "gui/div.h"
#include "gui/element.h"
#include "gui/scroll_handle.h"
#include "gui/styled.h"

namespace kelmo::gui {

class UniformList : public Element, public Styled<UniformList> {
public:
    // Rows [begin, end), in order.
    using RenderFn = std::function<std::vector<AnyElement>(std::size_t begin, std::size_t end, Window&, App&)>;

    UniformList(ElementId id, std::size_t count, RenderFn render);
    UniformList(UniformList&&) noexcept = default;
    UniformList& operator=(UniformList&&) noexcept = default;

    UniformList& row_height(float px) & {
        row_height_ = px;
        return *this;
    }
    UniformList&& row_height(float px) && { return std::move(row_height(px)); }
    UniformList& track_scroll(ScrollHandle handle) & {
        handle_ = std::move(handle);
        return *this;
    }
    UniformList&& track_scroll(ScrollHandle handle) && { return std::move(track_scroll(std::move(handle))); }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    std::string_view kind() const override { return "uniform_list"; }

    // The rows built in the last request_layout: [begin, end).
    std::size_t first_rendered() const { return begin_; }
    std::size_t end_rendered() const { return end_; }

private:
    float resolve_row_height(float width, Window& window, App& app);

    ElementId id_;
    std::size_t count_;
    RenderFn render_;
    std::optional<float> row_height_;
    std::optional<ScrollHandle> handle_;
    // Per frame.
    AnyElement inner_;
    GlobalElementId gid_;
    float row_h_ = 0;
    std::size_t begin_ = 0, end_ = 0;
    // The item brought into view this frame and the viewport height that was assumed for it.
    std::optional<std::pair<std::size_t, float>> revealed_;
};

inline UniformList uniform_list(ElementId id, std::size_t count, UniformList::RenderFn render) {
    return UniformList(std::move(id), count, std::move(render));
}

}  // namespace kelmo::gui
