// The host grid: sections cut from the grouped rows, the cards' stagger,
// status dots and tag overflow, and what clicks on a card do.
#include <gtest/gtest.h>

#include "app/ssh/hosts/host_cards.h"
#include "app/ssh/terminal/strip_pieces.h"
#include "gui/scene.h"
#include "gui/text_system.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using ui::testing::solid;
using vault::Uuid;

// These checks need no window, since the functions take plain values and return a number, a list
// or a colour.
TEST(HostCards, StaggerSectionsAndDots) {
    // The expected values follow a delay of 0.022 per step that wraps at 14: number 13 waits until
    // 13 * 0.022 = 0.286 and fades in over the remaining 0.714, 14 starts at once and 15 waits as
    // long as 1. At u = 0.5, number 13 is at 0.214 / 0.714, about 0.30. The last row expects 1 at
    // u = 0.995, where the plain ratio would give about 0.993.
    const struct {
        std::size_t n;
        float u, v;
    } stagger[] = {{1, 0, 0}, {14, 0, 0}, {14, 0.5f, 0.5f}, {13, 0.5f, (0.5f - 0.286f) / 0.714f},
                   {15, 0.3f, (0.3f - 0.022f) / 0.978f}, {1, 0.3f, (0.3f - 0.022f) / 0.978f}, {13, 0.995f, 1}};
    for (const auto& s : stagger) EXPECT_NEAR(host_card_visibility(s.n, s.u), s.v, 1e-5) << s.n << " at " << s.u;

    HostListEntry a, b, c;
    a.title = "loose";
    b.title = "db";
    c.title = "web";
    HostGroupHeader prod;
    prod.label = "Production";
    prod.color = rgb(0xe5484d);
    HostGroupHeader plain;
    plain.label = "Ungrouped";
    // Rows before the first header form a section of their own with Header::None, so three
    // sections come from two headers. A header with a colour passes it on to its section.
    const auto sections = host_sections({a, prod, b, plain, c});
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].header, HostSection::Header::None);
    EXPECT_EQ(sections[1].header, HostSection::Header::Colored);
    EXPECT_EQ(sections[1].color, rgb(0xe5484d));
    EXPECT_EQ(sections[2].header, HostSection::Header::Plain);
    EXPECT_EQ(sections[2].hosts.front().title, "web");

    const ui::KelmoTheme t = ui::build_palette(true);
    EXPECT_EQ(tab_status_color(TabStatus{TabStatus::Kind::Connecting, {}}, t), t.color(26));
    EXPECT_EQ(tab_status_color(TabStatus{TabStatus::Kind::VerifyingHostKey, {}}, t), t.color(22));
    EXPECT_EQ(tab_status_color(TabStatus{TabStatus::Kind::Connected, {}}, t), t.color(19));
    EXPECT_EQ(tab_status_color(TabStatus::disconnected("refused"), t), t.color(21));
    // The kind alone does not decide the colour: two disconnected tabs differ by the text they
    // carry.
    EXPECT_EQ(tab_status_color(TabStatus::disconnected(""), t), t.color(7));
}

class HostGridTest : public SshWorkspaceTest {};

TEST_F(HostGridTest, CardsSelectOpenTheMenuAndCutTags) {
    open({1440, 900});
    Uuid busy, blank;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
        vault::Host h;
        h.label = "tagged";
        h.address = "10.0.0.1";
        h.tags = {"a", "b", "c", "d", "e"};
        busy = *s.vault->save_item_blocking(std::nullopt, *s.target_vault(), h);
        h.label = "   ";
        h.address = "10.0.0.5";
        h.tags = {"x", "y"};
        blank = *s.vault->save_item_blocking(std::nullopt, *s.target_vault(), h);
        s.reload_from_vault();
        s.prefs.grid_layout = true;
        cx.notify();
        return 0;
    });
    settle();
    const std::string card = "host-card-" + busy.text();
    ASSERT_TRUE(w->find(card));
    EXPECT_EQ(w->bounds(card)->size.width, 226);
    EXPECT_EQ(w->bounds(card)->size.height, 78);
    // Five tags leave two chips and "+3". The other host's two tags fit, so it gets no counter at
    // all.
    EXPECT_TRUE(w->has_text("+3"));
    EXPECT_TRUE(w->has_text("10.0.0.5")) << "a blank label shows the address";
    EXPECT_FALSE(w->has_text("+0"));
    EXPECT_EQ(solid(w->find(card)->background), theme().color(1));
    // The title line, the target and the chips stack inside the padding without running into each other: the
    // line boxes as painted, not only the boxes laid out (the target's text once hung out of its box, under the
    // chips).
    const Bounds c = *w->bounds(card);
    // Looks the text up in the painted scene, and only inside this card. The probe point is 1 px
    // in from the text's origin, so an origin on the card's edge still counts.
    const auto painted = [&](std::string_view text) -> std::optional<Bounds> {
        for (const auto& item : w->window().scene().items())
            if (const auto* p = std::get_if<TextPrimitive>(&item))
                if (p->text->text() == text && c.contains(p->origin + Point{1, 1}))
                    return Bounds{p->origin, {p->text->size().width, p->text->line_height()}};
        return std::nullopt;
    };
    const auto title = painted("tagged"), target = painted("10.0.0.1"), chip = painted("a");
    ASSERT_TRUE(title && target && chip);
    // The target must clear both the painted title and the title's slot, which ends 12 px of
    // padding plus 24 px below the card's top.
    EXPECT_GE(target->top(), std::max(title->bottom(), c.top() + 12 + 24) - 0.01f);
    EXPECT_LE(target->bottom(), chip->top() - 1.5f + 0.01f) << "above the chip's own padding";
    EXPECT_LE(chip->bottom() + 1.5f, c.bottom() - 12 + 0.01f);

    w->click(card);
    EXPECT_EQ(read().selected_host, std::optional<Uuid>(busy));
    // The pointer leaves the card first, so the colour read next is that of a selected card and
    // not of a hovered one.
    w->move_mouse(Point{0, 0});
    redraw();
    EXPECT_EQ(solid(w->find(card)->background), ui::alpha_times(theme().color(22), 0.14f));

    const auto b = *w->bounds("host-card-" + blank.text());
    (void)w->window().dispatch_mouse(MouseDownEvent{MouseButton::Right, b.origin + Point{5, 5}, {}, 1});
    t->run_until_parked();
    ASSERT_TRUE(read().host_menu);
    // The menu belongs to the card under the press, although the other host is still the selected
    // one.
    EXPECT_EQ(read().host_menu->host, blank);
}

}  // namespace
}  // namespace kelmo::app::test
