// The one reader of user colours ("#3b82f6") into the theme's form.
#include "ui/hex_color.h"

#include <gtest/gtest.h>

namespace kelmo::ui {
namespace {

// Spaces around the text, including the no-break space, leading # signs and letter case do not
// matter, but exactly six hex digits must remain. Short and eight-digit forms are refused rather
// than expanded or cut.
TEST(HexColor, AcceptedAndRefusedTexts) {
    struct Case {
        std::optional<std::string> text;
        std::optional<gui::Hsla> color;
    };
    // Hue is a fraction of a full turn: green at 120 degrees is 1/3, blue at 240 is 2/3.
    const gui::Hsla red{0, 1, 0.5f, 1}, green{1.f / 3, 1, 0.5f, 1}, blue{2.f / 3, 1, 0.5f, 1};
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"#ff0000", red},
        {"FF0000", red},
        {"##ff0000", red},
        {" \u00a0#ff0000\t", red},
        {"#00ff00", green},
        {"#0000FF", blue},
        {"#000000", gui::Hsla{0, 0, 0, 1}},
        {"#ffffff", gui::Hsla{0, 0, 1, 1}},
        {"#808080", gui::Hsla{0, 0, 128.f / 255, 1}},
        {"#ffff00", gui::Hsla{1.f / 6, 1, 0.5f, 1}},  // red and green tie: the red branch
        {"#f00", std::nullopt},
        {"#ff0000ff", std::nullopt},
        {"#ff 0000", std::nullopt},
        {"#ff00zz", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_hex_color(c.text);
        ASSERT_EQ(got.has_value(), c.color.has_value()) << c.text.value_or("<none>");
        if (!got) continue;
        EXPECT_FLOAT_EQ(got->h, c.color->h) << *c.text;
        EXPECT_FLOAT_EQ(got->s, c.color->s) << *c.text;
        EXPECT_FLOAT_EQ(got->l, c.color->l) << *c.text;
        EXPECT_EQ(got->a, 1.0f) << *c.text;
    }
    // A colour with a negative red-branch hue wraps into 0..1.
    const auto pink = parse_hex_color(std::string("#ff0080"));
    ASSERT_TRUE(pink);
    // Red is the maximum, so the hue is (0 - 128/255) / 6, about -0.084; adding one turn gives
    // about 0.916.
    EXPECT_GT(pink->h, 0.9f);
    EXPECT_LT(pink->h, 1.0f);
}

}  // namespace
}  // namespace kelmo::ui
