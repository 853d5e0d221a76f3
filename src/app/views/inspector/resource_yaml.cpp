#include "app/views/inspector/resource_yaml.h"

#include <fmt/format.h>

namespace kelmo::app {

std::vector<std::string> split_text_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::string yaml_gutter(std::size_t lines) {
    std::string out;
    out.reserve(lines * 5);
    for (std::size_t i = 1; i <= lines; ++i) {
        if (i > 1) out += '\n';
        out += fmt::format("{:>4}", i);
    }
    return out;
}

}  // namespace kelmo::app
