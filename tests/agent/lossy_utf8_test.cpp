// Outside bytes as text: valid characters pass, each broken sequence is one U+FFFD.
#include <gtest/gtest.h>

#include "agent/lossy_utf8.h"

namespace kelmo::agent {
namespace {

// A lead and the bytes that can still belong to it are replaced together, so E2 82 at the end
// gives one mark. A byte that can't follow its lead breaks the sequence at once: in E0 80 AF the
// 80 is too low after E0, so each of the three bytes gets its own mark.
TEST(LossyUtf8, EachBrokenSequenceIsOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    // Literals are split before "ctx" and "b" because a hex escape would take those letters as
    // more digits. The NUL row gives its length, 3, or the string would end at "a".
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain text", "ok.log", "ok.log"},
        {"every length of character", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a byte that starts nothing", "ok\xFF.log", "ok" + r + ".log"},
        {"two of them", "no\xFE\xFD" "ctx", "no" + r + r + "ctx"},
        {"a stray continuation byte", "a\x80" "b", "a" + r + "b"},
        {"a character cut at the end", "a\xE2\x82", "a" + r},
        {"a character cut by ASCII", "\xF0\x9F\x98" "b", r + "b"},
        {"a character cut by another lead", "\xE2\x82\xC3\xA9", r + "\xC3\xA9"},
        {"a two-byte overlong", "\xC0\x80", r + r},
        {"a three-byte overlong", "\xE0\x80\xAF", r + r + r},
        {"a four-byte overlong", "\xF0\x8F\xBF\xBF", r + r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", r + r + r + r + r},
        {"a NUL byte is text", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace kelmo::agent
