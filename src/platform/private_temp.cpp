/*
 * Creates files and folders that only the current user can open. A file without a given folder
 * goes into one per-process folder, kept in a static behind a mutex: kelmo under XDG_RUNTIME_DIR
 * if that passes the ownership check, else a fresh mkdtemp folder. PrivateFile owns the descriptor
 * and closes it, but leaves the file on disk for its user to remove.
 */
#include "platform/private_temp.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace kelmo::platform {
namespace {

// Twelve characters from 36 make a clash unlikely, but uniqueness rests on the exclusive open, not
// on this.
std::string random_name(std::size_t n) {
    static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += alphabet[rd() % 36];
    return out;
}

Result<std::filesystem::path> make_process_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored in favour of /tmp.
    std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/kelmo-XXXXXX";
    // mkdtemp replaces the X characters in place and creates the folder with mode 0700, so pattern
    // holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) return Error("cannot create a temporary folder: " + os_error_text(errno));
    return std::filesystem::path(pattern);
}

// A new file only we may read, never through a link; -1 and errno on failure.
int open_private(const std::filesystem::path& path) {
    // O_EXCL makes a taken name fail with EEXIST, which create_private_file uses as its signal to
    // try another.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

Status ensure_private_dir(const std::filesystem::path& dir) {
    // An existing entry is let through here and has to pass the checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Error("cannot create " + dir.string() + ": " + os_error_text(errno));
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the directory
    // test even if it points to a folder.
    if (::lstat(dir.c_str(), &st) != 0) return Error("cannot create " + dir.string() + ": " + os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return Error(dir.string() + " is not a private folder of this user");
    // Mode 0755 leaves 055 under the mask and is tightened to 0700; 0700 leaves 0 and is not
    // touched.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return Error(dir.string() + " is not a private folder of this user");
    return {};
}

Result<std::filesystem::path> private_temp_dir() {
    // Made once per process; later calls return the same folder.
    static std::mutex mu;
    static std::optional<std::filesystem::path> made;
    std::lock_guard lock(mu);
    // The remembered folder is checked again on each call, which also recreates it if it was
    // deleted meanwhile. If that fails, a folder is chosen anew.
    if (made && ensure_private_dir(*made)) return *made;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        const std::filesystem::path dir = std::filesystem::path(runtime) / "kelmo";
        if (ensure_private_dir(dir)) {
            made = dir;
            return dir;
        }
    }
    auto dir = make_process_temp_dir();
    if (!dir) return dir.error();
    made = *dir;
    return *dir;
}

PrivateFile& PrivateFile::operator=(PrivateFile&& o) noexcept {
    if (this != &o) {
        close();
        path_ = std::move(o.path_);
        fd_ = o.fd_;
        // Without this both objects would close the same descriptor number, which may by then
        // belong to another file.
        o.fd_ = -1;
    }
    return *this;
}

PrivateFile::~PrivateFile() { close(); }

void PrivateFile::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close, such as the destructor's after an explicit one, do nothing.
    fd_ = -1;
}

Status PrivateFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error(os_error_text(errno));
        }
        // write may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the
        // other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<PrivateFile> create_private_file_at(std::filesystem::path path) {
    const int fd = open_private(path);
    if (fd < 0) return Error(os_error_text(errno));
    return PrivateFile(std::move(path), fd);
}

Result<PrivateFile> create_private_file(std::string_view prefix, std::string_view suffix,
                                        const std::filesystem::path& dir) {
    std::filesystem::path folder = dir;
    if (folder.empty()) {
        auto tmp = private_temp_dir();
        if (!tmp) return tmp.error();
        folder = *tmp;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto path = folder / (std::string(prefix) + random_name(12) + std::string(suffix));
        const int fd = open_private(path);
        if (fd >= 0) return PrivateFile(std::move(path), fd);
        // Only a name clash is worth a new name; other errors, such as a missing folder, would
        // just repeat.
        if (errno != EEXIST) return Error("cannot create " + path.string() + ": " + os_error_text(errno));
    }
    return Error("cannot create a temporary file in " + folder.string());
}

}  // namespace kelmo::platform
