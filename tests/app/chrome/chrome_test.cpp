// The browser chrome: the top bar's width steps and caption buttons, the
// sidebar's sections and counts, context labels and the read-only switches.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/views/chrome/caption_buttons.h"
#include "ui/pointer_position.h"
#include "app/views/chrome/sidebar.h"
#include "app/views/chrome/topbar_layout.h"
#include "app/views/chrome/window_edges.h"
#include "app/workspace/workspace.h"
#include "ui/render_fn.h"
#include "ui/theme.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;
using ui::testing::descendants;
using ui::testing::solid;

std::vector<std::string> sources_in(const gui::TestWindow& w, std::string_view id) {
    std::vector<std::string> out;
    for (auto& n : descendants(w, id))
        if (n.source) out.push_back(*n.source);
    return out;
}

TEST(TopbarLayout, WidthSteps) {
    struct Case {
        float viewport, zoom;
        bool ssh, kube_only, account;
        float a, left;
        bool compact, brand, wordmark, pill, ns_label, palette_label;
    };
    // A = (viewport - 150) / zoom - 12.
    for (const Case& c : std::vector<Case>{
             {1200, 1, false, false, true, 1038, 503, false, true, true, true, true, true},
             {1200, 1.25f, false, false, true, 828, 38 + 37 + 80 + 186, true, true, false, true, true, true},
             {1062, 1, false, false, true, 900, 38 + 97 + 80 + 186, true, true, true, true, true, true},
             {962, 1, false, false, true, 800, 38 + 37 + 80 + 186, true, true, false, true, true, true},
             {862, 1, false, false, true, 700, 38 + 37 + 80 + 186, true, true, false, true, true, true},
             {812, 1, false, false, true, 650, 38 + 37 + 80 + 186, true, true, false, true, true, false},
             {740, 1, false, false, true, 578, 38 + 37 + 80 + 162, true, true, false, true, false, false},
             {662, 1, false, false, true, 500, 38 + 162, true, false, false, false, false, false},
             {1200, 1, false, true, true, 1038, 38 + 97 + 186, false, true, true, false, true, true},
             {1200, 1, true, false, false, 1038, 12 + 97 + 182, false, true, true, true, true, true},
         }) {
        const auto l = topbar_layout({c.viewport, c.zoom, c.ssh, c.kube_only, c.account});
        SCOPED_TRACE(testing::Message() << c.viewport << " at " << c.zoom);
        EXPECT_FLOAT_EQ(l.available, c.a);
        EXPECT_FLOAT_EQ(l.left_min, c.left);
        EXPECT_EQ(l.compact_pill, c.compact);
        EXPECT_EQ(l.show_brand, c.brand);
        EXPECT_EQ(l.show_wordmark, c.wordmark);
        EXPECT_EQ(l.show_pill, c.pill);
        EXPECT_EQ(l.namespace_label, c.ns_label);
        EXPECT_EQ(l.palette_label, c.palette_label);
    }
}

TEST(WindowEdges, BandsAndCorners) {
    const gui::Size size{800, 600};
    struct Case {
        gui::Point p;
        gui::Edges<bool> e;
    };
    for (const Case& c : std::vector<Case>{{{400, 2}, {true, false, false, false}},
                                           {{798, 300}, {false, true, false, false}},
                                           {{400, 597}, {false, false, true, false}},
                                           {{1, 300}, {false, false, false, true}},
                                           {{10, 2}, {true, false, false, true}},
                                           {{2, 10}, {true, false, false, true}},
                                           {{790, 598}, {false, true, true, false}},
                                           {{20, 2}, {true, false, false, false}},
                                           {{400, 300}, {false, false, false, false}}}) {
        EXPECT_EQ(resize_edges_at(c.p, size), c.e) << c.p.x << "," << c.p.y;
    }
}

class ChromeTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        contexts = {kube::demo_context(true)};
    }
};

