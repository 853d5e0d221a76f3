// The Argo CD view on the demo cluster and on fed snapshots: the count and
// pills, the filter and scope, the empty and loading states, and cards.
#include <gtest/gtest.h>

#include "app/views/argo/argo_cards.h"
#include "app/views/argo/argo_view.h"
#include "app/workspace/workspace_fixture.h"
#include "ui/scroll_area.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;
using kube::ResourceKind;
using std::chrono::milliseconds;

// The uid is "uid-" plus the name, so the card of app "a" has the id argo-app-uid-a. The app's own
// namespace and its destination namespace are separate arguments because the namespace scope can
// admit an app by the destination alone.
kube::ResourceRow argo_row(std::string name, std::string ns, std::string sync, std::string health,
                           std::string dest = "") {
    Json app = {{"metadata", {{"name", name}, {"namespace", ns}, {"uid", "uid-" + name}}},
                {"spec", {{"project", "default"}, {"destination", {{"namespace", dest}}}}},
                {"status", {{"sync", {{"status", sync}}}, {"health", {{"status", health}}}}}};
    // The row goes through the same conversion as a real Application object, so the tests also
    // cover how its status fields are read.
    return kube::argo_app_row(std::move(app));
}

TEST(ArgoCards, TextsOfACard) {
    kube::ArgoAppSummary a;
    a.repo = "owner/repo";
    a.source_path = "/apps/guestbook";
    a.sync = kube::ArgoSyncStatus::Synced;
    EXPECT_EQ(argo_repo_line(a), "owner/repo/apps/guestbook");
    // Without a path the line is the repo alone, with no trailing slash.
    a.source_path.clear();
    EXPECT_EQ(argo_repo_line(a), "owner/repo");
    // The sync status stays Synced for the whole table, so the differences come from the operation
    // phase alone. A failed or running operation overrides the status. Succeeded, or no operation
    // at all, falls back to it.
    for (const auto& [phase, text] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"Failed", "Sync failed"}, {"Error", "Sync failed"}, {"Running", "Syncing"},
             {"Terminating", "Syncing"}, {"Succeeded", "Synced"}, {std::nullopt, "Synced"}}) {
        a.operation_phase = phase;
        EXPECT_EQ(argo_sync_text(a), text) << text;
    }
    // The total is shown only when something is hidden: 15 of 15 reads "15", 3 of 12 reads "3 /
    // 12".
    EXPECT_EQ(argo_count_text(15, 15), "15");
    EXPECT_EQ(argo_count_text(3, 12), "3 / 12");
    const std::vector<kube::ArgoAppSummary> apps = {
        kube::summarize_argo_app(argo_row("a", "x", "OutOfSync", "Degraded").object),
        kube::summarize_argo_app(argo_row("b", "x", "Unknown", "Suspended").object),
        kube::summarize_argo_app(argo_row("c", "x", "Synced", "Healthy").object)};
    // Three apps bring six statuses, yet the counts add up to three, so not every sync or health
    // status has a counter.
    EXPECT_EQ(argo_status_counts(apps), (ArgoStatusCounts{1, 1, 0, 1, 0}));
}

// Offset, blur and spread scale with the rem size: 0.75, 1.375 and -0.375 rem. At 16 px that gives
// 12, 22 and -6, at 20 px 15, 27.5 and -7.5.
TEST(ArgoCards, ShadowFollowsTheRemSize) {
    const gui::Hsla mid = argo_tone_shades(kube::AppTone::Healthy).mid;
    struct Case {
        float rem;
        float y, blur, spread;
    };
    for (const Case& c : std::vector<Case>{{16, 12, 22, -6}, {20, 15, 27.5f, -7.5f}, {12, 9, 16.5f, -4.5f}}) {
        SCOPED_TRACE(c.rem);
        const gui::BoxShadow s = argo_card_shadow(mid, false, c.rem);
        EXPECT_FLOAT_EQ(s.offset.x, 0);
        EXPECT_FLOAT_EQ(s.offset.y, c.y);
        EXPECT_FLOAT_EQ(s.blur, c.blur);
        EXPECT_FLOAT_EQ(s.spread, c.spread);
        EXPECT_EQ(s.color, ui::alpha_times(mid, 0.55f));
    }
    EXPECT_EQ(argo_card_shadow(mid, true, 16).color, (gui::Hsla{0, 0, 0, 0.55f})) << "black in dark mode";
}

