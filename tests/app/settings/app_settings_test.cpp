/*
 * Checks how the settings record is read from and written to the preferences file, where it is one
 * key among others. Most tests put raw text into the file or save a record, then compare the
 * resulting bytes, the parsed JSON or a freshly loaded record; the decoding cases work on JSON in
 * memory and count the faults. Two rules run through them: a bad value costs no more than itself,
 * and saving leaves the other keys of the file as they were. Snapshot mode, switched by an
 * environment variable, cuts the settings off from the file altogether.
 */
#include "app/records/app_settings.h"

#include <limits>

#include "app/prefs_fixture.h"
#include "app/records/app_prefs_file.h"
#include "app/records/read_only_prefs.h"

namespace kelmo::app {
namespace {

using nlohmann::ordered_json;
using test::ScopedEnv;

class AppSettingsFile : public test::PrefsDirTest {};

// The exact bytes expected after one change: every field in a fixed order, defaults included,
// indented by two spaces and without a final newline. The zoom is a 32-bit 1.1 widened to a
// double, which prints as 1.100000023841858.
const char* const kSettingsAfterZoom =
    "{\n"
    "  \"settings\": {\n"
    "    \"theme\": \"system\",\n"
    "    \"tint\": \"graphite\",\n"
    "    \"zoom\": 1.100000023841858,\n"
    "    \"reduce_motion\": false,\n"
    "    \"sidebar_at_launch\": true,\n"
    "    \"launch_mode\": \"last\",\n"
    "    \"last_ssh\": false,\n"
    "    \"kube_only\": false,\n"
    "    \"auto_update\": true,\n"
    "    \"start_view\": \"overview\",\n"
    "    \"refresh_secs\": 8,\n"
    "    \"page_size\": 100,\n"
    "    \"hide_managed_fields\": true,\n"
    "    \"log_tail\": 500,\n"
    "    \"log_timestamps\": true,\n"
    "    \"log_wrap\": false,\n"
    "    \"shell\": null,\n"
    "    \"keybindings\": {},\n"
    "    \"kubeconfigs\": [],\n"
    "    \"cluster_looks\": {},\n"
    "    \"mesh_contexts\": []\n"
    "  }\n"
    "}";

TEST_F(AppSettingsFile, FreshFolderPlusOneZoomChangeWritesTheWholeRecordInOrder) {
    // A missing file is no error and gives the defaults.
    AppSettings s = AppSettings::load();
    EXPECT_EQ(s, AppSettings{});
    s.zoom = 1.1f;
    s.save();
    EXPECT_EQ(get(prefs()), kSettingsAfterZoom);

    // Reading and writing back changes no byte.
    const AppSettings again = AppSettings::load();
    // The long zoom number narrows to the same 32-bit value it came from, so repeated saves don't
    // drift.
    EXPECT_EQ(again, s);
    again.save();
    EXPECT_EQ(get(prefs()), kSettingsAfterZoom);
}

TEST_F(AppSettingsFile, EveryFieldRoundTrips) {
    // Each field is set to something other than its default; a field forgotten in reading or
    // writing would come back as the default and break the comparison.
    AppSettings s;
    s.theme = ThemePref::Dark;
    s.tint = "sunset";  // unknown tints stay in the file
    s.zoom = 1.5f;
    s.reduce_motion = true;
    s.sidebar_at_launch = false;
    s.launch_mode = LaunchMode::Ssh;
    s.last_ssh = true;
    s.kube_only = true;
    s.auto_update = false;
    s.start_view = StartView::Events;
    // The largest values of the 32-bit and 64-bit fields, which a detour through a signed or
    // floating type would spoil.
    s.refresh_secs = 4294967295u;
    s.page_size = 18446744073709551615u;
    s.hide_managed_fields = false;
    s.log_tail = 0;
    s.log_timestamps = false;
    s.log_wrap = true;
    s.shell = "/bin/zsh";
    // An empty shortcut is an entry of its own and must survive. Bindings and looks are written
    // sorted by key, while the two lists keep the order given.
    s.keybindings = {{"palette", ""}, {"jump-pods", "ctrl-p"}};
    s.kubeconfigs = {"/b.yaml", "/a.yaml"};
    s.cluster_looks = {{"prod", {"Production", "rocket", "#ff0000", "/d/cluster-icons/p.png"}},
                       {"dev", {std::nullopt, std::nullopt, "#00ff00", std::nullopt}}};
    s.mesh_contexts = {"prod", "dev"};
    s.save();
    EXPECT_EQ(AppSettings::load(), s);
    // ordered_json keeps the members in file order, so the dumps below check the order as well as
    // the values. Parts of a look that aren't set are left out, not written as null.
    const auto written = ordered_json::parse(get(prefs()))["settings"];
    EXPECT_EQ(written["zoom"].dump(), "1.5");
    EXPECT_EQ(written["cluster_looks"].dump(), R"({"dev":{"color":"#00ff00"},"prod":{"name":"Production","icon":"rocket","color":"#ff0000","image":"/d/cluster-icons/p.png"}})");
    EXPECT_EQ(written["keybindings"].dump(), R"({"jump-pods":"ctrl-p","palette":""})");
}

TEST(AppSettingsDecode, BadMembersKeepTheirDefaultsAndSpareTheRest) {
    struct Case {
        const char* json;
        AppSettings expected;
        std::size_t faults;
    };
    // Builds the expected record from the defaults plus one change, so each case names just what
    // should differ.
    const auto with = [](auto change) {
        AppSettings s;
        change(s);
        return s;
    };
    // One fault is counted per rejected value. Whole-number fields refuse -1 and 1.5, and
    // 4294967296 is one too many for the 32-bit refresh_secs. An unknown member and a null shell
    // are no faults, and a whole number is fine as zoom. In a list or map the bad entry alone is
    // dropped: of `/a`, 3, `/b` the two strings stay.
    const Case cases[] = {
        {R"({"page_size":50})", with([](AppSettings& s) { s.page_size = 50; }), 0},
        {R"({"start_view":"pods-kind","page_size":50})", with([](AppSettings& s) { s.page_size = 50; }), 1},
        {R"({"refresh_secs":-1,"log_tail":1.5,"kube_only":true})", with([](AppSettings& s) { s.kube_only = true; }), 2},
        {R"({"refresh_secs":4294967296,"page_size":18446744073709551615})",
         with([](AppSettings& s) { s.page_size = 18446744073709551615u; }), 1},
        {R"({"kube_only":true,"someday":{"x":1}})", with([](AppSettings& s) { s.kube_only = true; }), 0},
        {R"({"zoom":"big","theme":"dark","shell":7})", with([](AppSettings& s) { s.theme = ThemePref::Dark; }), 2},
        {R"({"zoom":2,"shell":null,"tint":5})", with([](AppSettings& s) { s.zoom = 2.0f; }), 1},
        {R"({"kubeconfigs":["/a",3,"/b"],"mesh_contexts":"x"})",
         with([](AppSettings& s) { s.kubeconfigs = {"/a", "/b"}; }), 2},
        {R"({"keybindings":{"a":"ctrl-a","b":false}})", with([](AppSettings& s) { s.keybindings = {{"a", "ctrl-a"}}; }), 1},
        {R"({"cluster_looks":{"a":{"color":"#fff","other":1},"b":{"name":null,"icon":"x"},"c":5,"d":{"name":null},"e":{"icon":3}}})",
         with([](AppSettings& s) {
             // The two faults are `c`, which is no object, and the number used as icon in `e`. `d`
             // has nothing but a null name, so it is dropped without a fault, and the unknown
             // member in `a` is ignored.
             s.cluster_looks = {{"a", {std::nullopt, std::nullopt, "#fff", std::nullopt}},
                                {"b", {std::nullopt, "x", std::nullopt, std::nullopt}}};
         }),
         2},
        // The array form, in table order; a short array leaves the tail at its defaults.
        {R"(["dark","blue",1.25])", with([](AppSettings& s) {
             // The record has 21 fields, so the array of 22 below is refused as a whole: one fault
             // and plain defaults, not one fault per wrong element.
             s.theme = ThemePref::Dark;
             s.tint = "blue";
             s.zoom = 1.25f;
         }), 0},
        {"[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22]", AppSettings{}, 1},
        {R"("settings")", AppSettings{}, 1},
        {"null", AppSettings{}, 1},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, since the count is compared exactly.
        std::vector<std::string> faults;
        EXPECT_EQ(AppSettings::from_json(ordered_json::parse(c.json), &faults), c.expected) << c.json;
        EXPECT_EQ(faults.size(), c.faults) << c.json;
    }
}

TEST_F(AppSettingsFile, NonFiniteZoomIsClampedNeverNull) {
    // JSON has no notation for these values, and the library would write null. NaN becomes 1.0,
    // and the infinities go to the nearest end of the range, 1.6 and 0.7, printed as widened
    // 32-bit floats.
    const std::pair<float, const char*> cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), "1.0"},
        {std::numeric_limits<float>::infinity(), "1.600000023841858"},
        {-std::numeric_limits<float>::infinity(), "0.699999988079071"},
    };
    for (const auto& [zoom, text] : cases) {
        AppSettings s;
        s.zoom = zoom;
        EXPECT_EQ(s.to_json()["zoom"].dump(), text);
    }
    // A number too large for a 32-bit float reads as infinite and is written clamped.
    put(prefs(), R"({"settings":{"zoom":1e300}})");
    // 1e300 is a valid double, so parsing succeeds; it overflows when narrowed to the float field
    // and then takes the same path as infinity above.
    AppSettings::load().save();
    EXPECT_EQ(ordered_json::parse(get(prefs()))["settings"]["zoom"].dump(), "1.600000023841858");
}

