// Toasts: replacement, the limit of four, expiry with the hover delay,
// dismissal, and the stack's deck and fanned-out geometry.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <span>

#include "app/views/toast_geometry.h"
#include "app/workspace/toast.h"
#include "gui/test_app.h"
#include "gui/text_system.h"
#include "ui/init_ui.h"
#include "workspace_fixture.h"
#include "../../ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using std::chrono::milliseconds;

// Checks toasts at three levels: ToastList by direct calls, a Workspace window whose timers run as
// the test advances time, and the geometry functions on plain numbers. ToastList only decides:
// show() returns the ids to dismiss and an expiry ticket, and its caller must act on them with
// begin_dismiss(), on_expiry() and remove(). A toast therefore has two stages after being shown,
// live and then dismissing, and in the second it stays in toasts() but leaves live_ids(). Window
// tests must draw after a change before they look up an element, since element names are built
// from toast ids.
struct ShowStep {
    const char* title;
    const char* key = nullptr;
};

struct ListCase {
    const char* name;
    std::vector<ShowStep> shows;
    // Positions in toasts() as the earlier shows left it. Dismissing does not shift them, because
    // an entry stays in place until it is removed.
    std::vector<std::size_t> dismiss_before_last;  // indexes of earlier toasts dismissed before the last show
    std::vector<const char*> titles;               // every entry, oldest first
    // Entries not being dismissed, so it can be less than the number of titles.
    std::size_t live = 0;
    // The key expected on the oldest entry; nullopt skips the check.
    std::optional<const char*> first_key = std::nullopt;
};

class ToastListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(ToastListTable, Shows) {
    const ListCase& c = GetParam();
    ToastList list;
    for (std::size_t i = 0; i < c.shows.size(); ++i) {
        if (i + 1 == c.shows.size())
            for (auto d : c.dismiss_before_last) list.begin_dismiss(list.toasts().at(d).id);
        const auto& s = c.shows[i];
        // A null key has to become nullopt here, since building a string_view from a null pointer
        // is undefined.
        auto shown = list.show(s.title, std::nullopt,
                               s.key ? std::optional<std::string_view>(s.key) : std::nullopt, false, nullptr);
        // show() names the toasts that must go but leaves them live, so the test does the caller's
        // part. With five distinct titles the fifth show returns the id of "1": five entries
        // remain and four are live.
        for (auto id : shown.dismiss) list.begin_dismiss(id);
    }
    std::vector<std::string> titles;
    for (const auto& t : list.toasts()) titles.push_back(t.title);
    EXPECT_EQ(titles, std::vector<std::string>(c.titles.begin(), c.titles.end()));
    EXPECT_EQ(list.live_ids().size(), c.live);
    if (c.first_key) {
        // Fatal on purpose: the next line dereferences the key.
        ASSERT_TRUE(list.toasts().front().key);
        EXPECT_EQ(*list.toasts().front().key, *c.first_key);
    }
}

