#pragma once
// Expands local files and folders chosen for upload into the remote folders
// to create and the copies to make. Reads the local disk only; blocking.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace kelmo::ssh {

struct FileCopy {
    std::filesystem::path local;
    std::string remote;
    uint64_t size = 0;
};

struct UploadPlan {
    std::vector<std::string> folders;  // each after its parent
    std::vector<FileCopy> files;
};

// Links inside chosen folders are neither followed nor copied.
Result<UploadPlan> plan_upload(const std::vector<std::filesystem::path>& paths, const std::string& remote_folder);

}  // namespace kelmo::ssh
