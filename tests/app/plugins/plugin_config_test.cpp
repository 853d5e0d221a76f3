// The k9s plugin and hotkey files as the user writes them: folders, forms,
// merging, rejected files and the change check.
#include "app/plugins/plugin_config.h"
#include "app/plugins/plugin_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

#include "app/prefs_fixture.h"

namespace kelmo::app {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Each test gets its own home folder under /tmp. load hands that home and both variable values to
// the loader as arguments, so a test states its whole setup in the call; only the change check
// test goes through the real environment.
class PluginFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kelmo-plugins-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
    }
    void TearDown() override { fs::remove_all(home); }

    // Creates the parent folders first, so a test can name a file at any depth. A second write to
    // the same path replaces the text, which the hotkey test relies on. The temporary stream
    // closes at the end of the statement, so the text is on disk before the next load.
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path k9s() const { return home / ".config" / "k9s"; }
    fs::path own() const { return home / ".config" / "kelmo"; }
    // std::nullopt stands for a variable that is not set, which is a different input from one set
    // to an empty string.
    PluginConfig load(std::optional<std::string> xdg = std::nullopt, std::optional<std::string> k9s_dir = std::nullopt) {
        return load_plugin_config(home.string(), xdg, k9s_dir);
    }
    // The result points into the vector of the given config, so keep that config in a variable
    // while using it. Null means no plugin has exactly this name; case counts.
    const Plugin* find(const PluginConfig& c, const std::string& name) {
        for (const auto& p : c.plugins)
            if (p.name == name) return &p;
        return nullptr;
    }

    fs::path home;
};

TEST_F(PluginFiles, NothingAnywhereGivesAnEmptyLoad) {
    const auto c = load();
    // Folders that do not exist are normal and leave no error message.
    EXPECT_TRUE(c.plugins.empty() && c.hotkeys.empty() && c.sources.empty() && c.errors.empty());
}

TEST_F(PluginFiles, FormsFieldsAndOrder) {
    // The dive entry packs many field rules together. Shortcut and command lose their outer
    // spaces, the args 1 and true become text, null and the nested list drop out, and an unknown
    // key is passed over. Dive differs from dive only in case and stays a plugin of its own. The
    // command of blank is empty once trimmed, so that entry vanishes without an error.
    write(k9s() / "plugins.yaml", R"(plugins:
  dive:
    shortCut: "  Shift-D  "
    description: Dive into image
    scopes: [Pods, all]
    command: " dive "
    args: [1, true, null, [x], "-n", "$NAMESPACE"]
    background: true
    dangerous: true
    overwriteOutput: true
    unknownKey: ignored
  Dive:
    command: other
  blank:
    command: "   "
)");
    // A command at the top level makes the whole file one plugin, named after the file's stem:
    // stern.
    write(k9s() / "plugins" / "stern.yaml", "command: stern\nargs: [--tail, 50]\n");
    write(k9s() / "plugins" / "b.yml", "b-one:\n  command: b\n");
    // Keys that YAML reads as a number or a boolean still name plugins, by their text.
    write(k9s() / "plugins" / "c.yaml", "123:\n  command: c\ntrue:\n  command: t\n");
    // The stem cannot serve as a name, so the plugin is listed as "plugin" below.
    write(k9s() / "plugins" / "\xff.yaml", "command: unnamed\n");  // a stem that is no text
    // The extension must be exactly .yaml or .yml in lower case, and it must come last. A file
    // called just .yaml has no extension in std::filesystem terms. If one of these were read,
    // "never" would turn up among the names.
    for (const char* skipped : {"a.YAML", "notes.txt", "x.yaml.bak", ".yaml"})
        write(k9s() / "plugins" / skipped, "never:\n  command: no\n");
    const auto c = load();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(c.errors.empty()) << c.errors.front();
    std::vector<std::string> names;
    for (const auto& p : c.plugins) names.push_back(p.name);
    // Plugins come out sorted by name in byte order and not in reading order: digits, then
    // capitals, then small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"123", "Dive", "b-one", "dive", "plugin", "stern", "true"}));
    const Plugin* dive = find(c, "dive");
    ASSERT_TRUE(dive);
    EXPECT_EQ(dive->shortcut, "Shift-D");
    EXPECT_EQ(dive->binding, Shortcut::parse("Shift-D"));
    EXPECT_EQ(dive->command, "dive");
    EXPECT_EQ(dive->scopes, (std::vector<std::string>{"Pods", "all"}));
    EXPECT_EQ(dive->args, (std::vector<std::string>{"1", "true", "-n", "$NAMESPACE"}));
    // confirm was not written in the file and stays false; own is false because the entry comes
    // from a k9s folder.
    EXPECT_TRUE(dive->background && dive->dangerous && dive->overwrite_output && !dive->confirm && !dive->own);
    EXPECT_EQ(dive->source, k9s() / "plugins.yaml");
    EXPECT_EQ(find(c, "stern")->args, (std::vector<std::string>{"--tail", "50"}));
    // b.yml is read before c.yaml, after plugins.yaml.
    ASSERT_EQ(c.sources.size(), 5u);
    // The five sources are plugins.yaml at index 0 and the four accepted files of the plugins
    // folder. The skipped names are not counted.
    EXPECT_EQ(c.sources[1].filename(), "b.yml");
    EXPECT_EQ(c.sources[2].filename(), "c.yaml");
}

