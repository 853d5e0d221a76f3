#pragma once
// "Save to file" of the logs panel: the shown lines' export text, the save
// dialog in the download folder, the write on a worker thread, and a toast.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::gui {
class App;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// "{target}-YYYYMMDD-HHMMSS.log" of the local time.
std::string log_file_name(std::string_view target, const std::tm& local);
// $XDG_DOWNLOAD_DIR, else the user-dirs file's entry, else $HOME/Downloads;
// none without HOME (the dialog picks).
std::optional<std::filesystem::path> log_save_folder();
// The text and a final "\n", replacing what the file held.
Status write_log_file(const std::filesystem::path& path, const std::string& text);
// The last component for the toast, invalid UTF-8 replaced by U+FFFD.
std::string saved_file_label(const std::filesystem::path& path);

void save_log_lines(Workspace& ws, gui::App& app, gui::Context<Workspace>& cx);
void finish_log_save(Workspace& ws, gui::Context<Workspace>& cx, const std::filesystem::path& path, std::size_t count,
                     const Status& written);

}  // namespace kelmo::app
