/*
 * Checks how cluster events and conditions become rows of plain text cells. An event's best
 * timestamp is turned into a short age against a "now" passed in by the caller, which keeps the
 * expected ages fixed, and the other cells are cleaned of missing values and line breaks. Both row
 * builders append to a vector owned by the caller.
 */
#include "kube/event_text_rows.h"

#include <gtest/gtest.h>

#include "core/rfc3339.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::system_clock;

// The parse result is dereferenced unchecked, so the text has to be valid RFC 3339.
system_clock::time_point at(const char* text) {
    return std::chrono::time_point_cast<system_clock::duration>(*core::parse_rfc3339(text));
}

TEST(EventTextRows, ShortAgeUnits) {
    const auto now = at("2026-12-10T12:00:00Z");
    struct Case {
        std::optional<std::string> time;
        const char* text;
    };
    // Each unit runs until two of the next are full, or 48 hours for days: 119 seconds stay "119s"
    // and 120 become "2m". Offsets are applied first, so 13:00+02:00 is 11:00Z, 60 minutes before
    // now.
    const Case cases[] = {
        {"2026-12-10T12:00:00Z", "0s"},       {"2026-12-10T12:00:05Z", "0s"},  // the future counts as 0
        {"2026-12-10T11:58:01Z", "119s"},     {"2026-12-10T11:58:00Z", "2m"},
        {"2026-12-10T10:00:01Z", "119m"},     {"2026-12-10T10:00:00Z", "2h"},
        {"2026-12-08T12:00:01Z", "47h"},      {"2026-12-08T12:00:00Z", "2d"},
        {"2026-11-30T11:00:00+00:00", "10d"}, {"2026-12-10T13:00:00+02:00", "60m"},
        {"yesterday", "<unknown>"},           {std::nullopt, "<unknown>"},
    };
    for (const auto& c : cases) EXPECT_EQ(short_age_text(c.time, now), c.text) << c.time.value_or("(none)");
}

TEST(EventTextRows, EventRows) {
    const auto now = at("2026-12-10T12:00:00Z");
    // The time is taken from lastTimestamp, then eventTime, firstTimestamp and creationTimestamp,
    // and null counts as missing. The first event therefore shows 60s although its other times are
    // days old.
    const Json events = Json::parse(R"([
        {"metadata":{"namespace":"prod","creationTimestamp":"2026-12-01T00:00:00Z"},"lastTimestamp":"2026-12-10T11:59:00Z",
         "eventTime":"2026-12-01T00:00:00Z","type":"Warning","reason":"BackOff",
         "involvedObject":{"kind":"Pod","name":"web-0"},"message":"line one\nline two\r\nthree"},
        {"eventTime":"2026-12-10T11:00:00Z","firstTimestamp":"2026-12-01T00:00:00Z","type":3,
         "involvedObject":{"kind":"ReplicaSet","name":"web-5d8"},"message":"Scaled"},
        {"lastTimestamp":null,"firstTimestamp":"2026-12-10T09:00:00Z","type":null,"reason":"R"},
        {"metadata":{"creationTimestamp":"2026-12-09T12:00:00Z"},"involvedObject":{"kind":"CustomÄThing","name":"x"}},
        {}
    ])");
    using Rows = std::vector<TextRow>;
    Rows rows;
    event_row_fields(events, false, rows, now);
    // Only the newline becomes a space, so a carriage return stays. Kinds are lower-cased in ASCII
    // only, which leaves the Ä alone, and a type that isn't a string gives an empty cell.
    EXPECT_EQ(rows, (Rows{{"60s", "Warning", "BackOff", "pod/web-0", "line one line two\r three"},
                          {"60m", "", "", "replicaset/web-5d8", "Scaled"},
                          {"3h", "", "R", "/", ""},
                          {"24h", "", "", "customÄthing/x", ""},
                          {"<unknown>", "", "", "/", ""}}));
    Rows all;
    // The flag puts the namespace in front, making six cells; an event without one gets an empty
    // cell.
    event_row_fields(events, true, all, now);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].size(), 6u);
    EXPECT_EQ(all[0][0], "prod");
    EXPECT_EQ(all[1][0], "");
    Rows none;
    event_row_fields(Json::object(), true, none, now);
    EXPECT_TRUE(none.empty());
}

TEST(EventTextRows, ConditionRows) {
    std::vector<TextRow> rows{{"kept"}};
    // Existing rows are kept, and the fourth value of a condition isn't shown.
    condition_table_rows({{"Ready", "True", "", "ignored"}, {"Progressing", "False", "NewReplicaSetAvailable", "m"}}, rows);
    EXPECT_EQ(rows, (std::vector<TextRow>{{"kept"}, {"Ready", "True", ""}, {"Progressing", "False", "NewReplicaSetAvailable"}}));
}

}  // namespace
}  // namespace kelmo::kube
