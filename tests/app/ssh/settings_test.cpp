/*
 * Pins the text form of the SSH preferences and the handling of their file. The text tests compare
 * the writer's output byte for byte, feed the reader looser input than the writer produces, and
 * check the exact message of refused records. The file tests run the same two conversions through
 * load and serialize, under the directory of the fixture. The two directions fail differently:
 * parsing and writing return an error, while loading answers with default preferences. The
 * environment decides whether there is a path at all, and an absent path is valid input to both
 * load and serialize.
 */
#include "app/ssh/settings.h"

#include "app/prefs_fixture.h"

namespace kelmo::app {
namespace {

using namespace std::chrono;
using test::ScopedEnv;

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID.
vault::Uuid id(std::string_view text) { return *vault::Uuid::parse(text); }

// Nanoseconds come last and default to zero, so 250000000 means a quarter of a second and
// whole-second times can leave them out.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ns = 0) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

// Compared as a whole string, so key order, two-space indentation, the "12.0" form and the absence
// of a final newline all count. A changed default has to be changed here too.
const char* const kDefaultsText =
    "{\n"
    "  \"terminal_font_px\": 12.0,\n"
    "  \"default_keepalive_secs\": 30,\n"
    "  \"auto_lock_mins\": 15,\n"
    "  \"grid_layout\": false,\n"
    "  \"last_connected\": {}\n"
    "}";

TEST(SshPrefsText, WritesTheFileLayoutExactly) {
    EXPECT_EQ(ssh_prefs_text(SshPrefs{}), kDefaultsText);

    SshPrefs p;
    p.terminal_font_px = 13.1f;
    p.default_keepalive_secs = 60;
    p.auto_lock_mins = 0;
    p.grid_layout = true;
    // Inserted first but expected last in the text: entries are written in id order, whatever the
    // insertion order.
    p.last_connected[id("5f0c6a52-9a7e-4f43-8d5e-0b6a1c2d3e4f")] = at(2026, 12, 3, 21, 14, 8, 250000000);
    p.last_connected[id("00000000-0000-4000-8000-000000000001")] = at(2026, 1, 2, 3, 4, 5);
    // The fraction is written in groups of three digits, as few as hold the value: 1000 ns gives
    // ".000001", 250000000 ns gives ".250", and zero gives no fraction.
    p.last_connected[id("00000000-0000-4000-8000-000000000002")] = at(2026, 1, 2, 3, 4, 5, 1000);
    p.last_connected[id("00000000-0000-4000-8000-000000000003")] = at(2026, 1, 2, 3, 4, 5, 123456789);
    const std::string text = ssh_prefs_text(p);
    EXPECT_EQ(text,
              "{\n"
              "  \"terminal_font_px\": 13.1,\n"
              "  \"default_keepalive_secs\": 60,\n"
              "  \"auto_lock_mins\": 0,\n"
              "  \"grid_layout\": true,\n"
              "  \"last_connected\": {\n"
              "    \"00000000-0000-4000-8000-000000000001\": \"2026-01-02T03:04:05Z\",\n"
              "    \"00000000-0000-4000-8000-000000000002\": \"2026-01-02T03:04:05.000001Z\",\n"
              "    \"00000000-0000-4000-8000-000000000003\": \"2026-01-02T03:04:05.123456789Z\",\n"
              "    \"5f0c6a52-9a7e-4f43-8d5e-0b6a1c2d3e4f\": \"2026-12-03T21:14:08.250Z\"\n"
              "  }\n"
              "}");
    auto back = parse_ssh_prefs(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    // Equality covers the float as well: 13.1f is written as "13.1", not as its longer double
    // expansion, and must read back as the same float.
    EXPECT_EQ(*back, p);
    EXPECT_EQ(ssh_prefs_text(*back), text);

    // JSON has no number for infinity, so null is written. The reader refuses null for this field,
    // so such a text does not read back.
    p.terminal_font_px = std::numeric_limits<float>::infinity();
    EXPECT_NE(ssh_prefs_text(p).find("\"terminal_font_px\": null,"), std::string::npos);
}

TEST(SshPrefsText, ReaderAcceptsMoreThanTheWriterWrites) {
    // Each expected value starts from the defaults, so a case names just the fields its text sets,
    // and fields missing from the text must keep their defaults.
    const auto with = [](auto change) {
        SshPrefs s;
        change(s);
        return s;
    };
    const std::pair<const char*, SshPrefs> cases[] = {
        {R"({"grid_layout": true})", with([](SshPrefs& s) { s.grid_layout = true; })},
        {"[14, 60, 5]", with([](SshPrefs& s) {
             // An array fills the fields by position, in the order they are written. Three
             // elements leave the grid and the connection times at their defaults.
             s.terminal_font_px = 14;
             s.default_keepalive_secs = 60;
             s.auto_lock_mins = 5;
         })},
        {R"({"terminal_font_px": 30, "extra": {"nested": [1, "x"]}})", with([](SshPrefs& s) { s.terminal_font_px = 30; })},
        {"{\"auto_lock_mins\": 4294967295}\r\n\t ", with([](SshPrefs& s) { s.auto_lock_mins = 4294967295u; })},
        {R"({"last_connected": {
              "5F0C6A52-9A7E-4F43-8D5E-0B6A1C2D3E4F": "2026-12-03T23:14:08.25+02:00",
              "00000000000040008000000000000001": "2026-01-02 03:04:05z",
              "5f0c6a52-9a7e-4f43-8d5e-0b6a1c2d3e4f": "2026-12-03T21:14:08.250Z"}})",
         with([](SshPrefs& s) {
             // The upper-case and lower-case keys are one id, so three entries in the text become
             // two in the map. Both name the same instant: 23:14:08.25 at +02:00 is 21:14:08.250
             // UTC.
             s.last_connected[id("5f0c6a52-9a7e-4f43-8d5e-0b6a1c2d3e4f")] = at(2026, 12, 3, 21, 14, 8, 250000000);
             s.last_connected[id("00000000-0000-4000-8000-000000000001")] = at(2026, 1, 2, 3, 4, 5);
         })},
    };
    for (const auto& [text, expected] : cases) {
        auto r = parse_ssh_prefs(text);
        ASSERT_TRUE(r.ok()) << text << ": " << r.error().message();
        EXPECT_EQ(*r, expected) << text;
    }
    // An integer is accepted for the float field, but the writer puts the decimal point back.
    EXPECT_NE(ssh_prefs_text(*parse_ssh_prefs(R"({"terminal_font_px": 30})")).find("\"terminal_font_px\": 30.0,"),
              std::string::npos);
}

