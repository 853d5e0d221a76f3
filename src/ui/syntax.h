#pragma once
// Line-at-a-time syntax colours for YAML and log lines, with no parser. The
// texts are always shown on console surfaces (dark in both modes), so most
// colours are fixed; comments, timestamps and plain log levels come from the
// theme.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/color.h"
#include "gui/text_system.h"

namespace kelmo::ui {

struct KelmoTheme;

// A colour over UTF-8 bytes [start, end). Runs are appended in text order
// and never overlap.
struct HighlightRun {
    std::uint64_t start = 0, end = 0;
    gui::Hsla color;

    friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
    gui::TextHighlight to_text_highlight() const;
};

using HighlightRuns = std::vector<HighlightRun>;

// Every run is shifted by `line_offset`, so lines of a larger text can be
// coloured in place.
void highlight_yaml_line(std::string_view line, std::uint64_t line_offset, const KelmoTheme& theme,
                         HighlightRuns& runs);
// Key, colon and value runs of a line whose separator is at `colon`.
void highlight_key_value(std::string_view line, std::size_t key_start, std::size_t colon, HighlightRuns& runs);
// One run over [start, end) in the colour of the scalar found there.
void classify_yaml_scalar(std::string_view line, std::size_t start, std::size_t end, HighlightRuns& runs);
bool contains_slash(std::string_view text);

void highlight_log_line(std::string_view line, std::uint64_t line_offset, const KelmoTheme& theme,
                        HighlightRuns& runs);

struct HighlightedText {
    std::string text;
    HighlightRuns runs;
};
// The lines joined by "\n" (none after the last), each coloured as YAML.
HighlightedText highlight_text_lines(const std::vector<std::string>& lines, const KelmoTheme& theme);

}  // namespace kelmo::ui
