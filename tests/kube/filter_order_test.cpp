/*
 * Checks how table rows are ordered, from comparing two cells up to the list of visible row
 * indices. compare_cell_values and the parsers for numbers, quantities and durations are tested on
 * single texts, then sort_rows on whole rows, where ties, direction and missing values matter. The
 * last part holds visible_row_order, which returns indices into the unfiltered rows, to the result
 * of the plain route of filter_rows followed by sort_rows. A change to ordering or filtering must
 * therefore keep both routes in step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kube/filter/cell_order.h"
#include "kube/filter/row_order.h"

namespace kelmo::kube {
namespace {

// Reduces an ordering to -1, 0 or 1, so results can be printed on failure and negated to check the
// swapped comparison.
int sign(std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }
TableSort by(TableSort::Key key) { return TableSort{key, 0, ""}; }

TEST(CellOrder, AscendingChains) {
    // Neighbours in a chain must be strictly ascending. "3/3" precedes "10/12" by number although
    // text order would reverse them, while the addresses do follow text order, so ".12" comes
    // before ".7". "-0" sorts strictly before "0", and nan comes after inf, which gives these
    // values a fixed place that the built-in < on doubles would not.
    const std::vector<std::vector<std::string_view>> chains = {
        {"9Gi", "10Gi", "1Ti"},
        {"500Mi", "1Gi"},
        {"250m", "1"},
        {"3h", "1d", "2d4h", "1y"},
        {"45s", "2m"},
        {"3/3", "10/12"},
        {"10.0.0.12", "10.0.0.7"},
        {"Pending", "running"},
        {"-inf", "-1", "-0", "0", "1e3", "inf", "nan"},
        {"0", ""},
        {"-0", "-"},
        {"zzz", "\u2014"},
    };
    for (const auto& chain : chains)
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            // Both directions are checked, because a comparison that answers "less" both ways
            // would pass a one-sided test.
            EXPECT_EQ(sign(compare_cell_values(chain[i], chain[i + 1])), -1) << chain[i] << " < " << chain[i + 1];
            EXPECT_EQ(sign(compare_cell_values(chain[i + 1], chain[i])), 1) << chain[i + 1] << " > " << chain[i];
        }
}

TEST(CellOrder, EqualitiesAndFallThrough) {
    // The spellings of a missing cell are equal to one another, also with spaces around them, so
    // they form one group in a sorted column.
    for (std::string_view a : {"", "-", "\u2014", "<none>", "  ", " <none> "})
        for (std::string_view b : {"", "-", "\u2014", "<none>"}) EXPECT_EQ(sign(compare_cell_values(a, b)), 0) << a << "|" << b;
    EXPECT_EQ(sign(compare_cell_values("Running", "running")), 0);
    EXPECT_EQ(sign(compare_cell_values("60s", "1m")), 0);
    EXPECT_EQ(sign(compare_cell_values("1Ki", "1024")), 0);
    // '5m' against '100' is no duration pair: as quantities 0.005 < 100.
    EXPECT_EQ(sign(compare_cell_values("5m", "100")), -1);
    // '5' is no duration and '3d' no quantity: text order.
    EXPECT_EQ(sign(compare_cell_values("3d", "5")), -1);
    // "9x" is neither a duration nor a quantity, so its leading 9 is not weighed against 10.
    EXPECT_EQ(sign(compare_cell_values("10", "9x")), -1);
    // Text order is bytes after lowering; a prefix sorts first.
    EXPECT_EQ(sign(compare_cell_values("abc", "abcd")), -1);
    // Bytes compare as unsigned: 'z' is 0x7A and the accented letter starts with 0xC3. Compared as
    // signed chars, the accented letter would come first.
    EXPECT_EQ(sign(compare_cell_values("Zeta", "\u00e9")), -1);
}

TEST(CellOrder, OneTotalOrderOverEveryKindOfCell) {
    // '100m' < '1.5' as quantities and '1.5' < '45s' as texts once put
    // '100m' after '45s' as durations: the order is now by class first.
    const std::vector<std::string_view> cells = {"100m", "1.5", "45s", "250m", "1", "1500m", "2m", "3h", "5", "3d", "2d4h",
                                                 "1y", "abc", "Abc", "10.0.0.7", "10.0.0.12", "9x", "1e3", "nan", "-inf",
                                                 "9Gi", "10Gi", "80%", "3/3", "-", "", "<none>", "Running", "1Ki", "1024"};
    // The loops cover all pairs and triples of the 30 cells, including a cell with itself, which
    // must compare equal. Sorting depends on this: with a cycle such as a < b < c < a, the result
    // would depend on the input order or the sort's behaviour would be undefined.
    for (auto a : cells)
        for (auto b : cells) {
            EXPECT_EQ(sign(compare_cell_values(a, b)), -sign(compare_cell_values(b, a))) << a << " | " << b;
            for (auto c : cells) {
                const int ab = sign(compare_cell_values(a, b)), bc = sign(compare_cell_values(b, c)), ac = sign(compare_cell_values(a, c));
                if (ab <= 0 && bc <= 0) {
                    EXPECT_LE(ac, 0) << a << " <= " << b << " <= " << c;
                }
                // Equality has to carry over too. If a equals b and b equals c but a and c differ,
                // the cells cannot be divided into groups of ties.
                if (ab == 0 && bc == 0) {
                    EXPECT_EQ(ac, 0) << a << " = " << b << " = " << c;
                }
            }
        }
    // The three pairs form the chain 45s < 100m < 1.5, so the last one has to agree with the first
    // two.
    EXPECT_EQ(sign(compare_cell_values("45s", "100m")), -1);
    EXPECT_EQ(sign(compare_cell_values("100m", "1.5")), -1);
    EXPECT_EQ(sign(compare_cell_values("45s", "1.5")), -1);
}

TEST(CellOrder, AWholeColumnSortsByWhatAllItsCellsAre) {
    // Stores each cell text as the row's name as well, so reading the names back after the sort
    // gives the order of the cells. The class of a column depends on all its cells, so this cannot
    // be checked by comparing pairs.
    auto sorted = [](std::vector<std::string> cells) {
        std::vector<ResourceRow> rows;
        for (auto& c : cells) {
            ResourceRow r;
            r.name = c;
            r.cells = {c};
            rows.push_back(std::move(r));
        }
        sort_rows(rows, TableSort::by_column(0, "X"), true);
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.name);
        return out;
    };
    // CPU figures: all quantities, so '1500m' is 1.5 cores, after '1'.
    EXPECT_EQ(sorted({"1500m", "1", "250m", "2", "-"}), (std::vector<std::string>{"250m", "1", "1500m", "2", "-"}));
    // Ages: all durations, so '2m' is two minutes, before '3h'.
    EXPECT_EQ(sorted({"3h", "2m", "45s", "1d", ""}), (std::vector<std::string>{"45s", "2m", "3h", "1d", ""}));
    // A mixed column: durations, then quantities, then text, then missing cells.
    EXPECT_EQ(sorted({"abc", "1.5", "45s", "100m", "\u2014", "9Gi"}),
              (std::vector<std::string>{"45s", "100m", "1.5", "9Gi", "abc", "\u2014"}));
}

TEST(CellOrder, Parsers) {
    // The result is the text before the cut, still unparsed. An empty text, as from "%%", is
    // distinct from nullopt, which stands for a missing cell.
    EXPECT_EQ(parse_leading_number(" 80% "), "80");
    EXPECT_EQ(parse_leading_number("1,024"), "1");
    EXPECT_EQ(parse_leading_number("3 | x"), "3");
    EXPECT_EQ(parse_leading_number("%%"), "");
    EXPECT_EQ(parse_leading_number("\u2014"), std::nullopt);
    EXPECT_EQ(parse_leading_number(" - "), std::nullopt);

    EXPECT_EQ(parse_quantity("80%"), 80.0);
    // The comma ends the number, so "1,024" counts as 1 and not as 1024.
    EXPECT_EQ(parse_quantity("1,024"), 1.0);
    EXPECT_EQ(parse_quantity("1e3"), 1000.0);
    EXPECT_EQ(parse_quantity("1.5Gi"), 1.5 * 1073741824.0);
    // "K" is the decimal 1000, while "Ki" is 1024; the two must not share a factor.
    EXPECT_EQ(parse_quantity("2K"), 2000.0);
    EXPECT_EQ(parse_quantity("+3u"), 3e-6);
    for (std::string_view bad : {"3d", "1Ei", "Gi", "1.2.3", "10.0.0.7", "e3", "1e", ".", "0x10", "1 Gi"}) {
        if (bad == "1 Gi") EXPECT_EQ(parse_quantity(bad), 1.0) << "cut at the space";
        else EXPECT_EQ(parse_quantity(bad), std::nullopt) << bad;
    }
    // NaN is unequal to itself, so an equality check against NaN would fail here.
    EXPECT_TRUE(std::isnan(*parse_quantity("NaN")));
    EXPECT_EQ(parse_quantity("-Infinity"), -INFINITY);

    // Parts are added up: 2d is 172800 seconds and 4h is 14400, together 187200.
    EXPECT_EQ(parse_duration_seconds("2d4h"), 2 * 86400.0 + 4 * 3600.0);
    EXPECT_EQ(parse_duration_seconds("1.5h"), 5400.0);
    EXPECT_EQ(parse_duration_seconds("1y"), 31536000.0);
    // The part before the slash is the one that counts, so this is 3 hours.
    EXPECT_EQ(parse_duration_seconds("3h/5h"), 10800.0);
    // A number needs a unit and a unit needs a number, which rules out "1h5" and "3hh". Signs and
    // weeks are not accepted either.
    for (std::string_view bad : {"5", "h", "1h5", "1.2.3h", "1w", "-3h", "", "\u2014", "3hh"})
        EXPECT_EQ(parse_duration_seconds(bad), std::nullopt) << bad;
}

// A created value of 0 stands for a row without a time.
ResourceRow row(std::string name, std::string status = {}, std::int64_t created = 0, std::vector<std::string> cells = {}) {
    ResourceRow r;
    r.name = std::move(name);
    r.status = std::move(status);
    r.created = created;
    r.cells = std::move(cells);
    return r;
}

// Takes the rows by value, so one list can be sorted in both directions from the same starting
// order. Rows with an id are shown by it, which tells apart rows with equal names.
std::string order(std::vector<ResourceRow> rows, const TableSort& sort, bool ascending) {
    sort_rows(rows, sort, ascending);
    std::string out;
    for (const auto& r : rows) out += r.id.empty() ? r.name : r.id;
    return out;
}

TEST(RowOrder, SortKeysDirectionsAndTies) {
    // Age: the newest first ascending; rows without a time (0) last, and first descending; equal times are equal
    // and keep the snapshot's order in both directions.
    std::vector<ResourceRow> aged = {row("a", "", 0), row("d", "", 300), row("c", "", 100), row("b", "", 300)};
    EXPECT_EQ(order(aged, by(TableSort::Key::Age), true), "dbca");
    // d and b share the time 300 and stay in the order d, b. Reversing the ascending result would
    // give "acbd" instead, so descending has to be its own stable sort or treat ties separately.
    EXPECT_EQ(order(aged, by(TableSort::Key::Age), false), "acdb");
    std::vector<ResourceRow> tied = {row("b", "", 300), row("a", "", 0), row("d", "", 300)};
    EXPECT_EQ(order(tied, by(TableSort::Key::Age), false), "abd");

    // Status ties break on names, in the sort's direction; names compare case-sensitively.
    std::vector<ResourceRow> st = {row("b", "Running"), row("a", "Running"), row("c", "Failed"), row("B", "Running")};
    // Byte order puts the capital "B" before "a" within the Running group.
    EXPECT_EQ(order(st, by(TableSort::Key::Status), true), "cBab");
    EXPECT_EQ(order(st, by(TableSort::Key::Status), false), "baBc");

    // Equal names keep their snapshot order in both directions.
    std::vector<ResourceRow> same = {row("x"), row("x"), row("a")};
    same[0].id = "1";
    same[1].id = "2";
    EXPECT_EQ(order(same, by(TableSort::Key::Name), true), "a12");
    // Reversing "a12" would give "21a"; the two equal rows must not swap.
    EXPECT_EQ(order(same, by(TableSort::Key::Name), false), "12a");

    // Column sorts use the cell order; a short row's cell is missing and goes last.
    std::vector<ResourceRow> cols = {row("p", "", 0, {"x", "10Gi"}), row("q", "", 0, {"x"}), row("r", "", 0, {"x", "9Gi"}),
                                     row("o", "", 0, {"x", "9Gi"})};
    EXPECT_EQ(order(cols, TableSort::by_column(1, "Memory"), true), "orpq");
    // r and o tie at 9Gi and fall back to the name in descending order, so r comes before o. The
    // missing cell of q moves to the front.
    EXPECT_EQ(order(cols, TableSort::by_column(1, "Memory"), false), "qpro");
}

TEST(RowOrder, UsageColumn) {
    auto with_usage = [](std::string name, float cpu, float mem, float disk) {
        auto r = row(std::move(name));
        // The figures go into RowUsage as cpu, disk, mem, which is not the order of the lambda's
        // parameters.
        r.usage = RowUsage{cpu, disk, mem};
        return r;
    };
    // "lo" has the higher cpu, 20 against 10, yet sorts before "hi", so cpu alone does not decide.
    // Its NaN disk figure does not turn it into an all-NaN record.
    std::vector<ResourceRow> rows = {with_usage("hi", 10, 90, 5), row("none"), with_usage("lo", 20, 1, std::nanf("")),
                                     with_usage("nan", std::nanf(""), std::nanf(""), std::nanf(""))};
    // No usage is -1 and sorts before every figure; an all-NaN record sorts after every number.
    EXPECT_EQ(order(rows, TableSort::by_column(2, "Usage"), true), "nonelohinan");
    EXPECT_EQ(order(rows, TableSort::by_column(2, "Usage"), false), "nanhilonone");
    // Another title reads the cells, which none of these rows has: all equal, ordered by name.
    EXPECT_EQ(order(rows, TableSort::by_column(2, "usage"), true), "hilonannone");
}

TEST(RowOrder, IndexOrderMatchesCopiesAndSort) {
    // Cells chosen so that each fast path and the mixed text path are taken.
    const std::vector<std::vector<std::string>> columns = {
        {"3d", "1h", "", "2d4h", "1h", "45s"},
        {"10Gi", "9Gi", "-", "1Ti", "500Mi", "9Gi"},
        {"10Gi", "3h", "abc", "", "5m", "100"},
    };
    for (const auto& cells : columns) {
        std::vector<ResourceRow> rows;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Names repeat as f, e, d, f, e, d, so rows 1 and 5, both 9Gi in the second column,
            // must be separated by name. The id records the original index.
            rows.push_back(row(std::string(1, char('f' - i % 3)), "", 0, {"x", cells[i]}));
            rows.back().id = std::to_string(i);
            rows.back().labels = {{"keep", i == 4 ? "no" : "yes"}};
        }
        // Drops row 4, so indices into the kept rows and into all rows differ from there on.
        // sort_rows sees the kept rows alone, so visible_row_order has to judge a column's class
        // by those as well.
        const auto filter = ResourceFilter::parse("-l keep=yes");
        for (bool ascending : {true, false}) {
            // Column 5 is past the end of every row, so all its cells are missing and the
            // tie-break decides.
            for (const auto& sort : {TableSort::by_column(1, "Size"), by(TableSort::Key::Name), TableSort::by_column(5, "None")}) {
                auto copies = filter_rows(rows, filter, std::nullopt);
                sort_rows(copies, sort, ascending);
                std::string want, got;
                for (const auto& r : copies) want += r.id;
                for (auto i : visible_row_order(rows, filter, std::nullopt, sort, ascending)) got += rows[i].id;
                EXPECT_EQ(got, want) << cells[0] << " " << ascending << " " << sort.title;
            }
        }
    }
}

TEST(RowOrder, IndexOrderMatchesReferenceForEveryKey) {
    // Many ties (names, statuses, ages, cells, usage) so every tie-break and
    // both directions are exercised; cells mix durations, quantities, text and missing values.
    const std::vector<std::string> names = {"b", "a", "B", "ab", "a", "c"};
    const std::vector<std::string> statuses = {"Running", "Pending", "", "running", "Running"};
    const std::vector<std::string> cells = {"3d", "1h", "", "10Gi", "5m", "100", "abc", "Abc", "-", "1e3", "nan", "60s", "1m", "x"};
    std::vector<ResourceRow> rows;
    for (std::size_t i = 0; i < 60; ++i) {
        // The cycles differ in length, so ties fall in varied combinations. Since 7i modulo 14 is
        // 0 or 7, the second column alternates between "3d" and "Abc", a duration and a text.
        auto r = row(names[i % names.size()], statuses[i % statuses.size()], static_cast<std::int64_t>(i % 4) * 100,
                     {cells[i % cells.size()], cells[(i * 7) % cells.size()], i % 3 ? "1Gi" : "2h"});
        // The comma separates the ids in the joined string; without it, rows 1 and 2 would read
        // the same as row 12.
        r.id = std::to_string(i) + ",";
        // Every fifth row has no usage at all, and some of the others have a NaN figure beside
        // real ones.
        if (i % 5) r.usage = RowUsage{static_cast<float>(i % 3), 0, i % 7 ? 1.0f : std::nanf("")};
        r.labels = {{"keep", i % 9 ? "yes" : "no"}};
        rows.push_back(std::move(r));
    }
    // Covers the named keys, real columns, a column beyond the cells and the "Usage" title, which
    // reads the usage record instead of cell 0.
    const std::vector<TableSort> sorts = {by(TableSort::Key::Name),         by(TableSort::Key::Status),
                                          by(TableSort::Key::Age),          TableSort::by_column(0, "Restarts"),
                                          TableSort::by_column(1, "Node"),  TableSort::by_column(2, "Age"),
                                          TableSort::by_column(7, "Gone"),  TableSort::by_column(0, "Usage")};
    // One text for each route through the filter: no restriction, labels, plain search and negated
    // search.
    for (const char* text : {"", "-l keep=yes", "a", "!b"}) {
        const auto filter = ResourceFilter::parse(text);
        for (const auto& sort : sorts)
            for (bool ascending : {true, false}) {
                auto copies = filter_rows(rows, filter, std::nullopt);
                sort_rows(copies, sort, ascending);
                std::string want, got;
                for (const auto& r : copies) want += r.id;
                for (auto i : visible_row_order(rows, filter, std::nullopt, sort, ascending)) got += rows[i].id;
                EXPECT_EQ(got, want) << text << " " << static_cast<int>(sort.key) << " " << sort.title << " " << ascending;
            }
    }
}

TEST(RowOrder, FilterRowsKeepsOrder) {
    std::vector<ResourceRow> rows = {row("web-1"), row("db"), row("web-2")};
    auto kept = filter_rows(rows, ResourceFilter::parse("web"), std::nullopt);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "web-1");
    EXPECT_EQ(kept[1].name, "web-2");
    // "-l !" names no key and is invalid, so no row is kept.
    EXPECT_TRUE(filter_rows(rows, ResourceFilter::parse("-l !"), std::nullopt).empty());
}

}  // namespace
}  // namespace kelmo::kube