// Columns count from 1 and restart on each line. For a bad scalar the column is that of its last
// character: in the first case "-1" fills columns 20 and 21, so 21 is reported. A repeated key is
// reported at its closing quote. The unknown key "x" shows that skipped values are still checked
// for valid UTF-8.
TEST(SshPrefsText, InvalidRecordsAndTheirTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"auto_lock_mins": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
        {R"({"auto_lock_mins": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 22"},
        {R"({"auto_lock_mins": "15", "grid_layout": true})", "invalid type: string \"15\", expected u32 at line 1 column 23"},
        {R"({"default_keepalive_secs": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 37"},
        {R"({"grid_layout": true, "grid_layout": false})", "duplicate field `grid_layout` at line 1 column 35"},
        {R"({"grid_layout": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 17"},
        {R"({"terminal_font_px": null})", "invalid type: null, expected f32 at line 1 column 25"},
        {R"({"last_connected": []})", "invalid type: sequence, expected a map at line 1 column 19"},
        {R"([14, 60, 5, false, {}, 1])", "trailing characters at line 1 column 24"},
        {"\"prefs\"", "invalid type: string \"prefs\", expected struct SshPrefs at line 1 column 7"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"grid_layout\": true,\n \"x\": \"\xff\"}", "invalid unicode code point at line 2 column 8"},
        {R"({"last_connected": {"5f0c6a52-9a7e-4f43-8d5e-0b6a1c2d3e4f": "2026-13-01T00:00:00Z"}})",
         "input is out of range at line 1 column 82"},
        {R"({"last_connected": {"5f0c6a52-9a7e-4f43-8d5e-0b6a1c2d3e4f": "2026-12-01"}})",
         "premature end of input at line 1 column 72"},
    };
    for (const auto& [text, message] : cases) {
        auto r = parse_ssh_prefs(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message(), message) << text;
    }
    auto bad_id = parse_ssh_prefs(R"({"last_connected": {"host-1": "2026-12-01T00:00:00Z"}})");
    ASSERT_FALSE(bad_id.ok());
    // Only the prefix is fixed; the rest of the message may vary.
    EXPECT_EQ(bad_id.error().message().rfind("UUID parsing failed: ", 0), 0u) << bad_id.error().message();
}

