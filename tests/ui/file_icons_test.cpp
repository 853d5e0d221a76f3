/*
 * Checks how a file or folder name gets its icon, from the rule tables to the drawn element.
 * lookup_file_icon picks a glyph and colour indexes from an ordered rule list, one list for files
 * and one for folders, and remembers the answer by path and kind. The tests compare sample
 * lookups, the size and make-up of the lists, and the lookup under long input and several threads.
 * The last test draws file_icon elements and reads back their size, colour and offset. Since
 * remembered answers outlive a test, a path reused with another name would give the older answer.
 */
#include "ui/file_icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "render_fn.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;

// These are colour indexes, not colours: file_icon_color turns one into a colour for the dark or
// the light theme.
constexpr std::uint8_t kDarkBlue = 11, kMediumBlue = 10, kMediumRed = 1, kMediumGreen = 4, kMediumMaroon = 13,
                       kMediumPurple = 16;

// One lookup and its expected answer. An empty code_point means that no rule fits; the font and
// colour are then not compared. `font` is an index from 0 to 4, in the order file-icons,
// fontawesome, mfizz, devopicons, octicons.
struct Case {
    const char* name;
    const char* path;
    FileIconKind kind;
    std::optional<std::uint32_t> code_point;
    std::uint8_t font = 0;
    std::uint8_t dark = kNoFileIconColor;
};

TEST(FileIcons, Lookups) {
    // Where several rules fit, the earlier one wins. "vault.yaml" fits rule 1 and the YAML rule at
    // 1989 and gets the lock of rule 1, while "myvault.yaml" fails rule 1, which wants the start,
    // a dot, a dash or a slash before "vault", and falls through to YAML. In the same way
    // ".ssh/config" stops at rule 360, but "id_ed25519" goes down to the general .ssh rule at
    // 2080.
    const Case cases[] = {
        {"main.rs", "/srv/app/src/main.rs", FileIconKind::File, 0xE6A8, 3, kMediumMaroon},
        {"values.yaml", "/charts/web/values.yaml", FileIconKind::File, 0x0079, 0, kMediumRed},
        {"vault.yaml", "/etc/vault.yaml", FileIconKind::File, 0xF023, 1, kDarkBlue},
        {"prod-VAULT.YML", "/etc/prod-VAULT.YML", FileIconKind::File, 0xF023, 1, kDarkBlue},
        {"myvault.yaml", "/etc/myvault.yaml", FileIconKind::File, 0x0079, 0, kMediumRed},
        {".env", "/srv/.env", FileIconKind::File, 0xF02F, 4, kNoFileIconColor},
        {"known_hosts", "/home/u/.ssh/known_hosts", FileIconKind::File, 0xF096, 4, kMediumGreen},
        {"config", "/home/u/.ssh/config", FileIconKind::File, 0xF07C, 0, kDarkBlue},
        {"id_ed25519", "/home/u/.ssh/id_ed25519", FileIconKind::File, 0xF049, 4, kDarkBlue},
        {"Dockerfile", "/src/Dockerfile", FileIconKind::File, 0xF106, 0, kDarkBlue},
        // Names that only the newer icon database knows.
        {"Containerfile", "/src/Containerfile", FileIconKind::File, 0xF106, 0, kDarkBlue},
        {".lfsconfig", "/src/.lfsconfig", FileIconKind::File, 0xE602, 3, kMediumRed},
        {".git-blame-ignore-revs", "/src/.git-blame-ignore-revs", FileIconKind::File, 0xE602, 3, kMediumRed},
        {".python_history", "/home/u/.python_history", FileIconKind::File, 0xF14C, 2, kDarkBlue},
        {"build.mdd", "/src/build.mdd", FileIconKind::File, 0xF0C8, 0, kMediumPurple},
        {"data.zz9", "/tmp/data.zz9", FileIconKind::File, std::nullopt},
        // Catch-all rules rank below the specific ones.
        {"app-config.yaml", "/srv/app-config.yaml", FileIconKind::File, 0x0079, 0, kMediumRed},
        {"main.go", "/src/main.go", FileIconKind::File, 0xEAAE, 0, kMediumBlue},
        {"node_modules", "/app/node_modules", FileIconKind::Folder, 0xE618, 3, kMediumGreen},
        {"crate.rs", "/app/crate.rs", FileIconKind::Folder, std::nullopt},
        {"src", "/app/src", FileIconKind::Folder, std::nullopt},
        {"alacritty", "/home/u/.CONFIG/alacritty", FileIconKind::Folder, 0xEB28, 0, kDarkBlue},
    };
    for (const auto& c : cases) {
        auto m = lookup_file_icon(c.name, c.path, c.kind);
        ASSERT_EQ(m.has_value(), c.code_point.has_value()) << c.path;
        // Both sides are empty here, as the check above has shown, so there is no glyph to
        // compare.
        if (!m) continue;
        EXPECT_EQ(m->glyph.code_point, *c.code_point) << c.path;
        EXPECT_EQ(m->glyph.font, c.font) << c.path;
        EXPECT_EQ(m->dark, c.dark) << c.path;
    }
}

