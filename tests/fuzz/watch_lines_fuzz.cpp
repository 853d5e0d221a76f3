// The watch stream's line reader and the followed log's line splitter, the
// input cut into pieces as a server might send it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/value_depth.h"
#include "kube/pod_logs.h"
#include "kube/watch_stream_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the piece size.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    kelmo::kube::WatchLineReader reader;
    // A small limit, so that long lines are cut often: a cut line holds at
    // most the limit and the marker, and nothing more stays pending.
    constexpr std::size_t kLimit = 256;
    kelmo::kube::LogLineSplitter split(kLimit);
    const auto take = [&](std::string_view line) {
        if (line.size() > kLimit + kelmo::kube::kLogLineCutMarker.size()) __builtin_trap();
        return true;
    };
    std::size_t total = 0;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        split.feed(text.substr(at, piece), take);
        if (split.pending_bytes() > kLimit) __builtin_trap();
        reader.feed(text.substr(at, piece));
        while (auto line = reader.next_line()) {
            total += line->size() + 1;
            if (kelmo::core::json_text_too_deep(*line)) continue;
            auto ev = nlohmann::ordered_json::parse(*line, nullptr, false);
            if (ev.is_object()) (void)ev.dump();
        }
    }
    split.finish(take);
    // Every whole line came out, and nothing more.
    if (total > text.size()) __builtin_trap();
    return 0;
}
