/*
 * Checks the text-driven pieces that a key binding is made of. Keystroke text is parsed into a
 * canonical form, labelled for display and matched against delivered keys. Context text becomes a
 * stack from the outermost element to the focused one, and a predicate reports the deepest index
 * at which it holds. Finally a registry turns an action's name, with optional JSON data, into a
 * typed action or an error message. The tests share no state.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui/action.h"
#include "gui/key_context.h"
#include "gui/keystroke.h"

namespace kelmo::gui {
namespace {

TEST(Keystroke, ParsesModifiersAndKeys) {
    struct Case {
        const char* text;
        const char* canonical;  // nullptr: unparsable
    };
    // Modifiers may come in any order but print in a fixed one. A dash separates unless it stands
    // where the key belongs: "ctrl--" is Control with the minus key, while "ctrl-" has no key and
    // fails.
    const Case cases[] = {
        {"ctrl-shift-k", "ctrl-shift-k"},
        {"shift-ctrl-k", "ctrl-shift-k"},
        {"ctrl-`", "ctrl-`"},
        {"ctrl--", "ctrl--"},
        {"-", "-"},
        {"ctrl-}", "ctrl-}"},
        {"ctrl-shift-[", "ctrl-shift-["},
        {"cmd-q", "win-q"},  // the platform key, not Control
        {"secondary-v", "ctrl-v"},
        {"alt-win-fn-f12", "fn-alt-win-f12"},
        {"escape", "escape"},
        {"ctrl-tab", "ctrl-tab"},
        {"pageup", "pageup"},
        {"ctrl-K", "ctrl-k"},
        {"ctrl-é", "ctrl-é"},
        {"", nullptr},
        {"ctrl-", nullptr},
        {"hyper-k", nullptr},
        {"ctrl-banana", nullptr},
        {"f0", nullptr},
        {"f25", nullptr},
        {"ctrl- ", nullptr},
    };
    for (const auto& c : cases) {
        auto k = Keystroke::parse(c.text);
        if (!c.canonical) {
            EXPECT_FALSE(k) << c.text;
        } else {
            // ASSERT rather than EXPECT, because the next lines dereference the result.
            ASSERT_TRUE(k) << c.text;
            EXPECT_EQ(k->text(), c.canonical) << c.text;
            EXPECT_EQ(Keystroke::parse(k->text()), k) << "round trip of " << c.text;
        }
    }
}

TEST(Keystroke, Labels) {
    const std::pair<const char*, const char*> cases[] = {
        {"ctrl-shift-k", "Ctrl+Shift+K"}, {"ctrl--", "Ctrl+-"},          {"ctrl-`", "Ctrl+`"},
        {"escape", "Esc"},                {"alt-pagedown", "Alt+Page Down"}, {"f5", "F5"},
        {"ctrl-enter", "Ctrl+Enter"},     {"win-shift-up", "Win+Shift+Up"},
    };
    // The parse result is dereferenced unchecked, so each entry added to the table must be
    // parsable.
    for (auto [text, label] : cases) EXPECT_EQ(Keystroke::parse(text)->label(), label) << text;
}

TEST(Keystroke, ShiftedSymbolsMatchEitherSpelling) {
    // What a US keyboard delivers for ctrl+shift+] and ctrl+shift+=.
    Keystroke brace{{.control = true, .shift = true}, "}"};
    Keystroke plus{{.control = true, .shift = true}, "+"};
    Keystroke letter{{.control = true, .shift = true}, "k"};
    // The symbol already implies Shift, so a binding that names it matches with or without "shift"
    // in its text. The unshifted spelling needs "shift" written out: "ctrl-shift-]" matches and
    // "ctrl-]" does not.
    EXPECT_TRUE(Keystroke::parse("ctrl-}")->matches(brace));
    EXPECT_TRUE(Keystroke::parse("ctrl-shift-]")->matches(brace));
    EXPECT_TRUE(Keystroke::parse("ctrl-shift-}")->matches(brace));
    EXPECT_FALSE(Keystroke::parse("ctrl-]")->matches(brace));
    EXPECT_TRUE(Keystroke::parse("ctrl-+")->matches(plus));
    EXPECT_FALSE(Keystroke::parse("ctrl-=")->matches(plus));
    EXPECT_TRUE(Keystroke::parse("ctrl-shift-k")->matches(letter));
    EXPECT_FALSE(Keystroke::parse("ctrl-k")->matches(letter));  // shift is significant on letters
    EXPECT_FALSE(Keystroke::parse("ctrl-alt-}")->matches(brace));
}

// Outermost context first, so a position in the result is the depth that the predicate tests
// expect.
std::vector<KeyContext> stack_of(std::initializer_list<const char*> contexts) {
    std::vector<KeyContext> out;
    for (const char* c : contexts) out.push_back(KeyContext::parse(c));
    return out;
}

TEST(KeyContextPredicate, DeepestMatchOverTheFocusPath) {
    auto path = stack_of({"KelmoWorkspace ssh_mode", "KelmoDock", "GhosttyTerminal"});
    struct Case {
        const char* predicate;
        std::optional<std::size_t> depth;
    };
    // The result is the deepest index that satisfies the predicate: "KelmoDock || GhosttyTerminal"
    // holds at 1 and 2 and gives 2. With ">" the right side sets the depth and the left must hold
    // somewhere above it, not necessarily in the direct parent. "&&" binds tighter than ">".
    const Case cases[] = {
        {"KelmoWorkspace", 0},
        {"KelmoWorkspace && ssh_mode", 0},
        {"KelmoWorkspace && !KelmoSettings", 0},
        {"KelmoWorkspace && !ssh_mode", std::nullopt},           // ! looks at the whole stack
        {"KelmoWorkspace && !GhosttyTerminal", std::nullopt},
        {"KelmoDock || GhosttyTerminal", 2},
        {"KelmoWorkspace && ssh_mode > KelmoDock", 1},
        {"KelmoWorkspace > GhosttyTerminal", 2},
        {"KelmoDock > KelmoWorkspace", std::nullopt},
        {"!(KelmoSettings || CodeEditor)", 2},
        {"KelmoDock && GhosttyTerminal", std::nullopt},            // one depth holds both
        {"KelmoSettings", std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = KeyContextPredicate::parse(c.predicate);
        ASSERT_TRUE(p) << c.predicate;
        EXPECT_EQ(p->deepest_match(path), c.depth) << c.predicate;
    }
}

TEST(KeyContextPredicate, RejectsMalformedText) {
    // "A B" is a valid context but not a predicate, which needs an operator between identifiers.
    // Empty text is rejected here too, though KeyContext accepts it as an empty set.
    for (const char* text : {"", "&&", "A &&", "!", "(A", "A B", "A > ", "A ||| B", "A & B"})
        EXPECT_FALSE(KeyContextPredicate::parse(text)) << text;
}

TEST(KeyContext, ParsesIdentifierSets) {
    auto c = KeyContext::parse("  KelmoWorkspace   ssh_mode KelmoWorkspace ");
    EXPECT_EQ(c.identifiers(), (std::vector<std::string>{"KelmoWorkspace", "ssh_mode"}));
    EXPECT_TRUE(KeyContext::parse("").empty());
}

struct Plain {
    static constexpr std::string_view name = "test::Plain";
};
struct WithData {
    static constexpr std::string_view name = "test::WithData";
    int count = 0;
    static Result<WithData> from_json(const nlohmann::json& j) {
        // The contains check must come before the lookup: j is const, and operator[] on a const
        // JSON object is undefined for a missing key.
        if (!j.is_object() || !j.contains("count") || !j["count"].is_number_integer())
            return Error("WithData needs an integer count");
        return WithData{j["count"].get<int>()};
    }
};

TEST(ActionRegistry, BuildsByNameWithData) {
    ActionRegistry r;
    r.add<Plain>();
    r.add<WithData>();
    EXPECT_EQ(r.names(), (std::vector<std::string>{"test::Plain", "test::WithData"}));

    auto plain = r.build("test::Plain");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->is<Plain>());
    EXPECT_EQ(plain->name(), "test::Plain");

    auto data = r.build("test::WithData", nlohmann::json{{"count", 3}});
    ASSERT_TRUE(data);
    ASSERT_NE(data->get<WithData>(), nullptr);
    EXPECT_EQ(data->get<WithData>()->count, 3);
    // Asking for the wrong type yields null instead of reinterpreting the stored data.
    EXPECT_EQ(data->get<Plain>(), nullptr);

    // A JSON string fails the is_object check, and the message from from_json reaches the caller
    // unchanged.
    auto bad = r.build("test::WithData", nlohmann::json("three"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "WithData needs an integer count");
    auto unknown = r.build("test::Nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "no action named test::Nope");
}

}  // namespace
}  // namespace kelmo::gui
