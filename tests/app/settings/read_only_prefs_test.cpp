/*
 * Checks the switches that make Kubernetes contexts read-only, from JSON to the answer for one
 * context. The decoding tests feed `from_json` good and bad records and watch both the result and
 * the list of faults; whatever can't be understood must end up read-only, not writable. The next
 * test changes switches in memory, where an entry equal to the default is not kept, and applies
 * the environment override. The last two go through the prefs file, where a missing record and an
 * unreadable one have opposite results.
 */
#include "app/records/read_only_prefs.h"

#include "app/prefs_fixture.h"
#include "app/records/app_prefs_file.h"

namespace kelmo::app {
namespace {

using nlohmann::ordered_json;
using test::ScopedEnv;

// The contexts are a sorted map, so the order in which a test lists them does not affect a
// comparison.
ReadOnlyPrefs ro(bool default_on, std::map<std::string, bool> contexts) { return {default_on, std::move(contexts)}; }

TEST(ReadOnlyPrefsDecode, RecordForms) {
    // A record is either an object with named fields or an array with the default first and the
    // contexts second. Parts left out count as false and empty, and an unknown key is ignored.
    const std::pair<const char*, ReadOnlyPrefs> cases[] = {
        {R"({"default_on": true})", ro(true, {})},
        {R"({"contexts": {"prod": true, "dev": false}})", ro(false, {{"dev", false}, {"prod", true}})},
        {R"({"default_on": true, "extra": 5})", ro(true, {})},
        {"[true]", ro(true, {})},
        {R"([false, {"a": true}])", ro(false, {{"a", true}})},
        {"{}", ro(false, {})},
        {"[]", ro(false, {})},
    };
    for (const auto& [json, expected] : cases) {
        std::vector<std::string> faults;
        EXPECT_EQ(ReadOnlyPrefs::from_json(ordered_json::parse(json), &faults), expected) << json;
        // Short or empty records are valid, so they must not be reported as faults.
        EXPECT_TRUE(faults.empty()) << json;
    }
}

TEST(ReadOnlyPrefsDecode, MalformedSwitchesFailClosed) {
    // In the second case dev was explicitly writable, but the default can't be read. Keeping dev's
    // entry would leave it writable, so the entries are dropped and the default becomes true. An
    // array with a third element is treated the same way, even when its first two are well formed.
    const std::pair<const char*, ReadOnlyPrefs> cases[] = {
        // One bad entry: that context is read-only, the others keep their switches.
        {R"({"contexts": {"prod": "yes", "dev": false}})", ro(false, {{"dev", false}, {"prod", true}})},
        // A bad record: every context read-only, except none is made writable.
        {R"({"default_on": null, "contexts": {"dev": false, "prod": true}})", ro(true, {})},
        {R"({"contexts": []})", ro(true, {})},
        {R"([true, {}, 1])", ro(true, {})},
        {R"([false, {"stage": true, "dev": false}, 1])", ro(true, {})},
        {R"("on")", ro(true, {})},
        {"null", ro(true, {})},
        {"7", ro(true, {})},
    };
    for (const auto& [json, expected] : cases) {
        std::vector<std::string> faults;
        const auto got = ReadOnlyPrefs::from_json(ordered_json::parse(json), &faults);
        EXPECT_EQ(got, expected) << json;
        // Closing the switches is not enough: the fault must also be reported to the caller.
        EXPECT_FALSE(faults.empty()) << json;
    }
}

TEST(ReadOnlyPrefs, SwitchesAndTheirNormalForm) {
    // dev has its own entry, which wins over the default; prod has none and takes the default.
    auto p = ro(true, {{"dev", false}});
    EXPECT_FALSE(p.is_read_only("dev"));
    EXPECT_TRUE(p.is_read_only("prod"));

    p.set_context("prod", true);  // equal to the default: no entry
    EXPECT_EQ(p.contexts.size(), 1u);
    // The entries are now dev and stage, both false. Once the default becomes false as well they
    // say nothing new, so both go and the map is empty.
    p.set_context("stage", false);
    p.set_default(false);  // entries equal to the new default go
    EXPECT_EQ(p, ro(false, {}));
    p.set_context("prod", true);
    EXPECT_EQ(p.to_json().dump(), R"({"default_on":false,"contexts":{"prod":true}})");

    ScopedEnv forced("KELMO_READ_ONLY", "1");
    EXPECT_TRUE(read_only_mode_on(ro(false, {}), "dev"));
    // Replaces the value set just above. Only "1" was seen to force the mode; "true" leaves the
    // decision to the switches.
    ScopedEnv other("KELMO_READ_ONLY", "true");
    EXPECT_FALSE(read_only_mode_on(ro(false, {}), "dev"));
    // Without a context the default decides, and dev's entry plays no part.
    EXPECT_TRUE(read_only_mode_on(ro(true, {{"dev", false}}), std::nullopt));
}

class ReadOnlyPrefsFile : public test::PrefsDirTest {};

TEST_F(ReadOnlyPrefsFile, MissingIsWritableUnreadableIsReadOnly) {
    EXPECT_EQ(ReadOnlyPrefs::load(), ReadOnlyPrefs{});
    put(prefs(), R"({"settings": {}})");
    EXPECT_EQ(ReadOnlyPrefs::load(), ReadOnlyPrefs{});

    // The text breaks off before its closing braces, so nothing in it can be relied on. The
    // default it seems to give is false, yet dev must come out read-only.
    put(prefs(), R"({"kubernetes_read_only": {"default_on": false, "contexts": {"prod": true)");
    const auto closed = ReadOnlyPrefs::load();
    EXPECT_TRUE(closed.is_read_only("prod"));
    EXPECT_TRUE(closed.is_read_only("dev"));

    put(prefs(), R"({"kubernetes_read_only": {"default_on": true, "contexts": {"dev": false}}})");
    const auto loaded = ReadOnlyPrefs::load();
    EXPECT_FALSE(loaded.is_read_only("dev"));
    EXPECT_TRUE(loaded.is_read_only("prod"));
}

TEST_F(ReadOnlyPrefsFile, SaveRoundTripsBesideOtherRecords) {
    put(prefs(), "{\n  \"onboarded\": \"0.6.0\"\n}");
    // The contexts are given as b, a and written as a, b. The new record goes after the one
    // already in the file, which must survive the save unchanged.
    ro(true, {{"b", false}, {"a", false}}).save();
    EXPECT_EQ(get(prefs()),
              "{\n"
              "  \"onboarded\": \"0.6.0\",\n"
              "  \"kubernetes_read_only\": {\n"
              "    \"default_on\": true,\n"
              "    \"contexts\": {\n"
              "      \"a\": false,\n"
              "      \"b\": false\n"
              "    }\n"
              "  }\n"
              "}");
    EXPECT_EQ(ReadOnlyPrefs::load(), ro(true, {{"a", false}, {"b", false}}));
}

}  // namespace
}  // namespace kelmo::app
