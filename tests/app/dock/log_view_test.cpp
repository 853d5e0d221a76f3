// The log view's buffer, visible list and search.
#include <gtest/gtest.h>

#include "app/records/log_view.h"
#include "kube/resource_row.h"

namespace kelmo::app {
namespace {

using kube::LogLine;

// Offsets count from one fixed instant, so tests can write times as small whole numbers. The parse
// result is dereferenced unchecked, which holds because the literal is a valid RFC 3339 time.
core::UtcTime at(int seconds) { return *core::parse_rfc3339("2026-03-01T10:00:00Z") + std::chrono::seconds(seconds); }

// With nullopt for the time, the line's time stays unset, and append has to supply one. The
// container is "app" for every line, which the containers_seen check in SourceLabelsAndNotices
// relies on.
LogLine pod_line(std::string text, std::optional<int> when, const std::string& pod = "web-1") {
    LogLine l;
    l.text = std::move(text);
    l.pod = kube::shared_text(pod);
    l.container = kube::shared_text("app");
    if (when) l.at = at(*when);
    return l;
}

std::vector<LogLine> batch(std::vector<LogLine> lines) { return lines; }

// The visible list holds line numbers, not texts or buffer indexes, so each entry is resolved
// through line(). The result is in display order.
std::vector<std::string> visible_texts(const LogView& v) {
    std::vector<std::string> out;
    for (auto n : v.visible) out.push_back(v.line(n).text);
    return out;
}

using Texts = std::vector<std::string>;

TEST(LogView, AppendsInTimeOrderAndMergesLateLines) {
    LogView v;
    v.append(batch({pod_line("a", 1), pod_line("c", 3)}));
    EXPECT_EQ(visible_texts(v), (Texts{"a", "c"}));
    EXPECT_EQ(v.list.item_count(), 2u);
    // All later: appended at the end.
    v.append(batch({pod_line("d", 4)}));
    EXPECT_EQ(visible_texts(v), (Texts{"a", "c", "d"}));
    // Earlier than held lines: merged; a held line with the same time stays first.
    v.append(batch({pod_line("c2", 3), pod_line("b", 2)}));
    EXPECT_EQ(visible_texts(v), (Texts{"a", "b", "c", "c2", "d"}));
    EXPECT_EQ(v.list.item_count(), 5u);
    EXPECT_EQ(v.first_line, 0u);
    // scanned_to is one past the last line tested: five lines numbered 0 to 4 give 5. The merge in
    // the middle must leave it at the end again.
    EXPECT_EQ(v.scanned_to, 5u);
    // A line without a time takes the newest line's; an empty buffer's, now.
    v.append(batch({pod_line("untimed", std::nullopt)}));
    // The newest held line is "d" at second 4, so the untimed line gets second 4 and stays at the
    // end.
    EXPECT_EQ(v.lines.back().at, at(4));
    LogView empty;
    const auto before = std::chrono::system_clock::now();
    empty.append(batch({pod_line("x", std::nullopt)}));
    // The clock is read before the append, so a time taken inside it can be equal or later but not
    // earlier.
    EXPECT_GE(*empty.lines.back().at, before);
}

TEST(LogView, CapAndClearKeepNumbersGrowing) {
    LogView v;
    std::vector<LogLine> many;
    // This fills the buffer exactly to its cap, with nothing dropped yet. One more line then has
    // to push out exactly one.
    for (std::size_t i = 0; i < LogView::kMaxLines; ++i) many.push_back(pod_line("l", 1));
    v.append(std::move(many));
    EXPECT_EQ(v.visible.front(), 0u);
    v.append(batch({pod_line("last", 2)}));
    EXPECT_EQ(v.lines.size(), LogView::kMaxLines);
    EXPECT_EQ(v.first_line, 1u);
    EXPECT_EQ(v.visible.front(), 1u);
    EXPECT_EQ(v.list.item_count(), LogView::kMaxLines);

    LogView c;
    // Both counters are absolute line numbers, so they are set together to imitate a view that has
    // already dropped 1000 lines.
    c.first_line = 1000;
    c.scanned_to = 1000;
    std::vector<LogLine> five_hundred;
    for (int i = 0; i < 500; ++i) five_hundred.push_back(pod_line("x", i));
    c.append(std::move(five_hundred));
    c.source_for("web-1");
    c.error = "boom";
    c.clear();
    // Clearing moves the start past all the numbers used: 1000 + 500 = 1500. The next line
    // appended gets 1500, so an old number cannot come to mean a new line.
    EXPECT_EQ(c.first_line, 1500u);
    EXPECT_EQ(c.scanned_to, 1500u);
    EXPECT_TRUE(c.sources.empty());
    EXPECT_FALSE(c.error);
    c.append(batch({pod_line("next", 1)}));
    EXPECT_EQ(c.visible, std::deque<std::uint64_t>{1500});
}

// A title sequence ends at BEL or at ESC with a backslash. ESC before another character ends it
// too, but only the ESC goes, so "Xafter" keeps its X. A sequence cut off by the end of the text
// is dropped up to that end. Some literals are split in two because a hex escape takes in every
// hex digit after it: "\x07after" would read the "a" and "f" as part of the number.
TEST(LogView, StripsEscapeSequences) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\x1b[31mERROR\x1b[0m disk full", "ERROR disk full"},
        {"\x1b]0;title\x07" "after", "after"},
        {"\x1b]0;title\x1b\\after", "after"},
        {"\x1b]0;title\x1b" "Xafter", "Xafter"},
        {"a\x1b(Bb", "ab"},
        {"a\x1b" "7b", "ab"},
        {"cut\x1b", "cut"},
        {"cut\x1b[12", "cut"},
        {"plain", "plain"},
        {"a\x1b\u00e9b", "ab"},      // a whole character goes with the escape
        {"a\x1b(\u20acb", "ab"},
        {"cut\x1b(\xe2\x82", "cut"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.in), c.out) << c.in;
}

TEST(LogView, SourceLabelsAndNotices) {
    struct Case {
        const char* pod;
        const char* target;
        kube::ResourceKind kind;
        const char* label;
    } cases[] = {
        {"api-5f7d8-abcde", "api", kube::ResourceKind::Deployments, "abcde"},
        {"worker-1", "api", kube::ResourceKind::Deployments, "1"},
        {"db-0", "db", kube::ResourceKind::StatefulSets, "db-0"},
        {"web-1", "web-1", kube::ResourceKind::Pods, "web-1"},
        {"nohyphen", "api", kube::ResourceKind::Services, "nohyphen"},
    };
    // For a Deployment the label is the part after the last hyphen, even when the pod's name does
    // not start with the target's: "worker-1" gives "1". StatefulSet and Pod targets keep the
    // whole name, as does a name without a hyphen.
    for (const auto& c : cases) EXPECT_EQ(log_source_label(c.pod, c.target, c.kind), c.label) << c.pod;

    LogView v;
    v.target_name = "web";
    v.target_kind = kube::ResourceKind::Deployments;
    EXPECT_EQ(v.source_for("web-7d4b9c-xk2p9").label, "xk2p9");
    EXPECT_EQ(v.source_for("web-7d4b9c-q8m4z").index, 1u);
    // Asking again for a known pod must return the existing entry, not add a second one. Comparing
    // addresses shows it is the same element.
    EXPECT_EQ(&v.source_for("web-7d4b9c-xk2p9"), &v.sources[0]);

    v.push_notice("web-1 terminated");
    EXPECT_TRUE(v.containers_seen.empty());
    EXPECT_TRUE(v.lines.back().is_notice());
    v.append(batch({pod_line("x", 1)}));
    EXPECT_EQ(v.containers_seen, std::set<std::string>{"app"});
}

TEST(LogView, SearchAndFilters) {
    LogView v;
    // These six lines and the notice are shared by all the cases below. The accented capital in
    // the third line is there to show that a search for "Error" ignores ASCII case but does not
    // treat É as E.
    v.append(batch({pod_line("ERROR one", 1), pod_line("error two", 2), pod_line("\xc3\x89rror three", 3),
                    pod_line("warn|error", 4), pod_line("warn only", 5), pod_line("b side", 6, "web-2")}));
    v.push_notice("notice");
    struct Case {
        const char* text;
        bool regex;
        Texts visible;
        // The count leaves out notices though they stay visible: "  Error " shows four entries and
        // counts 3.
        std::uint64_t count;
    } cases[] = {
        {"  Error ", false, {"ERROR one", "error two", "warn|error", "notice"}, 3},
        {"warn|error", false, {"warn|error", "notice"}, 1},
        {"warn|ERROR", true, {"ERROR one", "warn|error", "warn only", "notice"}, 3},
        {"(?i)side", true, {"b side", "notice"}, 1},
        {"(", true, {"ERROR one", "error two", "\xc3\x89rror three", "warn|error", "warn only", "b side", "notice"}, 0},
        {"([", true, {"ERROR one", "error two", "\xc3\x89rror three", "warn|error", "warn only", "b side", "notice"}, 0},
        {"(?=x)", true, {"ERROR one", "error two", "\xc3\x89rror three", "warn|error", "warn only", "b side", "notice"}, 0},
    };
    // One view runs through all the cases, so each also checks that nothing is left over from the
    // search before it. Plain text is trimmed and ignores case; a regex respects case unless it
    // says (?i), so "warn|ERROR" misses "error two".
    for (const auto& c : cases) {
        v.regex = c.regex;
        v.apply_filter(c.text);
        EXPECT_EQ(visible_texts(v), c.visible) << c.text;
        EXPECT_EQ(v.match_count, c.count) << c.text;
        EXPECT_EQ(v.list.item_count(), v.visible.size()) << c.text;
    }
    // The last case was a lookahead, which RE2 does not support. The matcher is still the one
    // built for it.
    EXPECT_EQ(v.matcher.kind(), LogMatcher::Kind::Invalid);

    // Only matching off shows all, still counting; hiding a pod keeps the count.
    v.regex = false;
    v.apply_filter("side");
    // The text stays "side" across the next calls while an option changes, so the filter has to
    // notice changed options as well as changed text.
    v.only_matching = false;
    v.apply_filter("side");
    EXPECT_EQ(v.visible.size(), 7u);
    v.source_for("web-2").hidden = true;
    v.apply_filter("side");
    EXPECT_EQ(v.visible.size(), 6u);
    // The one match, "b side", belongs to the hidden pod web-2, yet it is still counted.
    EXPECT_EQ(v.match_count, 1u);

    // The same text again rebuilds nothing; blanks around it do.
    v.list.scroll_to({2, 0});
    v.apply_filter("side");
    EXPECT_TRUE(v.list.scroll_position());
    v.apply_filter("side ");
    EXPECT_FALSE(v.list.scroll_position());

    // A late line re-tests from its insertion point and keeps the count right.
    v.source_for("web-2").hidden = false;
    v.only_matching = true;
    v.apply_filter("e");
    // Five lines contain an "e" here, all but "warn only" and the notice. The late line makes six,
    // and its time of second 0 puts it first.
    const auto before = v.match_count;
    v.append(batch({pod_line("early e", 0)}));
    EXPECT_EQ(v.match_count, before + 1);
    EXPECT_EQ(v.line(v.visible.front()).text, "early e");
    EXPECT_EQ(v.list.item_count(), v.visible.size());
}

// The count and the visible list as a fresh scan of the buffer gives them.
void expect_as_rescanned(const LogView& v, const char* step) {
    std::uint64_t count = 0;
    std::deque<std::uint64_t> shown;
    for (auto n = v.first_line; n < v.end_line(); ++n) {
        const auto& l = v.line(n);
        // The batches in the caller contain no empty text, so an empty line means one was lost
        // while lines were moved. ASSERT leaves only this helper; the calling test goes on.
        ASSERT_FALSE(l.text.empty()) << step << ": line " << n;
        const bool hit = !l.is_notice() && v.matcher.searching() && v.matches(l.text);
        count += hit ? 1 : 0;
        if (l.is_notice() || hit || !v.matcher.searching()) shown.push_back(n);
    }
    EXPECT_EQ(v.match_count, count) << step;
    EXPECT_EQ(v.visible, shown) << step;
    EXPECT_EQ(v.list.item_count(), v.visible.size()) << step;
}

// Batches big enough to be searched in parts, with lines leaving the buffer
// (matching and not, notices among them), late lines, and a search changed
// in between.
TEST(LogView, CountStaysRightAsLinesLeaveTheBuffer) {
    LogView v;
    v.apply_filter("hit");
    int t = 0;
    // The time counter is shared by reference across calls, so each batch starts later than the
    // one before. Every n-th line, starting with the first, begins with "hit".
    const auto lines = [&](std::size_t n, std::size_t every, const char* word) {
        std::vector<LogLine> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(pod_line((i % every == 0 ? std::string("hit ") : std::string("miss ")) + word, ++t));
        return out;
    };
    v.append(lines(LogView::kMaxLines - 10, 2, "a"));
    v.push_notice("first notice");
    expect_as_rescanned(v, "filled");
    // The buffer has 9 places free after the notice, so 29,991 lines have to leave.
    v.append(lines(30'000, 7, "b"));
    expect_as_rescanned(v, "past the cap");
    // "a" occurs in both "hit a" and "miss a" but not in the "b" lines, so the matches differ from
    // those of the first search.
    v.apply_filter("a");
    expect_as_rescanned(v, "new search");
    auto late = lines(20'000, 3, "a");
    // The pointer difference is the line's index, used as microseconds: 20,000 lines span 20 ms
    // from second 200,000. The batch is in order and lands in one place, and is late only because
    // held lines reach past that second.
    for (auto& l : late) l.at = at(200'000) + std::chrono::microseconds(&l - late.data());
    v.append(std::move(late));
    expect_as_rescanned(v, "late lines");
    v.append(lines(LogView::kMaxLines, 5, "c"));
    expect_as_rescanned(v, "all replaced");
    // Neither "hit c" nor "miss c" contains "a", so every counted match must have been taken off
    // as its line left.
    EXPECT_EQ(v.match_count, 0u);
}

// Counted repeats the engine bounds at 1000 (in one operator, or nested to a
// product past it) are valid while the compiled program stays within 1 MiB;
// past that, the expression is invalid and every line shows.
TEST(LogView, RepeatCountsUpToTheProgramLimit) {
    const std::string a3000(3000, 'a');
    struct Case {
        const char* pattern;
        std::string text;
        bool valid;
        // Ranges are byte offsets with the end excluded: 3000 letters after an "x" give {1, 3001}.
        // The 601 copies of "abb" match 600 times 3 bytes, {0, 1800}, with the last copy left
        // over. A repeat after a quoted "a." applies to the dot alone, so 1 + 1100 gives {0,
        // 1101}.
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
    } cases[] = {
        {"a{3000}", "x" + a3000 + "y", true, {{1, 3001}}},
        {"a{3000}", std::string(2999, 'a'), true, {}},
        {"a{1000}", a3000, true, {{0, 1000}, {1000, 2000}, {2000, 3000}}},
        {"b{2,1001}", "abbbc", true, {{1, 4}}},
        {"b{1001,}", "a" + std::string(1200, 'b'), true, {{1, 1201}}},
        {"b{1001,}?", std::string(1200, 'b'), true, {{0, 1001}}},
        {"(ab{2}){600}", [] { std::string t; for (int i = 0; i < 601; ++i) t += "abb"; return t; }(), true, {{0, 1800}}},
        {"(?P<run>a){1500}", a3000, true, {{0, 1500}, {1500, 3000}}},
        {"(?i)A{1200}", std::string(1200, 'a'), true, {{0, 1200}}},
        {"\\Qa.\\E{1100}", "a" + std::string(1100, '.'), true, {{0, 1101}}},
        {"[ab]{1001}", std::string(1001, 'b'), true, {{0, 1001}}},
        {"a{50000}", "aaa", true, {}},          // a program bigger than re2's whole budget used to allow
        {"(?:ab){100000}", "ab", false, {}},    // 200,000 instructions: past 1 MiB of program
        {"a{140000}", "aaa", false, {}},        // not even spread: no program of it could fit
        {"(a{1000}){1000}", a3000, false, {}},
        {"a{3000,2}", a3000, false, {}},
        {"(?P<1-x>a){1500}", a3000, false, {}},
    };
    for (const auto& c : cases) {
        const auto m = LogMatcher::build(c.pattern, true);
        EXPECT_EQ(m.kind(), c.valid ? LogMatcher::Kind::Regex : LogMatcher::Kind::Invalid) << c.pattern;
        EXPECT_EQ(m.match_ranges(c.text), c.ranges) << c.pattern;
        // An invalid expression matches every text but yields no ranges, so the lines show without
        // highlights.
        EXPECT_EQ(m.matches(c.text), !c.valid || !c.ranges.empty()) << c.pattern;
    }
}

TEST(LogView, MatchRanges) {
    struct Case {
        const char* needle;
        bool regex;
        const char* text;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
    } cases[] = {
        {"aa", false, "aaaa", {{0, 2}, {2, 4}}},
        {"Err", false, "xERR err", {{1, 4}, {5, 8}}},
        {"[0-9]+", true, "a12b3", {{1, 3}, {4, 5}}},
        {"x*", true, "ab", {{0, 0}, {1, 1}, {2, 2}}},
        {"", false, "abc", {}},
    };
    // Matches do not overlap: "aa" in "aaaa" gives two ranges, not three. "x*" matches emptily at
    // each position, the end included, while an empty needle gives no ranges at all.
    for (const auto& c : cases)
        EXPECT_EQ(LogMatcher::build(c.needle, c.regex).match_ranges(c.text), c.ranges) << c.needle;
}

}  // namespace
}  // namespace kelmo::app
