#pragma once
// A temporary folder only this user can enter, and files made in it without
// predictable names.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace kelmo::platform {

// $XDG_RUNTIME_DIR/kelmo when the runtime folder is usable, else a folder made
// once per process with mkdtemp under $TMPDIR (or /tmp). The folder is mode
// 0700 and owned by us; an existing one that is not (or is a link) is refused.
Result<std::filesystem::path> private_temp_dir();

// A file with an open descriptor (closed on destruction).
class PrivateFile {
public:
    PrivateFile() = default;
    PrivateFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    PrivateFile(PrivateFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }
    PrivateFile& operator=(PrivateFile&& o) noexcept;
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }
    Status write(std::string_view bytes);
    // Closes the descriptor; the file stays.
    void close();

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Creates "<prefix><random><suffix>" in `dir` (default: the private temporary
// folder), mode 0600, opened O_CREAT|O_EXCL|O_NOFOLLOW.
Result<PrivateFile> create_private_file(std::string_view prefix, std::string_view suffix = "",
                                        const std::filesystem::path& dir = {});

// Creates the file at `path` itself, as create_private_file does; a failure
// reads as the system's text alone.
Result<PrivateFile> create_private_file_at(std::filesystem::path path);

// Creates (or checks) a 0700 folder owned by us; links are refused.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace kelmo::platform
