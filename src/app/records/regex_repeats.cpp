#include "app/records/regex_repeats.h"

#include <algorithm>

namespace kelmo::app {

namespace {

// A piece a quantifier may follow, with the largest product of counted
// repeats inside it (1 without any), as the engine multiplies them.
struct RepeatPiece {
    std::string text;
    std::uint64_t product = 1;
    bool flags = false;  // a flag setting such as "(?i)": nothing to repeat
};

struct RepeatCount {
    std::uint64_t lo = 0;
    std::optional<std::uint64_t> hi;  // none: "{n,}"
    std::size_t length = 0;           // of the text "{...}"
};

bool is_octal(char c) { return c >= '0' && c <= '7'; }

std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

// "{n}", "{n,}" or "{n,m}" at i; anything else is a literal "{".
std::optional<RepeatCount> read_count(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    auto number = [&]() -> std::optional<std::uint64_t> {
        const std::size_t from = j;
        std::uint64_t n = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            // Past any program's reach: a count this long only has to stay large.
            n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(s[j] - '0'), 1'000'000'000'000);
            ++j;
        }
        if (j == from) return std::nullopt;
        return n;
    };
    auto lo = number();
    if (!lo || j >= s.size()) return std::nullopt;
    RepeatCount c;
    c.lo = *lo;
    if (s[j] == '}') {
        c.hi = c.lo;
    } else if (s[j] == ',') {
        ++j;
        if (j < s.size() && s[j] != '}') {
            c.hi = number();
            if (!c.hi) return std::nullopt;
        }
        if (j >= s.size() || s[j] != '}') return std::nullopt;
    } else {
        return std::nullopt;
    }
    c.length = j + 1 - i;
    return c;
}

// The length of the escape at i (a backslash), as the engine reads it.
std::size_t escape_length(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    if (j >= s.size()) return 1;
    const char c = s[j];
    if ((c == 'x' || c == 'p' || c == 'P') && j + 1 < s.size() && s[j + 1] == '{') {
        const auto close = s.find('}', j + 2);
        return (close == std::string_view::npos ? s.size() : close + 1) - i;
    }
    if (c == 'x') return std::min<std::size_t>(4, s.size() - i);
    if (c == 'p' || c == 'P') return std::min<std::size_t>(3, s.size() - i);
    if (is_octal(c) && (c == '0' || (j + 1 < s.size() && is_octal(s[j + 1])))) {
        std::size_t k = j + 1;
        while (k < s.size() && k < j + 3 && is_octal(s[k])) ++k;
        return k - i;
    }
    return 1 + utf8_length(s, j);
}

// The end of the class that opens at i, just past its "]" (the pattern's
// end when it has none).
std::size_t class_end(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '^') ++j;
    if (j < s.size() && s[j] == ']') ++j;  // a "]" first is itself
    while (j < s.size()) {
        if (s[j] == ']') return j + 1;
        if (s[j] == '\\') {
            j += escape_length(s, j);
        } else if (s[j] == '[' && j + 1 < s.size() && s[j + 1] == ':') {
            const auto close = s.find(":]", j + 2);
            j = close == std::string_view::npos ? j + 1 : close + 2;
        } else {
            j += utf8_length(s, j);
        }
    }
    return s.size();
}

bool valid_group_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

class RepeatSpreader {
public:
    RepeatSpreader(std::string_view s, std::uint64_t max_product) : s_(s), max_(max_product) {}

    std::optional<std::string> run() {
        auto top = sequence();
        if (!top) return std::nullopt;
        // An unmatched ")" and what follows it stay as they are.
        if (at_ < s_.size()) top->text.append(s_.substr(at_));
        return std::move(top->text);
    }

private:
    // Pieces up to a ")" of the group it is in (not taken) or the end.
    std::optional<RepeatPiece> sequence() {
        RepeatPiece out;
        std::optional<RepeatPiece> last;
        auto flush = [&] {
            if (!last) return;
            out.text += last->text;
            out.product = std::max(out.product, last->product);
            last.reset();
        };
        while (at_ < s_.size() && s_[at_] != ')') {
            const char c = s_[at_];
            if (c == '|') {
                flush();
                out.text += '|';
                ++at_;
            } else if (c == '*' || c == '+' || c == '?') {
                std::string op(1, c);
                ++at_;
                if (at_ < s_.size() && s_[at_] == '?') op += s_[at_++];
                if (last) last->text += op;
                else out.text += op;  // the engine refuses a quantifier with nothing before it
            } else if (c == '{') {
                auto count = read_count(s_, at_);
                if (!count) {
                    flush();
                    last = RepeatPiece{"{", 1};
                    ++at_;
                    continue;
                }
                std::string text(s_.substr(at_, count->length));
                at_ += count->length;
                const bool lazy = at_ < s_.size() && s_[at_] == '?';
                if (lazy) text += s_[at_++];
                if (!last) {
                    out.text += text;
                    continue;
                }
                if (!repeat(*last, *count, lazy, text)) return std::nullopt;
            } else if (c == '(') {
                flush();
                auto group = this->group();
                if (!group) return std::nullopt;
                if (group->flags) out.text += group->text;  // in force from here on, as written
                else last = std::move(*group);
            } else if (c == '\\' && at_ + 1 < s_.size() && s_[at_ + 1] == 'Q') {
                flush();
                at_ += 2;
                // Each quoted character is an atom of its own: a repeat takes the last one.
                while (at_ < s_.size() && !(s_[at_] == '\\' && at_ + 1 < s_.size() && s_[at_ + 1] == 'E')) {
                    flush();
                    const std::size_t n = utf8_length(s_, at_);
                    const auto b = static_cast<unsigned char>(s_[at_]);
                    const bool plain = b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
                    last = RepeatPiece{plain ? std::string(s_.substr(at_, n)) : "\\x{" + hex(b) + "}", 1};
                    at_ += n;
                }
                if (at_ < s_.size()) at_ += 2;
            } else {
                flush();
                const std::size_t n = c == '\\' ? escape_length(s_, at_) : c == '[' ? class_end(s_, at_) - at_ : utf8_length(s_, at_);
                last = RepeatPiece{std::string(s_.substr(at_, n)), 1};
                at_ += n;
            }
        }
        flush();
        return out;
    }

