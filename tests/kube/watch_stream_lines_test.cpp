#include "kube/watch_stream_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/value_depth.h"

namespace kelmo::kube {
namespace {

std::vector<std::string> drain(WatchLineReader& r) {
    std::vector<std::string> out;
    while (auto line = r.next_line()) out.emplace_back(*line);
    return out;
}

TEST(WatchLines, LinesSpanPiecesAndArriveWhole) {
    WatchLineReader r;
    std::vector<std::string> got;
    for (std::string_view piece : {"{\"a\"", ":1}\n{\"b\":2}\n{", "\"c\"", ":3}\r\n", "\n", "tail"}) {
        r.feed(piece);
        for (auto& l : drain(r)) got.push_back(l);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "{\"c\":3}\r", ""}));
    EXPECT_FALSE(r.overflowed());
}

// 100 MiB without a newline, in 1 KiB pieces: refused once the line passes
// the cap, and nothing more is kept.
TEST(WatchLines, AnOverLongLineEndsTheStream) {
    WatchLineReader r;
    const std::string piece(1024, 'x');
    std::size_t fed = 0;
    for (; fed < (100u << 20) && !r.overflowed(); fed += piece.size()) {
        r.feed(piece);
        EXPECT_FALSE(r.next_line());
    }
    EXPECT_TRUE(r.overflowed());
    EXPECT_EQ(fed, kMaxWatchLine + piece.size());
    r.feed("\n{}\n");
    EXPECT_FALSE(r.next_line());
    // One piece holding a whole over-long line is refused too.
    WatchLineReader one;
    one.feed("{}\n" + std::string(kMaxWatchLine + 1, 'y') + "\n{}\n");
    EXPECT_EQ(one.next_line(), "{}");
    EXPECT_FALSE(one.next_line());
    EXPECT_TRUE(one.overflowed());
    // A line of exactly the cap is still a line.
    WatchLineReader edge;
    edge.feed(std::string(kMaxWatchLine, 'z') + "\n");
    auto line = edge.next_line();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), kMaxWatchLine);
}

TEST(WatchLines, DeepTextIsSeenBeforeParsing) {
    constexpr auto most = std::size_t(core::kMaxValueDepth);
    EXPECT_FALSE(core::json_text_too_deep(std::string(most, '[') + std::string(most, ']')));
    EXPECT_TRUE(core::json_text_too_deep(std::string(most + 1, '[')));
    EXPECT_TRUE(core::json_text_too_deep("{\"a\":" + std::string(300, '{')));
    // Brackets inside strings, escaped quotes included, are text.
    EXPECT_FALSE(core::json_text_too_deep("[\"" + std::string(300, '[') + "\\\"" + std::string(300, '{') + "\"]"));
}

}  // namespace
}  // namespace kelmo::kube
