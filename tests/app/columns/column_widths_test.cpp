/*
 * Exercises table column widths that the user sets by dragging a grip. A press fixes the start
 * width, moves change the width in memory, and the matching release writes it to the preferences
 * file. A double press removes the width and saves at once. The tests drive these calls in that
 * order, then check the width in memory, the file's text, or what a fresh load returns.
 */
#include "app/kit/columns/column_widths.h"

#include "app/prefs_fixture.h"
#include "app/records/app_prefs_file.h"

namespace kelmo::app {
namespace {

using nlohmann::ordered_json;
using test::ScopedEnv;

class ColumnWidthsTest : public test::PrefsDirTest {
protected:
    const std::string verbs = ColumnWidths::column_key("permissions-effective", "VERBS");
};

TEST_F(ColumnWidthsTest, DragArithmetic) {
    struct Case {
        float start_user_width;  // 0: none
        float move_px;           // pointer movement to the right
        float rem_px;
        float expected;
    };
    const Case cases[] = {
        {152, 40, 16, 112},   // moving right narrows (the grip is on the left edge)
        {152, 40, 20, 120},   // widths are in 1/16 rem
        {152, -40, 16, 192},
        {152, -5000, 16, 1200},  // far left stops at 1200
        {152, 5000, 16, 44},     // far right at 44
        {100, 0.5f, 16, 100},    // 99.5 rounds away from zero
        {100, 0.4f, 16, 100},
        {100, 1.5f, 16, 99},     // 98.5 likewise
    };
    for (const auto& c : cases) {
        ColumnWidths cw;
        if (c.start_user_width > 0) {
            cw.press_grip(verbs, 0, 1);
            // With no stored width the drag starts at the fallback of 120, and moving left widens.
            // A start of 152 therefore needs a drag to -(152 - 120) = -32.
            cw.drag_to(-(c.start_user_width - ColumnWidths::kFallbackWidth), 16);
            cw.release(verbs);
        }
        // Pressing at 500 instead of 0 shows that the distance moved is what counts. At a 20 px
        // rem, 40 px are 40 * 16 / 20 = 32 units, and 152 - 32 = 120.
        cw.press_grip(verbs, 500, 1);
        cw.drag_to(500 + c.move_px, c.rem_px);
        EXPECT_EQ(cw.width("permissions-effective", "VERBS"), c.expected) << c.move_px << " at " << c.rem_px;
    }
}

TEST_F(ColumnWidthsTest, DragStartsFromUserThenNaturalThenFallbackWidth) {
    ColumnWidths cw;
    cw.press_grip(verbs, 0, 1);
    EXPECT_EQ(cw.drag()->start_width, 120);
    EXPECT_TRUE(cw.record_natural_width(verbs, 120, 20));  // 96 units at a 20 px rem
    EXPECT_FALSE(cw.record_natural_width(verbs, 96, 16));  // the same 96 units: no redraw
    cw.press_grip(verbs, 0, 1);
    EXPECT_EQ(cw.drag()->start_width, 96);
    EXPECT_EQ(cw.drag()->direction, -1);
    EXPECT_TRUE(cw.drag_to(-10, 16));
    EXPECT_FALSE(cw.drag_to(-10, 16));  // same rounded width: nothing to redraw
    // Pressing again without a release starts from the width just dragged: 96 + 10 = 106.
    cw.press_grip(verbs, 0, 1);
    EXPECT_EQ(cw.drag()->start_width, 106);
    // Nothing reaches the file until the release.
    EXPECT_FALSE(std::filesystem::exists(prefs()));
    // A release for another key returns false and leaves the drag running, so the right key can
    // still end it.
    EXPECT_FALSE(cw.release("other/COLUMN"));
    EXPECT_TRUE(cw.release(verbs));
    EXPECT_FALSE(cw.drag().has_value());
    EXPECT_EQ(ColumnWidths::load().widths().at(verbs), 106);
}

TEST_F(ColumnWidthsTest, SavedFormAndDoublePressReset) {
    ColumnWidths cw;
    const auto scope = ColumnWidths::column_key("api-resources", "SCOPE");
    cw.press_grip(verbs, 0, 1);
    cw.drag_to(-32, 16);
    cw.release(verbs);
    // Dragged second but saved first, because the file orders its keys by name. 120 - 24 = 96.
    cw.press_grip(scope, 0, 1);
    cw.drag_to(24, 16);
    cw.release(scope);
    EXPECT_EQ(get(prefs()),
              "{\n"
              "  \"column_widths\": {\n"
              "    \"api-resources/SCOPE\": 96.0,\n"
              "    \"permissions-effective/VERBS\": 152.0\n"
              "  }\n"
              "}");
    cw.press_grip(verbs, 0, 2);  // double press: back to the table's default at once
    EXPECT_FALSE(cw.width("permissions-effective", "VERBS").has_value());
    EXPECT_EQ(ordered_json::parse(get(prefs()))["column_widths"].dump(), R"({"api-resources/SCOPE":96.0})");
}

TEST_F(ColumnWidthsTest, InvalidSavedValueLoadsNoWidths) {
    const char* cases[] = {
        R"({"column_widths": {"a/B": 100, "c/D": "wide"}})",
        R"({"column_widths": [100]})",
        R"({"column_widths": null})",
        "not json",
    };
    // One bad entry discards the whole set: the first case loses its valid 100 as well.
    for (const char* c : cases) {
        put(prefs(), c);
        EXPECT_TRUE(ColumnWidths::load().widths().empty()) << c;
    }
    // Loading does not apply the drag limits, so 7 stays below the minimum of 44.
    put(prefs(), R"({"column_widths": {"a/B": 100.5, "c/D": 7}})");
    EXPECT_EQ(ColumnWidths::load().widths(), (std::map<std::string, float>{{"a/B", 100.5f}, {"c/D", 7}}));
}

TEST_F(ColumnWidthsTest, SnapshotModeKeepsWidthsInMemoryOnly) {
    put(prefs(), R"({"column_widths": {"permissions-effective/VERBS": 300}})");
    // With this variable set the saved 300 is not loaded, so the drag starts at 120 and 80 px to
    // the left give 200.
    ScopedEnv snapshot("KELMO_SNAPSHOT", "1");
    ColumnWidths cw = ColumnWidths::load();
    EXPECT_TRUE(cw.widths().empty());
    cw.press_grip(verbs, 0, 1);
    cw.drag_to(-80, 16);
    cw.release(verbs);
    EXPECT_EQ(cw.width("permissions-effective", "VERBS"), 200);
    EXPECT_EQ(get(prefs()), R"({"column_widths": {"permissions-effective/VERBS": 300}})");
}

}  // namespace
}  // namespace kelmo::app