// A show matches an existing live toast by title or by key. In "same_key_replaces_in_place" the
// third show finds "zoom" at index 0 and rewrites that entry, so "Zoom 110%" stays ahead of
// "Other". In "replacement_keeps_first_key" the match is by title, and the entry keeps "zoom"
// rather than taking "theme". Case names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ToastListTable,
    ::testing::Values(
        ListCase{"same_title_once", {{"Copied selection"}, {"Copied selection"}}, {}, {"Copied selection"}, 1},
        ListCase{"same_key_replaces_in_place",
                 {{"Zoom 100%", "zoom"}, {"Other"}, {"Zoom 110%", "zoom"}},
                 {},
                 {"Zoom 110%", "Other"},
                 2},
        ListCase{"replacement_keeps_first_key", {{"A", "zoom"}, {"A", "theme"}}, {}, {"A"}, 1, "zoom"},
        ListCase{"no_key_never_matches_by_key", {{"A"}, {"B"}}, {}, {"A", "B"}, 2},
        ListCase{"dismissing_does_not_absorb", {{"A"}, {"A"}}, {0}, {"A", "A"}, 1},
        ListCase{"fifth_dismisses_oldest", {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}, {}, {"1", "2", "3", "4", "5"}, 4},
        // A toast already leaving is not counted: the fifth show finds four live and dismisses none.
        ListCase{"leaving_one_makes_room", {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}, {0}, {"1", "2", "3", "4", "5"}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToastList, ExpiryActsOnItsGenerationOnly) {
    ToastList list;
    auto first = list.show("Zoom 100%", std::nullopt, "zoom", false, nullptr);
    // The same key reuses the entry under a new generation, which makes the first ticket stale: a
    // timer started for the old text cannot end the new one early.
    auto second = list.show("Zoom 110%", std::nullopt, "zoom", false, nullptr);
    EXPECT_EQ(list.on_expiry(first.expiry.id, first.expiry.generation), ToastList::ExpiryVerdict::Stale);
    // on_expiry() only gives a verdict. The toast is still live afterwards, which is why
    // begin_dismiss() below can still return true.
    EXPECT_EQ(list.on_expiry(second.expiry.id, second.expiry.generation), ToastList::ExpiryVerdict::Dismiss);
    list.set_pointer_over(true);
    EXPECT_EQ(list.on_expiry(second.expiry.id, second.expiry.generation), ToastList::ExpiryVerdict::Recheck);
    EXPECT_TRUE(list.begin_dismiss(second.expiry.id));
    EXPECT_FALSE(list.begin_dismiss(second.expiry.id)) << "one fade-out";
    // Were the flag to survive the last toast, the next one's expiry would get Recheck with no
    // pointer near it.
    list.remove(second.expiry.id);
    EXPECT_FALSE(list.pointer_over()) << "an empty list clears the pointer flag";
}

TEST_F(WorkspaceTest, ToastsExpireAfterFiveSecondsUnlessThePointerRestsOnThem) {
    // The demo cluster: loaded at once and never reloaded, so no loading skeleton redraws the
    // window all through the 24 s this test advances.
    contexts = {kube::demo_context(true)};
    auto w = open();
    ASSERT_FALSE(read().loading || read().refresh_in_flight);
    act([](Workspace& x, auto& cx) { x.show_toast(cx, "Copied selection"); });
    t->advance(milliseconds(4900));
    EXPECT_EQ(read().toasts.live_ids().size(), 1u);
    act([](Workspace& x, auto& cx) { x.show_toast(cx, "Copied selection"); });  // shown again: 5 s from now
    // Now 9.8 s after the first show. The first timer came due at 5 s and was ignored; the second
    // is due at 9.9 s.
    t->advance(milliseconds(4900));
    EXPECT_EQ(read().toasts.live_ids().size(), 1u);
    t->advance(milliseconds(100));
    EXPECT_TRUE(read().toasts.live_ids().empty());
    EXPECT_EQ(read().toasts.toasts().size(), 1u) << "fading out";
    // The fade-out lasts at most 240 ms, after which the entry itself is gone.
    t->advance(milliseconds(240));
    EXPECT_TRUE(read().toasts.empty());

    act([](Workspace& x, auto& cx) { x.show_toast(cx, "Restarted web"); });
    w.draw();
    w.move_mouse(w.bounds("kelmo-toasts")->center());
    EXPECT_TRUE(read().toasts.pointer_over());
    // The timer comes due at 5 s, finds the pointer over the stack and is put off a second at a
    // time, so moving away ends the toast within the next second.
    t->advance(milliseconds(8000));
    EXPECT_EQ(read().toasts.live_ids().size(), 1u) << "kept while the pointer is over the stack";
    w.move_mouse({10, 10});
    t->advance(milliseconds(1000));
    EXPECT_TRUE(read().toasts.live_ids().empty()) << "tested again every second";
}

// The card's mark follows the kind its raiser said, never its words.
TEST_F(WorkspaceTest, AToastIsDrawnAsTheKindItsRaiserSaid) {
    auto w = open();
    // The titles pull against their kinds: "error-page" and "failed-jobs" sound like failures but
    // are Done.
    const struct {
        const char* title;
        ToastKind kind;
        const char* icon;
    } cases[] = {{"Killed `error-page`", ToastKind::Done, "check"},
                 {"Deleted `failed-jobs`", ToastKind::Done, "check"},
                 {"Read-only", ToastKind::Failure, "alert-triangle"},
                 {"Couldn't open an editor", ToastKind::Failure, "alert-triangle"}};
    for (const auto& c : cases) {
        act([&](Workspace& x, auto& cx) { x.show_toast(cx, c.title, std::nullopt, std::nullopt, c.kind); });
        w.draw();
        // back() is the toast just shown only because the titles differ; a repeated title would
        // update its older entry in place.
        const auto id = "kelmo-toast-" + std::to_string(read().toasts.toasts().back().id);
        std::string icon;
        // The first descendant with a source is taken as the mark, and stem() drops its folder and
        // extension.
        for (const auto& n : ui::testing::descendants(w, id))
            if (n.source && icon.empty()) icon = std::filesystem::path(*n.source).stem().string();
        EXPECT_EQ(icon, c.icon) << c.title;
    }
    // KELMO_TEST_CAPTURES=<dir> keeps a picture of the opened stack for a look.
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) {
        w.move_mouse(w.bounds("kelmo-toasts")->center());
        t->advance(milliseconds(400));
        w.draw();
        (void)w.save_png(std::string(dir) + "/toast-kinds.png");
    }
}

