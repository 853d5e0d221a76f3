// A release archive (signed, so only its maker's; still read as a
// stranger's): its entries as libarchive reads them, their checks, and the
// unpack beside a throw-away install root, which ends with a text whatever
// the archive holds and leaves nothing but the version's folder behind.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "app/updates/update_unpack.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path dir = [] {
        char pattern[] = "/tmp/kelmo-fuzz-update-XXXXXX";
        return fs::path(::mkdtemp(pattern));
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = folder() / "release.tgz", root = folder() / "root";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto entries = kelmo::app::read_archive_entries(archive);
    if (!entries) return 0;
    if (!kelmo::app::check_archive_entries(*entries)) return 0;
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    auto unpacked = kelmo::app::unpack_update(root, archive, "1.0.0");
    for (const auto& e : fs::directory_iterator(root, ec))
        if (e.path().filename() != "1.0.0") __builtin_trap();  // no partial folder stays
    if (unpacked && *unpacked != root / "1.0.0") __builtin_trap();
    // Nothing was written beside the root.
    for (const auto& e : fs::directory_iterator(folder(), ec))
        if (e.path() != archive && e.path() != root) __builtin_trap();
    fs::remove_all(root, ec);
    return 0;
}
