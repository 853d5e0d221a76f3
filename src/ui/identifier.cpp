/*
 * Works out which part of a long name tells it from its siblings, so that shortening keeps that
 * part. SiblingNames holds the names sorted forwards and reversed, which turns both the shared
 * start and the shared end into a comparison with neighbours. keep_from and keep_to return byte
 * positions, used either for an elided text element or for the shortest plain string. The tooltip
 * renderer and an invisible tooltip area are set up here too.
 */
#include "ui/identifier.h"

#include <algorithm>

#include "gui/app.h"
#include "gui/div.h"
#include "gui/tooltip.h"
#include "gui/window.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::ui {

gui::Text identifier(std::string text, std::size_t keep_from, std::size_t keep_to) {
    return gui::text(std::move(text)).elide_middle(keep_from, keep_to);
}

// The slash itself belongs to the kept part: "registry/app:1" gives 8.
std::size_t image_keep_from(std::string_view image) {
    const std::size_t slash = image.rfind('/');
    return slash == std::string_view::npos ? gui::kNoKeptEnd : slash;
}

namespace {

std::size_t shared_start(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// The longest start `name` shares with another entry of `sorted` (its neighbours there).
std::size_t longest_shared(const std::vector<std::string>& sorted, std::string_view name) {
    // Finds the first entry not less than the name, so the name itself need not be in the list.
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), name,
                                     [](const std::string& a, std::string_view b) { return a < b; });
    std::size_t common = 0;
    if (at != sorted.begin()) common = shared_start(name, *std::prev(at));
    auto next = at;
    // The name's own entry would count as shared in full. One step is enough because the
    // constructor removes duplicates.
    if (next != sorted.end() && *next == name) ++next;
    if (next != sorted.end()) common = std::max(common, shared_start(name, *next));
    return common;
}

}  // namespace

// The names are copied into owned strings, so the views passed in need not outlive the
// constructor.
SiblingNames::SiblingNames(std::vector<std::string_view> names) : sorted_(names.begin(), names.end()) {
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
    for (const auto& n : sorted_) reversed_.emplace_back(n.rbegin(), n.rend());
    std::sort(reversed_.begin(), reversed_.end());
}

// A shared end is a shared start of the reversed names. For "api-east-prod" beside "web-east-prod"
// the common end has 10 bytes, so the search starts at 13 - 10 = 3 and stops at that "-".
std::size_t SiblingNames::keep_to(std::string_view name) const {
    const std::string backwards(name.rbegin(), name.rend());
    const std::size_t common = longest_shared(reversed_, backwards);
    // With nothing shared, or with the whole name being the end of another, there is no separate
    // end to mark.
    if (common == 0 || common >= name.size()) return gui::kNoKeptEnd;
    // Forward to the separator that starts the shared end.
    for (std::size_t i = name.size() - common; i < name.size(); ++i)
        if (gui::is_identifier_separator(name[i])) return i;
    return gui::kNoKeptEnd;
}

// With positions 3 and 8, "api-east-prod" becomes "east" between two ellipses. A start at or past
// the end returns the name whole.
std::string shortest_identifier(std::string_view name, std::size_t keep_from, std::size_t keep_to) {
    if (keep_from >= name.size()) return std::string(name);
    // The separator itself gives way first; an end shared with the others goes too.
    if (gui::is_identifier_separator(name[keep_from])) ++keep_from;
    const bool shared_end = keep_to < name.size() && keep_to > keep_from;
    const std::string_view part = name.substr(keep_from, shared_end ? keep_to - keep_from : std::string_view::npos);
    // The 1 stands for the leading ellipsis. If cutting would save nothing, the full name is
    // returned.
    if (part.size() + 1 >= name.size()) return std::string(name);
    return "\u2026" + std::string(part) + (shared_end ? "\u2026" : "");
}

std::string SiblingNames::shortest(std::string_view name) const {
    return shortest_identifier(name, keep_from(name), keep_to(name));
}

gui::Text SiblingNames::text(std::string name) const {
    // Both positions are read before the name is moved away on the next line.
    const std::size_t from = keep_from(name), to = keep_to(name);
    return identifier(std::move(name), from, to);
}

// "web-7f-abc" beside "web-7f-xyz" shares 7 bytes, and the search back from there stops at 6,
// keeping "-abc". The loops end at index 1, so a leading separator is never chosen.
std::size_t SiblingNames::keep_from(std::string_view name) const {
    // In sorted order the longest shared start is with a neighbour.
    const std::size_t common = longest_shared(sorted_, name);
    // Back to the separator that starts the differing part; a name that
    // shares no separated part keeps its last one ("-klmno").
    for (std::size_t i = std::min(common, name.size()); i-- > 1;)
        if (gui::is_identifier_separator(name[i])) return i;
    for (std::size_t i = name.size(); i-- > 1;)
        if (gui::is_identifier_separator(name[i])) return i;
    return gui::kNoKeptEnd;
}

void install_tooltip(gui::App& app) {
    // The renderer keeps this pointer, so the app must outlive it. The theme is read on each call,
    // so a new tooltip follows a changed theme.
    gui::App* owner = &app;
    app.set_global(gui::TooltipRenderer{[owner](const std::string& text) -> gui::AnyElement {
        const KelmoTheme theme = KelmoTheme::global(*owner);
        return floating_surface(gui::div(), 1, 1, theme)
            .id("tooltip")
            .max_w(gui::rem(30))
            .p_x(gui::rem(0.5f))
            .p_y(gui::rem(0.25f))
            .rounded(gui::rem(0.375f))
            .font_family("Suisse Intl")
            .text_size(gui::rem(0.75f))
            .text_color(theme.color(16))
            .child(gui::text(text));
    }});
}

// The first callback registers the canvas bounds with the window and the second paints nothing.
// Absolute placement at full size makes those bounds the box of the positioned parent.
gui::Canvas tooltip_cover(std::string text) {
    return gui::canvas([text = std::move(text)](gui::Bounds b, gui::Window& w, gui::App&) { w.add_tooltip(b, text); },
                       [](gui::Bounds, gui::Window&, gui::App&) {})
        .absolute()
        .top(gui::px(0))
        .left(gui::px(0))
        .size_full();
}

}  // namespace kelmo::ui