TEST_F(WorkspaceTest, CloseButtonDismissesAndRetryRepeatsTheOperation) {
    auto w = open();
    int retried = 0;
    act([&](Workspace& x, auto& cx) {
        x.show_toast(cx, "Scale failed", std::string("forbidden"), std::nullopt, ToastKind::Failure, [&] { ++retried; });
    });
    w.draw();
    const auto id = std::to_string(read().toasts.toasts().front().id);
    EXPECT_TRUE(w.find("kelmo-toast-copy-" + id)) << "a detail offers copying";
    // The button copies the text it was drawn with, even when the toast
    // changed before the next frame: the release comes before that frame.
    const gui::Point copy = w.bounds("kelmo-toast-copy-" + id)->center();
    // Press and release are sent separately so that the detail can change between them.
    w.mouse_down(copy, gui::MouseButton::Left, 1);
    ws.update([&](Workspace& x, auto&) { x.toasts.find(std::stoull(id))->detail = "later"; });
    (void)w.window().dispatch_mouse(gui::MouseUpEvent{gui::MouseButton::Left, copy, {}, 1});
    t->run_until_parked();
    EXPECT_EQ(t->clipboard().read_text(), std::optional<std::string>("forbidden"));
    w.click("kelmo-toast-act-" + id);
    EXPECT_EQ(retried, 1);
    EXPECT_TRUE(loads->loads.size() == 1) << "Retry repeats the failed operation, not a snapshot load";
    // Retry also dismisses the toast it belongs to.
    EXPECT_TRUE(read().toasts.live_ids().empty());

    act([](Workspace& x, auto& cx) { x.show_toast(cx, "Copied selection"); });
    w.draw();
    // Taken from live_ids(), not toasts(): no time has passed since Retry, so the first toast is
    // still fading at the front of the list.
    const auto id2 = std::to_string(read().toasts.live_ids().front());
    EXPECT_FALSE(w.find("kelmo-toast-copy-" + id2)) << "no detail, no copy button";
    EXPECT_FALSE(w.find("kelmo-toast-act-" + id2));
    w.click("kelmo-toast-close-" + id2);
    // Long enough for both toasts to finish fading, so the list ends empty.
    t->advance(milliseconds(240));
    EXPECT_TRUE(read().toasts.empty());
}

TEST_F(WorkspaceTest, DeckAndFannedOutGeometry) {
    auto w = open();
    act([](Workspace& x, auto& cx) {
        for (const char* title : {"One", "Two", "Three", "Four"}) x.show_toast(cx, title);
    });
    // Lets the entrance motion settle before anything is measured.
    t->advance(milliseconds(300));
    w.draw();
    const auto& list = read().toasts.toasts();
    // Indexes run oldest first, so card(3) is the front card and card(0) the hidden one.
    auto card = [&](std::size_t i) { return *w.bounds("kelmo-toast-" + std::to_string(list[i].id)); };
    auto stack = *w.bounds("kelmo-toasts");
    // One card's 36 plus 8 for each of the two cards showing behind it.
    EXPECT_FLOAT_EQ(stack.size.height, 52);
    EXPECT_FLOAT_EQ(w.window().viewport_size().width - stack.right(), 18);
    const float front = card(3).size.width;
    EXPECT_FLOAT_EQ(card(3).bottom(), stack.bottom());
    EXPECT_FLOAT_EQ(card(2).size.width, std::max(front - 18, 60.0f));
    EXPECT_FLOAT_EQ(stack.bottom() - card(2).bottom(), 8);
    EXPECT_FLOAT_EQ(stack.bottom() - card(1).bottom(), 16);
    ASSERT_TRUE(w.find("kelmo-toast-" + std::to_string(list[0].id)));
    EXPECT_FLOAT_EQ(w.find("kelmo-toast-" + std::to_string(list[0].id))->opacity, 0) << "the fourth is hidden";

    w.move_mouse(stack.center());
    // Four cards of 36 with three gaps of 8. The height changes at once while the cards take time
    // to reach their places, hence the wait before they are checked.
    EXPECT_FLOAT_EQ(w.bounds("kelmo-toasts")->size.height, 168) << "tall enough at once";
    t->advance(milliseconds(300));
    stack = *w.bounds("kelmo-toasts");
    // Each card sits 44 above the next newer one, a card and a gap, so the oldest is at 3 * 44 =
    // 132.
    const float bottoms[] = {132, 88, 44, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(stack.bottom() - card(i).bottom(), bottoms[i]) << i;
        EXPECT_FLOAT_EQ(card(i).right(), stack.right()) << i;
    }
}