// The pickers glow where the pointer was last seen, apart from their hover style:
// the pressed colour over their fill, and none once the pointer is elsewhere.
TEST_F(ChromeTest, ThePickersGlowUnderThePointer) {
    auto w = open({1200, 800});
    w.move_mouse({600, 500});
    for (const char* id : {"ctx-picker-btn", "ns-picker-btn", "cmd-palette-trigger"}) {
        const auto b = w.bounds(id);
        ASSERT_TRUE(b) << id;
        const int x = static_cast<int>(b->origin.x + b->size.width - 4), y = static_cast<int>(b->center().y);
        ui::set_last_pointer_position(std::nullopt);
        w.draw();
        const QColor away = w.capture().pixelColor(x, y);
        ui::set_last_pointer_position(b->center());
        w.draw();
        EXPECT_NE(w.capture().pixelColor(x, y), away) << id << ": no glow under the pointer";
        ui::set_last_pointer_position(gui::Point{600, 500});
        w.draw();
        EXPECT_EQ(w.capture().pixelColor(x, y), away) << id << ": the glow stays after the pointer left";
    }
    ui::set_last_pointer_position(std::nullopt);
}

TEST_F(ChromeTest, TopBarAtViewport1200) {
    auto w = open({1200, 800});
    const auto left = w.bounds("topbar-left");
    ASSERT_TRUE(left) << w.dump();
    EXPECT_GE(left->size.width, 503);
    EXPECT_EQ(w.bounds("topbar")->size.height, 46);
    EXPECT_TRUE(w.find("mode-seg#0"));
    EXPECT_TRUE(w.has_text("Kubernetes"));
    EXPECT_TRUE(w.has_text("All Namespaces"));
    EXPECT_TRUE(w.has_text("Jump to cluster, pod, or action\u2026"));
    EXPECT_EQ(sources_in(w, "caption-max"), std::vector<std::string>{"caption/caption-maximize.svg"});
    EXPECT_EQ(w.bounds("caption-close")->size.height, 46) << "as tall as the bar";

    // The close button turns red under the pointer, whatever the theme.
    for (bool dark : {true, false}) {
        ui::set_theme_mode(t->app(), dark);
        w.move_mouse(w.bounds("caption-close")->center());
        w.draw();
        EXPECT_EQ(solid(w.find("caption-close")->background), gui::rgb(0xc42b1c));
        EXPECT_EQ(descendants(w, "caption-close").at(0).text_color, gui::white());
    }

    w.click("ctx-picker-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::Context);
    w.click("ctx-picker-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    w.click("profile-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::Profile);
    w.click("mode-seg#1");
    EXPECT_EQ(read().open_popover, OpenPopover::None) << "the menu's backdrop takes the first press";
    EXPECT_FALSE(read().ssh_mode);
    w.click("mode-seg#1");
    EXPECT_TRUE(read().ssh_mode);
    EXPECT_FALSE(w.find("ctx-picker-btn")) << "the SSH side has no cluster pickers";
    EXPECT_TRUE(w.has_text("Connect to host or run action\u2026"));
}

// On the SSH side the home mark goes back to the host list as any view
// change does: menus close and the list starts over.
TEST_F(ChromeTest, TheHomeMarkShowsTheHostList) {
    auto w = open({1200, 800});
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([](SshWorkspace& s, auto&) {
            ASSERT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.vault_status = s.vault->status();
            s.reload_from_vault();
        });
    });
    ASSERT_TRUE(t->run_until([&] { return read().ssh_workspace.read().ready; }));
    std::uint64_t before = 0;
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, auto& sc) {
            s.show_view(SshView::Keychain, sc);
            before = s.list_generation;
        });
    });
    w.click("brand-home");
    const SshWorkspace& s = read().ssh_workspace.read();
    EXPECT_EQ(s.view, SshView::Hosts);
    EXPECT_GT(s.list_generation, before);
    EXPECT_TRUE(s.input(SshField::HostFilter).read().content().empty());
}

TEST_F(ChromeTest, ZoomAndNarrowSteps) {
    put(prefs(), "{\"settings\":{\"zoom\":1.25}}");
    auto w = open({1200, 800});
    t->advance(milliseconds(300));
    // A = 828: compact pill, glyph without the word mark.
    EXPECT_FALSE(w.has_text("Kubernetes"));
    EXPECT_FLOAT_EQ(w.bounds("mode-seg#0")->size.width, 34 * 1.25f);
    EXPECT_TRUE(w.find("ns-picker-label"));
    EXPECT_FLOAT_EQ(w.bounds("caption-close")->size.width, 57.5f);
}

