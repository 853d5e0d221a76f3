#pragma once
// File prompts: the desktop's open and save dialogs. A cancelled prompt is
// not an error: the result holds none.
//
//   prompter.open_files({.title = "Upload", .accept_label = "Upload", .multiple = true},
//                       [](OpenFileResult r) { if (r && *r) upload(**r); });
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace kelmo::platform {

struct OpenFileRequest {
    std::string title{};
    std::string accept_label{};  // the confirm button; empty: the dialog's own
    bool multiple = false;
    bool directories = false;  // pick folders instead of files
    std::optional<std::filesystem::path> folder{};  // where the dialog starts
};

struct SaveFileRequest {
    std::string title{};
    std::string accept_label{};
    std::optional<std::filesystem::path> folder{};
    std::string suggested_name{};
};

using OpenFileResult = Result<std::optional<std::vector<std::filesystem::path>>>;
using SaveFileResult = Result<std::optional<std::filesystem::path>>;

class FilePrompter {
public:
    virtual ~FilePrompter() = default;
    // `done` runs once, later, on the thread of the Qt event loop. Dropping
    // the prompter drops pending answers.
    virtual void open_files(OpenFileRequest request, std::function<void(OpenFileResult)> done) = 0;
    virtual void save_file(SaveFileRequest request, std::function<void(SaveFileResult)> done) = 0;
};

// The desktop's dialogs: xdg-desktop-portal's FileChooser over D-Bus, and
// `zenity --file-selection` where no portal answers. Needs a Qt application
// and its event loop.
std::unique_ptr<FilePrompter> desktop_file_prompter();

// For tests: records every request and answers from a queue in order (a
// cancel once the queue is empty), at once.
class FakeFilePrompter final : public FilePrompter {
public:
    void open_files(OpenFileRequest request, std::function<void(OpenFileResult)> done) override;
    void save_file(SaveFileRequest request, std::function<void(SaveFileResult)> done) override;

    std::vector<OpenFileResult> open_answers;
    std::vector<SaveFileResult> save_answers;
    std::vector<OpenFileRequest> open_requests;
    std::vector<SaveFileRequest> save_requests;

private:
    std::size_t next_open_ = 0, next_save_ = 0;
};

}  // namespace kelmo::platform