TEST(ToastGeometry, MeasuresEveryToastWithTheUiFont) {
    gui::TestApp app;
    ui::init_ui(app.app(), true);
    auto& text = app.app().text_system();
    const gui::Font font{"Suisse Intl", 500, false};
    auto shaped = [&](std::string_view s, float px) {
        const gui::TextRun run{s.size(), font};
        return text.measure_width(s, px, std::span(&run, 1));
    };
    EXPECT_TRUE(measure_toast_widths({}, 1, text).empty());

    std::vector<Toast> toasts(4);
    toasts[0].title = "Deleted pod web-1";
    toasts[0].dismissing = true;  // measured like the others
    toasts[1].title = "";
    toasts[2].title = "Could not load the cluster";
    toasts[2].detail = "";  // present, though empty
    toasts[3].title = "Restart failed";
    toasts[3].retry = [] {};
    for (const float scale : {1.0f, 1.25f}) {
        const auto widths = measure_toast_widths(toasts, scale, text);
        ASSERT_EQ(widths.size(), toasts.size());
        // Text is shaped at the scaled size, divided back into layout pixels and only then rounded
        // up; rounding first would give other widths at 1.25.
        auto title = [&](std::size_t i) { return std::ceil(shaped(toasts[i].title, 12.5f * scale) / scale); };
        EXPECT_FLOAT_EQ(widths[0], 22 + title(0) + 49 + 7) << scale;
        EXPECT_FLOAT_EQ(widths[1], 78) << scale;
        // The extra 32 depends on a detail being present, not on its having text.
        EXPECT_FLOAT_EQ(widths[2], 22 + title(2) + 49 + 32 + 7) << scale;
        EXPECT_FLOAT_EQ(widths[3], 22 + title(3) + 49 + 10 + std::ceil(shaped("Retry", 12 * scale) / scale) + 20 + 7)
            << scale;
    }
}

TEST(ToastGeometry, Widths) {
    // 22 + (ceil(180.3) + 39 + 10 + 32) + 7, and with "Retry" 10 + ceil(30.6) + 20 more.
    EXPECT_FLOAT_EQ(toast_natural_width(180.3f, 0, false, true, 1), 291);
    EXPECT_FLOAT_EQ(toast_natural_width(180.3f, 30.6f, true, true, 1), 352);
    EXPECT_FLOAT_EQ(toast_natural_width(0, 0, false, false, 1), 78);
    // At scale 1.25 shaped pixels are turned back into layout pixels.
    EXPECT_FLOAT_EQ(toast_natural_width(125, 0, false, false, 1.25f), 78 + 100);

    std::vector<Toast> toasts(4);
    for (std::size_t i = 0; i < toasts.size(); ++i) toasts[i].id = i + 1;
    // Index 2 becomes the front card, with 1 and 0 behind it.
    toasts[3].dismissing = true;  // not counted in any card's place
    const std::vector<float> widths = {100, 100, 100, 70};
    auto deck = toast_card_targets(toasts, widths, false);
    EXPECT_FLOAT_EQ(deck[2].width, 100);  // the front card: the newest live one
    // 100 - 18: a card behind takes its width from the front card, not from its own entry in
    // widths.
    EXPECT_FLOAT_EQ(deck[1].width, 82);
    EXPECT_FLOAT_EQ(deck[1].darken, 0.2f);
    EXPECT_FLOAT_EQ(deck[0].right, 18);
    EXPECT_FLOAT_EQ(deck[3].presence, 0);
    toasts[3].dismissing = false;
    deck = toast_card_targets(toasts, widths, false);
    // Index 3 is live again and leads with 70, so index 2 falls one place back: 70 - 18 = 52,
    // raised to the minimum of 60. Index 0 is now fourth and hidden.
    EXPECT_FLOAT_EQ(deck[2].width, 60) << "a 70 px front card gives the minimum, not 52";
    EXPECT_FLOAT_EQ(deck[0].visible, 0);
    EXPECT_FLOAT_EQ(toast_stack_height(4, false), 52);
    EXPECT_FLOAT_EQ(toast_stack_height(1, false), 36);
    EXPECT_FLOAT_EQ(toast_stack_height(4, true), 168);
    // An empty stack takes no height, even when fanned out.
    EXPECT_FLOAT_EQ(toast_stack_height(0, true), 0);
}

}  // namespace
}  // namespace kelmo::app::test
