#include "app/records/demo_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include "platform/private_temp.h"
#include "vault/vault.h"

namespace kelmo::app {

std::shared_ptr<const DemoFolder> DemoFolder::create() {
    std::filesystem::path base;
    if (auto priv = platform::private_temp_dir()) {
        base = *priv;
    } else {
        std::error_code ec;
        base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
    }
    // The process id alone is not enough: a folder of a guessable name in a shared temporary folder can be made
    // beforehand by another user, and a second demo window of this process would share the vault of one that is
    // still ending. So a fresh random suffix, made by mkdtemp.
    const std::string stem = "kelmo-ssh-demo-" + std::to_string(::getpid());
    std::string pattern = (base / (stem + "-XXXXXX")).string();
    const bool made = ::mkdtemp(pattern.data()) != nullptr;
    // A folder that could not be made is never opened as the vault (and never removed).
    static std::atomic<unsigned> serial{0};
    std::filesystem::path path = made ? std::filesystem::path(pattern) : base / (stem + "-" + std::to_string(++serial));
    return std::make_shared<const DemoFolder>(Made{}, std::move(path), made);
}

DemoFolder::~DemoFolder() {
    if (!made_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// The folder is released after the vault: the last write lands before the folder goes.
struct VaultInFolder {
    std::shared_ptr<const DemoFolder> folder;
    vault::Vault vault;
};

}  // namespace

Result<std::shared_ptr<vault::Vault>> open_demo_vault(std::shared_ptr<const DemoFolder> folder) {
    if (!folder->made_) return Error("cannot create a folder in " + folder->path().parent_path().string());
    auto opened = vault::Vault::open(folder->path());
    if (!opened) return opened.error();
    auto held = std::make_shared<VaultInFolder>(VaultInFolder{std::move(folder), std::move(*opened)});
    return std::shared_ptr<vault::Vault>(held, &held->vault);
}

}  // namespace kelmo::app
