#pragma once
// Names as the toolkit draws them: an identifier (object, node or host name,
// file name, fingerprint, image reference) that does not fit its one line
// loses its middle and keeps its distinguishing end (gui/identifier_elision.h),
// with the full text as a tooltip. Prose keeps the trailing "…" of truncate().
//
//   div().truncate().child(ui::identifier(pod.name, siblings.keep_from(pod.name)))
//   div().truncate().child(ui::identifier(image, ui::image_keep_from(image)))
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gui/canvas.h"
#include "gui/identifier_elision.h"
#include "gui/text.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::ui {

gui::Text identifier(std::string text, std::size_t keep_from = gui::kNoKeptEnd,
                     std::size_t keep_to = gui::kNoKeptEnd);

// An image reference keeps its last path segment with the tag
// ("…/api-gateway:v2.14.3"): that is what tells two images apart.
std::size_t image_keep_from(std::string_view image);

// A path keeps its last part, the file or folder name ("…/deploy/docker-compose.yml").
inline std::size_t path_keep_from(std::string_view path) { return image_keep_from(path); }

// The names of one column (a page of rows, the tabs of a strip): where each
// stops sharing its start with another, so siblings of one ReplicaSet keep
// what tells them apart ("checkout-7d9f-" is shared: "-abcde" stays).
class SiblingNames {
public:
    SiblingNames() = default;
    explicit SiblingNames(std::vector<std::string_view> names);
    // From the separator before the first byte `name` shares with no other
    // name; a name that shares no start keeps its last separated part; none
    // without a separator.
    std::size_t keep_from(std::string_view name) const;
    // Where the end `name` shares with another name starts, at a separator
    // (".us-west-1.compute.internal"); none when it shares no separated end.
    std::size_t keep_to(std::string_view name) const;
    // `name` as an identifier that keeps what parts it from the others.
    gui::Text text(std::string name) const;
    // The shortest form the rule cuts `name` to among these siblings (shortest_identifier).
    std::string shortest(std::string_view name) const;

private:
    std::vector<std::string> sorted_;
    std::vector<std::string> reversed_;  // each name backwards, sorted
};

// The shortest form of `name` that still tells it from its siblings: "…"
// and the end from `keep_from` (the whole name without one), or the part up
// to `keep_to` between two "…" when the end is shared. A box narrower than
// this cuts what parts the name from the others.
std::string shortest_identifier(std::string_view name, std::size_t keep_from, std::size_t keep_to = gui::kNoKeptEnd);

// A cover over the whole of its parent (which must be positioned) that shows
// `text` as a tooltip under a resting pointer and draws nothing: for an icon
// whose label was dropped, or a row of parts cut together.
gui::Canvas tooltip_cover(std::string text);

// The themed tooltip box (the gui's TooltipRenderer global), set by init_ui.
void install_tooltip(gui::App& app);

}  // namespace kelmo::ui