TEST_F(PluginFiles, MergeRulesAcrossFoldersAndFiles) {
    const fs::path env_dir = home / "k9s-env";
    // Two rules meet here. Among k9s files the first one read wins, so dive keeps from-env over
    // from-home. Our own folder overrides k9s entries, yet within it the first file wins again, so
    // shared goes yaml, then own-first, and own-second is ignored.
    write(env_dir / "plugins.yaml", "dive:\n  command: from-env\n");
    write(k9s() / "plugins.yaml", "dive:\n  command: from-home\nshared:\n  command: yaml\n");
    write(k9s() / "plugins.yml", "shared:\n  command: yml\n");
    write(own() / "plugins.yaml", "shared:\n  command: own-first\n");
    write(own() / "plugins.yml", "shared:\n  command: own-second\n");
    const auto c = load(std::nullopt, env_dir.string());
    EXPECT_EQ(find(c, "dive")->command, "from-env");
    EXPECT_EQ(find(c, "shared")->command, "own-first");
    EXPECT_TRUE(find(c, "shared")->own);
    // One file from the variable's folder, two from the home k9s folder and two of our own. A file
    // counts as a source even when its entries lose.
    EXPECT_EQ(c.sources.size(), 5u);

    // The same folder named twice is read once; our own folder given as the k9s folder is read twice.
    EXPECT_EQ(load(std::nullopt, k9s().string() + "//").sources.size(), 4u);
    // Here our folder is read first as a k9s folder and again as our own, and the second reading
    // must still mark shared as own.
    const auto twice = load(std::nullopt, own().string());
    EXPECT_TRUE(find(twice, "shared")->own);
    // Our two files twice plus the two files of the home k9s folder make six.
    EXPECT_EQ(twice.sources.size(), 2u + 4u);
}

TEST_F(PluginFiles, EmptyVariablesNeverNameTheWorkingFolder) {
    const fs::path mac = home / "Library" / "Application Support" / "k9s";
    // Both variables are set but empty, which must count as not set. Taken literally, an empty
    // folder would give a path relative to wherever the program was started.
    EXPECT_EQ(k9s_config_dir(home.string(), std::string(), std::string()),
              (std::vector<fs::path>{home / ".config" / "k9s", mac}));
    // /x leads to /x/k9s, the same folder as the explicit /x/k9s/ with its closing slash. It is
    // listed once, in the spelling that came first, ahead of the two home folders.
    EXPECT_EQ(k9s_config_dir(home.string(), std::string("/x"), std::string("/x/k9s/")),
              (std::vector<fs::path>{"/x/k9s/", home / ".config" / "k9s", mac}));
}

