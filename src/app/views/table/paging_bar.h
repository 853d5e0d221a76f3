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

    std::function<void()> on_first_page;
    std::function<void(std::uint64_t)> on_page_before;
    std::function<void(std::uint64_t)> on_page_after;
    std::function<void(std::uint64_t)> on_page_size;
};

// "Showing 101–200 of 1,234", or "12 items" for a page of group headers only.
std::string paging_range_text(const TablePaging& paging);
// One chip "page-sz" with the size; the current size is drawn as chosen.
gui::AnyElement page_size_chip(std::uint64_t size, const TablePaging& paging, const ui::KelmoTheme& theme);
gui::AnyElement paging_bar(const TablePaging& paging, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
