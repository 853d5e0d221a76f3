// The watch stream's line reader, the input cut into pieces as a server might send it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/value_depth.h"
#include "kube/watch_stream_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the piece size.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    kelmo::kube::WatchLineReader reader;
    std::size_t total = 0;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.feed(text.substr(at, piece));
        while (auto line = reader.next_line()) {
            total += line->size() + 1;
            if (kelmo::core::json_text_too_deep(*line)) continue;
            auto ev = nlohmann::ordered_json::parse(*line, nullptr, false);
            if (ev.is_object()) (void)ev.dump();
        }
    }
    // Every whole line came out, and nothing more.
    if (total > text.size()) __builtin_trap();
    return 0;
}
