#pragma once
// The compiled search of the logs panel: none, a plain needle (ASCII case
// folded), a regular expression, or an expression that did not compile.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}

namespace kelmo::app {

class LogMatcher {
public:
    enum class Kind : std::uint8_t { None, Plain, Regex, Invalid };

    LogMatcher() = default;
    // Trims the text; empty gives None. Regex mode compiles it (case-sensitive
    // unless the pattern says otherwise, program at most 1 MiB), else Plain.
    static LogMatcher build(std::string_view text, bool regex);

    Kind kind() const { return kind_; }
    // None and Invalid match everything.
    bool matches(std::string_view text) const;
    // Byte ranges of the matches, ascending and without overlap.
    std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view text) const;
    // Plain and Regex: the matcher narrows the lines.
    bool searching() const { return kind_ == Kind::Plain || kind_ == Kind::Regex; }

private:
    Kind kind_ = Kind::None;
    std::string needle_;
    std::shared_ptr<const re2::RE2> re_;
};

}  // namespace kelmo::app