class ArgoViewTest : public WorkspaceTest {
protected:
    // Switches to the view and, when given a snapshot, answers the newest pending load with it.
    // The clock must then advance for the result to arrive, and a further draw shows it. With
    // nullopt the load stays unanswered, which leaves the view in its loading state until a test
    // sends something or changes context.
    gui::TestWindow open_argo(std::optional<kube::ClusterSnapshot> s, gui::Size size = {1440, 900}) {
        auto w = open(size);
        act([](Workspace& x, auto& c) { x.set_view(c, ResourceKind::ArgoApps); });
        w.draw();
        if (s) {
            loads->send(loads->loads.size() - 1, std::move(*s));
            t->advance(milliseconds(100));
            w.draw();
        }
        return w;
    }
    // Writes the filter straight into the workspace instead of typing it, then redraws so that the
    // next lookup sees the filtered tree.
    void set_filter(gui::TestWindow& w, std::string text) {
        act([&](Workspace& x, auto& c) {
            x.filter_text = text;
            c.notify();
        });
        w.draw();
    }
};

TEST_F(ArgoViewTest, DemoClusterCountsFiltersAndSelects) {
    auto w = open_argo(std::nullopt);
    // Moving to this context brings in the demo applications, so no load has to be answered by
    // hand.
    act([](Workspace& x, auto& c) { x.select_context(c, 2); });
    w.draw();
    const std::size_t total = read().snapshot.rows(ResourceKind::ArgoApps).size();
    ASSERT_EQ(total, 15u);
    EXPECT_EQ(w.text("argo-count"), "15") << w.dump();
    EXPECT_TRUE(w.find("argo-pill-Synced"));
    EXPECT_TRUE(w.find("argo-app-demo-argo-0"));
    EXPECT_FALSE(w.find("argo-selected"));

    w.click("argo-app-demo-argo-0");
    EXPECT_EQ(read().selected_key, "demo-argo-0");
    w.draw();
    EXPECT_TRUE(w.find("argo-selected")) << w.dump();

    set_filter(w, "payments");
    // The expected count comes from the view's own filter function rather than a fixed number. It
    // must lie strictly between 0 and 15, since showing all 15 would drop the " / 15" part.
    const auto shown = visible_argo_apps(read().snapshot.rows(ResourceKind::ArgoApps), "payments", std::nullopt).size();
    ASSERT_GT(shown, 0u);
    ASSERT_LT(shown, 15u);
    EXPECT_EQ(w.text("argo-count"), std::to_string(shown) + " / 15");
    set_filter(w, "no such app");
    EXPECT_TRUE(w.has_text("No matches"));
    EXPECT_TRUE(w.has_text("No app matches this filter."));
    set_filter(w, "-l env in (prod");
    EXPECT_TRUE(w.has_text("No matches")) << "a selector that does not parse keeps nothing";
    EXPECT_EQ(w.text("argo-count"), "0 / " + std::to_string(total));
    set_filter(w, "   ");
    EXPECT_EQ(w.text("argo-count"), "15") << "blanks filter nothing";
    // The clear button is still there for a filter of blanks, and it must empty both the stored
    // filter and the text field's content.
    w.click("argo-clear-filter");
    EXPECT_EQ(read().filter_text, "");
    EXPECT_EQ(read().filter_input.read().content(), "");
}

