/*
 * Each operation awaits a request on the session and turns a failure into an error that names the
 * path and carries the chain of causes. Deleting is the larger job: it walks a chosen folder with
 * an explicit stack instead of recursion, removes files and links as it meets them, and removes a
 * folder only after what lies in it. Nothing is rolled back, so a failure midway leaves the
 * earlier deletions in place.
 */
#include "ssh/sftp/sftp_file_ops.h"

#include <utility>

#include "ssh/sftp/sftp_entry.h"
#include "ssh/sftp/sftp_session.h"

namespace kelmo::ssh {

core::Task<Status> create_remote_dir(std::shared_ptr<SftpSession> session, std::string path) {
    auto t = session->mkdir(path, {});
    auto made = co_await std::move(t);
    if (!made) co_return Error("Cannot create directory " + path + ": " + made.error().chain());
    co_return Status{};
}

core::Task<Status> rename_remote_path(std::shared_ptr<SftpSession> session, std::string from, std::string to) {
    auto t = session->rename(from, to);
    auto moved = co_await std::move(t);
    if (!moved) co_return Error("Cannot rename " + from + " to " + to + ": " + moved.error().chain());
    co_return Status{};
}

namespace {
core::Task<Status> remove_file(std::shared_ptr<SftpSession> session, std::string path) {
    auto t = session->remove(path);
    auto removed = co_await std::move(t);
    if (!removed) co_return Error("Cannot delete " + path + ": " + removed.error().chain());
    co_return Status{};
}
}  // namespace

core::Task<Status> delete_remote_paths(std::shared_ptr<SftpSession> session, std::vector<DeleteItem> items) {
    for (const auto& item : items) {
        if (!item.is_dir) {
            auto t = remove_file(session, item.path);
            auto st = co_await std::move(t);
            if (!st) co_return st;
            continue;
        }
        // A folder's own RMDIR lies beneath the pairs of its subfolders.
        std::vector<std::pair<std::string, bool>> stack{{item.path, false}};
        while (!stack.empty()) {
            auto [folder, visited] = std::move(stack.back());
            stack.pop_back();
            if (visited) {
                auto t = session->rmdir(folder);
                auto gone = co_await std::move(t);
                if (!gone) co_return Error("Cannot delete " + folder + ": " + gone.error().chain());
                continue;
            }
            // Pushed before the subfolders, so it is popped after them. For /a holding folder b
            // and file f, the stack becomes (/a, true), (/a/b, false) while f is deleted at once;
            // then /a/b is listed and removed, and /a goes last.
            stack.emplace_back(folder, true);
            auto lt = session->read_dir(folder);
            auto names = co_await std::move(lt);
            if (!names) co_return Error("Cannot list " + folder + ": " + names.error().chain());
            for (const auto& n : *names) {
                // A name that is not one entry of this folder would reach outside the tree.
                if (n.name.empty() || n.name == "." || n.name == ".." || n.name.find('/') != std::string::npos) continue;
                const std::string child = join_remote_path(folder, n.name);
                // Only a file type of 0x4000 is descended into: mode 0x41ED is a folder, while a
                // link, 0xA1FF, goes to remove_file. So does an entry sent without permissions.
                if (n.attrs.permissions && (*n.attrs.permissions & 0xF000) == 0x4000) {
                    stack.emplace_back(child, false);
                    continue;
                }
                auto t = remove_file(session, child);
                auto st = co_await std::move(t);
                if (!st) co_return st;
            }
        }
    }
    co_return Status{};
}

}  // namespace kelmo::ssh
