#include "platform/file_io.h"

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace kelmo::platform {
namespace {

Error os_error(int e) { return Error(os_error_text(e)); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) return Error("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status make_parents(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return os_error(ec.value());
    return {};
}

std::string sibling_name(const std::filesystem::path& path) {
    std::random_device rd;
    return "." + path.filename().string() + "." + std::to_string(::getpid()) + "." + std::to_string(rd() % 1000000) +
           ".tmp";
}

}  // namespace

namespace {

// The rest of an open file, refused past `limit` bytes without reading on.
Result<std::string> read_all(int fd, std::size_t limit) {
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > limit - out.size()) {
            const bool mib = limit % (1u << 20) == 0;
            return Error("larger than " + std::to_string(mib ? limit >> 20 : limit) + (mib ? " MiB" : " bytes"));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return os_error(errno);
    }
    auto bytes = read_all(f.fd, std::string().max_size());
    if (!bytes) return bytes.error();
    return std::optional<std::string>(std::move(*bytes));
}

Result<std::string> read_file_at_most(const std::filesystem::path& path, std::size_t limit) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return os_error(errno);
    return read_all(f.fd, limit);
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const auto dir = path.parent_path();
    if (auto s = make_parents(dir); !s) return s;
    const auto tmp = (dir.empty() ? std::filesystem::path(".") : dir) / sibling_name(path);
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (f.fd < 0) return os_error(errno);
    // A replaced file keeps its mode; new files are private to the user.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::fchmod(f.fd, st.st_mode & 07777);
    const auto fail = [&](Error e) -> Status {
        ::close(f.release());
        ::unlink(tmp.c_str());
        return e;
    };
    if (auto s = write_all(f.fd, bytes); !s) return fail(s.error());
    if (::fsync(f.fd) != 0) return fail(os_error(errno));
    if (::close(f.release()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return os_error(e);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return os_error(e);
    }
    // Make the rename itself durable; a failure here changes nothing for readers.
    Fd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
    return {};
}

Status write_file_in_place(const std::filesystem::path& path, std::string_view bytes) {
    if (auto s = make_parents(path.parent_path()); !s) return s;
    Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (f.fd < 0) return os_error(errno);
    if (auto s = write_all(f.fd, bytes); !s) return s;
    if (::close(f.release()) != 0) return os_error(errno);
    return {};
}

Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto bytes = read_file_if_exists(from);
    if (!bytes) return bytes.error();
    if (!bytes->has_value()) return os_error(ENOENT);
    return write_file_atomic(to, **bytes);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto resolved = [](const std::filesystem::path& p) {
        std::error_code ec;
        auto c = std::filesystem::canonical(p, ec);
        return ec ? p : c;
    };
    const auto x = resolved(a), y = resolved(b);
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace kelmo::platform