// The pickers' names at the widths a laptop gives the bar: the context reads
// whole while the palette trigger can still give way, the namespace name
// stays after the palette's placeholder has gone, and nothing overlaps.
TEST_F(ChromeTest, ThePickersKeepTheirNamesAsTheBarNarrows) {
    struct Case {
        gui::Size size;
        bool palette_text;
    };
    for (const Case& c : {Case{{1440, 900}, true}, Case{{900, 700}, true}, Case{{760, 600}, false}}) {
        SCOPED_TRACE(std::to_string(int(c.size.width)));
        auto w = open(c.size);
        act([](Workspace& x, auto& cx) {
            x.namespace_selection = "production";
            cx.notify();
        });
        w.draw();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/topbar-" + std::to_string(int(c.size.width)) + ".png");
        const auto ctx = ui::testing::text_in(w, "ctx-picker-label");
        const auto ns = ui::testing::text_in(w, "ns-picker-label");
        ASSERT_TRUE(ctx && ns) << w.dump();
        EXPECT_EQ(ctx->shown, ctx->text);
        EXPECT_EQ(ns->shown, "production");
        EXPECT_FALSE(ns->truncated);
        EXPECT_EQ(w.has_text("Jump to cluster, pod, or action\u2026"), c.palette_text);
        const auto left = *w.bounds("topbar-left"), palette = *w.bounds("cmd-palette-trigger"),
                   right = *w.bounds("topbar-right");
        EXPECT_LE(w.bounds("ns-picker-btn")->right(), left.right() + 0.5f);
        EXPECT_LE(left.right(), palette.left());
        EXPECT_LE(palette.right(), right.left());
    }
}

// The open profile menu rings its button; the ring scales with the zoom.
TEST_F(ChromeTest, TheProfileRingFollowsTheZoom) {
    put(prefs(), "{\"settings\":{\"zoom\":1.5}}");
    auto w = open({1200, 800});
    w.click("profile-btn");
    ASSERT_EQ(read().open_popover, OpenPopover::Profile);
    w.draw();
    const auto b = *w.bounds("profile-btn");
    const QImage img = w.capture();
    const int y = static_cast<int>(b.center().y);
    const int x = static_cast<int>(std::floor(b.origin.x)) + 2;  // inside a 3 px ring, outside a 2 px one
    const QColor ring(0x5a, 0xa8, 0xee), seen = img.pixelColor(x, y);
    EXPECT_LE(std::abs(seen.red() - ring.red()) + std::abs(seen.green() - ring.green()) +
                  std::abs(seen.blue() - ring.blue()),
              24)
        << seen.name().toStdString();
}

TEST_F(ChromeTest, SidebarPillCountsAndSections) {
    ScopedEnv view("KELMO_VIEW", "pods");
    auto w = open({1440, 900});
    t->advance(milliseconds(300));
    auto pill_offset = [&] { return w.bounds("sb-pill#1")->origin.y - w.bounds("grp-body#1")->origin.y; };
    ASSERT_TRUE(w.find("sb-pill#1")) << w.dump();
    EXPECT_FLOAT_EQ(pill_offset(), 0);
    EXPECT_EQ(w.text("nav-kind#4"), "Pods" + std::to_string(read().snapshot.rows(ResourceKind::Pods).size()));
    EXPECT_EQ(w.text("nav-kind#0"), "Overview") << "the overview shows no count";

    w.click("nav-kind#10");
    EXPECT_EQ(read().view, ResourceKind::CronJobs);
    t->advance(milliseconds(400));
    EXPECT_FLOAT_EQ(pill_offset(), 177);

    // Events turn the warning colour once the snapshot holds a warning.
    const auto theme = ui::KelmoTheme::global(t->app());
    ASSERT_GT(read().snapshot.summary.warnings, 0u);
    bool warned = false;
    for (const auto& n : descendants(w, "nav-kind#3"))
        warned |= n.kind == "text" && n.text_color == theme.warning && n.text != "Events";
    EXPECT_TRUE(warned) << w.dump();

    // A namespace scope counts only its objects; cluster-wide kinds keep their totals.
    act([](Workspace& x, auto& cx) {
        x.namespace_selection = "production";
        cx.notify();
    });
    EXPECT_LT(*sidebar_count(read(), ResourceKind::Pods), read().snapshot.rows(ResourceKind::Pods).size());
    EXPECT_EQ(*sidebar_count(read(), ResourceKind::Nodes), read().snapshot.rows(ResourceKind::Nodes).size());
    // An Argo CD application living in argocd counts where it deploys.
    act([](Workspace& x, auto&) { x.namespace_selection = "payments"; });
    EXPECT_EQ(*sidebar_count(read(), ResourceKind::ArgoApps), 1u);
    act([](Workspace& x, auto&) { x.namespace_selection = "production"; });

    w.click("grp-hdr#1");
    EXPECT_FALSE(w.find("grp-body#1"));
    EXPECT_FALSE(w.find("sb-pill#1"));
    w.click("grp-hdr#1");
    EXPECT_TRUE(w.find("sb-pill#1"));

    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Dynamic); });
    t->advance(milliseconds(300));
    EXPECT_TRUE(w.find("sb-pill#6")) << "a listed API type highlights API Resources";
}

