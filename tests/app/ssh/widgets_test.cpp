/*
 * Draws the SSH widgets in small test windows and compares the resulting frame nodes with exact
 * sizes, offsets, colours and texts. Most tests go through Stage, which builds one widget, draws
 * it once and then answers questions about the nodes under the id "c". Tests whose widget changes
 * between frames open their own window instead, with a callback that reads captured local
 * variables: they change a variable, refresh the window, draw again and look up the nodes afresh.
 * Nodes are snapshots of one frame, so anything read before a draw describes the old picture.
 * Helpers that only compute a value, such as the initials, are called directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

#include "app/ssh/sftp/sftp_page.h"
#include "app/kit/widgets/widgets.h"
#include "gui/animation.h"
#include "ui/embedded_assets.h"
#include "ui/input/kelmo_input.h"
#include "ui/render_fn.h"
#include "ui/theme.h"

namespace kelmo::app {
namespace {

using namespace gui;
using ui::KelmoTheme;
using ui::testing::descendants;
using ui::testing::open_fn;
using ui::testing::solid;
using ui::testing::text_in;

// Expected colours are taken from these palettes where a widget follows the theme and written as
// literals where it does not, so a palette change disturbs only the literal ones.
const KelmoTheme kDark = ui::build_palette(true);
const KelmoTheme kLight = ui::build_palette(false);

// One widget placed alone at the top left of a 600x200 window, under the id "c".
struct Stage {
    // The order of these members matters. The window is built from the app and its callback uses
    // make, so w comes last; on destruction it also goes first. The callback captures this, so a
    // Stage has to stay where it was constructed.
    TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    std::function<AnyElement(Window&)> make;
    TestWindow w;
    explicit Stage(std::function<AnyElement(Window&)> m, Size size = {600, 200})
        : make(std::move(m)), w(open_fn(t, size, [this](Window& win, App&) {
              // The row with items_start keeps the widget from being stretched to the window, so
              // its bounds are the size it chose for itself.
              return AnyElement(div().flex_row().items_start().child(div().id("c").child(make(win))));
          })) {
        // Tests can read nodes right after construction. A pointer move or a changed value needs
        // another draw before it shows.
        w.draw();
    }
    // The widget itself: the first node drawn inside "c".
    FrameNode widget() const {
        // With nothing drawn, the failure is recorded along with a dump and a blank node is
        // returned, so the test carries on instead of reading the front of an empty vector.
        auto nodes = descendants(w, "c");
        EXPECT_FALSE(nodes.empty()) << w.dump();
        return nodes.empty() ? FrameNode{} : nodes.front();
    }
    // The widget's direct children, in order.
    std::vector<FrameNode> children() const {
        auto nodes = descendants(w, "c");
        std::vector<FrameNode> out;
        if (nodes.empty()) return out;
        // Node 0 is the widget and the rest are everything below it at any depth. With the widget
        // at depth 4, nodes at depth 5 are kept and those at 6 are skipped.
        for (std::size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i].depth == nodes[0].depth + 1) out.push_back(nodes[i]);
        return out;
    }
    // Searches at every depth and includes the widget itself, unlike children().
    std::vector<FrameNode> of_kind(std::string_view kind) const {
        std::vector<FrameNode> out;
        for (auto& n : descendants(w, "c"))
            if (n.kind == kind) out.push_back(n);
        return out;
    }
};

// Replaces the alpha and does not scale it. Callers that want a fraction multiply first, as in
// c.ink.a * 0.45f.
Hsla with_alpha(Hsla c, float a) {
    c.a = a;
    return c;
}

TEST(SshWidgets, ButtonVariantsMeasureAndColour) {
    const struct {
        SshButtonVariant variant;
        const KelmoTheme* theme;
        Hsla fill, ink;
    } cases[] = {
        {SshButtonVariant::Primary, &kDark, kDark.text, kDark.background},
        {SshButtonVariant::Primary, &kLight, kLight.text, kLight.background},
        {SshButtonVariant::Positive, &kDark, rgb(0x16a34a), white()},
        {SshButtonVariant::Danger, &kLight, rgb(0xe5484d), white()},
        {SshButtonVariant::Secondary, &kDark, rgb(0x3a3a40), white()},
        {SshButtonVariant::Secondary, &kLight, rgb(0x5c6358), white()},
        {SshButtonVariant::Warning, &kDark, rgb(0xf5c518), rgb(0x111111)},
    };
    // Each of the seven cases is drawn enabled and disabled, which makes fourteen stages.
    for (const auto& c : cases) {
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(::testing::Message() << int(c.variant) << (c.theme->dark ? " dark" : " light") << enabled);
            Stage s([&](Window&) { return AnyElement(ssh_button("b", "Import", "", c.variant, enabled, *c.theme)); });
            FrameNode b = s.widget();
            EXPECT_FLOAT_EQ(b.bounds.size.height, 30);
            auto label = text_in(s.w, "c");
            ASSERT_TRUE(label);
            EXPECT_FLOAT_EQ(label->bounds.origin.x - b.bounds.origin.x, 13);  // no icon: the label follows the padding
            // The 26 is the 13 of padding on both sides, so a label 40 wide gives a button 66
            // wide.
            EXPECT_FLOAT_EQ(b.bounds.size.width, 26 + label->bounds.size.width);
            // Disabled on a dark sheet the ink fades too: a faded fill under full white still reads as live.
            const bool faded_ink = !enabled && c.theme->dark;
            EXPECT_EQ(label->text_color, faded_ink ? with_alpha(c.ink, c.ink.a * 0.45f) : c.ink);
            // Fading scales the alpha the fill already has: an opaque fill drops to 0.42.
            const Hsla fill = enabled ? c.fill : with_alpha(c.fill, c.fill.a * 0.42f);
            EXPECT_EQ(solid(b.background), fill);
            // The style is read from a fresh element without drawing it, because the cursor,
            // weight and shrink factor are not visible in the frame node.
            Style st = ssh_button("b", "x", "", c.variant, enabled, *c.theme).style();
            EXPECT_EQ(st.cursor.has_value(), enabled);
            EXPECT_EQ(st.text.font_weight, 500);
            // With a root size of 16 pixels this is 12.5 pixels.
            EXPECT_EQ(st.text.font_size, Length(rem(0.78125f)));
            EXPECT_EQ(st.flex_shrink, 0);
            // Hover shows only in the next frame, hence the draw and the second lookup of the
            // widget. An enabled fill fades to 0.86 of its alpha; a disabled one must not react.
            s.w.move_mouse(b.bounds.center());
            s.w.draw();
            EXPECT_EQ(solid(s.widget().background), enabled ? with_alpha(fill, fill.a * 0.86f) : fill);
        }
    }
}

TEST(SshWidgets, ButtonWithIconAndEmptyLabel) {
    Stage icon([](Window&) {
        return AnyElement(ssh_button("b", "Add", "plus", SshButtonVariant::Positive, true, kDark));
    });
    auto kids = icon.children();
    // Fatal, because the lines below index into the vector.
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0].kind, "svg");
    // The caller passes the bare name "plus"; the folder and the extension are added by the
    // button.
    EXPECT_EQ(kids[0].source, "icons/plus.svg");
    EXPECT_FLOAT_EQ(kids[0].bounds.size.width, 13);
    EXPECT_EQ(kids[0].text_color, white());
    Stage empty([](Window&) { return AnyElement(ssh_button("b", "", "", SshButtonVariant::Primary, true, kDark)); });
    // An empty label leaves just the padding, 13 + 13 = 26, and no gap for a missing icon or text.
    EXPECT_EQ(empty.widget().bounds.size, (Size{26, 30}));
}

TEST(SshWidgets, BadgesChipsAndTagRows) {
    Stage badge([](Window&) { return AnyElement(ssh_badge("ON", rgb(0x16a34a), white(), "check")); });
    FrameNode b = badge.widget();
    EXPECT_FLOAT_EQ(b.bounds.size.height, 18);
    EXPECT_EQ(solid(b.background), rgb(0x16a34a));
    auto kids = badge.children();
    ASSERT_EQ(kids.size(), 2u);
    // The icon comes first and sits 6 in from the badge's left edge.
    EXPECT_FLOAT_EQ(kids[0].bounds.origin.x - b.bounds.origin.x, 6);
    EXPECT_FLOAT_EQ(kids[0].bounds.size.width, 10.5f);

    for (const KelmoTheme* th : {&kDark, &kLight}) {
        Stage chip([&](Window&) { return AnyElement(ssh_chip("prod", *th)); });
        FrameNode n = chip.widget();
        EXPECT_FLOAT_EQ(n.bounds.size.height, 15 + 3);
        EXPECT_EQ(solid(n.background), th->fill);
        EXPECT_EQ(text_in(chip.w, "c")->text_color, th->text_muted);
    }

    // Three situations for the limit: five tags with limit 3 show three and "+2" for the rest,
    // three tags with limit 3 show no counter, and limit 0 shows the counter alone.
    const std::vector<std::string> five{"a", "b", "c", "d", "e"}, three{"a", "b", "c"}, two{"a", "b"};
    const struct {
        const std::vector<std::string>* tags;
        std::size_t limit;
        std::vector<std::string> shown;
    } rows[] = {{&five, 3, {"a", "b", "c", "+2"}}, {&three, 3, {"a", "b", "c"}}, {&two, 0, {"+2"}}};
    for (const auto& r : rows) {
        Stage s([&](Window&) { return AnyElement(ssh_tag_row(*r.tags, r.limit, kDark)); });
        std::vector<std::string> texts;
        for (auto& n : s.of_kind("text")) texts.push_back(n.text);
        EXPECT_EQ(texts, r.shown);
        auto chips = s.children();
        // Texts and direct children are counted separately, which proves that each text, the
        // counter included, has a chip of its own.
        ASSERT_EQ(chips.size(), r.shown.size());
        // A lone chip has no neighbour to measure the gap of 4 against.
        if (chips.size() > 1) {
            EXPECT_FLOAT_EQ(chips[1].bounds.origin.x - chips[0].bounds.right(), 4);
        }
    }

    Stage dot([](Window&) { return AnyElement(ssh_round_badge(rgb(0x3b6ff5), 7)); });
    EXPECT_EQ(dot.widget().bounds.size, (Size{7, 7}));
}

TEST(SshWidgets, TextBlocks) {
    for (const KelmoTheme* th : {&kDark, &kLight}) {
        // The error text takes no theme, so its red is the same literal in both passes.
        Stage err([](Window&) { return AnyElement(ssh_error_text("Enter a port.")); });
        EXPECT_EQ(text_in(err.w, "c")->text_color, rgb(0xe5484d));
        Stage cap([&](Window&) { return AnyElement(ssh_caption("Setup", *th)); });
        EXPECT_EQ(text_in(cap.w, "c")->text_color, th->text);
    }
    Stage plain([](Window&) { return AnyElement(ssh_code_block("ssh-keygen -t ed25519", std::nullopt, kDark)); });
    EXPECT_EQ(plain.children().size(), 1u);
    EXPECT_EQ(solid(plain.widget().background), kDark.console_bg);
    Stage trailing([](Window&) {
        return AnyElement(ssh_code_block("ssh-keygen", AnyElement(div().size(px(20)).bg(white())), kLight));
    });
    auto kids = trailing.children();
    ASSERT_EQ(kids.size(), 2u);
    // The trailing element stands 10 to the right of the text and 12 below the block's top edge.
    // Without one the block has a single child, as checked above.
    EXPECT_FLOAT_EQ(kids[1].bounds.origin.x - kids[0].bounds.right(), 10);
    EXPECT_FLOAT_EQ(kids[1].bounds.origin.y, trailing.widget().bounds.origin.y + 12);
    EXPECT_EQ(text_in(trailing.w, "c")->text_color, kLight.console_text);

    Stage one([](Window&) { return AnyElement(ssh_title_subtitle("web-1", std::nullopt, kDark)); });
    EXPECT_EQ(one.children().size(), 1u);
    // Eighty wide letters overflow the title's limit of 300. The window is 600 wide, so it is the
    // widget that cuts the title and not the window.
    Stage long_title([](Window&) {
        return AnyElement(ssh_title_subtitle(std::string(80, 'w'), std::string("10.0.0.1"), kDark));
    });
    auto title = long_title.children().at(0);
    EXPECT_FLOAT_EQ(title.bounds.size.width, 300);
    EXPECT_TRUE(text_in(long_title.w, "c")->truncated);
}

TEST(SshWidgets, TrailTextCopies) {
    // A strength of 0.03 is low enough that no copies are drawn and one text remains.
    Stage still([](Window&) { return AnyElement(ssh_trail_text("db-primary", 13, 500, white(), 0.03f)); });
    EXPECT_EQ(still.of_kind("text").size(), 1u);
    Stage full([](Window&) { return AnyElement(ssh_trail_text("db-primary", 13, 500, white(), 1)); });
    auto texts = full.of_kind("text");
    // At full strength there is the text itself at index 0 and six copies after it.
    ASSERT_EQ(texts.size(), 7u);
    // The main text fades as well: white at alpha 1 is drawn at 0.45.
    EXPECT_FLOAT_EQ(texts[0].text_color.a, 0.45f);
    const float base = texts[0].bounds.origin.y;
    // Offsets are measured from the main text. The first copy lies 4.5 above it and the last 4.5
    // below, so the trail spreads evenly to both sides.
    EXPECT_FLOAT_EQ(texts[1].bounds.origin.y - base, -4.5f);
    EXPECT_FLOAT_EQ(texts[6].bounds.origin.y - base, 4.5f);
    // The copies are not equally strong: the third has twice the alpha of the first.
    EXPECT_FLOAT_EQ(texts[1].text_color.a, 0.10f);
    EXPECT_FLOAT_EQ(texts[3].text_color.a, 0.20f);
}

TEST(SshWidgets, OptionRowFillsAndEllipsis) {
    for (const KelmoTheme* th : {&kDark, &kLight}) {
        for (bool selected : {false, true}) {
            SCOPED_TRACE(::testing::Message() << th->dark << selected);
            Stage s(
                [&](Window&) {
                    // 120 letters cannot fit in a row 240 wide, so the label has to end in an
                    // ellipsis in every combination.
                    return AnyElement(ssh_option_row(ElementId("dd-HostIdentity", 0), "key", rgb(0xe06832),
                                                     std::string(120, 'k'), std::nullopt, selected, *th)
                                          .w(px(240)));
                },
                {600, 200});
            FrameNode row = s.widget();
            // An unselected row has no fill at rest. A selected one gets the text colour at 0.11
            // on dark and 0.07 on light.
            EXPECT_EQ(solid(row.background),
                      selected ? ui::alpha_times(th->text, th->dark ? 0.11f : 0.07f) : transparent_black());
            auto label = text_in(s.w, "c");
            ASSERT_TRUE(label);
            EXPECT_TRUE(label->truncated);
            EXPECT_EQ(label->text_color, th->text);
            auto icons = s.of_kind("svg");
            // Selecting adds the check mark after the leading icon, so index 0 is the leading icon
            // in both states.
            ASSERT_EQ(icons.size(), selected ? 2u : 1u);
            EXPECT_EQ(icons[0].text_color, rgb(0xe06832));
            EXPECT_FLOAT_EQ(icons[0].bounds.origin.x - row.bounds.origin.x, 10);
            if (selected) {
                EXPECT_EQ(icons[1].source, "icons/check.svg");
                // Even with an overlong label the check mark stays inside the right padding of 10;
                // the label is what gives way. The 0.01 absorbs rounding in the layout.
                EXPECT_LE(icons[1].bounds.right(), row.bounds.right() - 10 + 0.01f);
            }
            s.w.move_mouse(row.bounds.center());
            s.w.draw();
            // The hover fill replaces the selected fill and is not added to it: a selected dark
            // row goes from 0.11 down to 0.08 under the pointer.
            EXPECT_EQ(solid(s.widget().background), ui::alpha_times(th->text, th->dark ? 0.08f : 0.05f));
            // This point is outside the 240 wide row, so the next frame must show the resting fill
            // again.
            s.w.move_mouse({590, 190});
            s.w.draw();
            EXPECT_EQ(solid(s.widget().background),
                      selected ? ui::alpha_times(th->text, th->dark ? 0.11f : 0.07f) : transparent_black());
        }
    }
    // A description becomes a second text, fainter and below the label.
    Stage described([](Window&) {
        return AnyElement(ssh_option_row("o", "server", std::nullopt, "web-1", std::string("deploy@10.0.0.1"), false,
                                         kDark));
    });
    auto texts = described.of_kind("text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].text_color, kDark.text_faint);
    EXPECT_GT(texts[1].bounds.origin.y, texts[0].bounds.origin.y);
}

TEST(SshWidgets, HeaderFieldAndEmptyState) {
    Stage bare([](Window&) { return AnyElement(ssh_section_header("Keychain", std::nullopt, {}, kDark)); });
    // A lower bound, since 32 is the least height and wrapped actions can make a header taller.
    EXPECT_GE(bare.widget().bounds.size.height, 32);
    EXPECT_EQ(bare.children().size(), 2u);
    Stage counted([](Window&) {
        // Built inside the callback because the header takes the actions by move and every frame
        // needs new ones.
        std::vector<AnyElement> actions;
        actions.emplace_back(ssh_icon_button("a", "plus", kDark));
        return AnyElement(ssh_section_header("Hosts", std::string("9"), std::move(actions), kDark).w(px(400)));
    });
    auto texts = counted.of_kind("text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].text, "9");
    EXPECT_EQ(texts[1].text_color, kDark.text_faint);
    // The action's right edge meets the header's own width of 400, so actions are pushed to the
    // far end.
    EXPECT_FLOAT_EQ(counted.w.bounds("c > a")->right(), 400);

    // Actions wider than the room beside the title go below it, never over it.
    Stage narrow([](Window&) {
        std::vector<AnyElement> actions;
        actions.emplace_back(ssh_button("i", "Import", "", SshButtonVariant::Secondary, true, kDark));
        actions.emplace_back(ssh_button("n", "New host", "plus", SshButtonVariant::Positive, true, kDark));
        return AnyElement(ssh_section_header("Port forwarding", std::string("12"), std::move(actions), kDark).w(px(220)));
    });
    // Plain auto copies the node, so it stays valid after the temporary vector is gone.
    const auto title = narrow.of_kind("text").front();
    const auto import = narrow.w.bounds("c > i");
    ASSERT_TRUE(import) << narrow.w.dump();
    // The first action starts no higher than the bottom of the title, so it has wrapped onto a
    // line below; the next check keeps the second action within the 220.
    EXPECT_GE(import->origin.y, title.bounds.bottom()) << narrow.w.dump();
    EXPECT_LE(narrow.w.bounds("c > n")->right(), 220);

    Stage field([](Window&) { return AnyElement(ssh_form_field("Port", AnyElement(div().h(px(32)).w(px(100))), kLight)); });
    auto kids = field.children();
    ASSERT_EQ(kids.size(), 2u);
    // The label is the first child and the control the second, with a gap of 5 between them.
    EXPECT_FLOAT_EQ(kids[1].bounds.origin.y - kids[0].bounds.bottom(), 5);
    EXPECT_EQ(text_in(field.w, "c")->text_color, kLight.text_faint);

    Stage empty([](Window&) { return AnyElement(ssh_empty_state("server", "No hosts yet", std::nullopt, std::nullopt, kDark)); });
    // Without a description and a button only the icon and the title remain; the absent parts
    // leave no empty nodes behind. The full version below has four children.
    EXPECT_EQ(empty.children().size(), 2u);
    Stage full([](Window&) {
        return AnyElement(ssh_empty_state("server", "No hosts match", std::string("Try another search."),
                                          AnyElement(ssh_button("n", "New host", "", SshButtonVariant::Positive, true, kDark)),
                                          kDark));
    });
    auto all = full.children();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_FLOAT_EQ(all[0].bounds.size.width, 26);
    EXPECT_EQ(all[0].text_color, kDark.text_faint);
}

TEST(SshWidgets, Initials) {
    // The first letters of the first two pieces, in capitals. Spaces, dots and @ separate pieces,
    // and so do the no-break space and the ideographic space. Text made only of separators gives
    // an empty result. The result can be longer than two letters, because ß becomes SS in
    // capitals: "ßeta x" gives "SSX".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"ada lovelace", "AL"}, {"deploy@db-primary", "DD"}, {"  root  ", "R"}, {"", ""}, {" .@ ", ""},
        {"émile zola", "ÉZ"},   {"ßeta x", "SSX"},            {"a b c", "AB"}, {"ada.lovelace@example.org", "AL"},
        {"x\u00a0y", "XY"},      {"x\u3000y", "XY"},
    };
    for (const auto& c : cases) EXPECT_EQ(initials(c.in), c.out) << c.in;
}

TEST(SshWidgets, AvatarColourAndLetters) {
    // With the starting value 7 of the sum below, empty text leaves h = 7, and 7 % 7 = 0.
    EXPECT_EQ(avatar_color_index(""), 0u);
    // h = 7*31 + 'a' = 314 → 314 % 7 = 6
    EXPECT_EQ(avatar_color_index("a"), 6u);
    EXPECT_EQ(avatar_color(6), rgb(0xc78816));
    Stage s([](Window&) { return AnyElement(ssh_avatar("ada.lovelace@example.org", 30)); });
    FrameNode a = s.widget();
    EXPECT_EQ(a.bounds.size, (Size{30, 30}));
    // The colour is picked from the whole string and not from the initials, so two people who
    // share "AL" can still differ.
    EXPECT_EQ(solid(a.background), avatar_color(avatar_color_index("ada.lovelace@example.org")));
    auto t = text_in(s.w, "c");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "AL");
    EXPECT_EQ(t->text_color, white());
    Stage empty([](Window&) { return AnyElement(ssh_avatar("", 24)); });
    // This is colour 0, the index that empty text maps to.
    EXPECT_EQ(solid(empty.widget().background), rgb(0x3b6ff5));
    // Accepts either no text node at all or one that is empty.
    EXPECT_FALSE(text_in(empty.w, "c") && !text_in(empty.w, "c")->text.empty());
}

TEST(SshWidgets, HostIconTileAndGlyph) {
    // A lightness of 0.101961 is 26 / 255, the grey 0x1a1a1a.
    const Hsla dark_glyph = hsla(0, 0, 0.101961f, 1);
    const struct {
        const char* icon;
        std::optional<Hsla> custom;
        float size;
        Hsla tile, glyph;
        float glyph_px;
    } cases[] = {
        {"server", std::nullopt, 32, rgb(0x222222), rgb(0xaaaaaa), 19},
        {"os-ubuntu", std::nullopt, 32, rgb(0x222222), rgb(0xaaaaaa), 18},
        {"server", white(), 28, white(), dark_glyph, 17},
        {"server", rgb(0x0000ff), 28, rgb(0x0000ff), white(), 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        // Both are passed by reference and work in two directions: they bring in the default
        // colours and come back holding the ones painted. They are set anew for every case so that
        // one result does not leak into the next.
        Hsla tile = rgb(0x222222), glyph = rgb(0xaaaaaa);
        Stage s([&](Window&) { return AnyElement(ssh_host_icon(c.icon, c.custom, tile, glyph, c.size)); });
        // Can be read here because constructing the stage has already drawn the icon once.
        EXPECT_EQ(tile, c.tile);
        EXPECT_EQ(glyph, c.glyph);
        FrameNode n = s.widget();
        EXPECT_EQ(n.bounds.size, (Size{c.size, c.size}));
        EXPECT_EQ(solid(n.background), c.tile);
        auto svg = s.of_kind("svg");
        ASSERT_EQ(svg.size(), 1u);
        // The glyph size depends on the tile and on the kind of icon: in a tile of 32 it is 19,
        // but 18 for the "os-" icon.
        EXPECT_FLOAT_EQ(svg[0].bounds.size.width, c.glyph_px);
        EXPECT_EQ(svg[0].text_color, c.glyph);
        EXPECT_FLOAT_EQ(svg[0].bounds.center().x, n.bounds.center().x);
    }
    // Luminance exactly at the threshold keeps the white glyph.
    Hsla grey = from_rgba({0.62f, 0.62f, 0.62f, 1});
    // With three equal channels the luminance is the channel value itself, whatever the weights,
    // as long as they add up to 1. The tolerance allows for the conversion to Hsla and back.
    EXPECT_NEAR(relative_luminance(grey), 0.62f, 1e-3);
    EXPECT_NEAR(relative_luminance(white()), 1.0f, 1e-5);
    // Pure blue leaves only the blue weight, 0.0722, far below the 0.62 above, so the blue tile in
    // the table gets a white glyph.
    EXPECT_NEAR(relative_luminance(rgb(0x0000ff)), 0.0722f, 1e-5);
}

TEST(SshWidgets, SearchFieldAndInputFrame) {
    TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    // The input is built without a theme argument, so the global one is set before the first frame
    // creates it.
    ui::set_theme_global(t.app(), kDark);
    Entity<ui::input::KelmoInput> input;
    std::optional<std::string> error;
    bool focused = false;
    int mode = 0;
    TestWindow w = open_fn(t, {600, 200}, [&](Window& window, App& app) {
        // Creating the input needs the window, which exists only inside this callback. It is made
        // in the first frame and reused in later ones, so it is the same entity throughout.
        if (!input) {
            input = app.new_entity<ui::input::KelmoInput>(
                [&](Context<ui::input::KelmoInput>& cx) { return ui::input::KelmoInput("Search", window, cx); });
        }
        // Mode 0 shows the search field, mode 1 the plain input frame and mode 2 the frame with a
        // lock icon. An empty icon name means no icon.
        AnyElement body = mode == 0 ? AnyElement(ssh_search_field(input, 240, kDark))
                                    : AnyElement(text_input_field(input, mode == 2 ? "lock" : "", error, focused, kDark));
        return AnyElement(div().w(px(400)).child(div().id("c").w_full().child(std::move(body))));
    });
    w.draw();
    auto box = descendants(w, "c").at(0);
    // The search field keeps the width of 240 it was given although its parent is 400 wide; the
    // input frames further down fill the 400.
    EXPECT_EQ(box.bounds.size, (Size{240, 32}));
    EXPECT_EQ(solid(box.background), kDark.surface_raised);
    auto icon = descendants(w, "c").at(1);
    EXPECT_EQ(icon.source, "icons/search.svg");
    EXPECT_FLOAT_EQ(icon.bounds.origin.x, 11);
    EXPECT_EQ(icon.text_color, kDark.text_faint);

    const struct {
        int mode;
        std::optional<std::string> error;
        bool focused;
        Hsla border;
    } frames[] = {
        {1, std::nullopt, false, kDark.border},
        {2, std::nullopt, true, kDark.border_strong},
        {2, std::string("Enter a port."), true, rgb(0xe5484d)},
    };
    for (const auto& f : frames) {
        // The callback holds these variables by reference, so setting them and refreshing is
        // enough to make the next draw use them.
        mode = f.mode;
        error = f.error;
        focused = f.focused;
        w.window().refresh();
        w.draw();
        auto nodes = descendants(w, "c");
        // The field is the second node here, while the search box above was the first.
        auto field = nodes.at(1);
        EXPECT_FLOAT_EQ(field.bounds.size.height, 32);
        EXPECT_FLOAT_EQ(field.bounds.size.width, 400);
        // An error outranks focus: the last case has both and expects the red border. The colour
        // is asked of the helper and not read from the drawn node.
        EXPECT_EQ(text_input_border(f.error.has_value(), f.focused, kDark), f.border);
        auto svg = std::find_if(nodes.begin(), nodes.end(), [](auto& n) { return n.kind == "svg"; });
        EXPECT_EQ(svg != nodes.end(), f.mode == 2);
        if (svg != nodes.end()) {
            EXPECT_FLOAT_EQ(svg->bounds.size.width, 13);
        }
        EXPECT_EQ(w.has_text("Enter a port."), f.error.has_value());
    }
}

TEST(SshWidgets, AuthPromptLabels) {
    // Trailing colons and spaces are removed together, in any mix, so ":: " shrinks to nothing.
    // Spaces inside the prompt stay.
    EXPECT_EQ(auth_prompt_label("Password: "), "Password");
    EXPECT_EQ(auth_prompt_label("Verification code:"), "Verification code");
    EXPECT_EQ(auth_prompt_label(":: "), "");
    EXPECT_EQ(auth_prompt_label("PIN"), "PIN");
}

TEST(SshWidgets, ToggleSlidesAndCheckbox) {
    TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    // Read by reference in the callback. The test flips on and redraws, while other never changes
    // and serves as the control.
    bool on = true, other = false;
    TestWindow w = open_fn(t, {300, 100}, [&](Window& window, App&) {
        return AnyElement(div()
                              .flex_row()
                              .child(ssh_toggle(ElementId("tg", 1), on, window, kDark))
                              .child(ssh_toggle(ElementId("tg", 2), other, window, kDark)));
    });
    w.draw();
    auto knob_left = [&](int i) {
        auto track = w.find(i == 1 ? "tg#1" : "tg#2");
        auto knob = descendants(w, i == 1 ? "tg#1" : "tg#2");
        // No expected position is negative, so a missing node fails the comparison instead of
        // crashing the test.
        if (!track || knob.empty()) return -1.0f;
        // Measured from the toggle's own track, so the second toggle's place in the row does not
        // matter.
        return knob[0].bounds.origin.x - track->bounds.origin.x;
    };
    EXPECT_EQ(w.find("tg#1")->bounds.size, (Size{34, 20}));
    EXPECT_FLOAT_EQ(knob_left(1), 16);  // first render: at rest, no slide
    // A mix factor of 1 is the green end of the blend, so the track is fully coloured at rest.
    EXPECT_EQ(solid(w.find("tg#1")->background), ui::mix_hsla(ui::alpha_times(kDark.text, 0.16f), rgb(0x16a34a), 1));
    EXPECT_FLOAT_EQ(knob_left(2), 2);
    on = false;
    w.window().refresh();
    // The new value has to be drawn once before the clock moves, as the slide starts in the frame
    // that first sees it.
    w.draw();
    t.advance(std::chrono::milliseconds(40));
    w.draw();
    const float mid = knob_left(1);
    // Only asks that the knob is somewhere between its resting places 2 and 16, so a different
    // easing curve would still pass.
    EXPECT_GT(mid, 2);
    EXPECT_LT(mid, 16);
    EXPECT_FLOAT_EQ(knob_left(2), 2);  // the other toggle does not move
    // 240 ms after the change in total, by which time the slide has ended.
    t.advance(std::chrono::milliseconds(200));
    w.draw();
    EXPECT_FLOAT_EQ(knob_left(1), 2);
    // With reduced motion the knob is at its end position in the very first frame, with no clock
    // advance.
    set_reduce_motion(true);
    on = true;
    w.window().refresh();
    w.draw();
    EXPECT_FLOAT_EQ(knob_left(1), 16);
    // The setting is not tied to this window, so it has to be put back or later tests would run
    // without animation. The check above is not fatal, so this line is reached even when it fails.
    set_reduce_motion(false);

    Stage checked([](Window&) { return AnyElement(ssh_checkbox(true, kDark)); });
    EXPECT_EQ(checked.widget().bounds.size, (Size{16, 16}));
    EXPECT_EQ(solid(checked.widget().background), rgb(0x16a34a));
    ASSERT_EQ(checked.of_kind("svg").size(), 1u);
    EXPECT_FLOAT_EQ(checked.of_kind("svg")[0].bounds.size.width, 11);
    Stage unchecked([](Window&) { return AnyElement(ssh_checkbox(false, kLight)); });
    EXPECT_EQ(solid(unchecked.widget().background), kLight.surface_raised);
    EXPECT_TRUE(unchecked.of_kind("svg").empty());
}

TEST(SshWidgets, IconButtonRowCardAndDivider) {
    Stage ib([](Window&) { return AnyElement(ssh_icon_button("ib", "x", kDark)); });
    // The button is a fixed square of 28 around an icon of 14, which leaves 7 on each side.
    EXPECT_EQ(ib.widget().bounds.size, (Size{28, 28}));
    EXPECT_EQ(ib.of_kind("svg").at(0).bounds.size, (Size{14, 14}));
    EXPECT_EQ(ib.of_kind("svg").at(0).text_color, kDark.text_muted);
    ib.w.move_mouse(ib.widget().bounds.center());
    ib.w.draw();
    EXPECT_EQ(solid(ib.widget().background), kDark.fill);

    Stage row([](Window&) { return AnyElement(ssh_row("r", kDark).w(px(300)).child(div().size(px(10)))); });
    FrameNode r = row.widget();
    EXPECT_FLOAT_EQ(r.bounds.size.height, 44);
    // The row stands 6 in from the window's edge, and its content starts another 10 further in.
    EXPECT_FLOAT_EQ(r.bounds.origin.x, 6);
    EXPECT_FLOAT_EQ(row.children().at(0).bounds.origin.x - r.bounds.origin.x, 10);
    row.w.move_mouse(r.bounds.center());
    row.w.draw();
    EXPECT_EQ(solid(row.widget().background), kDark.fill_subtle);

    Stage card([](Window&) {
        return AnyElement(div().size(px(300)).child(
            ssh_card(AnyElement(ssh_caption("Public key", kDark)), AnyElement(div().h(px(20))), kDark)));
    });
    auto nodes = descendants(card.w, "c");
    ASSERT_GE(nodes.size(), 4u);
    // Node 0 is the box of 300 that the test puts around the card; the card is node 1.
    FrameNode outer = nodes[1];
    EXPECT_EQ(outer.bounds.size, (Size{300, 300}));
    EXPECT_EQ(solid(outer.background), kDark.surface);
    // The inner panel is found by its fill, which works only while surface_raised differs from the
    // card's own surface colour.
    auto inner = std::find_if(nodes.begin(), nodes.end(), [&](auto& n) { return solid(n.background) == kDark.surface_raised; });
    ASSERT_NE(inner, nodes.end());
    // The content is only 20 high, so a panel that reaches 286 has been stretched to fill the card
    // down to its margin of 14.
    EXPECT_FLOAT_EQ(inner->bounds.bottom(), 300 - 14);

    Stage divider([](Window&) { return AnyElement(div().w(px(200)).flex_col().child(ssh_divider(kDark))); });
    auto d = descendants(divider.w, "c").at(1);
    // 200 less 16 on each side leaves 168.
    EXPECT_EQ(d.bounds.size, (Size{168, 1}));
    EXPECT_EQ(solid(d.background), kDark.border);

    Stage legend([](Window&) { return AnyElement(severity_legend_entry({"Errors", 0, rgb(0xe5484d)}, kDark.text)); });
    // A count of zero is still written out.
    EXPECT_EQ(text_in(legend.w, "c")->text, "0 Errors");
}

// The bulk bar's pill buttons: a tone tints the fill at a tenth of its alpha (more under the pointer) and
// colours the label; the danger button is solid red with white ink whatever the tone.
TEST(SshWidgets, BulkButtonToneAndDanger) {
    // Half transparent on purpose, to show that the factors multiply the tone's own alpha: 0.5 *
    // 0.1 = 0.05 at rest and 0.5 * 0.18 = 0.09 under the pointer.
    const Hsla tone = with_alpha(rgb(0x5aa8ee), 0.5f);
    // The same red as rgb(0xe5484d), written as hue, saturation and lightness.
    const Hsla red = hsla(0.994692f, 0.751196f, 0.590196f, 1);
    const struct {
        bool danger;
        Hsla fill, hover, ink;
    } cases[] = {
        {false, with_alpha(tone, 0.05f), with_alpha(tone, 0.09f), tone},
        {true, red, with_alpha(red, 0.86f), white()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.danger);
        Stage b([&](Window&) { return AnyElement(sftp_bulk_button(tone, "bulk", "download", "Download", c.danger)); });
        FrameNode n = b.widget();
        EXPECT_FLOAT_EQ(n.bounds.size.height, 26);
        // Alpha is compared with a tolerance because it comes from a multiplication. The next line
        // sets both alphas to 1 and compares the rest of the colour.
        EXPECT_NEAR(solid(n.background).a, c.fill.a, 1e-6);
        EXPECT_EQ(with_alpha(solid(n.background), 1), with_alpha(c.fill, 1));
        auto kids = b.children();
        ASSERT_EQ(kids.size(), 2u);
        // From the left there are 10 of padding, an icon of 12 and a gap of 5 before the label.
        EXPECT_FLOAT_EQ(kids[0].bounds.origin.x - n.bounds.origin.x, 10);
        EXPECT_EQ(kids[0].bounds.size, (Size{12, 12}));
        EXPECT_FLOAT_EQ(kids[1].bounds.origin.x - kids[0].bounds.right(), 5);
        EXPECT_EQ(kids[0].text_color, c.ink);
        EXPECT_EQ(text_in(b.w, "c")->text_color, c.ink);
        b.w.move_mouse(n.bounds.center());
        b.w.draw();
        EXPECT_NEAR(solid(b.widget().background).a, c.hover.a, 1e-6);
    }
}

TEST(SshWidgets, DropdownTrigger) {
    TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    bool open = false;
    TestWindow w = open_fn(t, {400, 100}, [&](Window& window, App&) {
        return AnyElement(div().w(px(300)).child(ssh_dropdown("dd-HostIdentity", "key", "Choose a key", open, true,
                                                              window, kDark)));
    });
    w.draw();
    auto trigger = w.find("dd-HostIdentity");
    ASSERT_TRUE(trigger);
    // The trigger has no width of its own and fills the 300 of its parent.
    EXPECT_EQ(trigger->bounds.size, (Size{300, 32}));
    EXPECT_EQ(solid(trigger->background), kDark.fill);
    auto label = text_in(w, "dd-HostIdentity");
    EXPECT_EQ(label->text_color, kDark.text_faint);
    auto icons = descendants(w, "dd-HostIdentity");
    std::vector<FrameNode> svgs;
    for (auto& n : icons)
        if (n.kind == "svg") svgs.push_back(n);
    // The leading icon comes first and the chevron second, ending 12 short of the right edge at
    // 288.
    ASSERT_EQ(svgs.size(), 2u);
    EXPECT_EQ(svgs[1].source, "icons/chevron-down.svg");
    EXPECT_FLOAT_EQ(svgs[1].bounds.right(), 300 - 12);
    open = true;
    w.window().refresh();
    w.draw();
    // The fill changes in the first frame after opening, with no need to wait for the chevron.
    EXPECT_EQ(solid(w.find("dd-HostIdentity")->background), kDark.fill_strong);
    // The chevron tween runs 140 ms and then rests.
    t.advance(std::chrono::milliseconds(300));
    // The first call may still draw the tween's last frame, but the second must find nothing left
    // to draw. Two draws in a row would mean that the animation keeps asking for frames.
    EXPECT_FALSE(w.draw_if_needed() && w.draw_if_needed());
}

}  // namespace
}  // namespace kelmo::app
