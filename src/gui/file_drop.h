#pragma once
// Files dragged onto a window from outside the program (a file manager).
// The platform window turns Qt's drag enter / move / leave / drop with file
// URLs into FileDragEvents for Window::dispatch_file_drag; elements take
// drops with div().on_file_drop(f) and restyle while files are dragged over
// them with div().file_drag_over(style) (needs an id).
//
//   div().id("sftp-list")
//       .on_file_drop([](const std::vector<std::filesystem::path>& paths, Window&, App&) { upload(paths); })
//       .file_drag_over([](Style& s) { s.border_color = accent; })
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/element_id.h"
#include "gui/geometry.h"

namespace kelmo::gui {

class App;
class Window;
struct Style;

using FilePaths = std::vector<std::filesystem::path>;

struct FileDragEvent {
    enum class Kind { Enter, Move, Leave, Drop };
    Kind kind = Kind::Move;
    Point position;  // window coordinates; unused for Leave
    FilePaths paths;  // Enter and Drop
};

// What a div keeps for its file drop builders.
struct FileDropHandlers {
    std::function<void(const FilePaths&, Window&, App&)> drop;
    std::function<void(Style&)> over;
};

// Registered at paint time by elements that take drops. `hitbox` is the
// element's; the topmost target under the pointer gets the drop.
struct FileDropTarget {
    std::uint32_t hitbox = 0;
    std::optional<GlobalElementId> id;
    std::function<void(const FilePaths&, Window&, App&)> drop;
};

// The local paths of a drag's URLs; remote URLs are left out.
FilePaths local_paths_of_urls(const std::vector<std::string>& urls);

}  // namespace kelmo::gui
