// The OpenSSH client config reader over a file that holds the input. HOME is
// a private folder, so "~" and relative Include lines name files there (the
// input itself among them); absolute ones name what the machine has.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ssh/import/ssh_config.h"

namespace {

const std::filesystem::path& home() {
    static const std::filesystem::path dir = [] {
        char pattern[] = "/tmp/kelmo-fuzz-ssh-XXXXXX";
        std::filesystem::path made = ::mkdtemp(pattern);
        std::filesystem::create_directories(made / ".ssh" / "config.d");
        ::setenv("HOME", made.c_str(), 1);
        return made;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto config = home() / ".ssh" / "config";
    {
        std::ofstream out(config, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (auto hosts = kelmo::ssh::import_ssh_config(config))
        for (const auto& h : *hosts) (void)kelmo::ssh::wildcard_match(h.alias, h.hostname);
    return 0;
}