// The rule list the icons were chosen on: its size, its make-up and the rules
// users meet most, each at its place (counted from 1).
TEST(FileIcons, RuleListsHaveTheirSizesAndFixedPlaces) {
    const auto files = file_icon_rules(FileIconKind::File);
    ASSERT_EQ(files.size(), 2081u);
    EXPECT_EQ(file_icon_rules(FileIconKind::Folder).size(), 53u);
    // The four counts overlap and do not add up to the list size: rule 1, for one, is a path rule
    // and also starts with "(?i)".
    std::size_t path = 0, insensitive = 0, uncoloured = 0, two_colours = 0;
    for (const auto& r : files) {
        path += r.path_rule;
        insensitive += r.pattern.starts_with("(?i)");
        uncoloured += r.dark == kNoFileIconColor;
        two_colours += r.dark != r.light;
    }
    EXPECT_EQ(path, 45u);
    EXPECT_EQ(insensitive, 1965u);
    EXPECT_EQ(uncoloured, 10u);
    EXPECT_EQ(two_colours, 202u);

    constexpr std::uint8_t FI = 0, FA = 1, MF = 2, DV = 3, OC = 4, none = kNoFileIconColor;
    struct Place {
        std::size_t place;
        std::string_view pattern;
        FileIconGlyph glyph;
        std::uint8_t dark, light;
        bool path_rule = false;
    };
    // The glyph braces hold code point, font, size and top. Places matter because the first
    // fitting rule wins: "^\." at 2074 fits every dot file, so the .git rule at 955 has to stay
    // above it. Adding or removing a rule shifts the places of the rules after it, and the totals
    // above.
    const Place places[] = {
        {1, R"((?i)(?:^|.*(?:\.|-|/))vault\.ya?ml$$)", {0xF023, FA, 17, 2}, 11, 11, true},
        {2, R"((?i)\.swp$)", {0xF094, OC, 16, 1}, 5, 5},
        {97, R"((?i)^(?:(?:Container|Docker)file|docker-compose)|\.docker(?:file|ignore)$)", {0xF106, FI, 18, 3}, 11,
         11},
        {227, R"((?i)Cargo\.toml$)", {0xF0C4, OC, 16, 1}, 18, 18},
        {260,
         R"((?i)^README(?:\b|_)|^(?:(?:un)?licen[sc]es?(?:\.mysql)?|(?:read|readme|click|delete|keep|test)\.me)(?:\.(?:md|txt))?$|\.(?:readme|1st|licen[sc]es?)$)",
         {0xF007, OC, 16, 1}, 10, 10},
        {360, R"((?:^|[/\\])\.ssh[/\\]config$)", {0xF07C, FI, 14, 2}, 11, 11, true},
        {659, R"((?i)\.t?gz$|\.tar$|\.whl$)", {0xF013, OC, 16, 1}, 11, 11},
        {753,
         R"((\\|/)dev[-\w]+\1(?:[^\\/]+\1)*(?!DESC|NOTES)(?:[A-Z][-A-Z]*)(?:\.in)?$|\.ssh[/\\](?:authorized_keys|known_hosts)$)",
         {0xF096, OC, 16, 1}, 4, 4, true},
        {955, R"((?i)^\.git|^\.keep$|\.(?:lfsconfig|mailmap)$|\.git-blame-ignore-revs$)", {0xE602, DV, 15, 2}, 1, 1},
        {968, R"((?i)\.go$)", {0xEAAE, FI, 18, 4}, 10, 10},
        {1103, R"((?i)\.js$|\.es\d?$)", {0xF129, MF, 14, 1}, 7, 8},
        {1125, R"((?i)\.(?:h|geo|topo)?json$)", {0xEABE, FI, 15, 2}, 22, 22},
        {1555, R"((?i)\.py$|\.py3$|\.?(?:pypirc|pythonrc|python(?:_history|-venv))$)", {0xF14C, MF, 14, 1}, 11, 11},
        {1649, R"((?i)\.rs$)", {0xE6A8, DV, 16, 3}, 13, 13},
        {1686, R"((?i)\.(?:sh|rc|bash|tool|install|command)$|\.mdd$)", {0xF0C8, FI, 14, 2}, 16, 16},
        {1745, R"(^id_rsa)", {0xF049, OC, 16, 1}, 1, 1},
        {1989, R"((?i)\.ya?ml$)", {0x0079, FI, 15, 2}, 1, 1},
        {2070, R"((?i)config|settings|option|pref)", {0xF07C, FI, 14, 2}, none, none},
        {2074, R"(^\.)", {0xF02F, OC, 16, 1}, none, none},
        {2080, R"(\.ssh[/\\][^/\\\s]+$)", {0xF049, OC, 16, 1}, 11, 11, true},
    };
    for (const auto& p : places) {
        // Places count from 1 and the list from 0, so place 2080 reads index 2079, the last but
        // one of 2081 rules.
        const FileIconRule& r = files[p.place - 1];
        EXPECT_EQ(r.pattern, p.pattern) << "rule " << p.place;
        EXPECT_EQ(r.glyph, p.glyph) << "rule " << p.place;
        EXPECT_EQ(r.dark, p.dark) << "rule " << p.place;
        EXPECT_EQ(r.light, p.light) << "rule " << p.place;
        EXPECT_EQ(r.path_rule, p.path_rule) << "rule " << p.place;
    }
}