TEST_F(AppSettingsFile, OtherKeysKeepTheirPlaceAndNewKeysAreAppended) {
    // The old settings value is a number, not an object. It is replaced where it stands, between
    // its neighbours, and even the null under `last` is kept.
    put(prefs(), "{\"onboarded\": \"0.6.0\", \"future\": {\"b\": 1, \"a\": [true]}, \"settings\": 5, \"last\": null}");
    AppSettings s;
    s.log_wrap = true;
    s.save();
    const auto written = ordered_json::parse(get(prefs()));
    std::vector<std::string> keys;
    for (const auto& [k, v] : written.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"onboarded", "future", "settings", "last"}));
    EXPECT_EQ(written["future"].dump(), R"({"b":1,"a":[true]})");

    // A key the file doesn't have yet goes to the end, which is why back() finds it.
    write_app_prefs_key("kubernetes_read_only", ordered_json::object({{"default_on", true}}));
    EXPECT_EQ(read_app_prefs_file().back().dump(), R"({"default_on":true})");
    EXPECT_TRUE(AppSettings::load().log_wrap);
    // A wrong value under `settings` doesn't make the file unreadable: it still parses as an
    // object, so no copy is put aside.
    EXPECT_FALSE(std::filesystem::exists(prefs().string() + ".bad"));
}

