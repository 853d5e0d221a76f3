#pragma once
// The bar under the rows when the table has two or more pages: which rows
// are shown, the page-size chips and First, Prev, Next and Last.
#include <cstdint>
#include <functional>
#include <string>

#include "gui/element.h"
#include "ui/theme.h"

namespace kelmo::app {

struct TablePaging {
    std::uint64_t row_count = 0;
    std::uint64_t page_count = 1;
    std::uint64_t shown_page = 0;
    std::uint64_t first_shown_row = 0, last_shown_row = 0;
    std::uint64_t page_size = 100;
    // The table is too narrow for the picker and all four buttons side by
    // side (see kPagingCompactBelow): First and Last are left out and Prev and
    // Next show their chevrons only, so nothing is drawn over the picker.
    bool compact = false;

    std::function<void()> on_first_page;
    std::function<void(std::uint64_t)> on_page_before;
    std::function<void(std::uint64_t)> on_page_after;
    std::function<void(std::uint64_t)> on_page_size;
};

// The table width (px at zoom 1) below which the bar is compact: the picker
// and the four buttons take about 456 px of bar, 44 px less than the table.
inline constexpr float kPagingCompactBelow = 500;

// "Showing 101–200 of 1,234", or "12 items" for a page of group headers only.
std::string paging_range_text(const TablePaging& paging);
// One chip "page-sz" with the size; the current size is drawn as chosen.
gui::AnyElement page_size_chip(std::uint64_t size, const TablePaging& paging, const ui::KelmoTheme& theme);
gui::AnyElement paging_bar(const TablePaging& paging, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