TEST_F(PluginFiles, RejectedFilesLeaveOneMessageAndTheOthersLoad) {
    // file is relative to the k9s folder, and reason need only occur somewhere in the message
    // after the path.
    struct Bad {
        const char* file;
        const char* text;
        const char* reason;
    };
    // Rows stand in loading order, because errors are matched to them by index: the plugins folder
    // by file name, then the hotkey files. In c.yaml the entry one is valid, but the fault in two
    // rejects the whole file, so one must not load either. In g.yaml the single plugin has no key,
    // so the message uses the stem g.
    const Bad bad[] = {
        {"plugins/a.yaml", "plugins: [1, 2]\n", "`plugins` must be a map"},
        {"plugins/b.yaml", "- a\n- b\n", "expected a map of plugins"},
        {"plugins/c.yaml", "one:\n  command: x\ntwo:\n  description:\n  command: y\n", "two: "},
        {"plugins/d.yaml", "one: [x]\n", "one: "},
        {"plugins/e.yaml", "one:\n  command: x\n  background: yes please\n", "one: "},
        {"plugins/f.yaml", "bad: [unclosed\n", "line"},
        {"plugins/g.yaml", "command: 5\n", "g: "},
        {"hotkeys.yaml", "- x\n", "expected a map"},
        {"hotkeys.yml", "k:\n  command: [x]\n", "k: "},
    };
    for (const auto& b : bad) write(k9s() / b.file, b.text);
    // An entry whose value is null is skipped quietly and does not cost the file its good entry.
    write(k9s() / "plugins.yaml", "good:\n  command: fine\nnull-plugins: ~\n");
    // A `plugins` key with no value means no plugins, whereas the list in a.yaml is an error.
    write(own() / "plugins.yaml", "plugins:\n");
    const auto c = load();
    // Must be fatal, since the loop below indexes errors by row.
    ASSERT_EQ(c.errors.size(), std::size(bad));
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        const std::string prefix = (k9s() / bad[i].file).string() + ": ";
        // rfind with position 0 tests only the start of the string, so the message has to begin
        // with the file's path.
        EXPECT_EQ(c.errors[i].rfind(prefix, 0), 0u) << c.errors[i];
        EXPECT_NE(c.errors[i].find(bad[i].reason), std::string::npos) << c.errors[i];
    }
    ASSERT_EQ(c.plugins.size(), 1u);
    EXPECT_EQ(c.plugins[0].name, "good");
    // Rejected files remain sources too: nine bad ones plus the two plugins.yaml files.
    EXPECT_EQ(c.sources.size(), std::size(bad) + 2);
}