    // The group at "(", its capture dropped, or a flag setting.
    std::optional<RepeatPiece> group() {
        const std::size_t open = at_;
        std::string head = "(?:";
        ++at_;
        if (at_ < s_.size() && s_[at_] == '?') {
            std::size_t j = at_ + 1;
            if (j + 1 < s_.size() && s_[j] == 'P' && s_[j + 1] == '<') {
                const auto close = s_.find('>', j + 2);
                if (close == std::string_view::npos || !valid_group_name(s_.substr(j + 2, close - j - 2))) return std::nullopt;
                at_ = close + 1;
            } else {
                while (j < s_.size() && std::string_view("imsU-").find(s_[j]) != std::string_view::npos) ++j;
                if (j < s_.size() && s_[j] == ')') {
                    at_ = j + 1;
                    return RepeatPiece{std::string(s_.substr(open, j + 1 - open)), 1, true};
                }
                // "(?flags:" keeps its flags; anything else the engine judges.
                head = std::string(s_.substr(open, (j < s_.size() && s_[j] == ':' ? j + 1 : j) - open));
                at_ = open + head.size();
            }
        }
        auto inner = sequence();
        if (!inner) return std::nullopt;
        RepeatPiece g{head + inner->text, inner->product};
        if (at_ < s_.size()) {
            g.text += ')';
            ++at_;
        }
        return g;
    }

    // Applies a counted repeat to `p`: as written while the engine takes it,
    // else as copies of `p` of at most as many repeats as it allows each.
    bool repeat(RepeatPiece& p, const RepeatCount& c, bool lazy, const std::string& written) {
        const std::uint64_t most = c.hi.value_or(c.lo);
        const std::uint64_t product = most == 0 ? p.product : p.product * most;
        if (most > max_ || product > max_) return false;
        const bool in_bounds = c.lo <= kEngineRepeatLimit && (!c.hi || *c.hi <= kEngineRepeatLimit);
        if ((in_bounds && product <= kEngineRepeatLimit) || (c.hi && *c.hi < c.lo)) {
            // Within bounds, or refused whatever the form (a range that runs backwards).
            p.text += written;
            p.product = product;
            return true;
        }
        const std::uint64_t each = std::max<std::uint64_t>(1, kEngineRepeatLimit / p.product);
        const std::string one = "(?:" + p.text + ")";
        const std::string suffix = lazy ? "?" : "";
        std::string text = "(?:";
        auto copies = [&](std::uint64_t n, bool optional) {
            for (std::uint64_t k = 0; k < n / each; ++k)
                text += one + (optional ? "{0," : "{") + std::to_string(each) + "}" + (optional ? suffix : "");
            if (n % each != 0) text += one + (optional ? "{0," : "{") + std::to_string(n % each) + "}" + (optional ? suffix : "");
        };
        copies(c.lo, false);
        if (!c.hi) text += one + "*" + suffix;
        else copies(*c.hi - c.lo, true);
        text += ")";
        p.product *= std::min(each, most);
        p.text = std::move(text);
        return true;
    }

    static std::string hex(unsigned char b) {
        static const char digits[] = "0123456789abcdef";
        return {digits[b >> 4], digits[b & 15]};
    }

    std::string_view s_;
    std::uint64_t max_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> spread_repeats(std::string_view pattern, std::uint64_t max_product) {
    return RepeatSpreader(pattern, max_product).run();
}

}  // namespace kelmo::app
