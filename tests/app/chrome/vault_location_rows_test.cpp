// The vault location rows of the account page: which are offered, their
// ids, the spinner on the busy choice and the index a click hands over.
#include <gtest/gtest.h>

#include <memory>

#include "app/views/chrome/vault_location_rows.h"
#include "ui/embedded_assets.h"
#include "ui/render_fn.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using ui::testing::descendants;
using ui::testing::open_fn;

// Checks the vault location choices first as plain data, then as rows drawn in a small window. A
// choice keeps its index from the full list even when sign-in leaves the local one out, and that
// index is what marks a row busy and what a click passes on.
std::vector<std::string> titles(bool signing_in) {
    std::vector<std::string> out;
    for (const auto& c : vault_location_choices(signing_in)) out.emplace_back(c.title);
    return out;
}

TEST(VaultLocationRows, OfferedChoices) {
    using V = std::vector<std::string>;
    EXPECT_EQ(titles(false), (V{"This PC only", "Kelmo Cloud", "Self-hosted"}));
    EXPECT_EQ(titles(true), (V{"Kelmo Cloud", "Self-hosted"}));
    // Index 0, the local vault, is not offered when signing in, so it moves to 1. Self-hosted
    // stays 2 although it is second in the shorter list.
    EXPECT_EQ(offered_vault_location(true, 0), 1);
    EXPECT_EQ(offered_vault_location(true, 2), 2);
    EXPECT_EQ(offered_vault_location(false, 0), 0);
}

TEST(VaultLocationRows, SpinnerOnTheBusyChoiceAndClicksHandTheIndex) {
    TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    const ui::KelmoTheme theme = ui::build_palette(true);
    bool busy = false;
    std::vector<std::uint8_t> chosen;
    // The closure reads the busy flag by reference each time it renders, so changing the flag
    // shows only after a refresh and a draw.
    auto w = open_fn(t, {420, 300}, [&](Window& window, App&) {
        auto col = div().flex_col().w(px(400));
        for (const auto& c : vault_location_choices(false))
            col.child(vault_location_row(c, busy, 2, theme, window,
                                         [&](std::uint8_t i, Window&, App&) { chosen.push_back(i); }));
        return AnyElement(std::move(col));
    });
    w.draw();
    // Collects the image sources inside a row in tree order; the last one is the trailing icon, a
    // chevron or the spinner.
    auto sources = [&](const std::string& id) {
        std::vector<std::string> out;
        for (const auto& n : descendants(w, id))
            if (n.source) out.push_back(*n.source);
        return out;
    };
    ASSERT_TRUE(w.find("ob-place-This PC only")) << w.dump();
    ASSERT_TRUE(w.find("ob-place-Self-hosted"));
    EXPECT_EQ(sources("ob-place-Kelmo Cloud").back(), "icons/chevron-right.svg");
    EXPECT_EQ(sources("ob-place-Self-hosted").back(), "icons/chevron-right.svg");

    busy = true;
    w.window().refresh();
    w.draw();
    EXPECT_NE(sources("ob-place-Self-hosted").back(), "icons/chevron-right.svg") << "the spinner";
    EXPECT_EQ(sources("ob-place-Kelmo Cloud").back(), "icons/chevron-right.svg");

    // Clicked while still busy: both rows report their index, the one with the spinner included.
    w.click("ob-place-This PC only");
    w.click("ob-place-Self-hosted");
    EXPECT_EQ(chosen, (std::vector<std::uint8_t>{0, 2}));
}

}  // namespace
}  // namespace kelmo::app::test