// Entry keys name entries unless they are no scalar; record keys must be strings.
// An application tag hides an entry key and an args element; anywhere else the
// tagged value is of the wrong type.
TEST(PluginFileKeys, EntryAndFieldKeysByKind) {
    // A non-empty error means the file must be rejected, and then names is not looked at. With
    // both empty the file loads but yields no entries. The error is compared as a whole message.
    struct Case {
        const char* text;
        const char* names;      // the plugins, joined by ","; empty when the file is rejected
        const char* error;      // the message's start; empty when the file loads
        const char* args = "";  // the last plugin's args, joined by ","
    };
    // The same odd key is treated by its place: as an entry key, a list, map or null is dropped,
    // while inside a plugin it rejects the file. In the last row !env, !foo and the alias *t of a
    // tagged value drop out, but the standard tags !!str and !!int and the bare ! keep their
    // values, leaving -n,1,d,2.
    const Case cases[] = {
        {"3:\n  command: a\n'4':\n  command: b\n", "3,4", ""},
        {"true:\n  command: a\n", "true", ""},
        {"? [a]\n: {command: a}\n? [b]\n: {command: b}\n~: {command: c}\n? {k: v}\n: {command: e}\nok: {command: d}\n",
         "ok", ""},
        {"plugins:\n  ? [x]\n  : {command: a}\n  ~: {command: b}\n  ok: {command: c}\n", "ok", ""},
        {"one:\n  command: a\n  3: x\n", "", "one: invalid type: a number, expected field identifier"},
        {"one:\n  command: a\n  ~: x\n", "", "one: invalid type: null, expected field identifier"},
        {"one:\n  command: a\n  ? [k]\n  : x\n", "", "one: invalid type: a sequence, expected field identifier"},
        {"command: a\ntrue: x\n", "", "single: invalid type: a boolean, expected field identifier"},
        {"!foo x: {command: a}\n!foo 3: {command: b}\n? !foo [k]\n: {command: c}\nok: {command: d}\n", "ok", ""},
        {"plugins:\n  !foo x: {command: a}\n  ok: {command: b}\n", "ok", ""},
        {"x: !foo {command: a}\nok: {command: b}\n", "", "x: invalid type: a tagged value, expected struct RawPlugin"},
        {"x: !foo\n", "", "x: invalid type: a tagged value, expected struct RawPlugin"},
        {"y: {command: !foo a}\n", "", "y: command: invalid type: a tagged value, expected a string"},
        {"d: {command: b, description: !foo d}\n", "", "d: description: invalid type: a tagged value, expected a string"},
        {"b: {command: b, background: !foo true}\n", "", "b: background: invalid type: a tagged value, expected a boolean"},
        {"s: {command: b, scopes: [pods, !foo x]}\n", "", "s: scopes: invalid type: a tagged value, expected a string"},
        {"s: {command: b, scopes: !foo [pods]}\n", "", "s: scopes: invalid type: a tagged value, expected a sequence"},
        {"one: {!foo command: a}\n", "", "one: invalid type: a tagged value, expected field identifier"},
        {"two: {command: b, !foo 3: x}\n", "", "two: invalid type: a tagged value, expected field identifier"},
        {"command: !foo a\n", "", "single: command: invalid type: a tagged value, expected a string"},
        {"plugins: !foo {x: {command: a}}\n", "", "`plugins` must be a map"},
        {"plugins: !foo\n", "", "`plugins` must be a map"},
        {"!foo command: a\n", "", ""},
        {"!foo {command: a}\n", "", "expected a map of plugins"},
        {"x: {command: a, args: [!env HOME, -n, !foo [b], &t !foo c, *t, !!str 1, ! d, !!int 2]}\n", "x", "",
         "-n,1,d,2"},
    };
    for (const auto& c : cases) {
        // The text comes in as an argument; the path supplies the stem "single", which names a
        // top-level plugin in the messages.
        const auto parsed = parse_plugin_file(c.text, false, "/k9s/plugins/single.yaml");
        if (*c.error) {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().message(), c.error) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text << parsed.error().message();
        std::string names, args;
        for (const auto& p : *parsed) names += (names.empty() ? "" : ",") + p.name;
        // back() needs at least one plugin, and some rows load with none.
        if (!parsed->empty())
            for (const auto& a : parsed->back().args) args += (args.empty() ? "" : ",") + a;
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(args, c.args) << c.text;
    }

    // The row with both spellings loads empty: a tagged hotKeys is no error, but its presence
    // still keeps hotkeys from being used.
    const Case hotkey_cases[] = {
        {"? [a]\n: {command: pods}\n~: {command: dp}\n5: {command: svc}\n!foo po: {command: po}\n", "5", ""},
        {"k:\n  command: pods\n  7: x\n", "", "k: invalid type: a number, expected field identifier"},
        {"k: {command: pods, !foo 7: y}\n", "", "k: invalid type: a tagged value, expected field identifier"},
        {"k: {command: !foo x}\n", "", "k: command: invalid type: a tagged value, expected a string"},
        {"k: {command: pods, description: !foo d}\n", "", "k: description: invalid type: a tagged value, expected a string"},
        {"k: !foo {command: pods}\n", "", "k: invalid type: a tagged value, expected struct RawHotkey"},
        {"hotKeys: !foo {k: {command: pods}}\nhotkeys: {j: {command: dp}}\n", "", ""},
        {"!foo {k: {command: pods}}\n", "", "expected a map"},
    };
    for (const auto& c : hotkey_cases) {
        const auto parsed = parse_hotkey_file(c.text, false);
        if (*c.error) {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().message(), c.error) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text << parsed.error().message();
        std::string names;
        for (const auto& h : *parsed) names += (names.empty() ? "" : ",") + h.name;
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST_F(PluginFiles, HotkeyMapsAndTheirShortcuts) {
    // hotKeys takes precedence merely by being present, so its null value hides the filled hotkeys
    // map.
    write(k9s() / "hotkeys.yaml", "hotKeys: ~\nhotkeys:\n  x:\n    command: pods\n");
    EXPECT_TRUE(load().hotkeys.empty());
    // Unlike `plugins`, a list under hotKeys gives no hotkeys and no error.
    write(k9s() / "hotkeys.yaml", "hotKeys: [a]\n");
    EXPECT_TRUE(load().hotkeys.empty());
    EXPECT_TRUE(load().errors.empty());
    // The bare form has no shortcut field, so the key serves as both name and shortcut. The name
    // keeps its spaces and the shortcut is trimmed. The leading space also sorts that entry before
    // pods.
    write(k9s() / "hotkeys.yaml", "pods:\n  command: ' pods '\n  description: Pods\n' Shift-9 ':\n  command: dp\n"
                                  "skip:\n  command: ''\n");
    const auto c = load();
    ASSERT_EQ(c.hotkeys.size(), 2u);
    EXPECT_EQ(c.hotkeys[0].name, " Shift-9 ");
    EXPECT_EQ(c.hotkeys[0].shortcut, "Shift-9");
    EXPECT_EQ(c.hotkeys[0].binding, Shortcut::parse("Shift-9"));
    EXPECT_EQ(c.hotkeys[1].name, "pods");
    EXPECT_EQ(c.hotkeys[1].command, "pods");
    EXPECT_EQ(c.hotkeys[1].shortcut, "pods");
    // A word that is no key combination still parses, with the word itself as the key.
    ASSERT_TRUE(c.hotkeys[1].binding);
    EXPECT_EQ(c.hotkeys[1].binding->key, "pods");
}

TEST_F(PluginFiles, ChangeCheckReloadsAtMostEveryTwoSeconds) {
    // PluginState::create takes only a time, so here the folders have to come from the
    // environment.
    ScopedEnv h("HOME", home.c_str());
    ScopedEnv x("XDG_CONFIG_HOME", nullptr);
    ScopedEnv k("K9S_CONFIG_DIR", nullptr);
    // Times are passed in, so the test steps through ten seconds without sleeping.
    const auto t0 = std::chrono::steady_clock::now();
    auto s = PluginState::create(t0);
    EXPECT_TRUE(s.config.plugins.empty());
    EXPECT_FALSE(s.stamps.empty());  // missing files still have entries
    write(k9s() / "plugins.yml", "new-one:\n  command: x\n");
    // The new file is already there but the interval is one millisecond short. This early call
    // must not restart the interval, or the call at 2000 would fail.
    EXPECT_FALSE(s.reload_if_changed(t0 + std::chrono::milliseconds(1999)));
    EXPECT_TRUE(s.reload_if_changed(t0 + std::chrono::milliseconds(2000)));
    ASSERT_EQ(s.config.plugins.size(), 1u);
    // 2100 ms after the last check the files are compared again, and nothing has changed.
    EXPECT_FALSE(s.reload_if_changed(t0 + std::chrono::milliseconds(4100)));

    // Touching a file of the plugins folder, and removing one, reload too.
    write(k9s() / "plugins" / "a.yaml", "a:\n  command: a\n");
    EXPECT_TRUE(s.reload_if_changed(t0 + std::chrono::milliseconds(6200)));
    // The time is set ahead explicitly, so it differs from the earlier one however coarse the file
    // system's clock is.
    fs::last_write_time(k9s() / "plugins" / "a.yaml", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(s.reload_if_changed(t0 + std::chrono::milliseconds(8300)));
    fs::remove(k9s() / "plugins.yml");
    EXPECT_TRUE(s.reload_if_changed(t0 + std::chrono::milliseconds(10400)));
    // Only the plugin a is left, as new-one went with its file.
    EXPECT_EQ(s.config.plugins.size(), 1u);
}

}  // namespace
}  // namespace kelmo::app
