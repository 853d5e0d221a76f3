#pragma once
// An edit moved into the program the system opens YAML files with: the file
// in the private temporary folder, its watcher, and each saved text applied
// to the context the edit began in.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/workspace/yaml_edit_cluster.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/resource_kind.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

enum class ExternalEditStatus : std::uint8_t { Ok = 0, Failed = 1, Waiting = 2 };

// A file that may hold a Secret in the clear: deleted when its owner drops
// it (Done, or the window going), unless it was handed over to stay on disk.
class EditFile {
public:
    EditFile() = default;
    explicit EditFile(std::filesystem::path path) : path_(std::move(path)) {}
    EditFile(EditFile&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    EditFile& operator=(EditFile&& o) noexcept;
    EditFile(const EditFile&) = delete;
    EditFile& operator=(const EditFile&) = delete;
    ~EditFile() { remove(); }

    const std::filesystem::path& path() const { return path_; }
    // Deletes it now; a failure is ignored.
    void remove();
    // Leaves it on disk: an edit replaced by another, or ended by a switch to
    // read-only, keeps what the editor program may still show. It lies in the
    // user's private temporary folder.
    void keep_on_disk() { path_.clear(); }

private:
    std::filesystem::path path_;
};

struct ExternalEdit {
    ExternalEditStatus status = ExternalEditStatus::Waiting;
    std::string message;
    std::string key;
    std::string name;
    std::optional<std::string> ns;
    std::optional<EditTarget> fetched_target;
    kube::ResourceKind kind = kube::ResourceKind::Overview;
    // The context the edit began in: every save applies there, not to the
    // context shown at the save. The file holds that cluster's object, and
    // written to another cluster it would replace an object the user never
    // opened there.
    std::string context;
    bool demo = false;
    bool applying = false;
    // The latest save that came while an apply ran; applied after it.
    std::optional<std::string> pending;
    // The cluster's copy this program last wrote into the file, until the
    // watcher next reads the file: that read sees the program's own write.
    std::optional<std::string> written;
    EditFile file;  // before the watcher: members go in reverse, so the watch ends first
    core::JoinHandle<> watcher;
};

// ASCII letters, digits, "-" and "." stay; every other byte becomes "_".
std::string file_name_part(std::string_view text);
// "<kind id>-<ns>-<name>.yaml" (or "<kind id>-<name>.yaml") in the folder
// "kelmo-edit" of the private temporary folder.
Result<std::filesystem::path> external_edit_path(kube::ResourceKind kind, const std::optional<std::string>& ns,
                                                 std::string_view name);
// Writes the text to a fresh file of mode 0600, never through a link, in a
// 0700 folder; a file of that name is replaced.
Status write_edit_file(const std::filesystem::path& path, std::string_view text);

inline constexpr std::chrono::milliseconds kOpenEditorLimit{10000};
inline constexpr std::chrono::milliseconds kExternalPoll{600};
// Opens the file with its type's default program (blocking, up to 10 s);
// an opener that exits non-zero gives "couldn't open an editor".
Status open_in_external_editor(const std::filesystem::path& path);

// "Open in Editor" of the inline edit: writes the editor's text, opens it
// off the UI thread and watches it; on a failure the inline edit is back.
void edit_in_external_editor(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);
// A saved text from the watcher; false: the watcher stops.
bool on_external_file_saved(Workspace& ws, gui::Context<Workspace>& cx, const std::string& key, std::string text);

struct ExternalApplyResult {
    std::string key;
    std::filesystem::path path;
    EditApplyResult result;
    std::optional<std::string> new_text;  // the cluster's copy after an apply that changed it
    std::string saved_text;
};
void finish_external_apply(Workspace& ws, gui::Context<Workspace>& cx, ExternalApplyResult result);
// The strip's "Open": the file once more, with a toast on a failure.
void reopen_external_editor(Workspace& ws, gui::Context<Workspace>& cx);
// The strip's "Done": the edit ends and its file is deleted.
void end_external_edit(Workspace& ws, gui::Context<Workspace>& cx);
// The strip's status line.
std::string external_status_text(const ExternalEdit& edit);

}  // namespace kelmo::app
