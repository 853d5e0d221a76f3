/*
 * Exercises font aliases, line layout, caret mapping, text runs and the layout cache on the text
 * system that paint_text_system() hands out by reference. run_of() and params() build the inputs.
 * width_of() measures a string without laying it out, so the tests compare layouts with measured
 * widths instead of fixed pixel counts that would tie them to one font build. Offsets are byte
 * offsets into UTF-8 text throughout. The cache test changes limits on the text system itself, so
 * it empties the cache first and raises the limits again at the end.
 */
#include "gui/text_system.h"

#include <gtest/gtest.h>

#include <QtGui/QFontInfo>

#include "gui/paint_fixture.h"

namespace kelmo::gui {
namespace {

using test::paint_text_system;

// len counts bytes, not characters, so run_of(6) covers "plain " with its space. The run sets no
// size of its own, which leaves the size to the layout's font_px.
TextRun run_of(std::size_t len, std::string family = "Suisse Intl", int weight = 400) {
    TextRun r;
    r.len = len;
    r.font.family = std::move(family);
    r.font.weight = weight;
    return r;
}

// Without a width the layout is unbounded and breaks only at newlines. The 20 px line height is
// what the expected heights and y positions below are worked out from: two lines are 40 px, and
// the second starts at y = 20.
TextLayoutParams params(std::optional<float> width = std::nullopt) {
    TextLayoutParams p;
    p.font_px = 16;
    p.line_height_px = 20;
    p.width = width;
    return p;
}

// Measures at 16 px, the size params() uses; the two must stay equal or the comparisons with
// layout widths lose their meaning. One run spans all the bytes.
float width_of(std::string_view text, std::string family = "Suisse Intl", int weight = 400) {
    TextRun r = run_of(text.size(), std::move(family), weight);
    return paint_text_system().measure_width(text, 16, std::span(&r, 1));
}

TEST(TextSystemFonts, AliasesAnswerWithTheEmbeddedFaces) {
    auto& ts = paint_text_system();
    EXPECT_EQ(ts.resolve_family("Suisse Intl"), std::vector<std::string>{"Inter"});
    // Only the first family is compared, so the list may go on with fallbacks.
    EXPECT_EQ(ts.resolve_family("Consolas").front(), "JetBrains Mono");
    EXPECT_EQ(ts.resolve_family("Unknown Family"), std::vector<std::string>{"Unknown Family"});

    std::string sample = "Workloads overview 123";
    // Equal widths show that shaping follows the alias too, not just the name lookup.
    EXPECT_FLOAT_EQ(width_of(sample), width_of(sample, "Inter"));
    // Medium is its own, wider face, not a synthesised bold.
    EXPECT_GT(width_of(sample, "Suisse Intl", 500), width_of(sample));
    EXPECT_GT(width_of(sample, "Suisse Intl", 700), width_of(sample, "Suisse Intl", 500));
    // The monospace alias gives every glyph one advance.
    EXPECT_FLOAT_EQ(width_of("iiiiii", "Consolas"), width_of("MMMMMM", "Consolas"));
    // The counterpart to the monospace check: in the proportional face the same two strings must
    // differ, so a measurement that ignored the glyphs would fail here.
    EXPECT_LT(width_of("iiiiii"), width_of("MMMMMM"));
}

TEST(TextSystemFonts, RefusedFontDataIsAnError) {
    std::vector<std::vector<std::uint8_t>> files{{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}};
    auto st = paint_text_system().add_fonts(std::move(files));
    // Stops the test here on success, since the next line reads the error.
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message().find("font"), std::string::npos);
}

TEST(TextSystemLayout, WrapsAtWordsWithinTheWidth) {
    auto& ts = paint_text_system();
    std::string text = "alpha beta gamma";
    float two_words = width_of("alpha beta");
    // One pixel of slack lets "alpha beta" fit while "gamma" does not, whatever the font's exact
    // advances are.
    auto shaped = ts.layout(text, {}, params(two_words + 1));
    ASSERT_EQ(shaped->line_count(), 2u);
    EXPECT_EQ(shaped->line_range(0).first, 0u);
    // The space at the break stays with the first line, so the second starts at byte 11, on the
    // "g".
    EXPECT_EQ(text.substr(shaped->line_range(1).first, 5), "gamma");
    EXPECT_FLOAT_EQ(shaped->size().height, 40);
    EXPECT_LE(shaped->size().width, two_words + 1);

    // A box as wide as the text, give or take float noise, keeps one line.
    float natural = width_of(text);
    EXPECT_EQ(ts.layout(text, {}, params(natural))->line_count(), 1u);
    // Widths that were measured and then passed back as a box can come out a hair small; without a
    // tolerance the last word would jump to a second line.
    EXPECT_EQ(ts.layout(text, {}, params(natural - 0.001f))->line_count(), 1u);

    // Unbounded, or NoWrap: one line; explicit newlines still break.
    EXPECT_EQ(ts.layout(text, {}, params())->line_count(), 1u);
    // 10 px is far too narrow for the text, so a single line can only come from NoWrap.
    auto p = params(10);
    p.white_space = WhiteSpace::NoWrap;
    EXPECT_EQ(ts.layout(text, {}, p)->line_count(), 1u);
    EXPECT_EQ(ts.layout("one\ntwo\nthree", {}, params())->line_count(), 3u);
    // "\r\n" is one break and a lone "\r" is one as well. Counting the pair twice would give four
    // lines.
    EXPECT_EQ(ts.layout("one\r\ntwo\rthree", {}, params())->line_count(), 3u);
    // The line ending must add no advance to the line it closes.
    EXPECT_FLOAT_EQ(ts.layout("one\r\n", {}, params())->size().width, width_of("one"));
    // A word wider than the box breaks anywhere rather than overflowing.
    EXPECT_GT(ts.layout("supercalifragilistic", {}, params(40))->line_count(), 1u);
}

TEST(TextSystemLayout, EllipsisAndLineClamp) {
    auto& ts = paint_text_system();
    std::string text = "a fairly long pod name that will not fit";
    auto p = params(80);
    p.white_space = WhiteSpace::NoWrap;
    p.overflow = TextOverflow::Ellipsis;
    auto cut = ts.layout(text, {}, p);
    EXPECT_TRUE(cut->truncated());
    EXPECT_EQ(cut->line_count(), 1u);
    // The hundredth of a pixel allows for float rounding in the summed advances.
    EXPECT_LE(cut->size().width, 80.01f);
    EXPECT_GT(cut->size().width, 60);  // it uses the room it has
    // Bytes cut off answer the end; the kept prefix keeps its carets.
    EXPECT_FLOAT_EQ(cut->x_for_index(text.size() - 1), cut->x_for_index(text.size()));
    // The unbounded layout is the reference: cutting the tail must not move the carets before it.
    EXPECT_FLOAT_EQ(cut->x_for_index(1), ts.layout(text, {}, params())->x_for_index(1));

    auto fits = ts.layout("short", {}, p);
    EXPECT_FALSE(fits->truncated());
    EXPECT_FLOAT_EQ(fits->size().width, width_of("short"));

    // Clamped to two lines: with an ellipsis on the second, or cut plainly.
    auto wrap = params(90);
    wrap.line_clamp = 2;
    auto plain = ts.layout(text, {}, wrap);
    EXPECT_EQ(plain->line_count(), 2u);
    // truncated() reports dropped text, whether or not an ellipsis marks the place.
    EXPECT_TRUE(plain->truncated());
    wrap.overflow = TextOverflow::Ellipsis;
    auto ellipsed = ts.layout(text, {}, wrap);
    EXPECT_EQ(ellipsed->line_count(), 2u);
    EXPECT_TRUE(ellipsed->truncated());
    EXPECT_LE(ellipsed->line_bounds(1).size.width, 90.01f);
    // The ellipsis alters just the last kept line; the first breaks at the same bytes in both
    // layouts.
    EXPECT_EQ(ellipsed->line_range(0), plain->line_range(0));
    // A clamp the text does not reach changes nothing.
    wrap.line_clamp = 20;
    EXPECT_FALSE(ts.layout(text, {}, wrap)->truncated());
}

TEST(TextSystemLayout, AlignmentPlacesLinesInTheBox) {
    auto& ts = paint_text_system();
    auto p = params(200);
    float w = width_of("status");
    struct Case {
        TextAlign align;
        // Expected left edge of the line in the 200 px box. If the word were 50 px wide, it would
        // be 0, 75 and 150 for the three alignments.
        float x;
    } cases[] = {{TextAlign::Left, 0}, {TextAlign::Center, (200 - w) / 2}, {TextAlign::Right, 200 - w}};
    for (const auto& c : cases) {
        p.align = c.align;
        auto shaped = ts.layout("status", {}, p);
        EXPECT_NEAR(shaped->line_bounds(0).origin.x, c.x, 0.01) << static_cast<int>(c.align);
        EXPECT_NEAR(shaped->x_for_index(0), c.x, 0.01);
        // The size reports the width of the text, not of the box, even when the line is shifted.
        EXPECT_NEAR(shaped->size().width, w, 0.01);
        // index_for_x takes box coordinates, so the alignment offset is part of x. Half a pixel
        // inside either edge is nearest to the caret at that edge: byte 0 or byte 6.
        EXPECT_EQ(shaped->index_for_x(c.x + 0.5f), 0u);
        EXPECT_EQ(shaped->index_for_x(c.x + w - 0.5f), 6u);
    }
}

TEST(TextSystemLayout, IndexAndXRoundTripOnMultiByteText) {
    auto& ts = paint_text_system();
    // Byte layout: h at 0, é at 1-2, "llo" at 3-5, a space at 6, the tick at 7-9, a space at 10,
    // the emoji at 11-14 and "!" at 15, 16 bytes in all.
    std::string text = "h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80!";  // "héllo ✓ 😀!"
    auto shaped = ts.layout(text, {}, params());
    // Every code point boundary is a caret position, and x grows with it.
    std::vector<std::size_t> boundaries{0, 1, 3, 4, 5, 6, 7, 10, 11, 15, 16};
    // Starts below zero so that the caret at x = 0 passes the strict comparison.
    float prev = -1;
    for (std::size_t b : boundaries) {
        float x = shaped->x_for_index(b);
        EXPECT_GT(x, prev) << "byte " << b;
        EXPECT_EQ(shaped->index_for_x(x), b) << "byte " << b;
        prev = x;
    }
    // Offsets inside a code point answer its start; past the end, the end.
    EXPECT_FLOAT_EQ(shaped->x_for_index(2), shaped->x_for_index(1));
    EXPECT_FLOAT_EQ(shaped->x_for_index(9), shaped->x_for_index(7));
    EXPECT_FLOAT_EQ(shaped->x_for_index(13), shaped->x_for_index(11));
    EXPECT_FLOAT_EQ(shaped->x_for_index(99), shaped->x_for_index(text.size()));
    EXPECT_EQ(shaped->index_for_x(-50), 0u);
    EXPECT_EQ(shaped->index_for_x(1e5f), text.size());

    // Invalid bytes are one replacement character each.
    auto bad = ts.layout("a\xff" "b", {}, params());
    EXPECT_LT(bad->x_for_index(1), bad->x_for_index(2));
    EXPECT_EQ(bad->index_for_x(bad->x_for_index(2)), 2u);
}

TEST(TextSystemLayout, EmptyTextIsOneEmptyLine) {
    auto& ts = paint_text_system();
    for (std::string_view text : {std::string_view(""), std::string_view("\n")}) {
        auto shaped = ts.layout(text, {}, params(100));
        // A newline closes one line and opens another, so "\n" gives two lines and a height of 40.
        EXPECT_EQ(shaped->line_count(), text.size() + 1);
        EXPECT_FLOAT_EQ(shaped->size().width, 0);
        EXPECT_FLOAT_EQ(shaped->size().height, 20.f * static_cast<float>(text.size() + 1));
        EXPECT_FLOAT_EQ(shaped->x_for_index(0), 0);
        // y = 50 lies below the last line in both cases, and such a point answers the end of the
        // text.
        EXPECT_EQ(shaped->index_for_point({50, 50}), text.size());
    }
}

TEST(TextSystemLayout, PointsMapToTheLineUnderThem) {
    auto& ts = paint_text_system();
    std::string text = "first line\nsecond line\nthird";
    auto shaped = ts.layout(text, {}, params());
    ASSERT_EQ(shaped->line_count(), 3u);
    auto [start, end] = shaped->line_range(1);
    EXPECT_EQ(text.substr(start, 6), "second");
    // Lines are 20 px high, so y = 25 falls in the second one, whose first byte is 11, just after
    // "first line" and its newline.
    EXPECT_EQ(shaped->index_for_point({0, 25}), start);
    EXPECT_EQ(shaped->index_for_point({0, -10}), 0u);
    EXPECT_EQ(shaped->index_for_point({1e5f, 1e5f}), text.size());
    // The position is the top of the caret's line, hence y = 20 below. Going back uses y = 30, the
    // middle of that line, to keep clear of the boundary between lines.
    Point caret = shaped->position_for_index(start + 3);
    EXPECT_FLOAT_EQ(caret.y, 20);
    EXPECT_EQ(shaped->index_for_point({caret.x, 30}), start + 3);
    EXPECT_GT(shaped->first_baseline(), 10);
    EXPECT_LT(shaped->first_baseline(), 20);
}

TEST(TextSystemLayout, RunsStyleTheirOwnBytes) {
    auto& ts = paint_text_system();
    std::string text = "plain bold";
    std::vector<TextRun> runs{run_of(6), run_of(4, "Suisse Intl", 700)};
    auto styled = ts.layout(text, runs, params());
    auto plain = ts.layout(text, {}, params());
    EXPECT_FLOAT_EQ(styled->x_for_index(6), plain->x_for_index(6));
    EXPECT_GT(styled->size().width, plain->size().width);
    // A bigger run widens only its own part.
    std::vector<TextRun> big{run_of(6), run_of(4)};
    // A size on the run overrides the 16 px of the layout parameters.
    big[1].font_px = 24;
    EXPECT_GT(ts.layout(text, big, params())->size().width, plain->size().width);
    // Run lengths past the text are ignored; short ones leave the rest to the last run.
    std::vector<TextRun> long_runs{run_of(100, "Suisse Intl", 700)};
    std::vector<TextRun> short_runs{run_of(2, "Suisse Intl", 700)};
    auto all_bold = ts.layout(text, long_runs, params())->size().width;
    // The two-byte run is also the last one, so its bold reaches over the other eight bytes and
    // matches the run that is too long.
    EXPECT_FLOAT_EQ(ts.layout(text, short_runs, params())->size().width, all_bold);
}

TEST(TextRuns, HighlightsOverlapWithTheLaterWinning) {
    // The length of the base is irrelevant: runs_with_highlights() takes the text length as its
    // first argument and works out the lengths itself.
    TextRun base = run_of(0);
    base.color = black();
    Hsla red = rgb(0xff0000), blue = rgb(0x0000ff);
    std::vector<TextHighlight> hl(3);
    hl[0] = {.start = 2, .end = 8, .color = red};
    hl[1] = {.start = 5, .end = 12, .weight = 700, .color = blue};
    hl[2] = {.start = 20, .end = 30, .underline = true};  // past the text: clamped away
    auto runs = runs_with_highlights(10, base, hl);
    // The edges 0, 2, 5 and 10 cut the text into base, red and blue. Blue wins from 5, where both
    // apply, and its end is clamped from 12 to 10. Red sets no weight and so keeps the base's 400.
    struct Expect {
        std::size_t len;
        Hsla color;
        int weight;
    } expected[] = {{2, black(), 400}, {3, red, 400}, {5, blue, 700}};
    ASSERT_EQ(runs.size(), std::size(expected));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].len, expected[i].len) << i;
        EXPECT_EQ(runs[i].color, expected[i].color) << i;
        EXPECT_EQ(runs[i].font.weight, expected[i].weight) << i;
        EXPECT_FALSE(runs[i].underline);
    }
    // Equal neighbours merge; no highlights give one run.
    std::vector<TextHighlight> same{{.start = 0, .end = 4, .color = black()}};
    // The highlight repeats the base colour, so the pieces 0-4 and 4-10 are identical and become
    // one run.
    EXPECT_EQ(runs_with_highlights(10, base, same).size(), 1u);
    EXPECT_EQ(runs_with_highlights(10, base, {}).front().len, 10u);
}

