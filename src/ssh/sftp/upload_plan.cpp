#include "ssh/sftp/upload_plan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/utf8.h"
#include "ssh/sftp/sftp_entry.h"

namespace kelmo::ssh {

namespace fs = std::filesystem;

namespace {
Error read_error(const fs::path& p, int err) { return Error("Cannot read " + p.string()).with_cause(std::strerror(err)); }
}  // namespace

Result<UploadPlan> plan_upload(const std::vector<fs::path>& paths, const std::string& remote_folder) {
    UploadPlan plan;
    for (const auto& path : paths) {
        // "logs/" names logs; a root has no name.
        const fs::path last = path.has_filename() || !path.has_relative_path() ? path.filename() : path.parent_path().filename();
        const std::string name = last.string();
        if (name.empty() || name == "." || name == ".." || !core::valid_utf8(name))
            return Error(path.string() + " has no usable name");
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return read_error(path, errno);
        const std::string remote = join_remote_path(remote_folder, name);
        if (!S_ISDIR(st.st_mode)) {
            plan.files.push_back(FileCopy{path, remote, uint64_t(st.st_size)});
            continue;
        }
        std::vector<std::pair<fs::path, std::string>> stack{{path, remote}};
        while (!stack.empty()) {
            auto [local_dir, remote_dir] = std::move(stack.back());
            stack.pop_back();
            plan.folders.push_back(remote_dir);
            std::error_code ec;
            fs::directory_iterator it(local_dir, ec);
            if (ec) return read_error(local_dir, ec.value());
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                // An entry the listing reports an error for is left out; the listing cannot be read past it.
                if (ec) break;
                const std::string entry = it->path().filename().string();
                if (!core::valid_utf8(entry)) continue;
                struct stat est {};
                if (::lstat(it->path().c_str(), &est) != 0 || S_ISLNK(est.st_mode)) continue;
                const fs::path child = local_dir / entry;
                const std::string child_remote = join_remote_path(remote_dir, entry);
                if (S_ISDIR(est.st_mode))
                    stack.emplace_back(child, child_remote);
                else
                    plan.files.push_back(FileCopy{child, child_remote, uint64_t(est.st_size)});
            }
        }
    }
    return plan;
}

}  // namespace kelmo::ssh