class SshPrefsFile : public test::PrefsDirTest {};

TEST_F(SshPrefsFile, LoadGivesDefaultsForAnythingButAValidRecord) {
    const auto path = ssh_prefs_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, dir / "ssh-prefs.json");
    EXPECT_EQ(load_ssh_prefs(path), SshPrefs{});  // no file
    for (const char* text : {"", "{", R"({"grid_layout": true, "auto_lock_mins": -1})", "[1,2,3,4,{},6]"}) {
        // One bad field discards the whole record: the valid grid_layout beside the negative
        // minutes is not kept. The array fails at its fourth element, a number where a boolean
        // belongs.
        put(*path, text);
        EXPECT_EQ(load_ssh_prefs(path), SshPrefs{}) << text;
    }
    put(*path, R"({"grid_layout": true})");
    // Shows that the file is really read; a loader that always gave defaults would pass the checks
    // above.
    EXPECT_TRUE(load_ssh_prefs(path).grid_layout);
    EXPECT_EQ(load_ssh_prefs(std::nullopt), SshPrefs{});
}

TEST_F(SshPrefsFile, WritesRecreateTheFolderAndReportFailures) {
    const auto path = ssh_prefs_path();
    SshPrefs p;
    p.grid_layout = true;
    ASSERT_TRUE(serialize_ssh_prefs(p, path).ok());
    EXPECT_EQ(load_ssh_prefs(path), p);
    std::filesystem::remove_all(dir);  // the folder vanished while the program ran
    ASSERT_TRUE(serialize_ssh_prefs(SshPrefs{}, path).ok());
    EXPECT_EQ(get(*path), kDefaultsText);

    // A plain file stands where the parent folder would have to be, so the folder cannot be
    // created and the write must return the system's error.
    put(dir / "blocker", "a file");
    auto failed = serialize_ssh_prefs(p, dir / "blocker" / "ssh-prefs.json");
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message().find("(os error "), std::string::npos) << failed.error().message();
}

TEST_F(SshPrefsFile, DemoModeHasNoFile) {
    ScopedEnv demo("KELMO_SSH_DEMO", "1");
    EXPECT_FALSE(ssh_prefs_path().has_value());
    SshPrefs p;
    p.auto_lock_mins = 1;
    // Without a path the write succeeds and does nothing; the next check would find the directory
    // if anything had been created.
    EXPECT_TRUE(serialize_ssh_prefs(p, ssh_prefs_path()).ok());
    EXPECT_FALSE(std::filesystem::exists(dir));
    // Only exactly "1" is demo mode: values like it keep the preferences file.
    for (const char* value : {"true", "01", "1 ", ""}) {
        ScopedEnv not_demo("KELMO_SSH_DEMO", value);
        EXPECT_EQ(ssh_prefs_path(), std::optional<std::filesystem::path>(dir / "ssh-prefs.json")) << '"' << value << '"';
    }
}

}  // namespace
}  // namespace kelmo::app