TEST_F(WorkspaceTest, ContextAndScopeLabels) {
    open();
    act([](Workspace& x, auto&) {
        x.settings.cluster_looks["prod"].name = "  Prod  ";
        x.settings.cluster_looks["staging"].name = "   ";
    });
    EXPECT_EQ(read().context_label("prod"), "Prod");
    EXPECT_EQ(read().context_label("staging"), "staging");
    EXPECT_EQ(read().scope_label(), "prod") << "one context: its name, not its label";
    act([](Workspace& x, auto&) {
        x.settings.cluster_looks["staging"].name = "Beta";
        x.mesh_contexts = {1, 0};
    });
    EXPECT_EQ(read().scope_label(), "Beta + Prod");
    act([](Workspace& x, auto&) { x.mesh_contexts = {0, 1, 2}; });
    EXPECT_EQ(read().scope_label(), "3 clusters");
    act([](Workspace& x, auto&) { x.mesh_contexts = {8, 9}; });
    EXPECT_EQ(read().scope_label(), "");
}

TEST_F(WorkspaceTest, ReadOnlySwitches) {
    auto w = open();
    auto title = [&] { return read().toasts.toasts().back().title; };
    auto& app = t->app();
    act([](Workspace& x, auto& cx) {
        x.inspector_tab = 3;
        x.toggle_read_only(cx);
    });
    EXPECT_EQ(title(), "prod is read-only");
    EXPECT_EQ(read().inspector_tab, 0) << "the exec session goes";
    EXPECT_TRUE(read_only_switches(app).prefs.contexts.at("prod"));
    auto icons = sources_in(w, "ctx-picker-btn");
    EXPECT_NE(std::find(icons.begin(), icons.end(), "icons/lock.svg"), icons.end());
    act([](Workspace& x, auto& cx) { x.toggle_read_only(cx); });
    EXPECT_EQ(title(), "prod can be changed");
    EXPECT_TRUE(read_only_switches(app).prefs.contexts.empty());

    // Turning the default on also takes the exec session of the current context.
    act([](Workspace& x, auto& cx) {
        x.inspector_tab = 3;
        x.toggle_read_only_default(cx, false);
    });
    EXPECT_TRUE(read_only_switches(app).prefs.default_on);
    EXPECT_EQ(read().inspector_tab, 0);
    act([](Workspace& x, auto& cx) { x.toggle_read_only(cx); });
    EXPECT_EQ(title(), "prod can be changed");
    EXPECT_FALSE(read_only_switches(app).prefs.contexts.at("prod"));
    act([](Workspace& x, auto& cx) { x.toggle_read_only_default(cx, true); });
    EXPECT_TRUE(read_only_switches(app).prefs.contexts.empty());
}

TEST_F(WorkspaceTest, RestartWithoutAnUpdate) {
    auto w = open({1200, 800});
    act([](Workspace& x, auto& cx) {
        x.updater.status.value = UpdateStatus::Ready{"2.0"};
        cx.notify();
    });
    w.click("restart-to-update");
    EXPECT_EQ(read().toasts.toasts().back().title, "Couldn't update: No update is ready");
    EXPECT_TRUE(std::holds_alternative<UpdateStatus::Failed>(read().updater.status.value));
    EXPECT_FALSE(t->app().quitting());
    EXPECT_FALSE(w.find("restart-to-update")) << "no longer ready, so the button goes";
}

}  // namespace
}  // namespace kelmo::app::test
