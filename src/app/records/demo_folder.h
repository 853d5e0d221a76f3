#pragma once
// The SSH demo's own folder: its vault, the agents' policy and log. Each demo
// workspace makes a fresh one, so a second window or a reopened demo never
// shares files with one that is still ending; it is removed once nothing uses it.
#include <filesystem>
#include <memory>

#include "core/result.h"

namespace kelmo::vault {
class Vault;
}

namespace kelmo::app {

class DemoFolder {
    struct Made {};  // only create() makes one

public:
    // "kelmo-ssh-demo-<pid>-<random>" in the private temporary folder, made empty with mkdtemp.
    static std::shared_ptr<const DemoFolder> create();
    DemoFolder(Made, std::filesystem::path path, bool made) : path_(std::move(path)), made_(made) {}
    ~DemoFolder();
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    friend Result<std::shared_ptr<vault::Vault>> open_demo_vault(std::shared_ptr<const DemoFolder> folder);
    std::filesystem::path path_;
    bool made_ = false;  // only a folder this process made is removed
};

// Opens the vault of `folder`. Every holder of the handle keeps the folder: work on the
// blocking pool that still writes to the vault after its workspace ended finishes first.
Result<std::shared_ptr<vault::Vault>> open_demo_vault(std::shared_ptr<const DemoFolder> folder);

}  // namespace kelmo::app
