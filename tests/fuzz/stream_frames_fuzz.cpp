// What a server streams: log body chunks cut into lines and their
// timestamps, and an exec stream's status frame (channel 3). The first byte
// sets the size of the pieces the body comes in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kube/exec_stream.h"
#include "kube/logs/log_event.h"
#include "kube/pod_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    kelmo::kube::LogLineSplitter lines;
    std::size_t total = 0;
    auto take = [&](std::string_view line) {
        total += line.size();
        (void)kelmo::kube::split_log_timestamp(line);
        return true;
    };
    for (std::size_t at = 0; at < text.size(); at += piece) lines.feed(text.substr(at, piece), take);
    lines.finish(take);
    if (total > text.size()) __builtin_trap();  // no line holds more than what came
    (void)kelmo::kube::exit_event(text);
    return 0;
}
