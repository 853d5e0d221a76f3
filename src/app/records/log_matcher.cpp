#include "app/records/log_matcher.h"

#include <re2/re2.h>

#include "app/records/regex_repeats.h"
#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::app {

namespace {

// The limit is the compiled program's: re2's instructions are 8 bytes each.
constexpr std::int64_t kProgramLimit = 1 << 20;
constexpr std::int64_t kInstructionBytes = 8;
// re2's budget covers both programs and their match caches: two thirds go to
// the forward program, a third to the reverse one (which finds where a match
// starts), each giving a quarter of its share to instructions. 16 MiB lets a
// program of the whole 1 MiB compile either way; the caches grow only as a
// search needs them.
constexpr std::int64_t kEngineMemory = 16 << 20;

std::shared_ptr<const RE2> compile_search(std::string_view pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kEngineMemory);
    return std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
}

bool fits(const RE2& re) {
    const auto bytes = [](int instructions) { return static_cast<std::int64_t>(instructions) * kInstructionBytes; };
    return re.ok() && re.ProgramSize() >= 0 && bytes(re.ProgramSize()) <= kProgramLimit && re.ReverseProgramSize() >= 0 &&
           bytes(re.ReverseProgramSize()) <= kProgramLimit;
}

}  // namespace

LogMatcher LogMatcher::build(std::string_view text, bool regex) {
    LogMatcher m;
    const auto trimmed = core::trim_whitespace(text);
    if (trimmed.empty()) return m;
    if (!regex) {
        m.kind_ = Kind::Plain;
        m.needle_ = core::ascii_lower(trimmed);
        return m;
    }
    auto re = compile_search(trimmed);
    // Counts the engine refuses (over 1000, or nested past it) in the form it takes.
    if (re->error_code() == RE2::ErrorRepeatSize)
        if (auto spread = spread_repeats(trimmed, kProgramLimit / kInstructionBytes)) re = compile_search(*spread);
    if (!fits(*re)) {
        m.kind_ = Kind::Invalid;
        return m;
    }
    m.kind_ = Kind::Regex;
    m.re_ = std::move(re);
    return m;
}

bool LogMatcher::matches(std::string_view text) const {
    switch (kind_) {
        case Kind::Plain: return core::ascii_lower(text).find(needle_) != std::string::npos;
        case Kind::Regex: return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
        default: return true;
    }
}

std::vector<std::pair<std::size_t, std::size_t>> LogMatcher::match_ranges(std::string_view text) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (kind_ == Kind::Plain) {
        const auto lower = core::ascii_lower(text);
        for (auto at = lower.find(needle_); at != std::string::npos; at = lower.find(needle_, at + needle_.size()))
            out.emplace_back(at, at + needle_.size());
    } else if (kind_ == Kind::Regex) {
        re2::StringPiece input(text.data(), text.size());
        std::size_t pos = 0;
        re2::StringPiece match;
        while (pos <= text.size() &&
               re_->Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
            const auto start = static_cast<std::size_t>(match.data() - text.data());
            const auto end = start + match.size();
            out.emplace_back(start, end);
            // An empty match moves on by one character, not into its middle.
            if (end > pos) pos = end;
            else {
                pos = end + 1;
                while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
            }
        }
    }
    return out;
}

}  // namespace kelmo::app