TEST(TextSystemCache, ReusesLayoutsAndDropsStaleOnes) {
    auto& ts = paint_text_system();
    // With nothing retained, age alone decides. An entry used in the current frame outlives two
    // end_frame() calls and goes at the third, hence three calls.
    ts.set_retained_entries(0);
    ts.end_frame();
    ts.end_frame();
    ts.end_frame();  // an empty cache to start from
    ASSERT_EQ(ts.cache_size(), 0u);

    // The counters run on across tests, so they are compared with a value read here.
    auto hits = ts.cache_hits();
    auto a = ts.layout("cached cell", {}, params(100));
    auto b = ts.layout("cached cell", {}, params(100));
    // The same pointer proves that the layout was reused and not merely built again with equal
    // contents.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(ts.cache_hits(), hits + 1);
    // The width is part of the key: one pixel more makes a separate entry.
    EXPECT_NE(ts.layout("cached cell", {}, params(101)).get(), a.get());
    std::vector<TextRun> red{run_of(11)};
    red[0].color = rgb(0xff0000);
    EXPECT_NE(ts.layout("cached cell", red, params(100)).get(), a.get());
    EXPECT_EQ(ts.cache_size(), 3u);

    // Used in the next frame: kept. Unused for two frames: dropped.
    ts.end_frame();
    // Renews just this entry. The other two were last used a frame earlier, so they reach the age
    // limit one end_frame() sooner: three entries remain after the next call and one after that.
    ts.layout("cached cell", {}, params(100));
    ts.end_frame();
    EXPECT_EQ(ts.cache_size(), 3u);
    ts.end_frame();
    EXPECT_EQ(ts.cache_size(), 1u);
    EXPECT_EQ(ts.layout("cached cell", {}, params(100)).get(), a.get());

    // The bound drops the least recently used.
    ts.set_max_cache_entries(2);
    // "cached cell" is now the oldest use, so adding "y" pushes it out and leaves "x" and "y".
    ts.layout("x", {}, params());
    ts.layout("y", {}, params());
    EXPECT_EQ(ts.cache_size(), 2u);
    auto misses = ts.cache_misses();
    ts.layout("y", {}, params());
    ts.layout("cached cell", {}, params(100));
    // "y" hits; "cached cell" was evicted and has to be laid out again, which is the one miss.
    EXPECT_EQ(ts.cache_misses(), misses + 1);
    ts.set_max_cache_entries(20000);

    // Below the retained count, stale layouts stay.
    ts.set_retained_entries(10);
    ts.layout("idle window", {}, params());
    for (int i = 0; i < 5; ++i) ts.end_frame();
    EXPECT_EQ(ts.layout("idle window", {}, params()).get(), ts.layout("idle window", {}, params()).get());
    // The two misses since the count was read are "cached cell" above and the first "idle window".
    // Both lookups after the five idle frames were therefore hits.
    EXPECT_EQ(ts.cache_misses(), misses + 2);
    ts.set_retained_entries(2000);
}

}  // namespace
}  // namespace kelmo::gui
