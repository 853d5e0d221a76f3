/*
 * Chooses a glyph for a file or folder by running ordered PCRE2 patterns, and builds the element
 * that shows it. tables() compiles both rule lists once, and lookup_file_icon asks the memo first,
 * then scans the rules and stores the outcome, misses included. file_icon turns the match into a
 * sized and coloured box. The compiled tables are only read after they are built, while the memo
 * changes and is guarded by g_memo_mutex.
 */
#include "ui/file_icons.h"

// Must come before the include: it maps the unsuffixed pcre2 names to the 8-bit library, where
// lengths count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "gui/text.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

// Indexed by the font constants of the rule lists (FI 0, FA 1, MF 2, DV 3, OC 4), so the order
// must match them.
constexpr std::array<std::string_view, 5> kFamilies = {
    "Kelmo FileIcons file-icons", "Kelmo FileIcons fontawesome", "Kelmo FileIcons mfizz",
    "Kelmo FileIcons devopicons", "Kelmo FileIcons octicons"};

struct Colour {
    std::uint32_t dark, light;
};
// Indexed by the colour enum of the rule lists. Index 7, medium_yellow, is 0xf4bf75 in dark mode
// and 0xee9e2e in light mode.
constexpr std::array<Colour, 30> kColours = {{
    {0xc97071, 0xc97071}, {0xac4142, 0xac4142}, {0xbe2f31, 0x742c2d}, {0xb2c38b, 0xa6ba7b}, {0x90a959, 0x90a959},
    {0x66783e, 0x66783e}, {0xfae0bc, 0xf1ad4f}, {0xf4bf75, 0xee9e2e}, {0xee9e2e, 0xd88511}, {0x9dc0ce, 0x6098b0},
    {0x6a9fb5, 0x6a9fb5}, {0x46788d, 0x46788d}, {0xbe7953, 0xbe7953}, {0x8f5536, 0x8f5536}, {0x7c4426, 0x573421},
    {0xc7a4c0, 0xc7a4c0}, {0xaa759f, 0xaa759f}, {0x825078, 0x825078}, {0xe1ad83, 0xd99762}, {0xd28445, 0xd28445},
    {0xa35f27, 0xa35f27}, {0xa7d0c9, 0x6bb0a4}, {0x75b5aa, 0x75b5aa}, {0x4d9085, 0x4d9085}, {0xff4ddb, 0xff4ddb},
    {0xff00cc, 0xff00cc}, {0xcc00a3, 0xb3008f}, {0xa5a5a5, 0xa5a5a5}, {0x7f7f7f, 0x7f7f7f}, {0x7f7f7f, 0x595959},
}};

// Backtracking steps one search may take; past it the rule does not match.
constexpr std::uint32_t kMatchLimit = 1'000'000;

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct ContextDeleter {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct DataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

struct Tables {
    std::array<std::vector<Code>, 2> compiled;  // per kind, one slot per rule (null: did not compile)
    std::unique_ptr<pcre2_match_context, ContextDeleter> context;
};

const Tables& tables() {
    // Built once; later callers wait for the first (a function-local static).
    static const Tables built = [] {
        Tables t;
        t.context.reset(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(t.context.get(), kMatchLimit);
        for (auto kind : {FileIconKind::File, FileIconKind::Folder}) {
            auto& slots = t.compiled[static_cast<std::size_t>(kind)];
            for (const auto& rule : file_icon_rules(kind)) {
                int error = 0;
                PCRE2_SIZE offset = 0;
                // The length is passed explicitly, so the pattern needs no terminating zero. The
                // option word 0 does not ask for UTF mode.
                Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rule.pattern.data()), rule.pattern.size(), 0,
                                        &error, &offset, nullptr));
                // Machine code where the platform has it: remote names can be
                // long, and the interpreter is many times slower on them.
                if (code) (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
                // A pattern that failed to compile still takes a slot, as null. Skipping it would
                // pair every later rule with the wrong pattern.
                slots.push_back(std::move(code));
            }
        }
        return t;
    }();
    return built;
}