TEST_F(ArgoViewTest, ANarrowWindowShowsWhereTheTreeScrolls) {
    auto w = open_argo(std::nullopt, {900, 700});
    act([](Workspace& x, auto& c) { x.select_context(c, 2); });
    w.draw();
    w.draw();  // the thumbs follow the scroll area's last frame
    const auto area = w.bounds("argo-scroll");
    const auto across = w.bounds("argo-scroll-x");
    ASSERT_TRUE(area && across) << w.dump();
    // The thumb must lie within the scroll area, be shorter than it, and sit on its bottom edge to
    // within 1.5 px.
    EXPECT_LE(across->origin.x + across->size.width, area->origin.x + area->size.width);
    EXPECT_LT(across->size.width, area->size.width);
    EXPECT_NEAR(across->origin.y + across->size.height, area->origin.y + area->size.height, 1.5f);

    // Dragging the thumb to the right scrolls the tree with it.
    const gui::Point grab{across->origin.x + across->size.width / 2, across->origin.y + 2};
    // The drag is at most 200 px and stops 4 px short of the area's right edge, because a thumb
    // that hits its end would move less than the pointer. The check below makes sure that enough
    // room is left for a meaningful drag.
    const float travel = std::min(200.f, area->origin.x + area->size.width - 4 - (across->origin.x + across->size.width));
    ASSERT_GT(travel, 20.f);
    w.drag(grab, {grab.x + travel, grab.y}, 4);
    w.draw();
    const auto moved = w.bounds("argo-scroll-x");
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->origin.x, across->origin.x + travel, 1.5f);
    // The tree is wider than the area, so it scrolls further than the thumb moves.
    EXPECT_GT(ui::scroll_handle_for("argo-scroll").offset().x, travel);

    // A window wider than the tree needs no sideways thumb.
    const auto tree = w.bounds("argo-tree");
    ASSERT_TRUE(tree);
    // The extra 900 px leaves room for what stands beside the tree. Two draws follow because the
    // thumb is laid out from the previous frame.
    w.resize({tree->size.width + 900, 1400});
    w.draw();
    w.draw();
    EXPECT_FALSE(w.find("argo-scroll-x"));
}

TEST_F(ArgoViewTest, ScopeEmptyAndLoading) {
    // No snapshot is sent yet, so the view shows its loading state and no count, rather than a
    // count of 0.
    auto w = open_argo(std::nullopt);
    EXPECT_TRUE(w.find("argo-loading")) << w.dump();
    EXPECT_FALSE(w.find("argo-count"));
    kube::ClusterSnapshot s;
    s.summary.context = "prod";
    // Only a has team-a anywhere, and only as its destination: its own namespace is argocd, which
    // it shares with c.
    s.lists[ResourceKind::ArgoApps] = {argo_row("a", "argocd", "OutOfSync", "Degraded", "team-a"),
                                       argo_row("b", "team-b", "Synced", "Healthy", "team-b"),
                                       argo_row("c", "argocd", "Unknown", "Suspended", "team-c")};
    // The snapshot is passed without a move because the test edits and applies it again at the
    // end.
    loads->send(0, s);
    t->advance(milliseconds(100));
    w.draw();
    EXPECT_EQ(w.text("argo-count"), "3");
    EXPECT_EQ(w.text("argo-pill-OutOfSync"), "1 OutOfSync");
    EXPECT_EQ(w.text("argo-pill-Degraded"), "1 Degraded");
    // A status that no app has gets no pill.
    EXPECT_FALSE(w.find("argo-pill-Progressing"));

    act([](Workspace& x, auto& c) {
        x.namespace_selection = "team-a";
        c.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("argo-count"), "1 / 3") << "the destination namespace admits a";
    EXPECT_TRUE(w.find("argo-app-uid-a"));
    EXPECT_TRUE(w.has_text("ns:team-a"));
    w.click("argo-clear-ns");
    EXPECT_FALSE(read().namespace_selection);

    // The same snapshot without apps is applied directly under the current generation, with no
    // loader involved. A loaded but empty list must read as "no apps", not as loading or as a
    // filter without matches.
    s.lists[ResourceKind::ArgoApps].clear();
    act([&](Workspace& x, auto& c) { x.apply_snapshot_result(c, x.snapshot_generation, s, false); });
    w.draw();
    EXPECT_EQ(w.text("argo-count"), "0");
    EXPECT_TRUE(w.has_text("No Argo CD apps"));
    EXPECT_TRUE(w.has_text("This cluster has no Argo CD Applications."));
}

}  // namespace
}  // namespace kelmo::app::test
