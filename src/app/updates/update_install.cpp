/*
 * Decides whether the running copy can be updated in place, switches the "current" link to a
 * staged version, and starts the program again. update_install_dir takes the answer of
 * running_program and gives the version folder, whose parent is the root the other two functions
 * work on. relaunch_current goes through the link, so it starts the new version only after
 * install_update has succeeded.
 */
#include "app/updates/update_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>

namespace kelmo::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSite = "kelmo.app";

std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Logging is best effort: a folder or file that can't be made is ignored and never fails the
// installation.
void note(const fs::path& log, std::string_view text) {
    std::error_code ec;
    if (!log.empty()) fs::create_directories(log.parent_path(), ec);
    std::ofstream out(log, std::ios::app);
    const auto now = std::chrono::system_clock::now();
    out << fmt::format("{:%FT%T}Z {}\n", std::chrono::floor<std::chrono::milliseconds>(now), text);
}

}  // namespace

Result<fs::path> running_program(const fs::path& self_link) {
    std::error_code ec;
    auto p = fs::read_symlink(self_link, ec);
    if (ec) return Error("finding kelmo: " + ec.message());
    return p;
}

Result<fs::path> update_install_dir(const Result<fs::path>& program) {
    // The program file is "kelmo" here (no .exe), and the texts name it so.
    if (!program) return program.error();
    if (program->empty()) return Error("finding kelmo: the running program's path is not known");
    const fs::path dir = program->parent_path();
    if (dir.empty()) return Error("kelmo has no folder");
    std::error_code ec;
    if (!fs::is_regular_file(dir / "VERSION", ec))
        return Error("Updates install into an installed Kelmo; this is a development build");
    const fs::path root = dir.parent_path();
    // The parent of "/" is "/" itself, so a program at "/kelmo" is stopped here.
    if (root.empty() || root == dir) return Error("Kelmo's folder has no parent");
    // Tries a real write, which also notices a read-only mount that permission bits would not
    // show. O_EXCL and O_NOFOLLOW keep it from opening something that already has the name.
    const fs::path probe = root / fmt::format(".kelmo-update-{}", ::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Error(fmt::format("Kelmo can't replace itself in {}. Download the new version from {}.", root.string(),
                                 kSite));
    ::close(fd);
    fs::remove(probe, ec);
    return dir;
}

Status install_update(const fs::path& root, const fs::path& staged, const fs::path& log) {
    const fs::path current = root / "current";
    std::error_code ec;
    note(log, fmt::format("installing {} over {}", staged.string(), fs::read_symlink(current, ec).string()));
    // The parent is compared by its words, so root must be spelled as it was when staged was
    // built. symlink_status does not follow links, so a "kelmo" that is itself a link is refused.
    if (staged.parent_path() != root || !fs::is_regular_file(fs::symlink_status(staged / "kelmo", ec))) {
        note(log, "the staged update is not a version folder of the root");
        return Error("the staged update is not a version folder of Kelmo's root");
    }
    // A missing "current" is fine and gets created. Without this test the rename would silently
    // replace a plain file of that name.
    if (fs::exists(fs::symlink_status(current, ec)) && !fs::is_symlink(fs::symlink_status(current, ec))) {
        note(log, "current is not a link");
        return Error(fmt::format("switching to the new version: {} is not a link", current.string()));
    }
    // A new link renamed over the old one: the switch is atomic.
    const fs::path fresh = root / fmt::format(".current-{}", ::getpid());
    // symlink() fails if the name exists, so a leftover from an earlier process with the same id
    // has to go first.
    fs::remove(fresh, ec);
    // The link holds only the folder name, such as "1.3.0", so it still resolves if the whole root
    // is moved.
    if (::symlink(staged.filename().c_str(), fresh.c_str()) != 0) {
        const std::string why = os_text(errno);
        note(log, "could not make the new link: " + why);
        return Error("switching to the new version: " + why);
    }
    if (::rename(fresh.c_str(), current.c_str()) != 0) {
        // Read before the removal and the note, which may overwrite errno.
        const std::string why = os_text(errno);
        fs::remove(fresh, ec);
        note(log, "could not switch the link: " + why);
        return Error("switching to the new version: " + why);
    }
    note(log, "installed");
    return {};
}

Status relaunch_current(const fs::path& root) {
    const std::string program = (root / "current" / "kelmo").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), argv);
    return Error(fmt::format("starting {}: {}", program, os_text(errno)));
}

}  // namespace kelmo::app