TEST_F(AppSettingsFile, RepeatedTopLevelKeyCountsWithItsLastValue) {
    // Both entries are valid JSON text; the second replaces the first, so 9 is read and not 5.
    put(prefs(), R"({"settings": {"page_size": 5}, "onboarded": "0.6.0", "settings": {"page_size": 9}})");
    EXPECT_EQ(AppSettings::load().page_size, 9u);
}

TEST_F(AppSettingsFile, UnreadableFileIsKeptAsBadBeforeItIsRewritten) {
    // A file cut off midway, two valid JSON values that are not objects, and an empty file. They
    // are treated alike, because keys can be kept in an object alone.
    const std::string cases[] = {"{\"settings\": {\"page_size\": 50", "[1, 2]", "\"text\"", ""};
    for (const auto& original : cases) {
        put(prefs(), original);
        EXPECT_EQ(AppSettings::load(), AppSettings{}) << original;
        EXPECT_EQ(read_app_prefs_file(), ordered_json::object());
        AppSettings s;
        s.page_size = 25;
        s.save();
        // The copy has the original bytes, so whatever a user had in the file can still be
        // recovered by hand after the save.
        EXPECT_EQ(get(prefs().string() + ".bad"), original);
        const auto written = ordered_json::parse(get(prefs()));
        EXPECT_EQ(written.size(), 1u);
        EXPECT_EQ(written["settings"]["page_size"], 25);
        // Removed so that the next case has to produce its own copy and can't pass with this one.
        std::filesystem::remove(prefs().string() + ".bad");
    }
}

TEST_F(AppSettingsFile, SnapshotModeNeitherReadsNorWritesSettings) {
    // Stored before the variable is set, as a save in snapshot mode would not reach the file. 42
    // differs from the default, so a load that did read the file would show.
    AppSettings stored;
    stored.page_size = 42;
    stored.save();
    const std::string before = get(prefs());
    ScopedEnv snapshot("KELMO_SNAPSHOT", "");
    EXPECT_EQ(AppSettings::load(), AppSettings{});
    AppSettings changed;
    changed.page_size = 7;
    changed.save();
    EXPECT_EQ(get(prefs()), before);
    // The read-only switches are still read and written.
    ReadOnlyPrefs ro;
    // Saved and loaded while the variable is still set, so the exception for these switches is
    // tested in both directions.
    ro.default_on = true;
    ro.save();
    EXPECT_TRUE(ReadOnlyPrefs::load().default_on);
}

}  // namespace
}  // namespace kelmo::app