bool matches(const Tables& t, const pcre2_code* code, std::string_view text) {
    if (!code) return false;
    // A search writes into its match data, so each call makes its own; that lets threads share the
    // compiled code.
    std::unique_ptr<pcre2_match_data, DataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) return false;
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(),
                         t.context.get());
    return rc >= 0;  // no match and errors (the limit) alike
}

// (kind, path) -> matched rule, or none. Only grows.
std::mutex g_memo_mutex;
// The name is not part of the key, so a path must come with the same name each time: a later call
// with another name gets the stored result.
std::map<std::pair<FileIconKind, std::string>, std::optional<std::size_t>, std::less<>> g_memo;

}  // namespace

// at() throws std::out_of_range for an index of 5 or more.
std::string_view file_icon_font_family(std::uint8_t font) { return kFamilies.at(font); }

std::optional<gui::Hsla> file_icon_color(std::uint8_t index, bool dark) {
    if (index >= kColours.size()) return std::nullopt;
    return gui::rgb(dark ? kColours[index].dark : kColours[index].light);
}

void warm_file_icon_tables() { (void)tables(); }

std::optional<FileIconMatch> lookup_file_icon(std::string_view name, std::string_view path, FileIconKind kind) {
    const Tables& t = tables();
    // The outer optional is empty when the memo has no entry; the inner one is empty when a scan
    // found no rule. Merging them would rescan each unmatched path.
    std::optional<std::optional<std::size_t>> outcome;
    {
        // The lock covers only the map access, not the scan. Two threads may therefore scan the
        // same path at once, and the later one overwrites the entry.
        std::lock_guard lock(g_memo_mutex);
        auto it = g_memo.find(std::pair{kind, std::string(path)});
        if (it != g_memo.end()) outcome = it->second;
    }
    auto rules = file_icon_rules(kind);
    const auto& slots = t.compiled[static_cast<std::size_t>(kind)];
    if (!outcome) {
        std::optional<std::size_t> found;
        // Path rules get a full pass of their own first, so one of them beats a name rule that
        // stands earlier in the list.
        for (std::size_t i = 0; i < rules.size() && !found; ++i)
            if (rules[i].path_rule && matches(t, slots[i].get(), path)) found = i;
        for (std::size_t i = 0; i < rules.size() && !found; ++i)
            if (!rules[i].path_rule && matches(t, slots[i].get(), name)) found = i;
        outcome = found;
        std::lock_guard lock(g_memo_mutex);
        g_memo[std::pair{kind, std::string(path)}] = found;
    }
    if (!*outcome) return std::nullopt;
    const FileIconRule& r = rules[**outcome];
    return FileIconMatch{**outcome, r.glyph, r.dark, r.light};
}

std::optional<gui::Div> file_icon(std::string_view name, std::string_view path, FileIconKind kind, float size,
                                  gui::Hsla fallback, const KelmoTheme& theme) {
    auto match = lookup_file_icon(name, path, kind);
    if (!match) return std::nullopt;
    using gui::rem;
    const FileIconGlyph& g = match->glyph;
    auto colour = file_icon_color(theme.dark ? match->dark : match->light, theme.dark);
    std::string glyph;
    core::append_utf8(glyph, g.code_point);
    // All measures scale by size / 16, then divide by 16 to become rem. For size 24, a glyph of
    // size 15 and top 3 gets 15 * 24 / 16 = 22.5 px text, moved down by (3 - 2) * 24 / 16 = 1.5
    // px.
    return gui::div()
        .w(rem(size / 16))
        .h(rem(size / 16))
        .flex_shrink_0()
        .flex()
        .items_center()
        .justify_center()
        .child(gui::div()
                   .font_family(std::string(file_icon_font_family(g.font)))
                   .text_size(rem(g.size * size / 16 / 16))
                   .line_height(rem(size / 16))
                   .m_t(rem((g.top - 2) * size / 16 / 16))
                   .text_color(colour.value_or(fallback))
                   .child(std::move(glyph)));
}

}  // namespace kelmo::ui