// The glyphs the two lists draw, each (font, code point, size, top) once:
// every glyph of the stylesheet that a kept rule names, with the
// stylesheet's own metrics. The list the icons were chosen on counted one
// file-icons glyph fewer (one of 15 and one of 16 px fewer, one of another
// size more) and 18 fewer at the neutral top; no build of the stylesheet
// gives those metrics, so the table keeps the stylesheet's.
TEST(FileIcons, GlyphListHasItsMakeUp) {
    struct Counts {
        std::size_t glyphs = 0, per_font[5] = {}, size_15 = 0, size_16 = 0, top_2 = 0;
        // The minima start high and the maxima low so that the first glyph replaces them; max_top
        // starts below zero because a top offset could be negative.
        float min_size = 100, max_size = 0, min_top = 100, max_top = -100;
    } c;
    std::vector<FileIconGlyph> seen;
    for (const auto kind : {FileIconKind::File, FileIconKind::Folder})
        for (const auto& r : file_icon_rules(kind)) {
            const FileIconGlyph& g = r.glyph;
            // Equality covers all the glyph's fields, so one code point used at two sizes counts
            // as two glyphs. `seen` spans both kinds, so a glyph shared by files and folders
            // counts once.
            if (std::find(seen.begin(), seen.end(), g) != seen.end()) continue;
            seen.push_back(g);
            ++c.glyphs;
            // Stops the test before a bad font index could write past the five counters.
            ASSERT_LT(g.font, 5u);
            ++c.per_font[g.font];
            c.size_15 += g.size == 15;
            c.size_16 += g.size == 16;
            c.top_2 += g.top == 2;
            c.min_size = std::min(c.min_size, g.size);
            c.max_size = std::max(c.max_size, g.size);
            c.min_top = std::min(c.min_top, g.top);
            c.max_top = std::max(c.max_top, g.top);
        }
    EXPECT_EQ(c.glyphs, 911u);
    const std::size_t per_font[] = {784, 32, 21, 49, 25};  // file-icons, fontawesome, mfizz, devopicons, octicons
    // The five counts add up to the total: 784 + 32 + 21 + 49 + 25 = 911.
    for (std::size_t f = 0; f < 5; ++f) EXPECT_EQ(c.per_font[f], per_font[f]) << "font " << f;
    EXPECT_EQ(c.size_15, 403u);
    EXPECT_EQ(c.size_16, 308u);
    EXPECT_EQ(c.top_2, 552u);
    EXPECT_EQ(c.min_size, 12);
    EXPECT_EQ(c.max_size, 20);
    EXPECT_EQ(c.min_top, 0);
    EXPECT_EQ(c.max_top, 5);
}

TEST(FileIcons, MemoKeepsTheFirstAnswerForAPath) {
    auto first = lookup_file_icon("a.go", "/memo/x", FileIconKind::File);
    ASSERT_TRUE(first);
    // On its own "b.rs" would get the Rust glyph 0xE6A8, but the path already has the answer for
    // "a.go". The name is not part of the key, so callers must pass the name that belongs to the
    // path.
    auto second = lookup_file_icon("b.rs", "/memo/x", FileIconKind::File);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->glyph, first->glyph);
    // The kind is part of the key.
    EXPECT_FALSE(lookup_file_icon("a.go", "/memo/x", FileIconKind::Folder));
}

