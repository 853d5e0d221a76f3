/*
 * Turns dropped URLs into local paths and tracks a file drag over the window. Each event is
 * hit-tested against the registered targets: Enter and Move update the list of ids under the
 * pointer, which file_drag_over answers from, while Drop and Leave end the drag and clear it.
 */
#include "gui/file_drop.h"

#include <QtCore/QUrl>
#include <algorithm>

#include "gui/app.h"
#include "gui/window.h"

namespace kelmo::gui {

FilePaths local_paths_of_urls(const std::vector<std::string>& urls) {
    FilePaths out;
    for (const auto& u : urls) {
        QUrl url(QString::fromStdString(u));
        if (url.isLocalFile()) out.emplace_back(url.toLocalFile().toStdString());
    }
    return out;
}

// --- the window's side ----------------------------------------------------------

void Window::add_file_drop_target(FileDropTarget target) { file_drop_targets_.push_back(std::move(target)); }

bool Window::file_drag_over(const GlobalElementId& id) const {
    return file_drag_ &&
           std::find(file_drag_over_ids_.begin(), file_drag_over_ids_.end(), id) != file_drag_over_ids_.end();
}

bool Window::dispatch_file_drag(const FileDragEvent& event) {
    App::UpdateScope scope(app_);
    using Kind = FileDragEvent::Kind;
    if (event.kind == Kind::Leave) {
        bool was = file_drag_.has_value();
        file_drag_.reset();
        file_drag_over_ids_.clear();
        if (was) refresh();
        return false;
    }
    // A drop may come with no drag in progress; starting one here gives the code below a value to
    // use.
    if (event.kind == Kind::Enter || (event.kind == Kind::Drop && !file_drag_))
        file_drag_ = FileDrag{event.paths, event.position};
    file_drag_->position = event.position;
    // Targets under the pointer, topmost first.
    std::vector<const FileDropTarget*> hit;
    for (HitboxId h : hit_test(event.position))
        for (const auto& t : file_drop_targets_)
            if (t.hitbox == h.value) hit.push_back(&t);
    if (event.kind == Kind::Drop) {
        // A drop that carries no paths uses the ones remembered from Enter.
        FilePaths paths = event.paths.empty() ? file_drag_->paths : event.paths;
        // The drag state is cleared before the handler runs, so file_drag_over is already false
        // inside it.
        file_drag_.reset();
        file_drag_over_ids_.clear();
        refresh();
        if (hit.empty()) return false;
        auto drop = hit.front()->drop;  // a copy: the drop may redraw
        drop(paths, *this, app_);
        return true;
    }
    std::vector<GlobalElementId> over;
    // Targets without an id still take drops and count in the result, but can't be found by
    // file_drag_over.
    for (const auto* t : hit)
        if (t->id) over.push_back(*t->id);
    // A move that leaves the same ids under the pointer asks for no redraw.
    if (over != file_drag_over_ids_ || event.kind == Kind::Enter) {
        file_drag_over_ids_ = std::move(over);
        refresh();
    }
    return !hit.empty();
}

}  // namespace kelmo::gui
