// The rule lists of the file icons, in match order.
#include <array>

#include "ui/file_icons.h"

namespace kelmo::ui {
namespace {

// Fonts.
constexpr std::uint8_t FI = 0, FA = 1, MF = 2, DV = 3, OC = 4;
// Colours.
enum : std::uint8_t {
    // The position of each name is its index into kColours in file_icons.cpp, so the two lists
    // must keep the same order: light_red is 0, medium_red 1, dark_grey 29. The value none (255)
    // lies past that table, so file_icon_color returns nullopt and the caller's fallback colour is
    // used.
    light_red, medium_red, dark_red, light_green, medium_green, dark_green, light_yellow, medium_yellow,
    dark_yellow, light_blue, medium_blue, dark_blue, light_maroon, medium_maroon, dark_maroon, light_purple,
    medium_purple, dark_purple, light_orange, medium_orange, dark_orange, light_cyan, medium_cyan, dark_cyan,
    light_pink, medium_pink, dark_pink, light_grey, medium_grey, dark_grey, none = 255
};

// The form with separate colours takes the dark-mode index before the light-mode one. The font
// comes before the code point here but after it in FileIconGlyph, so the braces below swap the
// two.
constexpr FileIconRule rule(std::string_view pattern, std::uint8_t font, std::uint32_t cp, float size, float top,
                            std::uint8_t dark, std::uint8_t light, bool path = false) {
    return FileIconRule{pattern, FileIconGlyph{cp, font, size, top}, dark, light, path};
}
// One colour for both modes, chosen by the number of arguments. A seventh argument selects the
// other overload and is read as the light colour: passing true there would mean colour 1, not a
// path rule.
constexpr FileIconRule rule(std::string_view pattern, std::uint8_t font, std::uint32_t cp, float size, float top,
                            std::uint8_t colour) {
    return rule(pattern, font, cp, size, top, colour, colour);
}

// The file list in match order (highest priority first), generated from the
// public icon database.
constexpr auto kFileRules = std::to_array<FileIconRule>({
#include "ui/file_icon_file_rules.inc"
});

// Sets the path flag by name, with one colour for both modes. lookup_file_icon tests such a rule
// against the full path, and tries it before the name rules wherever it stands in the list.
constexpr FileIconRule path_rule(std::string_view pattern, std::uint8_t font, std::uint32_t cp, float size,
                                 float top, std::uint8_t colour) {
    return rule(pattern, font, cp, size, top, colour, colour, true);
}

// The order is the priority: among name rules the first match wins. The index of an entry is also
// its slot in the compiled tables and the rule number in FileIconMatch, so an inserted rule shifts
// all later numbers. Anchors matter as much as order: "x.bundle" matches the long list of bundle
// endings, which needs a character before the dot, while a bare ".bundle" passes it by and reaches
// the later rule for ".bundle" and ".paket". Likewise the unanchored git rule takes both ".git"
// and "repo.git".
constexpr auto kFolderRules = std::to_array<FileIconRule>({
    rule(R"(^APLSource$)", FI, 0x237A, 16, 3, medium_blue),
    rule(R"(^\.acre$)", FI, 0x237A, 16, 3, dark_blue),
    rule(R"((?i)^\.agda$)", FI, 0x1315A, 16, 2, dark_cyan),
    path_rule(R"((?i)/\.config/alacritty$)", FI, 0xEB28, 16, 2, dark_blue),
    rule(R"((?i)\.(?:app|xcodeproj|xcworkspace)$)", DV, 0xE613, 16, 3, none),
    rule(R"((?i)\.artx$)", FI, 0x24D0, 15, 2, dark_purple),
    rule(R"(^\.atom(?:-ci)?$)", DV, 0xE664, 16, 3, dark_green),
    rule(R"((?i)[^\s.]\.(?:c?action|definition|workflow)$)", FI, 0xEBB4, 15, 2, medium_cyan),
    rule(R"((?i)^\.azure-pipelines$)", FI, 0x1F680, 15, 2, dark_blue),
    rule(R"(^\.bzr$)", FI, 0xEACD, 16, 2, medium_yellow, dark_yellow),
    rule(R"((?i)^\.bitcoin$)", FA, 0xF15A, 16, 1, medium_orange),
    rule(R"((?i)^bloc$)", FI, 0xEBA3, 16, 3, medium_cyan),
    rule(R"(^bower[-_]components$)", DV, 0xE64D, 16, 3, medium_yellow, medium_orange),
    rule(R"(^\.buildkite$)", FI, 0xEBAD, 17, 4, light_green, medium_green),
    rule(R"((?i)^\.cabal$)", FI, 0xE9C2, 15, 2, medium_cyan),
    rule(R"(\.chef$)", FI, 0xEA42, 15, 2, none),
    rule(R"(^\.circleci$)", FI, 0xEA12, 14, 2, none),
    rule(R"((?i)^cnab$)", FI, 0xEBB5, 16, 2, dark_blue),
    rule(R"((?i)^\.cpan$)", FI, 0xEA87, 15, 2, medium_blue),
    rule(R"((?i)^\.cpanplus$)", FI, 0xEA87, 15, 2, dark_blue),
    rule(R"((?i)^cubits?$)", FI, 0xEB92, 16, 2, medium_cyan),
    rule(R"(^CVS$)", FI, 0x1F41F, 16, 1, medium_orange),
    rule(R"((?i)\.deno$)", FI, 0xEAEF, 16, 2, dark_purple),
    rule(R"((?i)\.dependabot$)", FI, 0xEB3E, 17, 3, medium_blue),
    rule(R"((?i)^\.devcontainer$)", FI, 0xEB83, 15, 2, medium_blue),
    rule(R"(^\.docker$)", FI, 0xF106, 18, 3, dark_blue),
    rule(R"(^(?:Dropbox|\.dropbox\.cache)$)", DV, 0xE607, 16, 3, medium_blue),
    rule(R"(^\.dub$)", FI, 0xEBA2, 17, 3, medium_red),
    rule(R"(^\.dvc$)", FI, 0xEB98, 17, 4, light_blue),
    rule(R"(^\.emacs\.d$)", FI, 0xE926, 15, 2, medium_purple),
    rule(R"((?i)^\.expo(?:-shared)?$)", FI, 0xEB71, 17, 2, medium_blue),
    rule(R"((?i)^\.fossil-settings$)", FI, 0xEAD6, 17, 2, none),
    rule(R"(\.git$)", DV, 0xE602, 15, 2, medium_red),
    rule(R"(^\.github$)", OC, 0xF00A, 16, 1, none),
    rule(R"(^\.gitlab$)", FI, 0xEA3C, 16, 3, none),
    rule(R"(^\.nyc[-_]output$)", FI, 0x1F54C, 17, 2, medium_orange),
    rule(R"(^\.lefthook-local$)", FI, 0xEB8B, 17, 3, medium_red),
    rule(R"((?i).\.(?:appex|bundle|ccl|component|framework|ideplugin|kext|mdimporter|osax|(?:osirix)?plugin|qlgenerator)$)",
         FI, 0xEA15, 15, 2, none),
    rule(R"(^\.hg$)", FI, 0x263F, 15, 2, medium_grey),
    rule(R"(^\.meteor$)", FI, 0xE6A5, 15, 1, dark_orange),
    rule(R"(^node_modules$)", DV, 0xE618, 16, 3, medium_green),
    rule(R"(^\.node-gyp$)", DV, 0xE618, 16, 3, dark_green),
    rule(R"((?i)^\.(?:bundle|paket)$)", OC, 0xF0C4, 16, 1, none),
    rule(R"((?i)^\.svn$)", FI, 0xEA17, 15, 2, none),
    rule(R"((?i)\.tmBundle$)", FI, 0x2122, 16, 2, none),
    rule(R"((?i)\.ufo\d?$)", FI, 0x1F144, 16, 2, none),
    rule(R"((?i)\.vagrant$)", FI, 0x0056, 14, 2, medium_cyan),
    rule(R"((?i)\.vagrant\.d$)", FI, 0x0056, 14, 2, dark_cyan),
    rule(R"((?i)^\.vim$)", DV, 0xE6C5, 16, 3, medium_green),
    rule(R"((?i)^\.vscode$)", DV, 0xE60C, 14, 2, none),
    rule(R"((?i)^\.wine$)", FI, 0x1F377, 16, 3, dark_red),
    rule(R"((?i)^(?:xorg\.conf|xinitrc)\.d$|^X11$)", MF, 0xF16E, 13, 1, medium_orange),
    rule(R"((?i)^\.yarn$)", FI, 0xEA1A, 16, 2, medium_blue),
});

}  // namespace

// The span points into arrays with static storage, so callers may keep it, and references to its
// rules, for the life of the program.
std::span<const FileIconRule> file_icon_rules(FileIconKind kind) {
    if (kind == FileIconKind::Folder) return kFolderRules;
    // Any kind other than Folder gets the file list.
    return kFileRules;
}

}  // namespace kelmo::ui
