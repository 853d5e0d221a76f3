// The known_hosts reader over a file that holds the input.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "ssh/import/known_hosts_import.h"

// Writes each input over one file, then imports it by path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file = [] {
        // A writable array, because mkdtemp fills in the Xs in place.
        char pattern[] = "/tmp/kelmo-fuzz-known-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern)) / "known_hosts";
    }();
    {
        // The inner scope closes the stream, so the bytes are flushed before the import; trunc
        // drops what a longer earlier input left.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)kelmo::ssh::import_known_hosts(file);
    return 0;
}
