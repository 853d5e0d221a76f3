#include "app/ssh/viewer/line_ends.h"

#include <algorithm>
#include <vector>

namespace kelmo::app {

namespace {

// The pieces between line feeds: one more than there are line feeds.
std::vector<std::string_view> lines_at_lf(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t lf = text.find('\n');
        out.push_back(text.substr(0, lf));
        if (lf == std::string_view::npos) return out;
        text.remove_prefix(lf + 1);
    }
}

struct RawLine {
    std::string_view text, end;  // no end after the last line
};

// The file's lines, each with the end it had: "\r\n", "\n" or a lone "\r".
std::vector<RawLine> raw_lines(std::string_view bytes) {
    std::vector<RawLine> out;
    for (;;) {
        const std::size_t at = bytes.find_first_of("\r\n");
        if (at == std::string_view::npos) {
            out.push_back({bytes, {}});
            return out;
        }
        const std::size_t end = bytes.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        out.push_back({bytes.substr(0, at), bytes.substr(at, end)});
        bytes.remove_prefix(at + end);
    }
}

}  // namespace

std::string lf_lines(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const RawLine& line : raw_lines(bytes)) {
        out.append(line.text);
        if (!line.end.empty()) out.push_back('\n');
    }
    return out;
}

LineEnds::LineEnds(std::string bytes, std::string loaded)
    : bytes_(std::move(bytes)), loaded_(std::move(loaded)), crlf_(bytes_.find("\r\n") != std::string::npos) {}

std::string LineEnds::restore(std::string_view text) const {
    if (crlf_) {
        std::string out;
        out.reserve(text.size() + text.size() / 16);
        for (const char c : text) {
            if (c == '\n') out.push_back('\r');
            out.push_back(c);
        }
        return out;
    }
    const std::vector<RawLine> raw = raw_lines(bytes_);
    const std::vector<std::string_view> shown = lines_at_lf(loaded_);
    const std::vector<std::string_view> now = lines_at_lf(text);
    const std::size_t n = raw.size(), m = now.size();
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    if (shown.size() != n) {
        // Never expected (the editor splits where the file's lines end): every end becomes CR LF.
        for (std::size_t j = 0; j < m; ++j) out.append(now[j]).append(j + 1 < m ? "\r\n" : "");
        return out;
    }
    // The lines the edits did not reach: the same from the start, and from the end.
    std::size_t prefix = 0;
    while (prefix < std::min(n, m) && shown[prefix] == now[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (prefix + suffix < std::min(n, m) && shown[n - 1 - suffix] == now[m - 1 - suffix]) ++suffix;
    const std::size_t replaced = n - prefix - suffix;  // the file's lines between them
    // The end of the file's line k; past its last end, the last one it has.
    const auto end_of = [&](std::size_t k) -> std::string_view {
        if (n < 2) return "\n";
        return raw[std::min(k, n - 2)].end;
    };
    for (std::size_t j = 0; j < m; ++j) {
        std::size_t k = 0;  // the file's line whose end this one takes
        if (j < prefix) {
            k = j;
            out.append(raw[k].text);
        } else if (j >= m - suffix) {
            k = j - m + n;
            out.append(raw[k].text);
        } else {
            const std::size_t i = j - prefix;
            // A changed line keeps the end of the line it replaced; a new one the end of the line before it.
            k = replaced > 0 ? prefix + std::min(i, replaced - 1) : (prefix > 0 ? prefix - 1 : prefix);
            out.append(now[j]);
        }
        if (j + 1 < m) out.append(end_of(k));
    }
    return out;
}

}  // namespace kelmo::app