TEST(FileIcons, PathologicalNamesFinish) {
    // The backreference rule backtracks on deep repeated "/dev-x" folders; the
    // step limit turns that into "no match" instead of a stall.
    std::string path;
    for (int i = 0; i < 2000; ++i) path += "/dev-aaaa";
    // The path is now 2000 * 9 + 7 = 18007 characters long. Its lower-case last part cannot meet
    // the [A-Z] that rule 753 wants after the folders, so the rule keeps trying other ways to
    // split them. The extension .zz9 has no rule of its own, which leaves "no match" as the right
    // answer.
    path += "/ab.zz9";
    auto m = lookup_file_icon("ab.zz9", path, FileIconKind::File);
    EXPECT_FALSE(m);
    std::string name(50000, 'a');
    EXPECT_FALSE(lookup_file_icon(name, "/x/" + name, FileIconKind::File));
}

TEST(FileIcons, ConcurrentFirstUseBuildsOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves and each thread writes only its
    // own element without a lock.
    std::vector<std::optional<FileIconMatch>> results(8);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            if (i == 0) warm_file_icon_tables();
            // A separate path for each thread keeps one thread's remembered answer from serving
            // another, so each lookup has to use the rule tables.
            results[i] = lookup_file_icon("x.py", "/conc/" + std::to_string(i) + "/x.py", FileIconKind::File);
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->glyph.code_point, 0xF14Cu);
    }
}

TEST(FileIcons, ElementSizesAndColours) {
    TestApp t;
    const KelmoTheme dark = build_palette(true), light = build_palette(false);
    // A colour unlike the palette's, so that its appearance shows the fallback was used.
    const Hsla fallback = rgb(0x010203);
    // file_icon returns an optional; it may be dereferenced here only because each of these names
    // has a rule.
    auto w = testing::open_fn(t, {300, 100}, [&](Window&, App&) {
        return AnyElement(div()
                              .flex_row()
                              .items_start()
                              .child(div().id("rs").child(*file_icon("main.rs", "/a/main.rs", FileIconKind::File, 16,
                                                                     fallback, dark)))
                              .child(div().id("js-dark").child(*file_icon("index.js", "/a/index.js",
                                                                          FileIconKind::File, 14, fallback, dark)))
                              .child(div().id("js-light").child(*file_icon("index.js", "/a/index.js",
                                                                           FileIconKind::File, 14, fallback, light)))
                              .child(div().id("env").child(
                                  *file_icon(".env", "/a/.env", FileIconKind::File, 16, fallback, dark))));
    });
    auto rs = testing::descendants(w, "rs");
    ASSERT_GE(rs.size(), 3u) << w.dump();
    EXPECT_EQ(rs[0].bounds.size, (Size{16, 16}));
    auto glyph = testing::text_in(w, "rs");
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->text, "\uE6A8");
    EXPECT_EQ(glyph->text_color, *file_icon_color(kMediumMaroon, true));
    // The JavaScript rule has a colour index for each theme, 7 for dark and 8 for light, so the
    // same file differs between the palettes.
    EXPECT_EQ(testing::text_in(w, "js-dark")->text_color.to_rgba_u32(), 0xf4bf75ffu);
    EXPECT_EQ(testing::text_in(w, "js-light")->text_color.to_rgba_u32(), 0xd88511ffu);
    EXPECT_EQ(testing::text_in(w, "env")->text_color, fallback);
    // Top 3 is a 1 px top margin, top 1 a -1 px one (centring halves both).
    auto rs_box = testing::descendants(w, "rs"), env_box = testing::descendants(w, "env");
    // The margin is the glyph's top less the neutral 2. For main.rs that is 3 - 2 = 1 px, halved
    // to 0.5; for .env it is 1 - 2 = -1 px, halved to -0.5. Index 0 is the icon's box and index 1
    // the node inside it.
    EXPECT_FLOAT_EQ(rs_box[1].bounds.origin.y - rs_box[0].bounds.origin.y, 0.5f) << w.dump();
    EXPECT_FLOAT_EQ(env_box[1].bounds.origin.y - env_box[0].bounds.origin.y, -0.5f);
    EXPECT_EQ(file_icon_font_family(3), "Kelmo FileIcons devopicons");
    // An index without a colour gives an empty result, not a default colour.
    EXPECT_FALSE(file_icon_color(30, true));
}

}  // namespace
}  // namespace kelmo::ui
