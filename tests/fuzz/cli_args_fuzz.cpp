// The console program's argument parser; the input's NUL bytes part the words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/args.h"

// Runs the whole-line parsers on the words, then each word alone through the single-value parsers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One empty word from the start keeps back() valid before any NUL has been seen.
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        // The bytes a, 0, 0, b give the words "a", "" and "b".
        if (data[i] == 0) words.emplace_back();
        else words.back() += static_cast<char>(data[i]);
    }
    (void)kelmo::cli::parse_command_line(words);
    (void)kelmo::cli::split_flags(words, false);
    (void)kelmo::cli::split_flags(words, true);
    for (const auto& w : words) {
        (void)kelmo::cli::parse_remote_spec(w);
        (void)kelmo::cli::parse_duration_seconds(w);
        (void)kelmo::cli::default_download_name(w);
    }
    return 0;
}
